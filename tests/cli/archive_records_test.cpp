// A movie record read through the filter: from a payload in memory, from
// one spooled to a temporary file, and as a damaged record, it gives the
// text the movie file gives.
#include "text/archive_records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "archive/archive_reader.h"
#include "archive/warc_builder.h"
#include "kxtest/linked_filter.h"

namespace {

#ifndef KX_SWF_SAMPLES_DIR
#error "KX_SWF_SAMPLES_DIR names the samples folder"
#endif

std::string Sample(const char* name) {
  std::ifstream file(std::string(KX_SWF_SAMPLES_DIR) + "/" + name,
                     std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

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
    const swftext::MovieResult alone = swftext::ReadMovie(
        api, std::string(KX_SWF_SAMPLES_DIR) + "/" + name, settings);
    ASSERT_EQ(alone.status, swftext::Status::Ok);
    kxtest::HttpParts http;
    http.body = Sample(name);
    kxtest::WarcRecordParts parts;
    parts.block = kxtest::HttpResponse(http);
    kxtest::WarcRecordParts truncated = parts;
    truncated.extraFields = {{"WARC-Truncated", "time"}};
    const std::string archive = kxtest::Gzip(kxtest::WarcRecord(parts)) +
                                kxtest::Gzip(kxtest::WarcRecord(truncated));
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
