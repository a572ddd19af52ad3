// Tests of the web archive reader: framing (WARC 1.0 and 1.1, ARC, plain
// and one gzip member per record), the HTTP layer, damage and resync, the
// offsets an index gives, and payloads past the memory bound.
#include "archive/archive_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "kxtest/warc_builder.h"

namespace {

using kxarchive::ArchiveRecord;
using kxarchive::RecordKind;
using kxtest::Bytes;

// Builds small web archives in memory, reads them back through ArchiveReader and compares what
// comes out with what went in. The bytes of an archive go into a TempFile, ReadAll collects the
// records from it, and the tests check their kind, position, damage, warnings and payload.
// SmallCrawl, Response, GzipEach and Join make the inputs, so a test can damage or reframe a
// record before it is read. The closing test leaves the reader out and checks only how a format is
// told from content and from a file name.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes) {
    char name[] = "/tmp/kx-archive-test-XXXXXX";
    // mkstemp creates the file and writes the final name over the X's, so the name must be a
    // writable array and is copied to path_ only afterwards.
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
    kxtest::WriteFile(path_, bytes);
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Gives the records in archive order. The reader and the temporary file are both gone when this
// returns, so a payload that a test looks at later must not depend on either.
std::vector<ArchiveRecord> ReadAll(
    const Bytes& archive, const kxarchive::ReaderOptions& options = {}) {
  TempFile file(archive);
  std::string error;
  auto reader = kxarchive::ArchiveReader::Open(file.path(), options, &error);
  EXPECT_NE(reader, nullptr) << error;
  std::vector<ArchiveRecord> records;
  // ASSERT macros need a function returning void, so a failed open is recorded by the EXPECT above
  // and ends here with an empty list instead of a null dereference.
  if (!reader) return records;
  while (auto record = reader->Next()) {
    records.push_back(std::move(*record));
    // Leaves the loop at record 1001, so an endless reader shows up as a wrong record count and
    // not as a hung test.
    if (records.size() > 1000) break;  // a reader that never ends
  }
  return records;
}

// A record with no payload gives empty bytes, while one whose payload cannot be read gives a
// marker text, so a failed read is not mistaken for an empty payload.
Bytes Payload(const ArchiveRecord& record) {
  if (!record.payload) return {};
  auto bytes = record.payload->Bytes();
  return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes("<unreadable>");
}

// Puts each record in its own gzip member, back to back. Inflating can start at the beginning of
// any member, which is what makes a single record readable from its offset.
Bytes GzipEach(const std::vector<Bytes>& records) {
  Bytes out;
  for (const Bytes& record : records) out += kxtest::Gzip(record);
  return out;
}

Bytes Join(const std::vector<Bytes>& records) {
  Bytes out;
  for (const Bytes& record : records) out += record;
  return out;
}

// Sets only the URI and the block; the other fields keep the defaults of WarcRecordParts, and
// callers change them before building the record.
kxtest::WarcRecordParts Response(
    const kxtest::HttpParts& http,
    const std::string& uri = "http://example.org/a.swf") {
  kxtest::WarcRecordParts parts;
  parts.targetUri = uri;
  parts.block = kxtest::HttpResponse(http);
  return parts;
}

// A small crawl: what a crawler writes around the movies it fetched.
std::vector<Bytes> SmallCrawl(const std::string& version, const Bytes& movie) {
  kxtest::WarcRecordParts info;
  info.version = version;
  info.type = "warcinfo";
  info.targetUri = "";
  info.contentType = "application/warc-fields";
  info.block = "software: test\r\n";
  kxtest::WarcRecordParts request;
  request.version = version;
  request.type = "request";
  request.contentType = "application/http; msgtype=request";
  request.block = "GET /a.swf HTTP/1.1\r\nHost: example.org\r\n\r\n";
  kxtest::HttpParts http;
  http.body = movie;
  kxtest::WarcRecordParts response = Response(http);
  response.version = version;
  response.extraFields = {{"WARC-Payload-Digest", "sha1:ABCDEF"}};
  kxtest::WarcRecordParts resource;
  resource.version = version;
  resource.type = "resource";
  resource.targetUri = "file:///b.swf";
  resource.contentType = "application/x-shockwave-flash";
  // The movie is stored bare, without an HTTP head, so here the block itself is the payload.
  resource.block = movie;
  kxtest::WarcRecordParts metadata;
  metadata.version = version;
  metadata.type = "metadata";
  metadata.contentType = "application/warc-fields";
  metadata.block = "via: test\r\n";
  // The order matters to the tests: kinds[] is matched by position, and records 2 and 3 are taken
  // to be the two movies.
  return {kxtest::WarcRecord(info), kxtest::WarcRecord(request),
          kxtest::WarcRecord(response), kxtest::WarcRecord(resource),
          kxtest::WarcRecord(metadata)};
}

// Covers four archives, two WARC versions each plain and gzipped by record. Every record is read
// twice: in sequence, and alone from the slice that its offset and length name.
TEST(ArchiveReader, ReadsEveryFramingAndEachRecordAgainFromItsOffset) {
  const Bytes movie = kxtest::FakeMovie(3000);
  for (const std::string version : {"WARC/1.0", "WARC/1.1"}) {
    for (const bool gzip : {false, true}) {
      SCOPED_TRACE(version + (gzip ? " gzip per record" : " plain"));
      const std::vector<Bytes> crawl = SmallCrawl(version, movie);
      const Bytes archive = gzip ? GzipEach(crawl) : Join(crawl);
      const auto records = ReadAll(archive);
      // Stops the test on a wrong count, because the code below indexes kinds[] and records[2] and
      // records[3] without checking.
      ASSERT_EQ(records.size(), 5u);
      const RecordKind kinds[] = {RecordKind::Skipped, RecordKind::Skipped,
                                  RecordKind::Movie, RecordKind::Movie,
                                  RecordKind::Skipped};
      // Running sum of the lengths. Each record must start where the one before it ended, and the
      // final sum must be the archive size, so gaps, overlaps and unclaimed bytes all fail.
      uint64_t offset = 0;
      for (size_t i = 0; i < records.size(); ++i) {
        const ArchiveRecord& record = records[i];
        EXPECT_EQ(record.kind, kinds[i]) << i << " " << record.skipReason;
        EXPECT_EQ(record.format, version);
        EXPECT_TRUE(record.damage.empty()) << record.damage;
        // As an index names it: contiguous, and the slice read alone gives
        // the same record.
        EXPECT_EQ(record.offset, offset);
        offset += record.length;
        const auto again =
            ReadAll(archive.substr(record.offset, record.length));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].kind, record.kind);
        EXPECT_EQ(again[0].type, record.type);
        EXPECT_EQ(Payload(again[0]), Payload(record));
      }
      EXPECT_EQ(offset, archive.size());
      for (const auto& record : records) EXPECT_TRUE(record.addressable);
      EXPECT_EQ(records[0].skipReason, "warcinfo record");
      EXPECT_EQ(records[2].targetUri, "http://example.org/a.swf");
      EXPECT_EQ(records[2].payloadDigest, "sha1:ABCDEF");
      EXPECT_EQ(records[2].httpStatus, 200);
      EXPECT_EQ(records[2].date, "2009-03-01T12:00:00Z");
      EXPECT_EQ(Payload(records[2]), movie);
      EXPECT_EQ(Payload(records[3]), movie);
      if (gzip) {
        // The length counts bytes in the archive file, so for gzip it is the size of the
        // compressed member, not of the record inside. The comparison relies on Gzip giving the
        // same bytes for the same input each time.
        EXPECT_EQ(records[2].length, kxtest::Gzip(crawl[2]).size());
      } else {
        EXPECT_EQ(records[2].length, crawl[2].size());
      }
    }
  }
}

// An archive gzipped whole is one member: its records are read as those
// of the plain file, but no offset names one of them alone.
TEST(ArchiveReader, AnArchiveGzippedWholeHasNoRecordOffsets) {
  const Bytes movie = kxtest::FakeMovie(3000);
  const std::vector<Bytes> crawl = SmallCrawl("WARC/1.1", movie);
  // The plain archive serves as the reference, so this test needs no list of expected kinds of its
  // own.
  const auto plain = ReadAll(Join(crawl));
  const auto whole = ReadAll(kxtest::Gzip(Join(crawl)));
  ASSERT_EQ(whole.size(), plain.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(whole[i].kind, plain[i].kind);
    EXPECT_EQ(Payload(whole[i]), Payload(plain[i]));
    // Inflating can begin only at the start of the one member, ahead of the first record, so even
    // record 0 is not addressable by itself.
    EXPECT_FALSE(whole[i].addressable) << i;
  }
}

// Each row varies one response and sends it through the reader as a single record. Faults in the
// HTTP head may lead to a warning, but none of these rows may be marked as damaged.
TEST(ArchiveReader, UndoesTheHttpLayer) {
  const Bytes movie = kxtest::FakeMovie(5000, 'C');
  const Bytes page = "<!DOCTYPE html><html>Not here</html>";
  struct Case {
    const char* name;
    kxtest::HttpParts http;
    RecordKind kind;
    Bytes payload;
    const char* warning;  // a substring of the one warning, or ""
  };
  // Starts from a response that carries the movie and lets the row alter it, so a row spells out
  // only what differs.
  auto parts = [&](auto change) {
    kxtest::HttpParts http;
    http.body = movie;
    change(http);
    return http;
  };
  // The rows with a wrong Content-Length expect the whole movie and a warning, so the header must
  // not cut the payload. The movie with status 404 expects a skip and no payload, although its
  // body is a movie.
  const std::vector<Case> cases = {
      {"plain", parts([](auto&) {}), RecordKind::Movie, movie, ""},
      {"chunked", parts([](auto& h) { h.chunked = true; }), RecordKind::Movie,
       movie, ""},
      {"chunked, one byte a chunk",
       parts([](auto& h) { h.chunked = true, h.chunkBytes = 1; }),
       RecordKind::Movie, movie, ""},
      {"gzip", parts([](auto& h) { h.encoding = "gzip"; }), RecordKind::Movie,
       movie, ""},
      {"deflate (zlib)", parts([](auto& h) { h.encoding = "deflate"; }),
       RecordKind::Movie, movie, ""},
      {"deflate (raw)", parts([](auto& h) { h.encoding = "deflate-raw"; }),
       RecordKind::Movie, movie, ""},
      {"gzip and chunked", parts([](auto& h) {
         // In HTTP the transfer coding wraps the content coding, so the chunks have to be undone
         // first and the gzip stream after them.
         h.encoding = "gzip", h.chunked = true, h.chunkBytes = 100;
       }),
       RecordKind::Movie, movie, ""},
      {"line feeds only", parts([](auto& h) { h.lineFeedsOnly = true; }),
       RecordKind::Movie, movie, ""},
      {"Content-Length too small", parts([](auto& h) { h.contentLength = 10; }),
       RecordKind::Movie, movie, "Content-Length says 10"},
      {"Content-Length too large",
       parts([](auto& h) { h.contentLength = 99999; }), RecordKind::Movie,
       movie, "Content-Length says 99999"},
      {"stored de-chunked, header kept", parts([](auto& h) {
         // Only the header is added; the body is not chunked. The reader has to notice that and
         // pass the body through unchanged.
         h.extraHeaders = {{"Transfer-Encoding", "chunked"}};
       }),
       RecordKind::Movie, movie, "not: read as it is"},
      {"an HTML page",
       parts([&](auto& h) { h.body = page, h.contentType = "text/html"; }),
       RecordKind::Skipped, "", ""},
      {"a 404 page served as a movie",
       parts([&](auto& h) { h.status = 404, h.body = page; }),
       RecordKind::Skipped, "", ""},
      {"a movie with status 404", parts([](auto& h) { h.status = 404; }),
       RecordKind::Skipped, "", ""},
      {"an empty body", parts([](auto& h) { h.body.clear(); }),
       RecordKind::Skipped, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is gzipped as well, so a row with a gzip body is inflated twice, once as an
    // archive member and once as HTTP content.
    const auto records =
        ReadAll(kxtest::Gzip(kxtest::WarcRecord(Response(c.http))));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, c.kind) << records[0].skipReason;
    EXPECT_TRUE(records[0].damage.empty()) << records[0].damage;
    EXPECT_EQ(Payload(records[0]), c.payload);
    // An empty text means that no warning is allowed. Otherwise there must be exactly one,
    // asserted because warnings[0] is read next.
    if (*c.warning != '\0') {
      ASSERT_EQ(records[0].warnings.size(), 1u);
      EXPECT_NE(records[0].warnings[0].find(c.warning), std::string::npos)
          << records[0].warnings[0];
    } else {
      // The streamed message is evaluated only when the expectation fails, so warnings[0] is
      // touched only when there is one.
      EXPECT_TRUE(records[0].warnings.empty()) << records[0].warnings[0];
    }
  }
}

// The HTTP message is cut before it is wrapped in a record, so the damage lies in the body's
// coding and not at the end of the archive.
TEST(ArchiveReader, DamagedBodiesAreMovieRecordsMarkedDamaged) {
  const Bytes movie = kxtest::FakeMovie(4000);
  kxtest::HttpParts gzip;
  gzip.body = movie;
  gzip.encoding = "gzip";
  Bytes cutGzip = kxtest::HttpResponse(gzip);
  // Removes the 8-byte gzip trailer and some of the compressed data before it.
  cutGzip.resize(cutGzip.size() - 100);
  kxtest::HttpParts chunked;
  chunked.body = movie;
  chunked.chunked = true;
  chunked.chunkBytes = 1000;
  Bytes cutChunks = kxtest::HttpResponse(chunked);
  // With chunks of 1000 bytes, taking 600 off the end removes the closing zero-size chunk and part
  // of the data before it.
  cutChunks.resize(cutChunks.size() - 600);
  for (const Bytes& block : {cutGzip, cutChunks}) {
    kxtest::WarcRecordParts parts;
    parts.block = block;
    const auto records = ReadAll(kxtest::WarcRecord(parts));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, RecordKind::Movie);
    EXPECT_NE(records[0].damage, "");
    // Compares only the three signature bytes, since how much of a cut body can be recovered is
    // not fixed here.
    EXPECT_EQ(Payload(records[0]).substr(0, 3), movie.substr(0, 3));
  }
}

TEST(ArchiveReader, RevisitAndTruncatedRecords) {
  kxtest::WarcRecordParts revisit;
  revisit.type = "revisit";
  revisit.extraFields = {
      {"WARC-Refers-To-Target-URI", "http://example.org/old.swf"},
      {"WARC-Refers-To-Date", "2008-01-01T00:00:00Z"},
      {"WARC-Profile",
       "http://netpreserve.org/warc/1.1/revisit/identical-payload-digest"}};
  revisit.block =
      "HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\n\r\n";
  kxtest::HttpParts http;
  http.body = kxtest::FakeMovie(2000);
  kxtest::WarcRecordParts truncated = Response(http);
  // The body itself is complete and only this field claims a cut, so the damage has to be taken
  // from the header while the payload still comes out whole.
  truncated.extraFields = {{"WARC-Truncated", "length"}};
  const auto records = ReadAll(
      GzipEach({kxtest::WarcRecord(revisit), kxtest::WarcRecord(truncated)}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, RecordKind::Revisit);
  EXPECT_EQ(records[0].refersToTargetUri, "http://example.org/old.swf");
  EXPECT_EQ(records[0].refersToDate, "2008-01-01T00:00:00Z");
  // Checks the pointer itself, because Payload() gives empty bytes for a missing payload and for
  // an empty one alike.
  EXPECT_EQ(records[0].payload, nullptr);
  EXPECT_EQ(records[1].kind, RecordKind::Movie);
  EXPECT_NE(records[1].damage.find("truncated (length)"), std::string::npos);
  EXPECT_EQ(Payload(records[1]), http.body);
}

// What real writers put in headers: wget's revisits marked truncated and
// its bracketed URIs, crawlers truncating pages at a size limit.
TEST(ArchiveReader, TruncatedRecordsAndBracketedUris) {
  kxtest::WarcRecordParts revisit;
  revisit.version = "WARC/1.0";
  revisit.type = "revisit";
  revisit.targetUri = "<http://example.org/a.swf>";
  revisit.extraFields = {
      {"WARC-Truncated", "length"},
      {"WARC-Refers-To-Target-URI", "<http://example.org/old.swf>"},
      {"WARC-Refers-To-Date", "2008-01-01T00:00:00Z"}};
  revisit.block = "HTTP/1.1 200 OK\r\n\r\n";
  kxtest::HttpParts page;
  page.body = "<html>a page cut at the size limit";
  page.contentType = "text/html";
  kxtest::WarcRecordParts truncatedPage = Response(page);
  truncatedPage.extraFields = {{"WARC-Truncated", "length"}};
  kxtest::HttpParts movie;
  movie.body = kxtest::FakeMovie(700);
  kxtest::WarcRecordParts truncatedMovie = Response(movie);
  truncatedMovie.extraFields = {{"WARC-Truncated", "time"}};
  const auto records = ReadAll(
      GzipEach({kxtest::WarcRecord(revisit), kxtest::WarcRecord(truncatedPage),
                kxtest::WarcRecord(truncatedMovie)}));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].kind, RecordKind::Revisit);
  EXPECT_EQ(records[0].damage, "");
  EXPECT_EQ(records[0].targetUri, "http://example.org/a.swf");
  EXPECT_EQ(records[0].refersToTargetUri, "http://example.org/old.swf");
  EXPECT_EQ(records[0].refersToDate, "2008-01-01T00:00:00Z");
  EXPECT_EQ(records[1].kind, RecordKind::Skipped);
  EXPECT_EQ(records[1].damage, "");
  ASSERT_FALSE(records[1].warnings.empty());
  EXPECT_NE(records[1].warnings.back().find("truncated (length)"),
            std::string::npos);
  // Only a truncated movie is damaged, with what it holds.
  EXPECT_EQ(records[2].kind, RecordKind::Movie);
  EXPECT_NE(records[2].damage.find("truncated (time)"), std::string::npos);
  EXPECT_EQ(Payload(records[2]), movie.body);
}

TEST(ArchiveReader, ArcFilesPlainAndGzip) {
  const Bytes movie = kxtest::FakeMovie(1500, 'Z');
  kxtest::HttpParts http;
  http.body = movie;
  // The version block that opens an ARC file counts as a skipped record, hence four records. The
  // ftp entry holds the bare movie with no HTTP head, so the reader must not insist on one.
  const std::vector<Bytes> arc = {
      kxtest::ArcVersionBlock("crawl.arc"),
      kxtest::ArcRecord("http://example.org/a.swf",
                        "application/x-shockwave-flash",
                        kxtest::HttpResponse(http)),
      kxtest::ArcRecord(
          "http://example.org/", "text/html",
          "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>"),
      kxtest::ArcRecord("ftp://example.org/b.swf",
                        "application/x-shockwave-flash", movie)};
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    const Bytes archive = gzip ? GzipEach(arc) : Join(arc);
    // The gzipped archive must be recognised too, so detection has to look inside the first member
    // and not stop at the gzip signature.
    EXPECT_EQ(
        kxarchive::DetectArchiveFormat(
            reinterpret_cast<const uint8_t*>(archive.data()), archive.size()),
        kxarchive::ArchiveFormat::Arc);
    const auto records = ReadAll(archive);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].kind, RecordKind::Skipped);
    EXPECT_EQ(records[1].kind, RecordKind::Movie);
    EXPECT_EQ(records[1].format, "ARC");
    EXPECT_EQ(records[1].targetUri, "http://example.org/a.swf");
    // The date keeps the 14 digits of the ARC header; it is not brought into the form that WARC
    // records use.
    EXPECT_EQ(records[1].date, "20090301120000");
    EXPECT_EQ(Payload(records[1]), movie);
    EXPECT_EQ(records[2].kind, RecordKind::Skipped);
    EXPECT_EQ(records[3].kind, RecordKind::Movie);
    EXPECT_EQ(Payload(records[3]), movie);
    for (const auto& record : records) EXPECT_EQ(record.damage, "");
  }
}

// A gzip archive cut at every byte of its last member, and a plain one at
// every byte of its last record: the records before are read as whole,
// the last is damaged (or, cut before its header ends, gone or damaged),
// and the reader never fails or loops.
TEST(ArchiveReader, TruncatedAtEveryByteOfTheLastRecord) {
  kxtest::HttpParts http;
  http.body = kxtest::FakeMovie(600);
  const Bytes first =
      kxtest::WarcRecord(Response(http, "http://example.org/1.swf"));
  const Bytes last =
      kxtest::WarcRecord(Response(http, "http://example.org/2.swf"));
  for (const bool gzip : {false, true}) {
    const Bytes head = gzip ? kxtest::Gzip(first) : first;
    const Bytes tail = gzip ? kxtest::Gzip(last) : last;
    // Runs from 1 to one byte short of the end, so there is always some of the last record and
    // never all of it.
    for (size_t cut = 1; cut < tail.size(); ++cut) {
      SCOPED_TRACE((gzip ? "gzip, cut at " : "plain, cut at ") +
                   std::to_string(cut));
      const auto records = ReadAll(head + tail.substr(0, cut));
      ASSERT_GE(records.size(), 1u);
      // A cut record may be reported once at most; its remains must not turn up as further
      // records.
      ASSERT_LE(records.size(), 2u);
      EXPECT_EQ(records[0].kind, RecordKind::Movie);
      EXPECT_EQ(records[0].damage, "");
      EXPECT_EQ(Payload(records[0]), http.body);
      if (records.size() == 2) {
        // Plain: the trailing CR LFs alone may be missing, which is no loss.
        const bool onlyTrailer = !gzip && cut >= last.size() - 4;
        // A WARC record ends in two CR LF pairs, four bytes. For a plain record of 1000 bytes,
        // cuts from 996 on lose no content and may pass as undamaged; a gzip member cut anywhere
        // must be marked.
        if (!onlyTrailer) {
          EXPECT_NE(records[1].damage, "");
        }
        EXPECT_EQ(records[1].offset, head.size());
      } else {
        // Only a single leftover byte of a plain record may go unreported. Even one byte of a gzip
        // member has to give a record.
        EXPECT_TRUE(!gzip && cut <= 1) << "the last record vanished";
      }
    }
  }
}

TEST(ArchiveReader, GoesOnAfterACorruptMemberOrAWrongLength) {
  kxtest::HttpParts http;
  http.body = kxtest::FakeMovie(2000);
  const Bytes a =
      kxtest::WarcRecord(Response(http, "http://example.org/a.swf"));
  const Bytes b =
      kxtest::WarcRecord(Response(http, "http://example.org/b.swf"));
  const Bytes c =
      kxtest::WarcRecord(Response(http, "http://example.org/c.swf"));
  Bytes corrupt = kxtest::Gzip(b);
  // Starts past the fixed 10-byte gzip header, so the member still looks like one while its
  // contents are wrong. XOR with a nonzero value is sure to change each byte.
  for (size_t i = 20; i < 60; ++i)
    corrupt[i] = static_cast<char>(corrupt[i] ^ 0x55);
  const Bytes gz = kxtest::Gzip(a) + corrupt + kxtest::Gzip(c);
  auto records = ReadAll(gz);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].damage, "");
  EXPECT_NE(records[1].damage, "");
  EXPECT_EQ(records[1].offset, kxtest::Gzip(a).size());
  // Broken data cannot show where it ends, so the reader must find the start of the next member;
  // the damaged record still has to cover exactly its own bytes.
  EXPECT_EQ(records[1].length, corrupt.size());
  EXPECT_EQ(records[2].targetUri, "http://example.org/c.swf");
  EXPECT_EQ(records[2].damage, "");
  EXPECT_EQ(Payload(records[2]), http.body);
  // The corrupt member last: the record before it still ends at its own
  // member (it once ran to the end of the file, over the damaged one).
  records = ReadAll(kxtest::Gzip(a) + corrupt);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].length, kxtest::Gzip(a).size());
  EXPECT_EQ(records[0].damage, "");
  EXPECT_EQ(records[1].offset, kxtest::Gzip(a).size());

  // A WARC Content-Length 50 bytes short: the record is read as framed
  // (and says so); the next one is found again.
  kxtest::WarcRecordParts shortParts =
      Response(http, "http://example.org/b.swf");
  // The last 50 bytes of the block now lie beyond the stated end, between this record and the
  // header of the next, and the reader must get past them.
  shortParts.contentLength = shortParts.block.size() - 50;
  const Bytes plain = a + kxtest::WarcRecord(shortParts) + c;
  records = ReadAll(plain);
  ASSERT_EQ(records.size(), 3u);
  // Looks at the last warning only, so others about the same record may come before it.
  EXPECT_EQ(records[1].warnings.back(),
            "the record does not end where its Content-Length says");
  EXPECT_EQ(records[2].targetUri, "http://example.org/c.swf");
  EXPECT_EQ(Payload(records[2]), http.body);
  // Offsets count the bytes really in the file, the 50 unclaimed ones included, so the miscounted
  // record must not shift the one after it.
  EXPECT_EQ(records[2].offset,
            a.size() + kxtest::WarcRecord(shortParts).size());
}

TEST(ArchiveReader, PayloadsPastTheBoundGoToATemporaryFile) {
  kxtest::HttpParts http;
  http.body = kxtest::FakeMovie(300000);
  http.chunked = true;
  http.chunkBytes = 4096;
  kxarchive::ReaderOptions options;
  // The body is three times this bound. With chunks of 4096 bytes the bound falls inside the 25th
  // (24 chunks make 98304 bytes), so the move to a file happens partway through a chunk.
  options.memoryBound = 100000;
  auto records =
      ReadAll(kxtest::Gzip(kxtest::WarcRecord(Response(http))), options);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_NE(records[0].payload, nullptr);
  EXPECT_TRUE(records[0].payload->spooled());
  EXPECT_EQ(Payload(records[0]), http.body);
  uint8_t middle[5];
  // Reads at 200000, well past the memory bound, to show that a range from the middle comes back
  // correctly from the spooled payload.
  ASSERT_TRUE(records[0].payload->CopyOut(200000, middle, sizeof middle));
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(middle), 5),
            http.body.substr(200000, 5));

  // Puts the memory bound back to its default so that only the payload limit is at work. Passing
  // that limit is reported as damage, and the record itself is still returned.
  options.memoryBound = kxarchive::kDefaultMemoryBound;
  options.maxPayloadBytes = 100000;
  records = ReadAll(kxtest::Gzip(kxtest::WarcRecord(Response(http))), options);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].damage.find("larger than 100000"), std::string::npos);
}

TEST(ArchiveFormat, ToldByContentAndByName) {
  const Bytes warc = kxtest::WarcRecord(kxtest::WarcRecordParts{});
  const Bytes arc = kxtest::ArcVersionBlock("x.arc");
  struct Case {
    Bytes bytes;
    kxarchive::ArchiveFormat format;
  };
  // A movie, a gzip file holding other text and empty input must all give None: being gzipped is
  // not enough to count as an archive.
  const std::vector<Case> cases = {
      {warc, kxarchive::ArchiveFormat::Warc},
      {kxtest::Gzip(warc), kxarchive::ArchiveFormat::Warc},
      {arc, kxarchive::ArchiveFormat::Arc},
      {kxtest::Gzip(arc), kxarchive::ArchiveFormat::Arc},
      {kxtest::FakeMovie(100), kxarchive::ArchiveFormat::None},
      {kxtest::Gzip("hello"), kxarchive::ArchiveFormat::None},
      {"", kxarchive::ArchiveFormat::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        kxarchive::DetectArchiveFormat(
            reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
        c.format);
  }
  // Upper case must match as well, and a trailing .gz is accepted after either extension.
  for (const char* name : {"a.warc", "a.WARC.GZ", "b.arc", "b.arc.gz"}) {
    EXPECT_TRUE(kxarchive::HasArchiveExtension(name)) << name;
  }
  // A lone .gz, another compression suffix and a bare "arc" without its dot are all refused.
  for (const char* name : {"a.swf", "a.warc.bz2", "arc", "a.gz"}) {
    EXPECT_FALSE(kxarchive::HasArchiveExtension(name)) << name;
  }
}

}  // namespace

namespace {

// Records that once lost their movie, plain and gzip per record, each
// between two intact ones: a header line whose CR was the last byte under
// the line bound (its LF then read as the blank line), a URI past the
// bound (once cut with a warning only: now the record is damaged), ARC URLs
// holding spaces (read as garbage), and "100 Continue" before the final
// status (the movie skipped).
TEST(ArchiveReader, LongLinesSpacedUrlsAndInterimStatuses) {
  constexpr size_t kBound = size_t{64} << 10;
  const Bytes movie = kxtest::FakeMovie(900);
  kxtest::HttpParts http;
  http.body = movie;
  const Bytes response = kxtest::HttpResponse(http);
  const auto warc = [&](std::vector<std::pair<std::string, std::string>> extra,
                        const std::string& uri, const Bytes& block) {
    kxtest::WarcRecordParts parts;
    parts.targetUri = uri;
    parts.extraFields = std::move(extra);
    parts.block = block;
    return kxtest::WarcRecord(parts);
  };
  const auto padTo = [](size_t lineBytes) {
    // "X-Pad: " + filler + CR LF, lineBytes in all
    return std::pair<std::string, std::string>(
        "X-Pad", std::string(lineBytes - 9, 'p'));
  };
  const Bytes good = warc({}, "http://example.org/good.swf", response);
  struct Case {
    const char* name;
    std::vector<Bytes> records;  // the middle one is the case
    bool arc;
    RecordKind kind;
    bool damaged;
    std::string uri;  // what the target URI begins with
  };
  const std::string longUri = "http://example.org/" + std::string(kBound, 'u');
  const Bytes continued =
      "HTTP/1.1 100 Continue\r\n\r\n" + response;
  const Bytes early =
      "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n" + response;
  const std::vector<Case> cases = {
      {"CR at the bound", {good, warc({padTo(kBound + 1)}, "http://x/cr", response), good},
       false, RecordKind::Movie, false, "http://x/cr"},
      {"LF at the bound", {good, warc({padTo(kBound)}, "http://x/lf", response), good},
       false, RecordKind::Movie, false, "http://x/lf"},
      {"a URI past the bound", {good, warc({}, longUri, response), good}, false,
       RecordKind::Movie, true, longUri.substr(0, 40)},
      {"a pad line past the bound",
       {good, warc({padTo(3 * kBound)}, "http://x/pad", response), good}, false,
       RecordKind::Movie, true, "http://x/pad"},
      {"100 Continue", {good, warc({}, "http://x/100", continued), good}, false,
       RecordKind::Movie, false, "http://x/100"},
      {"103 Early Hints", {good, warc({}, "http://x/103", early), good}, false,
       RecordKind::Movie, false, "http://x/103"},
      {"ARC URL with spaces",
       {kxtest::ArcVersionBlock("a.arc"),
        kxtest::ArcRecord("http://example.org/a movie.swf", "text/html", response),
        kxtest::ArcRecord("http://example.org/b.swf", "text/html", response)},
       true, RecordKind::Movie, false, "http://example.org/a movie.swf"},
      {"ARC v2 URL with spaces",
       {kxtest::ArcVersionBlock("a.arc"),
        "http://example.org/a  b c.swf 192.0.2.1 20090301120000 "
        "application/x-shockwave-flash 200 ABCDEF - 0 a.arc " +
            std::to_string(response.size()) + "\n" + response + "\n",
        kxtest::ArcRecord("http://example.org/b.swf", "text/html", response)},
       true, RecordKind::Movie, false, "http://example.org/a  b c.swf"},
  };
  for (const Case& c : cases) {
    for (const bool gzip : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (gzip ? ", gzip" : ", plain"));
      const auto records = ReadAll(gzip ? GzipEach(c.records) : Join(c.records));
      ASSERT_EQ(records.size(), 3u);
      EXPECT_EQ(records[1].kind, c.kind) << records[1].damage;
      EXPECT_EQ(!records[1].damage.empty(), c.damaged) << records[1].damage;
      EXPECT_EQ(records[1].targetUri.substr(0, c.uri.size()), c.uri);
      if (c.uri != longUri.substr(0, 40)) {
        EXPECT_EQ(records[1].targetUri, c.uri);
      }
      EXPECT_TRUE(Payload(records[1]) == movie);
      EXPECT_EQ(records[2].kind, RecordKind::Movie);
      EXPECT_EQ(records[2].damage, "");
      if (!c.arc) {
        EXPECT_EQ(records[0].damage, "");
      }
    }
  }
}

}  // namespace

namespace {

// Found by comparing with warcio.js: a header cut inside a line named the
// record by that line's piece ("WARC-Target-URI: h"); a byte of a field
// turned into LF (a blank line before the Content-Length) ended the header
// there, and the record was lost to "no valid Content-Length".
TEST(ArchiveReader, HeaderCutInALineAndABlankLineInsideIt) {
  const Bytes movie = kxtest::FakeMovie(700);
  kxtest::HttpParts http;
  http.body = movie;
  kxtest::WarcRecordParts parts = Response(http, "http://example.org/b.swf");
  const Bytes whole = kxtest::WarcRecord(parts);
  const Bytes cut = whole.substr(0, whole.find("example.org/b.swf"));
  const auto cutRecords = ReadAll(cut);
  ASSERT_EQ(cutRecords.size(), 1u);
  EXPECT_EQ(cutRecords[0].kind, RecordKind::Damaged);
  EXPECT_EQ(cutRecords[0].targetUri, "");
  EXPECT_EQ(cutRecords[0].type, "response");

  Bytes broken = whole;
  broken[broken.find("0001>") + 4] = '\n';
  for (const Bytes& archive :
       {broken + whole, kxtest::Gzip(broken) + kxtest::Gzip(whole)}) {
    const auto records = ReadAll(archive);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, RecordKind::Movie) << records[0].damage;
    EXPECT_EQ(records[0].targetUri, "http://example.org/b.swf");
    EXPECT_EQ(Payload(records[0]), movie);
    EXPECT_EQ(records[0].warnings.size(), 1u);
    EXPECT_EQ(records[1].kind, RecordKind::Movie);
  }
}

}  // namespace

namespace {

// A gzip archive whose first bytes are damaged, or that begins with stray
// bytes or inside a member (a tail cut off a larger file), was read as a
// plain file: one damaged stretch, every record lost. Now the members after
// the damage are read, each at its offset.
TEST(ArchiveReader, AGzipArchiveWhoseFirstBytesAreDamaged) {
  const Bytes movie = kxtest::FakeMovie(900);
  kxtest::HttpParts http;
  http.body = movie;
  std::vector<Bytes> members;
  for (int i = 0; i < 3; ++i) {
    members.push_back(kxtest::Gzip(kxtest::WarcRecord(
        Response(http, "http://example.org/" + std::to_string(i) + ".swf"))));
  }
  const Bytes rest = members[1] + members[2];
  Bytes first0 = members[0];
  first0[0] = 'x';
  Bytes first1 = members[0];
  first1[1] = 0x00;
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"byte 0", first0 + rest},
      {"byte 1", first1 + rest},
      {"stray bytes before", "junk\r\n" + members[0] + rest},
      {"begins inside a member", members[0].substr(30) + rest},
  };
  for (const auto& [name, archive] : cases) {
    SCOPED_TRACE(name);
    const auto records = ReadAll(archive);
    ASSERT_GE(records.size(), 3u);
    const auto& last = records[records.size() - 1];
    const auto& before = records[records.size() - 2];
    EXPECT_EQ(before.targetUri, "http://example.org/1.swf");
    EXPECT_EQ(before.offset, archive.size() - rest.size());
    EXPECT_EQ(Payload(before), movie);
    EXPECT_EQ(last.targetUri, "http://example.org/2.swf");
    EXPECT_EQ(last.offset, archive.size() - members[2].size());
    EXPECT_EQ(records[0].kind, RecordKind::Damaged);
  }
  // A plain archive whose first bytes are damaged, holding a gzip body
  // (Content-Encoding: gzip), stays plain.
  kxtest::HttpParts coded = http;
  coded.encoding = "gzip";
  Bytes plain = kxtest::WarcRecord(Response(coded)) +
                kxtest::WarcRecord(Response(http, "http://example.org/b.swf"));
  plain[0] = 'X';
  const auto records = ReadAll(plain);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().targetUri, "http://example.org/b.swf");
  EXPECT_EQ(Payload(records.back()), movie);
}

}  // namespace

namespace {

// A Content-Length too large that ends right before two line ends inside
// the next record (the end of its HTTP head, say) looked like a record end
// that was right: the next record was passed over, lost. Two line ends
// after a block that ran over a record start are a record end only when a
// record start follows them.
TEST(ArchiveReader, ALengthTooLargeEndingOnLineEndsInsideTheNextRecord) {
  const Bytes movie = kxtest::FakeMovie(800);
  kxtest::HttpParts http;
  http.body = movie;
  kxtest::WarcRecordParts a = Response(http, "http://example.org/a.swf");
  const Bytes b = kxtest::WarcRecord(Response(http, "http://example.org/b.swf"));
  const Bytes c = kxtest::WarcRecord(Response(http, "http://example.org/c.swf"));
  const size_t headEnd = b.find("\r\n\r\nFWS");
  ASSERT_NE(headEnd, Bytes::npos);
  a.contentLength = a.block.size() + 4 + headEnd;
  const auto records = ReadAll(kxtest::WarcRecord(a) + b + c);
  std::vector<std::string> uris;
  for (const auto& record : records) {
    if (!record.stretch) uris.push_back(record.targetUri);
  }
  EXPECT_EQ(uris, (std::vector<std::string>{"http://example.org/a.swf",
                                            "http://example.org/b.swf",
                                            "http://example.org/c.swf"}));
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(Payload(records[1]), movie);
  EXPECT_NE(records[0].damage, "");
}

// Stray bytes with no line end after a record, at its member's end (what
// a damaged member's inflater gives past its data), run on into the next
// member's first line: the record found there is that member's own, at
// its offset (it was once given the earlier member's, shared).
TEST(ArchiveReader, StrayBytesAtAMembersEndLeaveTheNextMemberItsRecord) {
  kxtest::HttpParts http;
  http.body = kxtest::FakeMovie(700);
  const Bytes a = kxtest::WarcRecord(Response(http, "http://example.org/a.swf"));
  const Bytes b = kxtest::WarcRecord(Response(http, "http://example.org/b.swf"));
  const Bytes first = kxtest::Gzip(a + "\x9c\x01stray");
  const Bytes second = kxtest::Gzip(b);
  const auto records = ReadAll(first + second);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front().targetUri, "http://example.org/a.swf");
  const ArchiveRecord& last = records.back();
  EXPECT_EQ(last.targetUri, "http://example.org/b.swf");
  EXPECT_EQ(last.offset, first.size());
  EXPECT_EQ(last.length, second.size());
  EXPECT_TRUE(last.addressable);
  EXPECT_EQ(last.damage, "");
  EXPECT_EQ(Payload(last), http.body);
}

// Stray bytes run on into an ARC record's line (once taken into its URL,
// or, before the version block, the file taken for no archive): the line
// is told by its fields from the end and its URL's scheme, and read on
// from there; the stray bytes are a damaged stretch.
TEST(ArchiveReader, StrayBytesBeforeAnArcRecordsLine) {
  const Bytes movie = kxtest::FakeMovie(300);
  const Bytes version = kxtest::ArcVersionBlock("crawl.arc");
  const Bytes a = kxtest::ArcRecord("http://example.org/a.swf",
                                    "application/x-shockwave-flash", movie);
  const Bytes b = kxtest::ArcRecord("http://example.org/b c.swf",
                                    "application/x-shockwave-flash", movie);
  for (const Bytes& stray : {Bytes("x\x01 7z "), Bytes("Cd1fx3"),
                             Bytes("x:y\n\x02 q")}) {
    for (const bool beforeVersion : {false, true}) {
      SCOPED_TRACE(stray + (beforeVersion ? " before the version block" : ""));
      const Bytes archive = beforeVersion ? stray + version + a + b
                                          : version + a + stray + b;
      const auto records = ReadAll(archive);
      std::vector<std::string> uris;
      uint64_t end = 0;
      for (const auto& record : records) {
        EXPECT_EQ(record.offset, end);
        end = record.offset + record.length;
        if (!record.stretch) uris.push_back(record.targetUri);
      }
      EXPECT_EQ(end, archive.size());
      EXPECT_EQ(uris, (std::vector<std::string>{"filedesc://crawl.arc",
                                                "http://example.org/a.swf",
                                                "http://example.org/b c.swf"}));
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(Payload(records.back()), movie);
    }
  }
}

}  // namespace
