// The ledger: every byte of an archive in exactly one reported unit, in
// order; and over generated archives, cut and mutated, no record whose
// own bytes are intact is lost or moved.
#include "archive/archive_ledger.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/generated_crawl.h"
#include "kxtest/warc_builder.h"

namespace {

using kxarchive::ArchiveLedger;
using kxarchive::ArchiveRecord;
using kxarchive::RecordKind;
using kxtest::Bytes;

TEST(ArchiveLedger, ClaimsFromTheEndSoFarAndNeverBack) {
  ArchiveLedger ledger;
  auto unit = ledger.Settle(0, 100, true, true);
  EXPECT_EQ(unit.offset, 0u);
  EXPECT_EQ(unit.length, 100u);
  EXPECT_TRUE(unit.own);
  // A jump forward leaves a gap to report first.
  const auto gap = ledger.GapBefore(150);
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->offset, 100u);
  EXPECT_EQ(gap->length, 50u);
  EXPECT_FALSE(ledger.GapBefore(100));
  unit = ledger.SettleStretch(150);
  EXPECT_TRUE(unit.own);
  EXPECT_EQ(unit.offset + unit.length, 150u);
  // Two records in one member: neither owns it.
  unit = ledger.Settle(150, 150, true, false);
  EXPECT_EQ(unit.length, 0u);
  EXPECT_FALSE(unit.own);
  unit = ledger.Settle(150, 300, false, true);
  EXPECT_EQ(unit.offset, 150u);
  EXPECT_EQ(unit.length, 150u);
  EXPECT_FALSE(unit.own);
  // A unit that begins inside what is claimed takes only what is left.
  unit = ledger.Settle(200, 400, true, true);
  EXPECT_EQ(unit.offset, 300u);
  EXPECT_EQ(unit.length, 100u);
  EXPECT_FALSE(unit.own);
  // One that ends before the end so far claims nothing.
  unit = ledger.Settle(350, 380, true, true);
  EXPECT_EQ(unit.length, 0u);
  EXPECT_EQ(ledger.end(), 400u);
}

// notArchive: set when the reader found no record start and no damage at
// all (a file that is no archive gives no units).
std::vector<ArchiveRecord> ReadAll(const Bytes& archive,
                                   bool* notArchive = nullptr) {
  char name[] = "/tmp/kx-ledger-test-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  kxtest::WriteFile(name, archive);
  std::string error;
  auto reader = kxarchive::ArchiveReader::Open(name, {}, &error);
  std::vector<ArchiveRecord> records;
  if (reader) {
    while (auto record = reader->Next()) {
      records.push_back(std::move(*record));
      if (records.size() > 10000) break;
    }
    if (notArchive != nullptr) *notArchive = reader->notArchive();
  }
  ::unlink(name);
  return records;
}

using kxtest::Framing;
using kxtest::Generate;
using kxtest::Generated;

std::string Describe(const std::vector<ArchiveRecord>& units,
                     const Generated& crawl) {
  std::string out = "\nwritten:";
  for (const auto& r : crawl.records) {
    out += "\n  " + std::to_string(r.offset) + "+" + std::to_string(r.length) +
           " " + r.type + " " + r.uri;
  }
  out += "\nread:";
  for (const auto& u : units) {
    out += "\n  " + std::to_string(u.offset) + "+" + std::to_string(u.length) +
           (u.addressable ? " " : " (shared) ") + u.type + " " + u.targetUri +
           " [" + kxarchive::RecordKindName(u.kind) + "] " + u.damage;
  }
  return out;
}

// The units tile the file: each begins where the one before ended, the
// first at 0, the last ends at the file's end.
void ExpectTiling(const std::vector<ArchiveRecord>& units, uint64_t size) {
  uint64_t end = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_EQ(units[i].offset, end) << "unit " << i << " of " << units.size();
    end += units[i].length;
    if (units[i].stretch) {
      EXPECT_TRUE(units[i].addressable);
      EXPECT_GT(units[i].length, 0u);
      EXPECT_EQ(units[i].kind, RecordKind::Damaged);
    }
  }
  EXPECT_EQ(end, size);
}

TEST(ArchiveLedger, UnitsTileGeneratedCutAndMutatedArchives) {
  // KX_SEED and KX_ROUNDS run other and more archives by hand.
  std::mt19937 random(std::getenv("KX_SEED") ? std::atoi(std::getenv("KX_SEED"))
                                             : 20270102);
  for (int round = 0;
       round <
       (std::getenv("KX_ROUNDS") ? std::atoi(std::getenv("KX_ROUNDS")) : 600);
       ++round) {
    const auto framing = static_cast<Framing>(round % 3);
    const bool arc = round % 7 == 3;
    const Generated crawl = Generate(random, framing, arc, round % 14 == 10);
    Bytes archive = crawl.archive;
    // What was done to it, and the stretch of the file it touched.
    uint64_t touchedFrom = archive.size();
    uint64_t touchedTo = archive.size();
    int64_t shift = 0;  // after the touched stretch, offsets move by this
    // Records k+1 to j that record k's block holds after a cut (see below).
    std::optional<std::pair<size_t, size_t>> inBlock;
    // An ARC record line cut inside its URL, the next record's line run on
    // after it: one URL that holds another after a slash reads as one (a
    // replay address does), with the next record's fields and block.
    std::optional<std::string> runOnUrl;
    size_t runOnRecord = 0;
    // Blanks before an ARC record's line are the line's (its URL is
    // trimmed): junk that ends with them after a line end gives them to
    // the record after it.
    std::optional<size_t> leadRecord;
    uint64_t lead = 0;
    int damage = round % 5;
    // Records of an archive gzipped whole have no offsets in the file.
    if (framing == Framing::GzipWhole && damage > 2) damage -= 2;
    std::string what = "intact";
    if (damage == 1) {
      const uint64_t cut = std::max<uint64_t>(framing == Framing::Plain ? 0 : 2,
                                              random() % archive.size());
      archive.resize(cut);
      touchedFrom = cut;
      what = "cut at " + std::to_string(cut);
    } else if (damage == 2) {
      // (Damage to the first two bytes that tell a gzip file was once left
      // out: the file was read as plain.)
      const uint64_t at = random() % archive.size();
      const int flips = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < flips && at + i < archive.size(); ++i) {
        archive[at + i] =
            static_cast<char>(archive[at + i] ^ (1 + random() % 255));
      }
      touchedFrom = at;
      touchedTo = at + flips;
      what = "mutated at " + std::to_string(at);
    } else if (damage == 3) {
      // Garbage between two records, or before the first (line ends
      // after a record are the record's).
      const size_t k = random() % crawl.records.size();
      const uint64_t at = crawl.records[k].offset;
      Bytes junk(1 + random() % 300, '\0');
      for (char& c : junk) c = static_cast<char>(random());
      junk[0] = 'x';
      archive.insert(at, junk);
      size_t blanks = 0;
      while (blanks < junk.size() && (junk[junk.size() - 1 - blanks] == ' ' ||
                                      junk[junk.size() - 1 - blanks] == '\t')) {
        ++blanks;
      }
      if (arc && framing == Framing::Plain && blanks > 0 &&
          blanks < junk.size() && junk[junk.size() - 1 - blanks] == '\n') {
        leadRecord = k;
        lead = blanks;
      }
      touchedFrom = at;
      touchedTo = at;
      shift = static_cast<int64_t>(junk.size());
      what = "junk before record " + std::to_string(k);
    } else if (damage == 4) {
      // A record cut short, the records after it whole.
      const size_t k = random() % crawl.records.size();
      const auto& placed = crawl.records[k];
      uint64_t keep = 1 + random() % (placed.length - 1);
      if (k == 0 && framing != Framing::Plain)
        keep = std::max<uint64_t>(keep, 2);
      archive.erase(placed.offset + keep, placed.length - keep);
      touchedFrom = placed.offset;
      touchedTo = placed.offset + placed.length;
      shift = -static_cast<int64_t>(placed.length - keep);
      what = "record " + std::to_string(k) + " cut to " + std::to_string(keep);
      const std::string kept = crawl.archive.substr(placed.offset, keep);
      if (arc && framing == Framing::Plain && k + 1 < crawl.records.size() &&
          kept.find_first_of(" \t\r\n") == std::string::npos &&
          kept.find("://") != std::string::npos &&
          !kept.starts_with("filedesc://") &&
          std::string_view("/=?&#:;%_~").find(kept.back()) !=
              std::string_view::npos) {
        runOnUrl = kept + crawl.records[k + 1].uri;
        runOnRecord = k + 1;
      }
      // Its Content-Length, if whole, now ends exactly where a later
      // record ends: the records between are its block, by the format's
      // own word (a block may hold a whole WARC, which no reader splits).
      // (Not when the cut took its header's end: no length was read.)
      const bool headerWhole = arc ? kept.find('\n') != std::string::npos
                                   : kept.find("\n\r\n") != std::string::npos ||
                                         kept.find("\n\n") != std::string::npos;
      for (size_t j = k + 1;
           framing == Framing::Plain && headerWhole && j < crawl.records.size();
           ++j) {
        const auto& later = crawl.records[j];
        if (later.offset + later.length + shift == placed.offset + placed.length) {
          inBlock = {k, j};
        }
      }
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", framing " +
                 std::to_string(static_cast<int>(framing)) +
                 (arc ? ", ARC, " : ", ") + what);
    bool notArchive = false;
    const auto units = ReadAll(archive, &notArchive);
    // What is left of a file cut or mutated at its start may hold no
    // record start at all: no archive, no units.
    if (notArchive) {
      EXPECT_TRUE(units.empty());
      // (A file cut inside its first line, "WAR" or "filedes", holds none:
      // this once asked for 2 bytes at most.)
      const uint64_t firstLine = crawl.archive.find('\n');
      EXPECT_TRUE(touchedFrom <= 2 || (damage == 1 && touchedFrom < firstLine))
          << touchedFrom << Describe(units, crawl);
      continue;
    }
    ExpectTiling(units, archive.size());
    if (framing == Framing::GzipWhole && damage != 0) continue;
    if (inBlock) {
      // The cut record is read as its Content-Length says, the records its
      // block holds with it.
      const auto& outer = crawl.records[inBlock->first];
      bool found = false;
      for (const auto& unit : units) {
        found = found || (unit.targetUri == outer.uri && !unit.stretch &&
                          unit.offset == outer.offset &&
                          unit.length == outer.length);
      }
      // Or its block was found damaged (a payload coding run on into the
      // records after the cut): the Content-Length is wrong by its own
      // sign, and the reader goes back to the first record start it ran
      // over, as for any damaged block. Nothing is lost: the cut record
      // ends there, damaged, and the records it ran over are read (and
      // checked below) on their own.
      const uint64_t next = crawl.records[inBlock->first + 1].offset + shift;
      bool split = false;
      for (const auto& unit : units) {
        split = split ||
                (unit.targetUri == outer.uri && !unit.stretch &&
                 unit.offset == outer.offset &&
                 unit.offset + unit.length == next && !unit.damage.empty());
      }
      EXPECT_TRUE(found || split) << Describe(units, crawl);
      if (split) inBlock.reset();
    }
    // The records the cut record's block holds: (first, last], none once
    // split. (As plain numbers: GCC takes the optional for unset after its
    // reset above.)
    const auto [heldAfter, heldLast] =
        inBlock.value_or(std::pair<size_t, size_t>{0, 0});
    // No record whose bytes are intact is lost, and each is where it was.
    for (size_t k = 0; k < crawl.records.size(); ++k) {
      const auto& placed = crawl.records[k];
      const bool before = placed.offset + placed.length <= touchedFrom;
      const bool after = placed.offset >= touchedTo && damage != 1;
      if (!before && !after) continue;
      if (k > heldAfter && k <= heldLast) continue;
      if (runOnUrl && k == runOnRecord) {
        const uint64_t end = placed.offset + placed.length + shift;
        bool read = false;
        for (const auto& unit : units) {
          read = read || (unit.targetUri == *runOnUrl &&
                          unit.offset + unit.length == end);
        }
        EXPECT_TRUE(read) << *runOnUrl << Describe(units, crawl);
        continue;
      }
      uint64_t offset = placed.offset + (after ? shift : 0);
      uint64_t length = placed.length;
      if (leadRecord == k) {
        offset -= lead;
        length += lead;
      }
      // The unit where it was, if any. A copy may come before it, read out
      // of a damaged member's data (a stored block cut short shows the
      // next member's bytes as they are): it claims no member of its own,
      // so no index names it.
      const ArchiveRecord* match = nullptr;
      for (const auto& unit : units) {
        if (unit.targetUri != placed.uri || unit.type != placed.type ||
            unit.stretch) {
          continue;
        }
        if (match == nullptr ||
            (unit.offset == offset && match->offset != offset)) {
          match = &unit;
        }
      }
      for (const auto& unit : units) {
        if (match != nullptr && &unit != match && !unit.stretch &&
            unit.targetUri == placed.uri && unit.type == placed.type &&
            framing != Framing::GzipWhole) {
          EXPECT_FALSE(unit.addressable)
              << placed.uri << " read twice" << Describe(units, crawl);
        }
      }
      if (match != nullptr && framing != Framing::GzipWhole) {
        EXPECT_EQ(match->offset, offset)
            << placed.uri << Describe(units, crawl);
        EXPECT_EQ(match->length, length) << placed.uri;
        EXPECT_TRUE(match->addressable) << placed.uri << Describe(units, crawl);
      }
      const bool found = match != nullptr;
      EXPECT_TRUE(found) << "record " << k << " (" << placed.uri << ", "
                         << placed.type << ") lost" << Describe(units, crawl);
    }
  }
}

}  // namespace

namespace {

kxtest::WarcRecordParts MovieResponse(const std::string& uri, size_t size) {
  kxtest::HttpParts http;
  http.body = kxtest::FakeMovie(size);
  kxtest::WarcRecordParts parts;
  parts.targetUri = uri;
  parts.block = kxtest::HttpResponse(http);
  return parts;
}

// One gzip member whose data are a stored block (data up to 64 KiB).
Bytes StoredMember(const Bytes& data) {
  auto le = [](uint64_t value, int bytes) {
    Bytes out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
  };
  const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
  return Bytes("\x1f\x8b\x08\0\0\0\0\0\0\x03\x01", 11) + le(data.size(), 2) +
         le(~data.size() & 0xFFFF, 2) + data +
         le(crc32(0, bytes, static_cast<uInt>(data.size())), 4) +
         le(data.size(), 4);
}

// Damage that once lost or misplaced records: each case names the records
// that must be found whole, and where.
TEST(ArchiveLedger, DamageThatOnceLostRecords) {
  const Bytes a =
      kxtest::WarcRecord(MovieResponse("http://example.org/a.swf", 900));
  const Bytes b =
      kxtest::WarcRecord(MovieResponse("http://example.org/b.swf", 900));
  const Bytes c =
      kxtest::WarcRecord(MovieResponse("http://example.org/c.swf", 900));
  // A stored (incompressible) payload cut short: its stored block takes the
  // members after it as data.
  kxtest::WarcRecordParts big = MovieResponse("http://example.org/big.swf", 0);
  Bytes noise(20000, '\0');
  std::mt19937 random(7);
  for (char& ch : noise) ch = static_cast<char>(random());
  kxtest::HttpParts bigHttp;
  bigHttp.body = "CWS" + noise;
  big.block = kxtest::HttpResponse(bigHttp);
  const Bytes bigMember = kxtest::Gzip(kxtest::WarcRecord(big));
  Bytes checkOnly = kxtest::Gzip(b);
  checkOnly[checkOnly.size() - 6] ^= 0x01;  // in the CRC-32
  kxtest::WarcRecordParts tooLarge =
      MovieResponse("http://example.org/b.swf", 900);
  tooLarge.contentLength = tooLarge.block.size() + 700;
  kxtest::WarcRecordParts tooSmall =
      MovieResponse("http://example.org/b.swf", 900);
  tooSmall.contentLength = tooSmall.block.size() - 30;
  // b's Content-Length runs over c and ends one line end short of the
  // file's end: not where c ends, so no block that holds c whole.
  kxtest::WarcRecordParts overLast =
      MovieResponse("http://example.org/b.swf", 900);
  overLast.contentLength = overLast.block.size() + 4 + c.size() - 2;
  // A member whose data begin with line ends, cut short: they are the
  // damaged member's, not the line ends of the record before.
  const Bytes lineEndsFirst = kxtest::Gzip("\r\n" + noise).substr(0, 1000);
  // The first member's magic damaged, its record stored: its plain text is
  // in view before any other gzip header.
  Bytes badMagic = StoredMember(
      kxtest::WarcRecord(MovieResponse("http://example.org/stored.swf", 900)));
  badMagic[1] ^= 0x40;
  Bytes badFlags = badMagic;  // and the method and flags after it
  badFlags[2] ^= 0x11;
  badFlags[3] = 0x18;
  // A member that ends inside a header, at a line end, stray bytes after
  // it: the next member's first line is no line of that header.
  const Bytes headerOnly = kxtest::Gzip(
      "WARC/1.1\r\nWARC-Type: resource\r\n"
      "WARC-Target-URI: http://example.org/b.swf\r\n");
  // A plain ARC file whose version block is damaged, a gzip-coded body
  // after it: the gzip member in that body makes no gzip file.
  kxtest::HttpParts gzipBody;
  gzipBody.body = kxtest::FakeMovie(900);
  gzipBody.encoding = "gzip";
  gzipBody.chunked = true;  // no Content-Length line before the body
  gzipBody.chunkBytes = 100000;
  Bytes arcDamaged = kxtest::ArcVersionBlock("crawl.arc");
  arcDamaged[7] ^= 0x20;
  const Bytes arcRecords = kxtest::ArcRecord("http://example.org/a.swf",
                                             "application/x-shockwave-flash",
                                             kxtest::HttpResponse(gzipBody)) +
                           kxtest::ArcRecord("http://example.org/c.swf",
                                             "application/x-shockwave-flash",
                                             kxtest::HttpResponse(gzipBody));
  // b's Content-Length runs over c and ends between the CR and the LF of
  // c's closing line ends.
  kxtest::WarcRecordParts intoCrLf =
      MovieResponse("http://example.org/b.swf", 900);
  intoCrLf.contentLength = intoCrLf.block.size() + 4 + c.size() - 3;
  const Bytes d =
      kxtest::WarcRecord(MovieResponse("http://example.org/d.swf", 900));
  // b's Content-Length runs over c and ends where c's block ends: c's
  // closing line ends would read as b's.
  kxtest::WarcRecordParts toInnerBlockEnd =
      MovieResponse("http://example.org/b.swf", 900);
  toInnerBlockEnd.contentLength = toInnerBlockEnd.block.size() + 4 + c.size() - 4;
  // A request, its block an HTTP head that ends in CR LF CR LF; b's
  // Content-Length ends before those line ends.
  kxtest::WarcRecordParts requestParts;
  requestParts.type = "request";
  requestParts.targetUri = "http://example.org/r.swf";
  requestParts.contentType = "application/http; msgtype=request";
  requestParts.block = "GET /r.swf HTTP/1.1\r\nHost: example.org\r\n\r\n";
  const Bytes request = kxtest::WarcRecord(requestParts);
  kxtest::WarcRecordParts intoHeadEnd =
      MovieResponse("http://example.org/b.swf", 900);
  intoHeadEnd.contentLength = intoHeadEnd.block.size() + 4 + request.size() - 8;
  // b's Content-Length ends where c ends, and the file ends there: b's own
  // closing line ends are missing.
  kxtest::WarcRecordParts toInnerEnd =
      MovieResponse("http://example.org/b.swf", 900);
  toInnerEnd.contentLength = toInnerEnd.block.size() + 4 + c.size();
  struct Case {
    const char* name;
    Bytes archive;
    std::vector<std::string> whole;  // URIs read undamaged, with own offsets
    std::string damagedUri;          // a record kept but damaged, or ""
  };
  const std::vector<Case> cases = {
      {"a member cut short before intact ones",
       kxtest::Gzip(a) + bigMember.substr(0, bigMember.size() / 2) +
           kxtest::Gzip(b) + kxtest::Gzip(c),
       {"http://example.org/a.swf", "http://example.org/b.swf",
        "http://example.org/c.swf"},
       "http://example.org/big.swf"},
      {"corrupt data after the member start left the buffer",
       [&] {
         Bytes m = kxtest::Gzip(kxtest::WarcRecord(
             MovieResponse("http://example.org/huge.swf", 600000)));
         m[m.size() - 20] ^= 0x40;
         return kxtest::Gzip(a) + m + kxtest::Gzip(c);
       }(),
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       ""},
      {"a member whose check value alone is wrong",
       kxtest::Gzip(a) + checkOnly + kxtest::Gzip(c),
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       "http://example.org/b.swf"},
      {"a Content-Length too large, gzip per record",
       kxtest::Gzip(a) + kxtest::Gzip(kxtest::WarcRecord(tooLarge)) +
           kxtest::Gzip(c),
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       "http://example.org/b.swf"},
      {"a Content-Length too large, plain",
       a +
           kxtest::WarcRecord(tooLarge).substr(
               0, kxtest::WarcRecord(tooLarge).size() - 700) +
           c,
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       ""},
      {"a Content-Length over the last record, one line end short of the end",
       a + kxtest::WarcRecord(overLast) + c,
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       "http://example.org/b.swf"},
      {"a damaged member whose data begin with line ends",
       kxtest::Gzip(a) + lineEndsFirst + kxtest::Gzip(c),
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       ""},
      {"the first member's magic damaged, its record stored",
       badMagic + kxtest::Gzip(b) + kxtest::Gzip(c),
       {"http://example.org/b.swf", "http://example.org/c.swf"},
       ""},
      {"the first member's magic and flags damaged, its record stored",
       badFlags + kxtest::Gzip(b) + kxtest::Gzip(c),
       {"http://example.org/b.swf", "http://example.org/c.swf"},
       ""},
      {"stray bytes after a member that ends inside a header, at a line end",
       kxtest::Gzip(a) + headerOnly + "xyz!" + kxtest::Gzip(c),
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       "http://example.org/b.swf"},
      {"a plain ARC file, its version block damaged, gzip in a body",
       arcDamaged + arcRecords,
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       ""},
      {"a plain ARC file cut inside its version block's line, gzip in a body",
       Bytes("fil") + arcRecords,
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       ""},
      {"a Content-Length over the last record, into its closing CR LF",
       a + kxtest::WarcRecord(intoCrLf) + c,
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       "http://example.org/b.swf"},
      {"a Content-Length over a record, into its closing CR LF",
       a + kxtest::WarcRecord(intoCrLf) + c + d,
       {"http://example.org/a.swf", "http://example.org/c.swf",
        "http://example.org/d.swf"},
       "http://example.org/b.swf"},
      {"a Content-Length over the last record, to its block's end",
       a + kxtest::WarcRecord(toInnerBlockEnd) + c,
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       "http://example.org/b.swf"},
      {"a Content-Length over a record, to its block's end",
       a + kxtest::WarcRecord(toInnerBlockEnd) + c + d,
       {"http://example.org/a.swf", "http://example.org/c.swf",
        "http://example.org/d.swf"},
       "http://example.org/b.swf"},
      {"a Content-Length over a request, into its head's closing CR LF",
       a + kxtest::WarcRecord(intoHeadEnd) + request + d,
       {"http://example.org/a.swf", "http://example.org/d.swf"},
       "http://example.org/b.swf"},
      {"a Content-Length over the last record, to the file's end",
       a + kxtest::WarcRecord(toInnerEnd) + c,
       {"http://example.org/a.swf", "http://example.org/c.swf"},
       "http://example.org/b.swf"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto units = ReadAll(test.archive);
    ExpectTiling(units, test.archive.size());
    for (const std::string& uri : test.whole) {
      bool found = false;
      for (const auto& unit : units) {
        if (unit.targetUri != uri) continue;
        found = true;
        EXPECT_EQ(unit.kind, RecordKind::Movie) << uri;
        EXPECT_EQ(unit.damage, "") << uri;
        EXPECT_TRUE(unit.addressable) << uri;
      }
      EXPECT_TRUE(found) << uri << " lost";
    }
    if (!test.damagedUri.empty()) {
      bool found = false;
      for (const auto& unit : units) {
        if (unit.targetUri == test.damagedUri) {
          found = true;
          EXPECT_NE(unit.damage, "");
        }
      }
      EXPECT_TRUE(found) << test.damagedUri << " lost";
    }
  }
  // A block that ends where a record after it ends, its closing line ends
  // included, holds that record whole (an archived WARC in a payload).
  {
    kxtest::WarcRecordParts holder =
        MovieResponse("http://example.org/b.swf", 900);
    holder.block += c;
    const Bytes archive = a + kxtest::WarcRecord(holder) + d;
    const auto held = ReadAll(archive);
    ExpectTiling(held, archive.size());
    std::vector<std::string> uris;
    for (const auto& unit : held) uris.push_back(unit.targetUri);
    EXPECT_EQ(uris, (std::vector<std::string>{"http://example.org/a.swf",
                                              "http://example.org/b.swf",
                                              "http://example.org/d.swf"}));
  }
  // Two records in one member after a Content-Length too small: neither
  // names the member as its own (an index built from them would serve the
  // wrong one).
  const Bytes shared =
      kxtest::Gzip(a) + kxtest::Gzip(kxtest::WarcRecord(tooSmall) + c);
  const auto units = ReadAll(shared);
  ExpectTiling(units, shared.size());
  ASSERT_GE(units.size(), 3u);
  EXPECT_TRUE(units[0].addressable);
  for (size_t i = 1; i < units.size(); ++i) {
    EXPECT_FALSE(units[i].addressable) << i << " " << units[i].targetUri;
  }
  EXPECT_EQ(units.back().targetUri, "http://example.org/c.swf");
}

}  // namespace
