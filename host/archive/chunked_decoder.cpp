// chunked_decoder.cpp: the chunk state machine, fed any split of the body.
#include "archive/chunked_decoder.h"

#include <algorithm>

#include "archive/header_fields.h"

namespace kxarchive {

namespace {

constexpr size_t kMaxLine = 4096;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The body is no chunked one: what was held for a size line is its start.
void ChunkedDecoder::PassThrough() {
  warning_ =
      "Transfer-Encoding says chunked, but the body is not: read as "
      "it is";
  state_ = State::PassThrough;
  std::string held;
  held.swap(line_);
  out_.Write({reinterpret_cast<const uint8_t*>(held.data()), held.size()});
}

void ChunkedDecoder::Fail(const char* what) {
  error_ = std::string(what) + " at byte " + std::to_string(consumed_) +
           " of the body";
  state_ = State::Failed;
}

// The size line in line_ (without its end); false when it is none.
bool ChunkedDecoder::EndSizeLine() {
  const std::string_view text = Trim(WithoutLineEnd(line_));
  size_t digits = 0;
  uint64_t size = 0;
  while (digits < text.size() && HexDigit(text[digits]) >= 0) {
    if (digits == 15) return false;  // 60 bits are more than any body
    size = size * 16 + static_cast<uint64_t>(HexDigit(text[digits]));
    ++digits;
  }
  if (digits == 0) return false;
  const std::string_view rest = Trim(text.substr(digits));
  if (!rest.empty() && rest.front() != ';') return false;
  remaining_ = size;
  state_ = size == 0 ? State::Trailer : State::Data;
  line_.clear();
  return true;
}

void ChunkedDecoder::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    switch (state_) {
      case State::PassThrough:
        out_.Write(bytes);
        consumed_ += bytes.size();
        return;
      case State::Done:
      case State::Failed:
        return;
      case State::Data: {
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(remaining_, bytes.size()));
        out_.Write(bytes.first(take));
        bytes = bytes.subspan(take);
        consumed_ += take;
        remaining_ -= take;
        if (remaining_ == 0) state_ = State::DataEnd;
        break;
      }
      case State::DataEnd:
      case State::SizeLine:
      case State::Trailer: {
        const char c = static_cast<char>(bytes.front());
        bytes = bytes.subspan(1);
        ++consumed_;
        line_ += c;
        if (c != '\n') {
          if (line_.size() > kMaxLine ||
              (state_ == State::DataEnd && c != '\r')) {
            if (state_ == State::DataEnd) {
              Fail("a chunk is not followed by a line end");
            } else if (first_) {
              PassThrough();
            } else {
              Fail("a chunk size line is too long");
            }
          } else if (first_ && state_ == State::SizeLine && HexDigit(c) < 0 &&
                     c != '\r' && c != ' ' && c != ';' && c != '\t' &&
                     line_.find(';') == std::string::npos) {
            PassThrough();
          }
          break;
        }
        if (state_ == State::DataEnd) {
          line_.clear();
          state_ = State::SizeLine;
        } else if (state_ == State::SizeLine) {
          if (!EndSizeLine()) {
            if (first_) {
              PassThrough();
            } else {
              Fail("a chunk size line is malformed");
            }
          }
          first_ = false;
        } else {  // a trailer line; an empty one ends the body
          const bool empty = WithoutLineEnd(line_).empty();
          line_.clear();
          if (empty) state_ = State::Done;
        }
        break;
      }
    }
  }
}

void ChunkedDecoder::Finish() {
  if (state_ == State::Data || state_ == State::DataEnd ||
      (state_ == State::SizeLine && !first_)) {
    Fail("the chunked body ends before its last chunk");
  } else if (state_ == State::SizeLine && first_ && !line_.empty()) {
    // A short body that never ended its first line: not chunked at all.
    PassThrough();
  }
  // A missing trailer's blank line after the last chunk is common and
  // harmless: the body is whole.
  out_.Finish();
}

}  // namespace kxarchive
