// Index entries (CDX with and without its field line, CDXJ of pywb and
// warcio.js), the selection, and records read at the offsets an index
// gives, matched against their entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "archive/archive_index.h"
#include "archive/digest_cache.h"
#include "archive/record_at_offset.h"
#include "kxtest/warc_builder.h"

namespace kxarchive {
namespace {

// Drains the reader by its three outcomes: an entry is kept, a problem without an entry is passed
// on, and neither of the two means the end of the text.
std::vector<IndexEntry> Entries(const std::string& text,
                                std::vector<std::string>* problems = nullptr) {
  std::istringstream in(text);
  IndexReader reader(in);
  std::vector<IndexEntry> entries;
  for (;;) {
    // A fresh string each turn: a message left from an earlier bad line would, unless the reader
    // clears it, hide the end and keep the loop going.
    std::string problem;
    std::optional<IndexEntry> entry = reader.Next(&problem);
    if (entry) {
      entries.push_back(*entry);
    } else if (!problem.empty()) {
      if (problems != nullptr) problems->push_back(problem);
    } else {
      break;
    }
  }
  return entries;
}

TEST(ArchiveIndex, ReadsTheFormsIndexersWrite) {
  // wget --warc-cdx: the URL twice, no length, the record id last.
  const auto wget = Entries(
      " CDX a b a m s k r M V g u\n"
      "http://h/a.swf 20270102135113 http://h/a.swf "
      "application/vnd.adobe.flash.movie 200 EVO3XNIF - - 2810 crawl.warc.gz "
      "<urn:uuid:fbcf>\n");
  ASSERT_EQ(wget.size(), 1u);
  EXPECT_EQ(wget[0].url, "http://h/a.swf");
  EXPECT_EQ(wget[0].offset, 2810u);
  // Unset, not zero: a missing length must stay apart from a real one, since a record without it
  // is read to its own end.
  EXPECT_FALSE(wget[0].length);
  EXPECT_EQ(wget[0].recordId, "<urn:uuid:fbcf>");
  EXPECT_EQ(wget[0].filename, "crawl.warc.gz");
  EXPECT_EQ(wget[0].line, 2u);

  // CDX 11 without its field line: N b a m s k r M S V g.
  const auto eleven = Entries(
      "org,example)/m.swf 20090301120000 http://example.org/m.swf "
      "application/x-shockwave-flash 200 ABC - - 751 435 a.warc.gz\r\n");
  ASSERT_EQ(eleven.size(), 1u);
  EXPECT_EQ(eleven[0].urlKey, "org,example)/m.swf");
  // Length and offset are neighbours in this form, S before V: 751 is the length and 435 the
  // offset. Swapping the two columns would show here.
  EXPECT_EQ(eleven[0].length, 751u);
  EXPECT_EQ(eleven[0].offset, 435u);

  // CDXJ: pywb writes numbers as strings, warcio.js as numbers.
  const auto cdxj = Entries(
      "org,example)/ 20140101000000 {\"url\": \"http://example.org/\", "
      "\"mime\": \"text/html\", \"status\": \"200\", \"digest\": \"sha1:X\", "
      "\"length\": \"1043\", \"offset\": \"333\", \"filename\": \"e.warc.gz\"}\n"
      "org,example)/m.swf 20140101000001 {\"url\":\"http://example.org/m.swf\","
      "\"mime\":\"application/x-shockwave-flash\",\"length\":99,\"offset\":7,"
      "\"filename\":\"dir/e.warc.gz\"}\n");
  ASSERT_EQ(cdxj.size(), 2u);
  EXPECT_EQ(cdxj[0].offset, 333u);
  EXPECT_EQ(cdxj[0].length, 1043u);
  EXPECT_EQ(cdxj[0].digest, "sha1:X");
  // This entry has bare numbers and neither status nor digest, so those keys must not be required.
  EXPECT_EQ(cdxj[1].offset, 7u);
  EXPECT_EQ(cdxj[1].filename, "dir/e.warc.gz");
}

TEST(ArchiveIndex, PassesOverLinesThatAreNoEntryAndSaysWhich) {
  std::vector<std::string> problems;
  const auto entries = Entries(
      " CDX a b m V g\n"
      "http://h/1 2009 text/html 10 a.warc\n"
      "http://h/2 2009 text/html\n"          // too few fields
      "http://h/3 2009 text/html x a.warc\n"  // no offset
      "\n"
      "http://h/4 2009 text/html 20 a.warc\n",
      &problems);
  ASSERT_EQ(entries.size(), 2u);
  // This entry follows the blank line. Entries() stops when it gets neither entry nor problem, so
  // the reader has to step over blank lines itself.
  EXPECT_EQ(entries[1].url, "http://h/4");
  ASSERT_EQ(problems.size(), 2u);
  // The number is the line's place in the text: the field line is 1, the good entry 2, and this
  // one, with three of the five named fields, 3.
  EXPECT_EQ(problems[0], "line 3: the entry has 3 fields, the index names 5");
  EXPECT_EQ(problems[1], "line 4: the entry names no file and offset");

  // Entries() appends to the vector, so the two messages from above would be counted again.
  problems.clear();
  // The first line is sound JSON but gives no file or offset; the second is not JSON. Each must
  // yield one problem, and the first must not end the reading.
  Entries("k 2009 {\"url\": \"u\"}\nk 2009 {broken\n", &problems);
  EXPECT_EQ(problems.size(), 2u);
}

// For "swf" either a Flash type or a URL path ending in .swf is enough. Letter case, query and
// fragment are ignored, so intro.SWF?v=3 counts, but a .swf that stands only in the query
// (a?file=b.swf) does not.
TEST(ArchiveIndex, SelectsByMimeTypeOrUrl) {
  std::string error;
  const auto swf = IndexSelection::Parse("swf", &error);
  ASSERT_TRUE(swf);
  struct Case {
    const char* mime;
    const char* url;
    bool selected;
  } cases[] = {
      {"application/x-shockwave-flash", "http://h/player", true},
      {"application/vnd.adobe.flash.movie", "http://h/a", true},
      {"application/futuresplash", "http://h/a.spl", true},
      {"text/plain", "http://h/intro.SWF?v=3", true},
      {"warc/revisit", "http://h/intro.swf#x", true},
      {"text/html", "http://h/swf.html", false},
      {"text/html", "http://h/a?file=b.swf", false},
  };
  for (const Case& c : cases) {
    IndexEntry entry;
    entry.mime = c.mime;
    entry.url = c.url;
    EXPECT_EQ(swf->Selects(entry), c.selected) << c.mime << " " << c.url;
  }
  IndexEntry html;
  // Capitals and a charset parameter, as servers send them: "mime:text/html" must match in spite
  // of both.
  html.mime = "Text/HTML; charset=utf-8";
  html.url = "http://h/page";
  EXPECT_TRUE(IndexSelection::Parse("all", &error)->Selects(html));
  EXPECT_TRUE(IndexSelection::Parse("mime:text/html", &error)->Selects(html));
  EXPECT_FALSE(IndexSelection::Parse("mime:image/", &error)->Selects(html));
  EXPECT_TRUE(IndexSelection::Parse("url:/pa", &error)->Selects(html));
  EXPECT_FALSE(IndexSelection::Parse("flash", &error));
  EXPECT_NE(error.find("'flash'"), std::string::npos);
}

// The key is the algorithm in small letters, a colon and the value in capitals. A value without an
// algorithm is taken as sha1, so "ABC" and "sha1:abc" both give "sha1:ABC".
TEST(ArchiveIndex, DigestKeysAgreeAcrossWriters) {
  EXPECT_EQ(DigestKey("sha1:abc"), DigestKey("ABC"));
  EXPECT_EQ(DigestKey("SHA1:ABC"), "sha1:ABC");
  EXPECT_NE(DigestKey("sha256:ABC"), DigestKey("sha1:ABC"));
  // A dash is how CDX writes an empty field. It gives the empty key, as no digest does, so it must
  // not be taken for a digest two records share.
  EXPECT_EQ(DigestKey("-"), "");
  EXPECT_EQ(DigestKey(""), "");
}

TEST(DigestCache, KeepsTheFirstAndForgetsTheLeastRecentlyUsed) {
  using Cache = DigestCache<int>;
  // What one entry with a one-letter key counts against the limit; three of them fill the cache
  // exactly, and a fourth must push one out.
  const uint64_t entry = 1 + Cache::kEntryOverhead;
  Cache cache(3 * entry);
  int made = 0;
  // Each value is the number of the call that made it: a is 1, b 2, c 3, d 4. A hit must not call
  // it, which the final count of 5 checks.
  const auto make = [&] { return std::make_shared<int>(++made); };
  // A null result means the key was new and its value has been kept; a hit returns the value kept
  // earlier.
  EXPECT_FALSE(cache.FindOrKeep("a", make));
  EXPECT_FALSE(cache.FindOrKeep("b", make));
  EXPECT_FALSE(cache.FindOrKeep("c", make));
  EXPECT_EQ(*cache.FindOrKeep("a", make), 1);  // the first stays first
  EXPECT_FALSE(cache.FindOrKeep("d", make));   // "b" goes: least recent
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.forgotten(), 1u);
  EXPECT_LE(cache.bytes(), 3 * entry);
  EXPECT_EQ(*cache.FindOrKeep("a", make), 1);
  EXPECT_EQ(*cache.FindOrKeep("c", make), 3);
  // The hits on "a" and "c" just above made "d" the least recently used, so "d" is the one that
  // makes room here.
  EXPECT_FALSE(cache.FindOrKeep("b", make));  // read again, as new
  EXPECT_EQ(made, 5);
}

// An archive of three responses, written here with the offsets counted as
// they are written.
class RecordAtOffset : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The process id keeps test runs that go on side by side from writing the same file, and the
    // suffix tells the two forms apart.
    path_ = (std::filesystem::path(testing::TempDir()) /
             ("at_offset_" + std::to_string(::getpid()) +
              (GetParam() ? ".warc.gz" : ".warc")))
                .string();
    kxtest::Bytes archive;
    for (int i = 0; i < 3; ++i) {
      kxtest::WarcRecordParts parts;
      parts.targetUri = "http://example.org/" + std::to_string(i) + ".swf";
      parts.recordId = "<urn:uuid:" + std::to_string(i) + ">";
      parts.extraFields = {{"WARC-Payload-Digest", "sha1:D" + std::to_string(i)}};
      kxtest::HttpParts http;
      // Sizes of 100, 150 and 200 give the records different lengths, so an entry matched to the
      // wrong record shows.
      http.body = kxtest::FakeMovie(100 + static_cast<size_t>(i) * 50);
      parts.block = kxtest::HttpResponse(http);
      kxtest::Bytes record = kxtest::WarcRecord(parts);
      // Each record becomes a gzip member of its own, before its size is taken: offset and length
      // then count compressed bytes in the file.
      if (GetParam()) record = kxtest::Gzip(record);
      IndexEntry entry;
      entry.url = parts.targetUri;
      entry.recordId = parts.recordId;
      // A day without a time must still agree with the record's full date, while "2011" below must
      // not.
      entry.timestamp = "20090301";
      // Without the algorithm that the record's own header names: the two forms must compare as
      // equal.
      entry.digest = "D" + std::to_string(i);
      // Taken before the record is appended, so it is where the record starts.
      entry.offset = archive.size();
      entry.length = record.size();
      entries_.push_back(entry);
      archive += record;
    }
    kxtest::WriteFile(path_, archive);
  }
  void TearDown() override { std::filesystem::remove(path_); }

  ArchiveRecord Read(const IndexEntry& entry, std::string* missing = nullptr) {
    std::string ignored;
    return ReadRecordAt(path_, entry, {}, missing ? missing : &ignored);
  }

  std::string path_;
  // Entry i describes record i. Tests change copies of these.
  std::vector<IndexEntry> entries_;
};

TEST_P(RecordAtOffset, ReadsEachRecordAloneAsTheScanDoes) {
  std::string error;
  auto scan = ArchiveReader::Open(path_, {}, &error);
  ASSERT_TRUE(scan) << error;
  // Backwards: nothing before a record is needed to read it.
  std::vector<ArchiveRecord> scanned;
  while (auto record = scan->Next()) scanned.push_back(std::move(*record));
  ASSERT_EQ(scanned.size(), 3u);
  // Tests i before lowering it, so the body sees 2, 1 and 0 and the unsigned counter is not used
  // after it wraps.
  for (size_t i = 3; i-- > 0;) {
    const ArchiveRecord record = Read(entries_[i]);
    EXPECT_EQ(record.kind, RecordKind::Movie) << record.damage;
    EXPECT_EQ(record.offset, scanned[i].offset);
    EXPECT_EQ(record.length, scanned[i].length);
    EXPECT_EQ(record.recordId, scanned[i].recordId);
    // Stops here on a null payload, which the next line would dereference.
    ASSERT_TRUE(record.payload);
    EXPECT_EQ(record.payload->Bytes(), scanned[i].payload->Bytes());
  }
  // Without a length (wget) the record is read to its own end.
  IndexEntry noLength = entries_[1];
  noLength.length.reset();
  EXPECT_EQ(Read(noLength).kind, RecordKind::Movie);
}

// Each case spoils one field of the middle entry and expects a damaged record without payload,
// with words that name that very mismatch.
TEST_P(RecordAtOffset, ARecordThatIsNotItsEntrysIsDamagedAndSaysHow) {
  struct Case {
    const char* what;
    void (*change)(IndexEntry&);
    const char* words;
  } cases[] = {
      {"offset", [](IndexEntry& e) { *e.offset += 3; }, "no record starts"},
      {"length", [](IndexEntry& e) { *e.length += 1; }, "bytes long; its index"},
      {"url", [](IndexEntry& e) { e.url += "x"; }, "its index entry names http"},
      {"id", [](IndexEntry& e) { e.recordId = "<urn:uuid:9>"; },
       "its index entry names <urn:uuid:9>"},
      {"date", [](IndexEntry& e) { e.timestamp = "2011"; }, "is dated"},
      {"digest", [](IndexEntry& e) { e.digest = "sha1:OTHER"; },
       "has the payload digest"},
      {"past the end", [](IndexEntry& e) { *e.offset = 1 << 20; },
       "lies past the end"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one field alone is wrong and the message can only come
    // from it.
    IndexEntry entry = entries_[1];
    c.change(entry);
    const ArchiveRecord record = Read(entry);
    EXPECT_EQ(record.kind, RecordKind::Damaged) << c.what;
    EXPECT_FALSE(record.payload) << c.what;
    EXPECT_NE(record.damage.find(c.words), std::string::npos)
        << c.what << ": " << record.damage;
    // The entry's offset is reported even where no record starts or the file has ended, so the
    // result can still be traced to its index line.
    EXPECT_EQ(record.offset, *entry.offset) << c.what;
  }
  // warcio.js leaves a plain record's closing line ends out of its length;
  // a gzip member has no such slack.
  IndexEntry unclosed = entries_[1];
  *unclosed.length -= 4;
  EXPECT_EQ(Read(unclosed).kind,
            GetParam() ? RecordKind::Damaged : RecordKind::Movie);
  *unclosed.length -= 1;
  // Five bytes short goes past the four closing line-end bytes into the block itself, which is
  // damage in a plain file too.
  EXPECT_EQ(Read(unclosed).kind, RecordKind::Damaged);
  // A digest of another algorithm cannot be compared: no mismatch.
  IndexEntry other = entries_[1];
  other.digest = "sha256:FFFF";
  EXPECT_EQ(Read(other).kind, RecordKind::Movie);
}

// A damaged member larger than the record's buffers: the reader goes back
// in the file to read it again, counting from the record's offset.
TEST(RecordAtOffsetDamage, IsReadAsTheScanReadsIt) {
  // A fixed seed gives the same noise, and so the same damage, on every run.
  std::mt19937 random(3);
  kxtest::Bytes noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  kxtest::Bytes archive;
  std::vector<IndexEntry> entries;
  for (int i = 0; i < 3; ++i) {
    kxtest::WarcRecordParts parts;
    parts.targetUri = "http://example.org/" + std::to_string(i) + ".swf";
    kxtest::HttpParts http;
    // Random bytes hardly compress, so the middle member stays near 300000 bytes; repetitive data
    // would shrink and might fit the buffers.
    http.body = i == 1 ? "CWS" + noise : kxtest::FakeMovie(500);
    parts.block = kxtest::HttpResponse(http);
    kxtest::Bytes member = kxtest::Gzip(kxtest::WarcRecord(parts));
    // One bit is flipped 1000 bytes before the end: well inside the compressed data and clear of
    // the eight bytes of check value and size that close a gzip member.
    if (i == 1) member[member.size() - 1000] ^= 0x10;
    IndexEntry entry;
    // Only offset and length are set. With no URL, id or digest to compare, the damage reported
    // can only come from the bytes, as it does in the scan.
    entry.offset = archive.size();
    entry.length = member.size();
    entries.push_back(entry);
    archive += member;
  }
  const std::string path = testing::TempDir() + "at_offset_damage_" +
                           std::to_string(::getpid()) + ".warc.gz";
  kxtest::WriteFile(path, archive);
  std::string error;
  auto scan = ArchiveReader::Open(path, {}, &error);
  ASSERT_TRUE(scan) << error;
  std::vector<ArchiveRecord> scanned;
  while (auto record = scan->Next()) scanned.push_back(std::move(*record));
  // Only the first two units matter, so the test does not fix how many the scan gives in all.
  ASSERT_GE(scanned.size(), 2u);
  // The comparisons below mean something only if both readings start at the same byte.
  ASSERT_EQ(scanned[1].offset, *entries[1].offset);
  std::string missing;
  const ArchiveRecord alone = ReadRecordAt(path, entries[1], {}, &missing);
  EXPECT_EQ(alone.kind, scanned[1].kind);
  // The whole message must agree, so a position counted from a different start would show if the
  // text gives one.
  EXPECT_EQ(alone.damage, scanned[1].damage);
  EXPECT_EQ(alone.length, scanned[1].length);
  std::filesystem::remove(path);
}

// The record is damaged here too, so its kind alone cannot tell a missing file from a bad record;
// the separate string, with the system's own error text, does.
TEST_P(RecordAtOffset, AMissingArchiveIsSaidApart) {
  std::string missing;
  const ArchiveRecord record =
      ReadRecordAt(path_ + ".gone", entries_[0], {}, &missing);
  EXPECT_EQ(record.kind, RecordKind::Damaged);
  EXPECT_EQ(missing, "No such file or directory");
}

// Runs each TEST_P of the fixture twice, with false for the plain archive and true for the gzipped
// one; the name generator puts Plain or Gzip in the test names in place of a number.
INSTANTIATE_TEST_SUITE_P(PlainAndGzip, RecordAtOffset, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "Gzip" : "Plain";
                         });

}  // namespace
}  // namespace kxarchive
