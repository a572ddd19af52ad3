// The web archives that real writers made (Webrecorder, warcprox, Wget and
// hand-made edge cases, in ../shared/web-archives, or the folder
// $KX_SWF_WEB_ARCHIVES names): each read to its end with the outcome
// stated for it, its units tiling the file. Skipped when the folder is
// absent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_reader.h"

namespace {

std::string Folder() {
  const char* named = std::getenv("KX_SWF_WEB_ARCHIVES");
  return named != nullptr ? named : KX_WEB_ARCHIVES_DIR;
}

struct Expected {
  const char* file;
  // Each unit as kind:type, in order ("skipped:warcinfo revisit:revisit").
  const char* units;
  // "damaged": some unit is; "whole": no unit has an offset of its own;
  // "uri=...": a record has this target URI; or "".
  const char* note;
};

std::string Units(const std::vector<kxarchive::ArchiveRecord>& records) {
  std::string units;
  for (const auto& record : records) {
    if (!units.empty()) units += ' ';
    units += std::string(kxarchive::RecordKindName(record.kind)) + ":" +
             (record.stretch ? std::string("stretch") : record.type);
  }
  return units;
}

TEST(RealArchives, EachReadWithItsStatedOutcome) {
  const std::string folder = Folder();
  struct stat status {};
  if (folder.empty() || ::stat(folder.c_str(), &status) != 0) {
    GTEST_SKIP() << "no folder of real web archives (KX_SWF_WEB_ARCHIVES)";
  }
  // None holds a movie: every response is a page, skipped; revisits are
  // revisits; nothing is damaged but in bad.arc.
  const std::vector<Expected> expected = {
      // A version block and two records whose lengths are no numbers
      // ("-1", "abc"): they cannot be framed, so each is a damaged
      // stretch up to the next record start; the record of length 1 is
      // read between them.
      {"bad.arc", "damaged:stretch skipped:arc damaged:stretch", "damaged"},
      {"example-bad-non-chunked.warc.gz",
       "skipped:warcinfo skipped:warcinfo skipped:response skipped:request "
       "revisit:revisit skipped:request",
       "whole"},
      {"example-digest.warc",
       "skipped:request skipped:request skipped:request skipped:request", ""},
      {"example-iana.org-chunked.warc",
       "skipped:warcinfo skipped:response skipped:request", ""},
      {"example-resource.warc.gz",
       "skipped:warcinfo skipped:warcinfo skipped:resource", ""},
      {"example-space-in-target-uri.warc.gz", "skipped:warcinfo skipped:resource",
       "uri=file:///example with spaces.png"},
      // WARC-Truncated records here hold no movie: a warning, not damage.
      {"example-trunc.warc",
       "skipped:warcinfo skipped:warcinfo skipped:response skipped:request", ""},
      // Wget's WARC/1.0 angle brackets are taken off.
      {"example-wget-bad-target-uri.warc.gz",
       "skipped:warcinfo skipped:request skipped:response skipped:metadata "
       "skipped:resource skipped:resource",
       "uri=http://example.com/"},
      // A response split over two gzip members, the next record starting
      // inside the third: no member is either record's own.
      {"example-wrong-chunks.warc.gz", "skipped:response skipped:request",
       "whole"},
      {"example.arc", "skipped:filedesc skipped:arc", ""},
      {"example.arc.gz", "skipped:filedesc skipped:arc", ""},
      {"example.warc",
       "skipped:warcinfo skipped:warcinfo skipped:response skipped:request "
       "revisit:revisit skipped:request",
       ""},
      {"example.warc.gz",
       "skipped:warcinfo skipped:warcinfo skipped:response skipped:request "
       "revisit:revisit skipped:request",
       ""},
      {"post-test.warc.gz",
       "skipped:response skipped:request skipped:response skipped:request "
       "skipped:response skipped:request",
       ""},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.file);
    const std::string path = folder + "/" + e.file;
    std::string error;
    auto reader = kxarchive::ArchiveReader::Open(path, {}, &error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<kxarchive::ArchiveRecord> records;
    while (auto record = reader->Next()) records.push_back(std::move(*record));
    EXPECT_FALSE(reader->notArchive());
    EXPECT_EQ(reader->readError(), "");
    EXPECT_EQ(Units(records), e.units);
    // The units tile the file: in order, and, where each has an offset of
    // its own, without a gap.
    const std::string note = e.note;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    uint64_t end = 0;
    for (const auto& record : records) {
      if (note != "whole") {
        EXPECT_TRUE(record.addressable) << record.type;
        EXPECT_EQ(record.offset, end) << record.type;
      }
      end = record.offset + record.length;
    }
    if (note != "whole") {
      EXPECT_EQ(end, static_cast<uint64_t>(status.st_size));
    }
    size_t damaged = 0;
    bool uriFound = false;
    for (const auto& record : records) {
      damaged += record.damage.empty() ? 0 : 1;
      EXPECT_FALSE(record.targetUri.starts_with("<")) << record.targetUri;
      if (note.starts_with("uri=") && record.targetUri == note.substr(4)) {
        uriFound = true;
      }
    }
    EXPECT_EQ(damaged > 0, note == "damaged");
    if (note.starts_with("uri=")) {
      EXPECT_TRUE(uriFound) << note;
    }
  }
}

}  // namespace
