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
  if (trailing_) {
    trailingBytes_ += bytes.size();
    return;
  }
  if (!started_) {
    // zlib or raw deflate is told by two bytes: wait for the second.
    if (coding_ == ContentCoding::Deflate && earlyCount_ + bytes.size() < 2) {
      early_[earlyCount_++] = bytes[0];
      return;
    }
    uint8_t first[2] = {};
    size_t known = 0;
    for (size_t i = 0; i < earlyCount_ && known < 2; ++i) {
      first[known++] = early_[i];
    }
    for (size_t i = 0; i < bytes.size() && known < 2; ++i) {
      first[known++] = bytes[i];
    }
    if (!Start({first, known})) return;
    if (earlyCount_ > 0) {
      const uint8_t early = early_[0];
      earlyCount_ = 0;
      Inflate({&early, 1});
    }
  }
  Inflate(bytes);
}

bool ContentDecoder::DecideAfterEnd(std::span<const uint8_t>& bytes) {
  // Only gzip has members; anything after a deflate stream is left.
  if (coding_ == ContentCoding::Gzip && earlyCount_ + bytes.size() < 2) {
    early_[earlyCount_++] = bytes[0];
    bytes = {};
    return false;
  }
  const uint8_t b0 = earlyCount_ > 0 ? early_[0] : bytes[0];
  const uint8_t b1 = earlyCount_ > 0 ? bytes[0] : bytes[1];
  if (coding_ != ContentCoding::Gzip || b0 != 0x1F || b1 != 0x8B) {
    trailing_ = true;
    trailingBytes_ += earlyCount_ + bytes.size();
    earlyCount_ = 0;
    bytes = {};
    return false;
  }
  inflateReset(&zs_);
  ended_ = false;
  if (earlyCount_ > 0) {
    const uint8_t early = early_[0];
    earlyCount_ = 0;
    Inflate({&early, 1});
  }
  return true;
}

void ContentDecoder::Inflate(std::span<const uint8_t> bytes) {
  while (!bytes.empty() && error_.empty() && !out_.Sated()) {
    if (ended_ && !DecideAfterEnd(bytes)) return;
    zs_.next_in = const_cast<Bytef*>(bytes.data());
    zs_.avail_in = static_cast<uInt>(bytes.size());
    // Until the input is used up and the last call left room in the
    // buffer (a full buffer may leave output inside the inflater).
    bool full = false;
    while ((zs_.avail_in > 0 || full) && !out_.Sated()) {
      zs_.next_out = buffer_.data();
      zs_.avail_out = static_cast<uInt>(buffer_.size());
      const uInt before = zs_.avail_in;
      const int status = inflate(&zs_, Z_NO_FLUSH);
      consumed_ += before - zs_.avail_in;
      full = zs_.avail_out == 0;
      out_.Write({buffer_.data(), buffer_.size() - zs_.avail_out});
      if (status == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (status == Z_BUF_ERROR) break;  // no progress possible: wants input
      if (status != Z_OK) {
        error_ = std::string("the ") +
                 (coding_ == ContentCoding::Gzip ? "gzip" : "deflate") +
                 " Content-Encoding is corrupt at byte " +
                 std::to_string(consumed_) + " of the body";
        if (zs_.msg != nullptr) error_ += std::string(" (") + zs_.msg + ")";
        return;
      }
    }
    if (!ended_) return;  // all taken, or no more wanted
    bytes = {zs_.next_in, zs_.avail_in};
  }
}

std::string ContentDecoder::warning() const {
  if (trailingBytes_ == 0) return {};
  return std::to_string(trailingBytes_) + " byte" +
         (trailingBytes_ == 1 ? "" : "s") + " after the " +
         (coding_ == ContentCoding::Gzip ? "gzip" : "deflate") +
         " Content-Encoding's data are left unread";
}

void ContentDecoder::Finish() {
  const bool coded =
      coding_ == ContentCoding::Gzip || coding_ == ContentCoding::Deflate;
  if (coded && error_.empty() && earlyCount_ > 0) {
    if (ended_) {
      trailing_ = true;  // one byte after the last member
      trailingBytes_ += earlyCount_;
      earlyCount_ = 0;
    } else if (!started_) {
      const uint8_t early = early_[0];  // a body of one byte
      earlyCount_ = 0;
      if (Start({&early, 1})) Inflate({&early, 1});
    }
  }
  if (coded && error_.empty() && started_ && !ended_ && !out_.Sated()) {
    error_ = std::string("the ") +
             (coding_ == ContentCoding::Gzip ? "gzip" : "deflate") +
             " Content-Encoding ends early, after " +
             std::to_string(consumed_) + " bytes of the body";
  }
  out_.Finish();
}

}  // namespace kxarchive
