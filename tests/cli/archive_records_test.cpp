// A movie record read through the filter: from a payload in memory, from
// one spooled to a temporary file, and as a damaged record, it gives the
// text the movie file gives.
#include "text/archive_records.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>

#include "archive/archive_reader.h"
#include "kxtest/warc_builder.h"
#include "kxtest/linked_filter.h"

namespace {

#ifndef KX_SWF_SAMPLES_DIR
#error "KX_SWF_SAMPLES_DIR names the samples folder"
#endif

// Reads in binary mode, since the bytes go into an HTTP body and must match the movie file
// exactly. A sample that cannot be opened gives an empty string, not a failure here.
std::string Sample(const char* name) {
  std::ifstream file(std::string(KX_SWF_SAMPLES_DIR) + "/" + name,
                     std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Reads the whole archive through a real file. The reader is local and is gone on return, so
// callers read the payloads, spooled ones too, after it. The file name is fixed: each call
// overwrites the archive of the call before.
std::vector<kxarchive::ArchiveRecord> Records(const std::string& archive,
                                              uint64_t memoryBound) {
  const std::string path = ::testing::TempDir() + "/records.warc";
  kxtest::WriteFile(path, archive);
  kxarchive::ReaderOptions options;
  options.memoryBound = memoryBound;
  std::string error;
  auto reader = kxarchive::ArchiveReader::Open(path, options, &error);
  std::vector<kxarchive::ArchiveRecord> records;
  while (auto record = reader->Next()) records.push_back(std::move(*record));
  return records;
}

TEST(ArchiveRecords, ReadFromMemoryOrATemporaryFileAsFromTheFile) {
  const kxhost::FilterApi& api = kxhost::LinkedFilter();
  swftext::ReadSettings settings;
  for (const char* name : {"brochure.swf", "compressed.swf", "lzma.swf"}) {
    SCOPED_TRACE(name);
    // The movie read straight from its file is the yardstick for both records below.
    const swftext::MovieResult alone = swftext::ReadMovie(
        api, std::string(KX_SWF_SAMPLES_DIR) + "/" + name, settings);
    ASSERT_EQ(alone.status, swftext::Status::Ok);
    kxtest::HttpParts http;
    http.body = Sample(name);
    kxtest::WarcRecordParts parts;
    parts.block = kxtest::HttpResponse(http);
    // Copied from the intact record, so the two differ only in the WARC-Truncated field. The movie
    // inside is still complete, which is why the text must match even though the status is
    // Damaged.
    kxtest::WarcRecordParts truncated = parts;
    truncated.extraFields = {{"WARC-Truncated", "time"}};
    // Each record is a gzip member of its own, so the second starts where the first ends: its
    // offset equals the first one's compressed length, as checked at the end of the loop.
    const std::string archive = kxtest::Gzip(kxtest::WarcRecord(parts)) +
                                kxtest::Gzip(kxtest::WarcRecord(truncated));
    // The same archive is read twice: under the default bound the payload stays in memory, and
    // with 64 bytes it has to spool.
    for (const uint64_t bound :
         {kxarchive::kDefaultMemoryBound, uint64_t{64}}) {
      const auto records = Records(archive, bound);
      ASSERT_EQ(records.size(), 2u);
      ASSERT_NE(records[0].payload, nullptr);
      EXPECT_EQ(records[0].payload->spooled(), bound == 64);
      const swftext::MovieResult whole =
          swftext::ReadArchiveRecord(api, "a.warc.gz", records[0], settings);
      EXPECT_EQ(whole.status, swftext::Status::Ok) << whole.message;
      EXPECT_EQ(whole.text.annotated, alone.text.annotated);
      EXPECT_EQ(whole.signature, alone.signature);
      ASSERT_TRUE(whole.warc);
      EXPECT_EQ(whole.warc->offset, 0u);
      EXPECT_EQ(whole.warc->targetUri, parts.targetUri);
      const swftext::MovieResult marked =
          swftext::ReadArchiveRecord(api, "a.warc.gz", records[1], settings);
      EXPECT_EQ(marked.status, swftext::Status::Damaged);
      EXPECT_EQ(marked.text.annotated, alone.text.annotated);
      EXPECT_EQ(marked.warc->offset, records[0].length);
    }
  }
}

}  // namespace

namespace {

// A full disk while a payload spools to its temporary file (a file size
// limit makes the write fail): an error of this machine, so that swftext
// exits 1, not a damaged record of the archive (once damaged, exit 0).
// The record after it is read as ever.
TEST(ArchiveRecords, ASpoolThatCannotBeWrittenIsAnErrorNotDamage) {
  const kxhost::FilterApi& api = kxhost::LinkedFilter();
  kxtest::HttpParts big;
  big.body = kxtest::FakeMovie(size_t{1} << 20);
  kxtest::WarcRecordParts parts;
  parts.block = kxtest::HttpResponse(big);
  kxtest::HttpParts small;
  small.body = Sample("brochure.swf");
  kxtest::WarcRecordParts after;
  after.block = kxtest::HttpResponse(small);
  const std::string path = ::testing::TempDir() + "/full-disk.warc";
  // Written before the limit is lowered: the archive holds a movie of 1048576 bytes and would
  // itself run into the limit of 262144.
  kxtest::WriteFile(path, kxtest::WarcRecord(parts) + kxtest::WarcRecord(after));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {};
  struct sigaction previous {};
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit low = saved;
  // Only the soft limit goes down, so it can be raised again afterwards without privileges. The
  // payload is far above the 4096 bytes allowed in memory, so it must spool, and its 1 MiB cannot
  // fit in 256 KiB.
  low.rlim_cur = 256 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  kxarchive::ReaderOptions options;
  options.memoryBound = 4096;
  std::string error;
  auto reader = kxarchive::ArchiveReader::Open(path, options, &error);
  std::vector<kxarchive::ArchiveRecord> records;
  // No assertion in this loop: a fatal one would leave the test with the limit still lowered. A
  // null reader just gives no records, which the size check reports once the limit and the signal
  // action are restored.
  while (reader && records.size() < 5) {
    auto record = reader->Next();
    if (!record) break;
    records.push_back(std::move(*record));
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].error, "");
  const swftext::MovieResult failed = swftext::ReadArchiveRecord(
      api, path, records[0], swftext::ReadSettings{});
  EXPECT_EQ(failed.status, swftext::Status::Error);
  EXPECT_NE(failed.message.find("temporary file"), std::string::npos)
      << failed.message;
  const swftext::MovieResult next = swftext::ReadArchiveRecord(
      api, path, records[1], swftext::ReadSettings{});
  EXPECT_EQ(next.status, swftext::Status::Ok) << next.message;
}

}  // namespace
