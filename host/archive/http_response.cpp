// http_response.cpp: the head, the body's stages, the length check.
#include "archive/http_response.h"

#include <algorithm>
#include <cstring>

namespace kxarchive {

namespace {

// Heads of real responses are a few KiB; a block that holds no head end
// this far in is read as the body it is.
constexpr size_t kMaxHead = size_t{256} << 10;
constexpr std::string_view kHttpPrefix = "HTTP/";

// "HTTP/1.1 200 OK": 200; 0 when there is no three-digit status.
int ParseStatus(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view code = Trim(line.substr(space + 1));
  if (code.size() < 3) return 0;
  int status = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (code[i] < '0' || code[i] > '9') return 0;
    status = status * 10 + (code[i] - '0');
  }
  if (code.size() > 3 && code[3] != ' ') return 0;
  return status;
}

bool HasChunked(std::string_view codings) {
  // "gzip, chunked": chunked is the last coding applied.
  const size_t comma = codings.rfind(',');
  const std::string_view last = Trim(
      comma == std::string_view::npos ? codings : codings.substr(comma + 1));
  return EqualsIgnoringCase(last, "chunked");
}

}  // namespace

// Parses held_ as the head; false when it is no HTTP head after all.
bool HttpResponseDecoder::EndHead() {
  std::string_view rest = held_;
  bool first = true;
  bool malformed = false;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = WithoutLineEnd(
        rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty()) break;
    if (first) {
      head_.statusLine = std::string(line);
      head_.status = ParseStatus(line);
      first = false;
    } else if (!head_.fields.AddLine(line) && !malformed) {
      malformed = true;  // said once: a head may hold thousands
      warnings_.push_back("an HTTP header line is malformed: skipped");
    }
  }
  return head_.status != 0;
}

void HttpResponseDecoder::StartBody() {
  inBody_ = true;
  ByteSink* out = choose_(head_);
  if (out == nullptr) {
    body_ = &drop_;
    return;
  }
  if (head_.status == 0) {  // no HTTP message: the block is the payload
    body_ = out;
    return;
  }
  const std::string encoding = head_.fields.Get("Content-Encoding");
  const ContentCoding coding = ParseContentCoding(encoding);
  if (coding == ContentCoding::Unknown) {
    warnings_.push_back("Content-Encoding " + encoding +
                        " is not undone: the body is read as it is");
  }
  if (coding == ContentCoding::Gzip || coding == ContentCoding::Deflate) {
    content_ = std::make_unique<ContentDecoder>(coding, *out);
    out = content_.get();
  }
  if (HasChunked(head_.fields.Get("Transfer-Encoding"))) {
    chunked_ = std::make_unique<ChunkedDecoder>(*out);
    out = chunked_.get();
  }
  body_ = out;
}

void HttpResponseDecoder::Write(std::span<const uint8_t> bytes) {
  if (!inBody_) {
    // Not "HTTP/": the whole block is the body.
    if (held_.size() < kHttpPrefix.size()) {
      const size_t take =
          std::min(kHttpPrefix.size() - held_.size(), bytes.size());
      held_.append(reinterpret_cast<const char*>(bytes.data()), take);
      bytes = bytes.subspan(take);
      if (kHttpPrefix.substr(0, held_.size()) != held_) {
        StartBody();
        std::string start;
        start.swap(held_);
        Write({reinterpret_cast<const uint8_t*>(start.data()), start.size()});
        Write(bytes);
        return;
      }
    }
    while (!bytes.empty()) {
      const char c = static_cast<char>(bytes.front());
      bytes = bytes.subspan(1);
      held_ += c;
      const bool ended =
          c == '\n' && (held_.ends_with("\n\n") || held_.ends_with("\n\r\n"));
      if (ended || held_.size() >= kMaxHead) {
        if (!ended) {
          warnings_.push_back("the HTTP head does not end within 256 KiB");
        }
        const bool head = EndHead();
        // An interim response (100 Continue) comes before the final one,
        // which decides; 101 hands the connection to another protocol.
        if (head && head_.status >= 100 && head_.status < 200 &&
            head_.status != 101) {
          head_ = HttpHead{};
          held_.clear();
          continue;
        }
        if (!head) {
          // An "HTTP/" that is no status line: the block is the payload.
          head_ = HttpHead{};
          StartBody();
          std::string start;
          start.swap(held_);
          Write({reinterpret_cast<const uint8_t*>(start.data()), start.size()});
        } else {
          held_.clear();
          StartBody();
        }
        break;
      }
    }
    if (!inBody_) return;
  }
  bodyBytes_ += bytes.size();
  body_->Write(bytes);
}

void HttpResponseDecoder::Finish() {
  if (!inBody_) {
    // The block ended inside the head, or before "HTTP/" could be told.
    const bool head = held_.size() >= kHttpPrefix.size() && EndHead();
    std::string start;
    start.swap(held_);
    if (!head) head_ = HttpHead{};
    StartBody();
    if (head) {
      error_ = "the record ends inside the HTTP head";
    } else {
      body_->Write(
          {reinterpret_cast<const uint8_t*>(start.data()), start.size()});
    }
  } else if (head_.status != 0) {
    // Held as bytes after the head; with chunked coding the length is
    // that of the coded body, which servers do not send.
    const std::string* length = head_.fields.Find("Content-Length");
    uint64_t declared = 0;
    if (length != nullptr && !chunked_ &&
        ParseDecimal(Trim(*length), &declared) && declared != bodyBytes_) {
      warnings_.push_back("the HTTP Content-Length says " +
                          std::to_string(declared) + ", the record holds " +
                          std::to_string(bodyBytes_) + " bytes of body");
    }
  }
  body_->Finish();
  if (chunked_ && !chunked_->error().empty()) {
    error_ = chunked_->error();
  } else if (content_ && !content_->error().empty()) {
    error_ = content_->error();
  }
  if (content_ && !content_->warning().empty()) {
    warnings_.push_back(content_->warning());
  }
  if (chunked_ && !chunked_->warning().empty()) {
    warnings_.push_back(chunked_->warning());
  }
}

}  // namespace kxarchive
