// content_decoder.cpp: zlib over the body as it arrives.
#include "archive/content_decoder.h"

#include "archive/header_fields.h"

namespace kxarchive {

namespace {

constexpr size_t kOutputBytes = size_t{64} << 10;
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kZlibWindowBits = 15;
constexpr int kRawWindowBits = -15;

// A zlib header: deflate method, a check that divides by 31.
bool LooksLikeZlib(uint8_t first, uint8_t second) {
  return (first & 0x0F) == Z_DEFLATED &&
         ((unsigned{first} << 8) | second) % 31 == 0;
}

}  // namespace

ContentCoding ParseContentCoding(std::string_view value) {
  value = Trim(value);
  if (value.empty() || EqualsIgnoringCase(value, "identity")) {
    return ContentCoding::Identity;
  }
  if (EqualsIgnoringCase(value, "gzip") ||
      EqualsIgnoringCase(value, "x-gzip")) {
    return ContentCoding::Gzip;
  }
  if (EqualsIgnoringCase(value, "deflate")) return ContentCoding::Deflate;
  return ContentCoding::Unknown;
}

ContentDecoder::ContentDecoder(ContentCoding coding, ByteSink& out)
    : coding_(coding), out_(out), buffer_(kOutputBytes) {}

ContentDecoder::~ContentDecoder() {
  if (started_) inflateEnd(&zs_);
}

bool ContentDecoder::Start(std::span<const uint8_t> first) {
  int bits = kGzipWindowBits;
  if (coding_ == ContentCoding::Deflate) {
    bits = first.size() >= 2 && LooksLikeZlib(first[0], first[1])
               ? kZlibWindowBits
               : kRawWindowBits;
  }
  if (inflateInit2(&zs_, bits) != Z_OK) {
    error_ = "cannot set up the inflater";
    return false;
  }
  started_ = true;
  return true;
}

void ContentDecoder::Write(std::span<const uint8_t> bytes) {
  if (coding_ == ContentCoding::Identity || coding_ == ContentCoding::Unknown) {
    out_.Write(bytes);
    return;
  }
  if (!error_.empty() || bytes.empty()) return;
  if (!started_ && !Start(bytes)) return;
  zs_.next_in = const_cast<Bytef*>(bytes.data());
  zs_.avail_in = static_cast<uInt>(bytes.size());
  // Until the input is used up and the last call left room in the buffer
  // (a full buffer may leave output inside the inflater).
  bool full = false;
  while ((zs_.avail_in > 0 || full) && !out_.Sated()) {
    if (ended_) {
      // Only gzip has members; anything after a deflate stream is ignored.
      if (coding_ != ContentCoding::Gzip || zs_.avail_in == 0) return;
      inflateReset(&zs_);
      ended_ = false;
    }
    zs_.next_out = buffer_.data();
    zs_.avail_out = static_cast<uInt>(buffer_.size());
    const uInt before = zs_.avail_in;
    const int status = inflate(&zs_, Z_NO_FLUSH);
    consumed_ += before - zs_.avail_in;
    full = zs_.avail_out == 0;
    out_.Write({buffer_.data(), buffer_.size() - zs_.avail_out});
    if (status == Z_STREAM_END) {
      ended_ = true;
    } else if (status == Z_BUF_ERROR) {
      return;  // no progress possible: wants more input
    } else if (status != Z_OK) {
      error_ = std::string("the ") +
               (coding_ == ContentCoding::Gzip ? "gzip" : "deflate") +
               " Content-Encoding is corrupt at byte " +
               std::to_string(consumed_) + " of the body";
      if (zs_.msg != nullptr) error_ += std::string(" (") + zs_.msg + ")";
      return;
    }
  }
}

void ContentDecoder::Finish() {
  const bool coded =
      coding_ == ContentCoding::Gzip || coding_ == ContentCoding::Deflate;
  if (coded && error_.empty() && started_ && !ended_ && !out_.Sated()) {
    error_ = std::string("the ") +
             (coding_ == ContentCoding::Gzip ? "gzip" : "deflate") +
             " Content-Encoding ends early, after " +
             std::to_string(consumed_) + " bytes of the body";
  }
  out_.Finish();
}

}  // namespace kxarchive
