// warc_builder.cpp: the byte layouts of the records and codings.
#include "kxtest/warc_builder.h"

#include <openssl/sha.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace kxtest {

namespace {

// These builders assemble records by appending to a string and return the result, so the pieces
// nest: an HttpResponse can serve as the block of a WarcRecord or the content of an ArcRecord, and
// the finished record can be passed to Gzip. The three public compressors share one zlib routine
// and differ only in the window bits they give it. Lengths are measured on the bytes actually
// written, except where the caller supplies a contentLength, which is written as given and leaves
// the data untouched.
Bytes Deflate(const Bytes& data, int windowBits) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives the worst-case size for a single pass, so one Z_FINISH call can complete
  // the stream without a loop that grows the buffer.
  Bytes out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
    throw std::runtime_error("deflate");
  // avail_out is the part of the buffer left unused; cutting it off leaves just the stream.
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

// zlib reads the wrapper from this number: 15 is a 32 KB window with a zlib header, adding 16
// selects a gzip wrapper, and a negative value means no wrapper.
Bytes Gzip(const Bytes& data) { return Deflate(data, 15 + 16); }
Bytes Zlib(const Bytes& data) { return Deflate(data, 15); }
Bytes RawDeflate(const Bytes& data) { return Deflate(data, -15); }

Bytes WarcRecord(const WarcRecordParts& parts) {
  Bytes out = parts.version + "\r\n";
  out += "WARC-Type: " + parts.type + "\r\n";
  if (!parts.recordId.empty())
    out += "WARC-Record-ID: " + parts.recordId + "\r\n";
  if (!parts.date.empty()) out += "WARC-Date: " + parts.date + "\r\n";
  if (!parts.targetUri.empty()) {
    out += "WARC-Target-URI: " + parts.targetUri + "\r\n";
  }
  for (const auto& [name, value] : parts.extraFields) {
    out += name + ": " + value + "\r\n";
  }
  if (!parts.contentType.empty()) {
    out += "Content-Type: " + parts.contentType + "\r\n";
  }
  out += "Content-Length: " +
         std::to_string(parts.contentLength.value_or(parts.block.size())) +
         "\r\n\r\n";
  out += parts.block;
  // These two line ends close the record and are not counted in Content-Length.
  out += "\r\n\r\n";
  return out;
}

Bytes HttpResponse(const HttpParts& parts) {
  const char* end = parts.lineFeedsOnly ? "\n" : "\r\n";
  Bytes body = parts.body;
  // The coding is applied before any framing, so Content-Length and chunk sizes measure coded
  // bytes. An encoding not listed here leaves the body as it is but is still named in the header.
  if (parts.encoding == "gzip") body = Gzip(body);
  if (parts.encoding == "deflate") body = Zlib(body);
  if (parts.encoding == "deflate-raw") body = RawDeflate(body);
  const std::string reason = !parts.reason.empty() ? parts.reason
                             : parts.status == 200  ? "OK"
                                                    : "Other";
  Bytes out = "HTTP/1.1 " + std::to_string(parts.status) + " " + reason + end;
  if (!parts.contentType.empty()) {
    out += "Content-Type: " + parts.contentType + end;
  }
  if (!parts.encoding.empty()) {
    // Raw deflate is announced as plain "deflate", so the header does not show that the zlib
    // wrapper is absent.
    out += "Content-Encoding: " +
           (parts.encoding == "deflate-raw" ? std::string("deflate")
                                            : parts.encoding) +
           end;
  }
  for (const auto& [name, value] : parts.extraHeaders) {
    out += name + ": " + value + end;
  }
  // A chunked response carries no Content-Length, and parts.contentLength is ignored.
  if (parts.chunked) {
    out += std::string("Transfer-Encoding: chunked") + end + end;
    // chunkBytes must be above zero for the loop to advance. A 16-byte body with the default 7
    // gives chunks of 7, 7 and 2; an empty body gives only the final zero chunk. Sizes are
    // hexadecimal, and chunk lines end in CR LF even when lineFeedsOnly is set.
    for (size_t at = 0; at < body.size(); at += parts.chunkBytes) {
      const Bytes piece = body.substr(at, parts.chunkBytes);
      char size[32];
      std::snprintf(size, sizeof size, "%zx", piece.size());
      out += std::string(size) + "\r\n" + piece + "\r\n";
    }
    out += "0\r\n\r\n";
    return out;
  }
  out += "Content-Length: " +
         std::to_string(parts.contentLength.value_or(body.size())) + end + end;
  out += body;
  return out;
}

Bytes ArcVersionBlock(const std::string& fileName) {
  const Bytes info =
      "1 0 Test\nURL IP-address Archive-date Content-type Archive-length\n";
  // The last line feed separates this block from the next record and is outside the stated length.
  return "filedesc://" + fileName + " 0.0.0.0 20090301120000 text/plain " +
         std::to_string(info.size()) + "\n" + info + "\n";
}

Bytes ArcRecord(const std::string& url, const std::string& contentType,
                const Bytes& content) {
  return url + " 192.0.2.1 20090301120000 " + contentType + " " +
         std::to_string(content.size()) + "\n" + content + "\n";
}

Bytes ArcRecordVersion2(const std::string& url, const std::string& contentType,
                        const Bytes& content) {
  // The status, checksum and offset are constants that do not depend on the content; only the
  // length is computed.
  return url + " 192.0.2.1 20090301120000 " + contentType +
         " 200 3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ - 0 crawl.arc " +
         std::to_string(content.size()) + "\n" + content + "\n";
}

std::string Sha1Base32(const Bytes& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
       digest);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (const unsigned char byte : digest) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    // Each byte adds 8 bits and every full 5 become a character: the first byte gives one and
    // leaves 3 bits, the second makes 11 and gives two. The 160-bit digest comes to exactly 32
    // characters, so no padding is needed.
    while (bits >= 5) {
      out += kAlphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  return out;
}

Bytes FakeMovie(size_t length, char signature) {
  Bytes movie(length, '\0');
  const char header[] = {signature, 'W', 'S', 8};
  for (size_t i = 0; i < 4 && i < length; ++i) movie[i] = header[i];
  for (size_t i = 4; i < length; ++i) {
    // The filler starts at byte 4, so the header's length field holds filler too. Mixing in i >> 8
    // keeps the pattern from repeating every 256 bytes: byte 256 is 1, where i * 131 alone would
    // give 0.
    movie[i] = static_cast<char>((i * 131) ^ (i >> 8));
  }
  return movie;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this one test covers both opening and
  // writing.
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace kxtest
