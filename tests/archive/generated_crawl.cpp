// generated_crawl.cpp: the random crawls.
#include "archive/generated_crawl.h"

#include <utility>

namespace kxtest {

// A crawl of random records: every type, HTTP codings, versions.
Generated Generate(std::mt19937& random, Framing framing, bool arc,
                   bool arcVersion2) {
  // Gives 0 to n - 1 and draws one number per call, so adding, dropping or reordering picks
  // changes every crawl that a given seed produces.
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // parts and types run in parallel: each push to one needs a push to the other, since the loop at
  // the end pairs them by index.
  std::vector<std::pair<std::string, Bytes>> parts;  // uri, bytes
  std::vector<std::string> types;
  // Two to seven records; the ARC version block comes on top of these.
  const size_t count = 2 + pick(6);
  if (arc) {
    parts.emplace_back("filedesc://crawl.arc",
                       ArcVersionBlock("crawl.arc"));
    types.push_back("filedesc");
  }
  const char* versions[] = {"WARC/0.17", "WARC/1.0", "WARC/1.1"};
  // Drawn for ARC as well, though only WARC records use it.
  const std::string version = versions[pick(3)];
  for (size_t i = 0; i < count; ++i) {
    const std::string uri = "http://example.org/" + std::to_string(i) + ".swf";
    HttpParts http;
    http.body = FakeMovie(50 + pick(3000), "FCZ"[pick(3)]);
    // The repeated empty string leaves two bodies in five uncoded, on average.
    const char* encodings[] = {"", "", "gzip", "deflate", "deflate-raw"};
    http.encoding = encodings[pick(5)];
    http.chunked = pick(3) == 0;
    http.chunkBytes = 1 + pick(500);
    if (pick(4) == 0) http.status = 404;
    if (arc) {
      // About one ARC record in four holds the bare movie with no HTTP head; the coding, chunking
      // and status drawn above then have no effect.
      const Bytes content =
          pick(4) == 0 ? http.body : HttpResponse(http);
      parts.emplace_back(
          uri, arcVersion2
                   ? ArcRecordVersion2(uri, "application/x-shockwave-flash",
                                       content)
                   : ArcRecord(uri, "application/x-shockwave-flash", content));
      types.push_back("arc");
      continue;
    }
    WarcRecordParts record;
    record.version = version;
    record.targetUri = uri;
    record.recordId = "<urn:uuid:" + std::to_string(i) + ">";
    const char* kinds[] = {"response", "response", "resource", "request",
                           "revisit",  "warcinfo", "metadata", "conversion"};
    record.type = kinds[pick(8)];
    if (record.type == "resource") {
      record.block = http.body;
      record.contentType = "application/x-shockwave-flash";
    } else if (record.type == "request") {
      record.block = "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
    } else if (record.type == "revisit") {
      record.block = "HTTP/1.1 200 OK\r\n\r\n";
      record.extraFields = {{"WARC-Refers-To-Target-URI", uri}};
    } else {
      // Besides response, this branch takes warcinfo, metadata and conversion, which therefore
      // carry an HTTP response as their block too.
      record.block = HttpResponse(http);
    }
    parts.emplace_back(uri, WarcRecord(record));
    types.push_back(record.type);
  }
  Generated out;
  Bytes plain;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Bytes bytes = framing == Framing::GzipEach
                            ? Gzip(parts[i].second)
                            : parts[i].second;
    // The archive's size before the append is the record's offset: records of 300 and 200 bytes
    // are placed at 0 and 300. With GzipEach, both offset and length count compressed bytes.
    out.records.push_back(
        {types[i], parts[i].first, out.archive.size(), bytes.size()});
    out.archive += bytes;
  }
  // Compressing comes after the placing, so for GzipWhole the offsets and lengths refer to the
  // uncompressed stream, not to positions in the finished file.
  if (framing == Framing::GzipWhole) out.archive = Gzip(out.archive);
  return out;
}

}  // namespace kxtest
