// warc_builder.h: web archives written byte by byte, for the tests and the
// benchmarks (make_warc, make_collection).
//
// Records are built as the byte strings a crawler writes, good or broken:
// WARC records of any version, type and fields (the Content-Length is
// computed unless given), ARC records, HTTP responses with chunked or
// gzip and deflate codings, gzip members to wrap each record in, and the
// payload digests WARC and CDX carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kxtest {

using Bytes =
    std::string;  // archives are byte strings; std::string eases appends

struct WarcRecordParts {
  std::string version = "WARC/1.1";
  std::string type = "response";
  std::string targetUri = "http://example.org/movie.swf";
  std::string date = "2009-03-01T12:00:00Z";
  std::string recordId = "<urn:uuid:00000000-0000-0000-0000-000000000001>";
  std::string contentType = "application/http; msgtype=response";
  std::vector<std::pair<std::string, std::string>> extraFields;
  Bytes block;
  std::optional<uint64_t> contentLength;  // nothing: the block's length
};

Bytes WarcRecord(const WarcRecordParts& parts);

struct HttpParts {
  int status = 200;
  std::string reason;  // empty: "OK" for 200, "Other" for the rest
  std::string contentType = "application/x-shockwave-flash";
  Bytes body;
  bool chunked = false;
  size_t chunkBytes = 7;  // chunk size when chunked
  std::string encoding;   // "", "gzip", "deflate", "deflate-raw"
  std::optional<uint64_t> contentLength;  // nothing: the right one
  bool lineFeedsOnly = false;             // LF instead of CR LF in the head
  std::vector<std::pair<std::string, std::string>> extraHeaders;
};

Bytes HttpResponse(const HttpParts& parts);

// An ARC file's version block (version 1) and one of its records.
Bytes ArcVersionBlock(const std::string& fileName);
Bytes ArcRecord(const std::string& url, const std::string& contentType,
                const Bytes& content);
// A version 2 record: "URL IP date type status checksum location offset
// file length".
Bytes ArcRecordVersion2(const std::string& url, const std::string& contentType,
                        const Bytes& content);

// Compressions of data: one gzip member, a zlib stream, raw deflate.
Bytes Gzip(const Bytes& data);
Bytes Zlib(const Bytes& data);
Bytes RawDeflate(const Bytes& data);

// The SHA-1 of bytes in base 32, as WARC-Payload-Digest ("sha1:" and
// this) and the CDX formats write it.
std::string Sha1Base32(const Bytes& bytes);

// A stand-in movie: a SWF header and filler, of the given length.
Bytes FakeMovie(size_t length, char signature = 'F');

// Writes bytes to path; throws on failure.
void WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace kxtest
