// Plain ARC blocks that run over the records after them (a length made
// larger, a block cut short): the records inside are found where they are,
// the record that ran over them ends before them, damaged; a payload that
// only holds lines like a record's stays whole. Every case is read with
// the default buffer and with buffers too small to show the line after a
// block, which is then read again from the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/arc_overrun.h"
#include "archive/archive_reader.h"
#include "archive/generated_crawl.h"
#include "kxtest/warc_builder.h"

namespace {

using kxarchive::ArchiveRecord;
using kxarchive::RecordKind;
using kxtest::Bytes;

std::vector<ArchiveRecord> ReadAll(const Bytes& archive,
                                   const kxarchive::ReaderOptions& options) {
  char name[] = "/tmp/kx-arc-overrun-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  kxtest::WriteFile(name, archive);
  std::string error;
  auto reader = kxarchive::ArchiveReader::Open(name, options, &error);
  std::vector<ArchiveRecord> records;
  while (reader) {
    auto record = reader->Next();
    if (!record || records.size() > 1000) break;
    records.push_back(std::move(*record));
  }
  ::unlink(name);
  return records;
}

// An ARC record whose line declares `declared` bytes, whatever it holds.
Bytes ArcDeclaring(const std::string& url, const Bytes& content,
                   size_t declared, bool version2 = false) {
  Bytes line = url + " 192.0.2.1 20090301120000 application/x-shockwave-flash";
  if (version2) line += " 200 3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ - 0 crawl.arc";
  return line + " " + std::to_string(declared) + "\n" + content + "\n";
}

Bytes Movie(size_t size, char signature = 'F') {
  kxtest::HttpParts http;
  http.body = kxtest::FakeMovie(size, signature);
  return kxtest::HttpResponse(http);
}

std::string Url(char name) {
  return std::string("http://example.org/") + name + ".swf";
}

// What a case expects of one record: where it lies, and whether it is
// whole (a movie, undamaged) or the one that ran over (damaged).
struct Expected {
  char name;
  uint64_t offset;
  uint64_t length;
  bool damaged;
};

struct Case {
  std::string name;
  Bytes archive;
  std::vector<Expected> records;
};

// Pieces laid end to end; each named piece's offset and length recorded.
class Layout {
 public:
  Layout& Add(char name, const Bytes& bytes, bool damaged = false) {
    if (name != 0) records.push_back({name, archive.size(), bytes.size(), damaged});
    archive += bytes;
    return *this;
  }
  Bytes archive = kxtest::ArcVersionBlock("crawl.arc");
  std::vector<Expected> records;
};

std::vector<Case> Cases() {
  const Bytes a = Movie(900), b = Movie(1200), c = Movie(700), d = Movie(300);
  std::vector<Case> cases;
  for (const bool v2 : {false, true}) {
    const std::string layout = v2 ? " (version 2)" : "";
    {
      // b's length made larger: it runs into d's block.
      const Bytes over = ArcDeclaring(Url('b'), b, b.size() + c.size() + 150, v2);
      Layout l;
      l.Add('a', ArcDeclaring(Url('a'), a, a.size(), v2))
          .Add('b', over, true)
          .Add('c', ArcDeclaring(Url('c'), c, c.size(), v2))
          .Add('d', ArcDeclaring(Url('d'), d, d.size(), v2));
      cases.push_back({"a length made larger" + layout, l.archive, l.records});
    }
    {
      // b's length runs past the end of the file, over c and d.
      Layout l;
      l.Add('a', ArcDeclaring(Url('a'), a, a.size(), v2))
          .Add('b', ArcDeclaring(Url('b'), b, b.size() + 100000, v2), true)
          .Add('c', ArcDeclaring(Url('c'), c, c.size(), v2))
          .Add('d', ArcDeclaring(Url('d'), d, d.size(), v2));
      cases.push_back({"a length past the end of the file" + layout, l.archive,
                       l.records});
    }
    {
      // b's block loses its last 400 bytes and its line end: c's line runs
      // on after the bytes left, and b's length runs into d.
      Bytes cut = ArcDeclaring(Url('b'), b, b.size(), v2);
      cut.resize(cut.size() - 401);
      Layout l;
      l.Add('a', ArcDeclaring(Url('a'), a, a.size(), v2))
          .Add('b', cut, true)
          .Add('c', ArcDeclaring(Url('c'), c, c.size(), v2))
          .Add('d', ArcDeclaring(Url('d'), d, d.size(), v2));
      cases.push_back({"a block cut short" + layout, l.archive, l.records});
    }
    {
      // Two bytes too many: b's block takes its line end and c's first
      // bytes ("ttp://" is left).
      Layout l;
      l.Add('a', ArcDeclaring(Url('a'), a, a.size(), v2))
          .Add('b', ArcDeclaring(Url('b'), b, b.size() + 2, v2), true)
          .Add('c', ArcDeclaring(Url('c'), c, c.size(), v2));
      cases.push_back({"a length two bytes too large" + layout, l.archive,
                       l.records});
    }
  }
  // b's length runs over c and ends among the line ends that close c's
  // content (a chunked body's last CR LF), or just before them, c's closing
  // LF after: d's line or the end of the file follows, and b's block looks
  // sound. Or it ends where c ends, c's LF its own, and b's is missing.
  // c was once lost in b's block in each.
  kxtest::HttpParts chunked;
  chunked.body = kxtest::FakeMovie(700);
  chunked.chunked = true;
  chunked.chunkBytes = 300;
  const Bytes cc = kxtest::HttpResponse(chunked);
  const Bytes ccRecord = ArcDeclaring(Url('c'), cc, cc.size());
  const std::pair<size_t, const char*> ends[] = {
      {2, "between the CR and the LF that end a record's block"},
      {3, "before the CR LF that end a record's block"},
      {0, "at a record's end, its own LF missing"}};
  for (const auto& [short_, where] : ends) {
    for (const bool last : {false, true}) {
      Layout l;
      l.Add('a', ArcDeclaring(Url('a'), a, a.size()))
          .Add('b',
               ArcDeclaring(Url('b'), b, b.size() + 1 + ccRecord.size() - short_),
               true)
          .Add('c', ccRecord);
      if (!last) l.Add('d', ArcDeclaring(Url('d'), d, d.size()));
      cases.push_back({std::string("a length that ends ") + where +
                           (last ? ", the last" : ""),
                       l.archive, l.records});
    }
  }
  {
    // More line ends after e's block than one, so it is looked into. A
    // line in it like a record's leads far past it, one byte into d's
    // line ("ttp://..." reads as one too), and on from there: not where
    // the block ends, so no record e ran over (e was once split there,
    // and c lost in the decoy's block).
    const Bytes prefix = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    const auto payload = [&](uint64_t length) {
      char line[96];
      std::snprintf(line, sizeof line,
                    "http://decoy.example/z.swf 192.0.2.9 20090301120000 "
                    "text/html %07llu\n",
                    static_cast<unsigned long long>(length));
      return prefix + line + "zzzz\n";
    };
    const Bytes head = kxtest::ArcVersionBlock("crawl.arc");
    const Bytes aRecord = ArcDeclaring(Url('a'), a, a.size());
    const Bytes cRecord = ArcDeclaring(Url('c'), c, c.size());
    const Bytes sized = payload(0);
    const Bytes eLine = ArcDeclaring(Url('e'), sized, sized.size());
    const uint64_t decoyBody = head.size() + aRecord.size() +
                               (eLine.size() - sized.size() - 1) +
                               sized.size() - 5;
    const uint64_t dLine =
        head.size() + aRecord.size() + eLine.size() + 1 + cRecord.size();
    const Bytes decoy = payload(dLine + 1 - decoyBody);
    Layout l;
    l.Add('a', aRecord)
        .Add('e', ArcDeclaring(Url('e'), decoy, decoy.size()) + "\n")
        .Add('c', cRecord)
        .Add('d', ArcDeclaring(Url('d'), d, d.size()));
    cases.push_back({"a line like a record's that leads far past its block",
                     l.archive, l.records});
  }
  {
    // A block that holds a record whole, its closing LF included, then
    // more line ends than one: read as its length says.
    Layout l;
    l.Add('a', ArcDeclaring(Url('a'), a, a.size()))
        .Add('i', ArcDeclaring("http://example.org/inner.arc", ccRecord,
                               ccRecord.size()) +
                      "\r\n")
        .Add('d', ArcDeclaring(Url('d'), d, d.size()));
    cases.push_back({"a record held whole, more line ends after it",
                     l.archive, l.records});
  }
  // Lines like records' in a payload, whose lengths lead nowhere: into the
  // payload itself, or past the end of the file.
  const Bytes decoys =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
      "http://decoy.example/x.swf 192.0.2.9 20090301120000 text/html 3\n"
      "xxxxxxxxxxxxxxxx\n"
      "http://decoy.example/y.swf 192.0.2.9 20090301120000 text/html 999999\n"
      "yyyy\n";
  {
    Layout l;
    l.Add('a', ArcDeclaring(Url('a'), a, a.size()))
        .Add('e', ArcDeclaring(Url('e'), decoys, decoys.size()))
        .Add('c', ArcDeclaring(Url('c'), c, c.size()));
    cases.push_back({"record-like lines in an intact payload", l.archive,
                     l.records});
  }
  {
    // The decoys come first in the block, c's line after them.
    Layout l;
    l.Add('a', ArcDeclaring(Url('a'), a, a.size()))
        .Add('e', ArcDeclaring(Url('e'), decoys, decoys.size() + 500), true)
        .Add('c', ArcDeclaring(Url('c'), c, c.size()))
        .Add('d', ArcDeclaring(Url('d'), d, d.size()));
    cases.push_back({"record-like lines before the records run over",
                     l.archive, l.records});
  }
  {
    // A payload that is a whole ARC file: its records chain to its end,
    // which is the block's; the block is read as its length says.
    const Bytes inner = kxtest::ArcVersionBlock("inner.arc") +
                        ArcDeclaring(Url('x'), d, d.size()) +
                        ArcDeclaring(Url('y'), d, d.size());
    Layout l;
    l.Add('a', ArcDeclaring(Url('a'), a, a.size()))
        .Add('i', ArcDeclaring("http://example.org/inner.arc", inner,
                               inner.size()))
        .Add('c', ArcDeclaring(Url('c'), c, c.size()));
    cases.push_back({"an archived ARC file", l.archive, l.records});
  }
  return cases;
}

TEST(ArcOverrun, RecordsABlockRanOverAreFoundWhereTheyAre) {
  for (const Case& test : Cases()) {
    for (const size_t buffer : {size_t{0}, size_t{64}, size_t{4097}}) {
      SCOPED_TRACE(test.name + ", buffer " + std::to_string(buffer));
      kxarchive::ReaderOptions options;
      options.bufferBytes = buffer;
      const auto units = ReadAll(test.archive, options);
      std::string read;
      uint64_t end = 0;
      for (const auto& unit : units) {
        read += "\n  " + std::to_string(unit.offset) + "+" +
                std::to_string(unit.length) + " " + unit.targetUri + " [" +
                kxarchive::RecordKindName(unit.kind) + "] " + unit.damage;
        EXPECT_EQ(unit.offset, end);
        end = unit.offset + unit.length;
      }
      EXPECT_EQ(end, test.archive.size()) << read;
      // The version block, then each record as expected, and nothing else.
      EXPECT_EQ(units.size(), test.records.size() + 1) << read;
      if (units.size() != test.records.size() + 1) continue;
      for (size_t i = 0; i < test.records.size(); ++i) {
        const Expected& want = test.records[i];
        const ArchiveRecord& unit = units[i + 1];
        const std::string url = want.name == 'i'
                                    ? "http://example.org/inner.arc"
                                    : Url(want.name);
        EXPECT_EQ(unit.targetUri, url) << read;
        EXPECT_EQ(unit.offset, want.offset) << url << read;
        EXPECT_EQ(unit.length, want.length) << url << read;
        EXPECT_TRUE(unit.addressable) << url;
        EXPECT_FALSE(unit.stretch) << url;
        if (want.damaged) {
          EXPECT_NE(unit.damage.find("length runs past the next record"),
                    std::string::npos)
              << url << read;
        } else {
          EXPECT_EQ(unit.damage, "") << url << read;
          EXPECT_TRUE(unit.warnings.empty()) << url << read;
        }
      }
    }
  }
}

// A record line cut inside its URL or fields, the next record's line run
// on after it, is told from a URL that holds another: the cut's remains
// are a damaged stretch and the next record is read at its own offset;
// URLs that hold another after a slash, an equals sign or a percent escape
// are read whole, as written.
TEST(ArcOverrun, CutLinesAndUrlsThatHoldUrls) {
  const Bytes movie = Movie(400);
  const Bytes head = kxtest::ArcVersionBlock("crawl.arc");
  const Bytes next = ArcDeclaring(Url('b'), movie, movie.size());
  for (const std::string cut :
       {"http://example.org/a.swf 192.0.2", "http://example.org/a.s",
        "filedesc://crawl.", "http://example.org/a.swf 192.0.2.1 2009"}) {
    SCOPED_TRACE(cut);
    const Bytes archive = head + cut + next;
    const auto units = ReadAll(archive, {});
    ASSERT_EQ(units.size(), 3u);
    EXPECT_TRUE(units[1].stretch);
    EXPECT_EQ(units[1].offset, head.size());
    EXPECT_EQ(units[1].length, cut.size());
    EXPECT_EQ(units[2].targetUri, Url('b'));
    EXPECT_EQ(units[2].offset, head.size() + cut.size());
    EXPECT_EQ(units[2].damage, "");
  }
  for (const std::string url :
       {"http://web.archive.org/web/2005/http://example.org/a.swf",
        "http://example.org/go?to=http://example.net/a.swf",
        "http://example.org/q?see%20http://example.net/a.swf",
        "http://example.org/a b.swf"}) {
    SCOPED_TRACE(url);
    const Bytes archive = head + ArcDeclaring(url, movie, movie.size()) + next;
    const auto units = ReadAll(archive, {});
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[1].targetUri, url);
    EXPECT_EQ(units[1].offset, head.size());
    EXPECT_EQ(units[1].damage, "");
    EXPECT_EQ(units[2].targetUri, Url('b'));
  }
}

// Over generated plain ARC crawls (version 1 and 2 lines), one record's
// length made larger by any amount: every other record is found at its
// offset with its length, unless the new length ends exactly where a later
// record ends (then the records between are its block, as the length
// says), and the one made larger keeps its offset.
TEST(ArcOverrun, LengthsMadeLargerLoseNoOtherRecord) {
  std::mt19937 random(std::getenv("KX_SEED") ? std::atoi(std::getenv("KX_SEED"))
                                             : 20270103);
  const int rounds =
      std::getenv("KX_ROUNDS") ? std::atoi(std::getenv("KX_ROUNDS")) : 300;
  for (int round = 0; round < rounds; ++round) {
    const kxtest::Generated crawl = kxtest::Generate(
        random, kxtest::Framing::Plain, true, round % 2 == 1);
    const size_t k = random() % crawl.records.size();
    const auto& placed = crawl.records[k];
    Bytes archive = crawl.archive;
    const size_t lineEnd = archive.find('\n', placed.offset);
    const size_t space = archive.rfind(' ', lineEnd);
    const uint64_t declared =
        std::stoull(archive.substr(space + 1, lineEnd - space - 1));
    const uint64_t larger = declared + 1 + random() % archive.size();
    const std::string digits = std::to_string(larger);
    archive.replace(space + 1, lineEnd - space - 1, digits);
    const int64_t shift = static_cast<int64_t>(digits.size()) -
                          static_cast<int64_t>(lineEnd - space - 1);
    const uint64_t newEnd = lineEnd + shift + 1 + larger;
    SCOPED_TRACE("round " + std::to_string(round) + ", record " +
                 std::to_string(k) + " declares " + digits);
    // Records the new length takes whole, by its own word: it ends where
    // only line ends come before a later record or the end of the file.
    uint64_t next = newEnd;
    while (next < archive.size() &&
           (archive[next] == '\r' || archive[next] == '\n')) {
      ++next;
    }
    bool sound = next >= archive.size();
    size_t inside = k;  // the last record the block holds
    for (size_t j = k + 1; j < crawl.records.size(); ++j) {
      const uint64_t later = crawl.records[j].offset + shift;
      sound = sound || later == next;
      if (later < next) inside = j;
    }
    if (!sound) inside = k;
    const auto units = ReadAll(archive, {});
    std::string read;
    uint64_t end = 0;
    for (const auto& unit : units) {
      read += "\n  " + std::to_string(unit.offset) + "+" +
              std::to_string(unit.length) + " " + unit.targetUri + " [" +
              kxarchive::RecordKindName(unit.kind) + "] " + unit.damage;
      EXPECT_EQ(unit.offset, end);
      end = unit.offset + unit.length;
    }
    EXPECT_EQ(end, archive.size()) << read;
    for (size_t j = 0; j < crawl.records.size(); ++j) {
      if (j > k && j <= inside) continue;
      const auto& record = crawl.records[j];
      const uint64_t offset = record.offset + (j > k ? shift : 0);
      bool found = false;
      for (const auto& unit : units) {
        if (unit.targetUri != record.uri || unit.stretch) continue;
        found = true;
        EXPECT_EQ(unit.offset, offset) << record.uri << read;
        if (j != k) {
          EXPECT_EQ(unit.length, record.length) << record.uri << read;
          EXPECT_TRUE(unit.addressable) << record.uri << read;
        }
      }
      EXPECT_TRUE(found) << record.uri << " lost" << read;
    }
  }
}

// Records written without the LF after each block: every block is looked
// back into. b's payload ends with a URL and binary bytes, no line end, so
// c's line runs on after them and parses as a record line whose URL holds
// them; c's length leads on soundly. That line is c's, not a record inside
// b (b was once split there, and c read under the wrong URL and offset).
TEST(ArcOverrun, ARecordLineRunOnAfterABlockIsTheNextRecords) {
  const Bytes b = Movie(900) + "\nhttp://www.example.net/join.htm" +
                  Bytes("\0\0\x8c\x06@\0@\0", 8);
  const Bytes c = Movie(700);
  const Bytes head = kxtest::ArcVersionBlock("crawl.arc");
  const Bytes bRecord = ArcDeclaring(Url('b'), b, b.size());
  const Bytes cRecord = ArcDeclaring(Url('c'), c, c.size());
  // Each without its closing LF.
  const Bytes archive = head + bRecord.substr(0, bRecord.size() - 1) +
                        cRecord.substr(0, cRecord.size() - 1);
  for (const size_t buffer : {size_t{0}, size_t{64}}) {
    kxarchive::ReaderOptions options;
    options.bufferBytes = buffer;
    const auto units = ReadAll(archive, options);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[1].targetUri, Url('b'));
    EXPECT_EQ(units[1].offset, head.size());
    EXPECT_EQ(units[1].length, bRecord.size() - 1);
    EXPECT_EQ(units[1].damage, "");
    EXPECT_EQ(units[2].targetUri, Url('c'));
    EXPECT_EQ(units[2].offset, head.size() + bRecord.size() - 1);
    EXPECT_EQ(units[2].damage, "");
  }
}

// Looked back into (its end is followed by neither a record nor the end of
// the file), a block whose only record-like lines lead nowhere keeps them:
// no decoy becomes a record.
TEST(ArcOverrun, LinesThatLeadNowhereStayInTheirBlock) {
  const Bytes decoys =
      "http://decoy.example/x.swf 192.0.2.9 20090301120000 text/html 3\n"
      "xxxxxxxxxxxxxxxx\n"
      "http://decoy.example/y.swf 192.0.2.9 20090301120000 text/html 40\n"
      "yyyy\n";
  const Bytes head = kxtest::ArcVersionBlock("crawl.arc") +
                     ArcDeclaring(Url('a'), Movie(900), Movie(900).size());
  const Bytes archive = head + ArcDeclaring(Url('e'), decoys, decoys.size() + 20) +
                        Bytes(300, 'z') + "\n";
  for (const size_t buffer : {size_t{0}, size_t{64}}) {
    kxarchive::ReaderOptions options;
    options.bufferBytes = buffer;
    const auto units = ReadAll(archive, options);
    uint64_t end = 0;
    bool found = false;
    for (const auto& unit : units) {
      EXPECT_EQ(unit.offset, end);
      end = unit.offset + unit.length;
      EXPECT_EQ(unit.targetUri.find("decoy"), std::string::npos)
          << unit.offset << " " << unit.targetUri;
      if (unit.targetUri == Url('e')) {
        found = true;
        EXPECT_EQ(unit.offset, head.size());
        EXPECT_EQ(unit.damage.find("runs past the next record"),
                  std::string::npos);
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(end, archive.size());
  }
}

// Blocks made to cost: record-like lines whose lengths all lead into one
// long line, each at another byte of it; and a run of lines each leading to
// the next, the last nowhere, before the records run over. The work stays
// within its bound, and the run is followed once (its lines are
// remembered), so the records after it are still found.
TEST(ArcOverrun, LookingBackStaysLinear) {
  // Fixed widths (a length may have leading zeros): every line is as long.
  const auto line = [](size_t i, uint64_t length) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "http://d.example/%05zu 192.0.2.9 20090301120000 text/html "
                  "%07llu\n",
                  i, static_cast<unsigned long long>(length));
    return Bytes(text);
  };
  constexpr size_t kLines = 4000;
  const uint64_t width = line(0, 0).size();
  Bytes intoOneLine;
  for (size_t i = 0; i < kLines; ++i) {
    const uint64_t longLine = kLines * width;  // from the first line
    const uint64_t target = longLine + 100 + (i * 7) % 50000;
    intoOneLine += line(i, target - (i + 1) * width);
  }
  intoOneLine += Bytes(60000, 'x') + "\n";
  // Each line's length is 0: it leads to the next line; the last leads
  // into bytes that begin no record.
  Bytes runOfLines;
  for (size_t i = 0; i < kLines; ++i) runOfLines += line(i, 0);
  runOfLines += "no record here\n";
  const Bytes c = ArcDeclaring(Url('c'), Movie(700), Movie(700).size());
  const Bytes d = ArcDeclaring(Url('d'), Movie(300), Movie(300).size());
  for (const bool run : {false, true}) {
    SCOPED_TRACE(run ? "a run of lines" : "lengths into one line");
    const Bytes head = kxtest::ArcVersionBlock("crawl.arc");
    const Bytes inner = run ? runOfLines : intoOneLine;
    // The outer block runs into d's, or into bytes that are no record.
    const uint64_t over = run ? c.size() + 100 : 3000;
    const Bytes outerLine =
        "http://example.org/o.swf 192.0.2.1 20090301120000 text/html " +
        std::to_string(inner.size() + over) + "\n";
    const Bytes tail = run ? c + d : Bytes(5000, 'z') + "\n";
    const Bytes archive = head + outerLine + inner + tail;
    char name[] = "/tmp/kx-arc-linear-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    kxtest::WriteFile(name, archive);
    const int in = ::open(name, O_RDONLY | O_CLOEXEC);
    ::unlink(name);
    ASSERT_GE(in, 0);
    kxarchive::ArcRereader rereader(in);
    const uint64_t blockStart = head.size() + outerLine.size();
    const uint64_t blockEnd = blockStart + inner.size() + over;
    const auto found = rereader.FirstChainIn(blockStart, blockEnd);
    ::close(in);
    if (run) {
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, blockStart + inner.size());
    } else {
      EXPECT_FALSE(found);
    }
    // The bound, and the last step that went over it: a window and a line.
    EXPECT_LE(rereader.work(), 4 * (blockEnd - blockStart) +
                                   (uint64_t{1} << 20) + (uint64_t{3} << 16));
  }
}

// A pipe cannot be read again: the block keeps its length, as before, and
// the units still tile what was read.
TEST(ArcOverrun, APipeIsNotLookedBackInto) {
  const Bytes c = Movie(700);
  const Bytes archive = kxtest::ArcVersionBlock("crawl.arc") +
                        ArcDeclaring(Url('b'), Movie(900), 900 + 1000) +
                        ArcDeclaring(Url('c'), c, c.size()) + Bytes(2000, 'z');
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    size_t at = 0;
    while (at < archive.size()) {
      const ssize_t wrote =
          ::write(ends[1], archive.data() + at, archive.size() - at);
      if (wrote <= 0) break;
      at += static_cast<size_t>(wrote);
    }
    ::close(ends[1]);
  });
  auto reader = kxarchive::ArchiveReader::Adopt(ends[0], {});
  uint64_t end = 0;
  size_t units = 0;
  while (auto unit = reader->Next()) {
    EXPECT_EQ(unit->offset, end);
    end = unit->offset + unit->length;
    ++units;
  }
  writer.join();
  EXPECT_EQ(end, archive.size());
  EXPECT_GE(units, 2u);
}

}  // namespace
