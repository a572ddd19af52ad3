// chunked_decoder.h: undoing HTTP/1.1's chunked transfer coding.
//
// Each chunk is a hexadecimal size line (extensions after ';' ignored),
// that many bytes and a line end; a size of 0 ends the body, trailer lines
// follow. Some archiving tools stored bodies already de-chunked but kept
// the Transfer-Encoding header: when the body does not begin with a size
// line at all, it is passed on as it is, with a warning.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_sink.h"

namespace kxarchive {

class ChunkedDecoder final : public ByteSink {
 public:
  explicit ChunkedDecoder(ByteSink& out) : out_(out) {}

  void Write(std::span<const uint8_t> bytes) override;
  void Finish() override;

  // The body does not follow the coding, or ends before its last chunk.
  const std::string& error() const { return error_; }
  const std::string& warning() const { return warning_; }

 private:
  enum class State {
    SizeLine,
    Data,
    DataEnd,
    Trailer,
    Done,
    PassThrough,
    Failed
  };
  bool EndSizeLine();
  void PassThrough();
  void Fail(const char* what);

  ByteSink& out_;
  State state_ = State::SizeLine;
  std::string line_;
  uint64_t remaining_ = 0;
  uint64_t consumed_ = 0;  // body bytes seen, for messages
  bool first_ = true;
  std::string error_;
  std::string warning_;
};

}  // namespace kxarchive
