// content_decoder.h: undoing an HTTP Content-Encoding of gzip or deflate.
//
// "deflate" is meant to be zlib data, but many servers sent raw deflate:
// the first two bytes decide. A gzip body of several members is inflated
// member after member.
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

 private:
  bool Start(std::span<const uint8_t> first);

  ContentCoding coding_;
  ByteSink& out_;
  z_stream zs_{};
  bool started_ = false;
  bool ended_ = false;  // the last stream ended; more bytes start another
  std::vector<uint8_t> buffer_;
  uint64_t consumed_ = 0;
  std::string error_;
};

}  // namespace kxarchive
