// ISA-L inflating the members gives what zlib alone gives, record for
// record, over whole archives and over archives cut and corrupted at
// hundreds of places: the account of damage stays zlib's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "archive/archive_reader.h"
#include "kxtest/warc_builder.h"
#include "kxhost/isal_library.h"

namespace kxarchive {
namespace {

using kxtest::Bytes;

// Flattens a record into one line, so that two readers' results compare as plain strings and a
// mismatch prints readably. The payload enters as its size and a hash of its bytes; when the bytes
// can't be had, "?" is hashed in their place.
std::string Describe(const ArchiveRecord& record) {
  std::ostringstream out;
  out << RecordKindName(record.kind) << ' ' << record.offset << '+'
      << record.length << (record.addressable ? "" : " unaddressable") << ' '
      << record.targetUri << " [" << record.damage << "] " << record.skipReason;
  for (const std::string& warning : record.warnings) out << " w:" << warning;
  if (record.payload) {
    const auto bytes = record.payload->Bytes();
    out << " payload " << record.payload->size() << ' '
        << std::hash<std::string>()(
               bytes ? std::string(bytes->begin(), bytes->end()) : "?");
  }
  return out.str();
}

// The reader's final error goes in as a last entry, so two runs that yield the same records but
// stop for different reasons still compare unequal.
std::vector<std::string> ReadAll(const std::string& path, bool fast) {
  ReaderOptions options;
  options.fastInflate = fast;
  std::string error;
  auto reader = ArchiveReader::Open(path, options, &error);
  EXPECT_TRUE(reader) << error;
  std::vector<std::string> records;
  while (auto record = reader->Next()) records.push_back(Describe(*record));
  records.push_back("read error: " + reader->readError());
  return records;
}

Bytes Collection() {
  // The fixed seed keeps the noise, and with it the places that are cut and flipped, the same from
  // run to run.
  std::mt19937 random(11);
  Bytes archive;
  for (int i = 0; i < 6; ++i) {
    kxtest::HttpParts http;
    http.body = kxtest::FakeMovie(200 + static_cast<size_t>(i) * 3000);
    if (i == 2) {  // incompressible: stored blocks
      // The first eight bytes stay as FakeMovie wrote them; only what follows becomes noise.
      for (size_t k = 8; k < http.body.size(); ++k) {
        http.body[k] = static_cast<char>(random());
      }
    }
    http.chunked = i == 3;
    // This body is gzipped inside a record that is gzipped again below, so two layers of inflation
    // are met.
    http.encoding = i == 4 ? "gzip" : "";
    kxtest::WarcRecordParts parts;
    parts.targetUri = "http://example.org/" + std::to_string(i) + ".swf";
    parts.block = kxtest::HttpResponse(http);
    archive += kxtest::Gzip(kxtest::WarcRecord(parts));
  }
  return archive;
}

TEST(FastMember, GivesWhatZlibGivesWholeCutAndCorrupt) {
  if (kxhost::IsalLibrary() == nullptr) GTEST_SKIP() << "no ISA-L here";
  // The process id keeps test processes running at once from overwriting each other's file.
  const std::string path =
      (std::filesystem::path(testing::TempDir()) /
       ("fast_member_" + std::to_string(::getpid()) + ".warc.gz"))
          .string();
  const Bytes archive = Collection();
  std::vector<Bytes> variants = {archive};
  // Cuts keep 1, 90, 179 and so on bytes, so the file is never empty.
  for (size_t cut = 1; cut < archive.size(); cut += 89) {
    variants.push_back(archive.substr(0, cut));
  }
  for (size_t at = 0; at < archive.size(); at += 97) {
    Bytes flipped = archive;
    // XOR with a nonzero value always changes the byte: the leading 1F of the first gzip member
    // becomes 45.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
    variants.push_back(flipped);
  }
  size_t damaged = 0;
  for (size_t n = 0; n < variants.size(); ++n) {
    kxtest::WriteFile(path, variants[n]);
    const auto fast = ReadAll(path, true);
    const auto zlib = ReadAll(path, false);
    // A mismatch leaves the test here, before the remove below, so the failing variant stays on
    // disk. Variant 0 is the whole archive, then come the cuts, then the flips.
    ASSERT_EQ(fast, zlib) << "variant " << n;
    for (const std::string& record : zlib) {
      if (record.starts_with("damaged")) ++damaged;
    }
  }
  std::filesystem::remove(path);
  // Without this, the comparison could pass on variants that hardly damaged anything.
  EXPECT_GT(damaged, variants.size() / 4);  // the faults were met
}

}  // namespace
}  // namespace kxarchive
