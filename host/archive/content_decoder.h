// content_decoder.h: undoing an HTTP Content-Encoding of gzip or deflate.
//
// "deflate" is meant to be zlib data, but many servers sent raw deflate:
// the first two bytes decide, however the body is split into writes (a
// first write of one byte waits for the second). A gzip body of several
// members is inflated member after member; bytes after the last member
// that begin no other (a newline, zeros) are left, with a warning: the
// text before them is whole.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_sink.h"

namespace kxarchive {

enum class ContentCoding { Identity, Gzip, Deflate, Unknown };

// The coding an HTTP Content-Encoding value names ("x-gzip" is gzip).
ContentCoding ParseContentCoding(std::string_view value);

class ContentDecoder final : public ByteSink {
 public:
  ContentDecoder(ContentCoding coding, ByteSink& out);
  ~ContentDecoder() override;
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  void Write(std::span<const uint8_t> bytes) override;
  void Finish() override;

  // Corrupt or cut-off data, in words; empty while all is well.
  const std::string& error() const { return error_; }
  // Bytes after the coded data were left; empty if none.
  std::string warning() const;

 private:
  bool Start(std::span<const uint8_t> first);
  void Inflate(std::span<const uint8_t> bytes);
  // Whether the bytes after a stream that ended are another gzip member;
  // false while too few are in to tell.
  bool DecideAfterEnd(std::span<const uint8_t>& bytes);

  ContentCoding coding_;
  ByteSink& out_;
  z_stream zs_{};
  bool started_ = false;
  bool ended_ = false;  // the last stream ended; more bytes start another
  bool trailing_ = false;  // what follows the coded data is left
  uint64_t trailingBytes_ = 0;
  // The first bytes of a stream, until there are enough to tell its kind.
  uint8_t early_[2] = {};
  size_t earlyCount_ = 0;
  std::vector<uint8_t> buffer_;
  uint64_t consumed_ = 0;
  std::string error_;
};

}  // namespace kxarchive
