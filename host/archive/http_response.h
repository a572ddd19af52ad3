// http_response.h: the payload of an HTTP response, as a WARC response
// record or an ARC record holds it.
//
// The status line and the header fields are taken off; a chunked transfer
// coding and a gzip or deflate content coding are undone, in this order,
// as the body streams through. The record frames the message: an HTTP
// Content-Length that disagrees with the body as framed is only a warning,
// and the body as framed is what is read.
//
// A block that does not begin with "HTTP/" is no HTTP message; it is
// passed on whole, and the head says status 0.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/byte_sink.h"
#include "archive/chunked_decoder.h"
#include "archive/content_decoder.h"
#include "archive/header_fields.h"

namespace kxarchive {

struct HttpHead {
  int status = 0;  // 0: no HTTP message
  std::string statusLine;
  HeaderFields fields;
};

class HttpResponseDecoder final : public ByteSink {
 public:
  // Called once the head is read: where the body goes, or null to drop it.
  using BodyChooser = std::function<ByteSink*(const HttpHead&)>;
  explicit HttpResponseDecoder(BodyChooser choose)
      : choose_(std::move(choose)) {}

  void Write(std::span<const uint8_t> bytes) override;
  void Finish() override;

  const HttpHead& head() const { return head_; }
  // The message is damaged (its body could not be decoded); empty if not.
  const std::string& error() const { return error_; }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  bool EndHead();
  void StartBody();

  BodyChooser choose_;
  std::string held_;  // the head so far
  bool inBody_ = false;
  HttpHead head_;
  uint64_t bodyBytes_ = 0;
  NullSink drop_;
  std::unique_ptr<ContentDecoder> content_;
  std::unique_ptr<ChunkedDecoder> chunked_;
  ByteSink* body_ = nullptr;  // the first stage of the body
  std::string error_;
  std::vector<std::string> warnings_;
};

}  // namespace kxarchive
