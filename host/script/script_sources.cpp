// script_sources.cpp: the tag walk that collects a movie's scripts.
#include "script/script_sources.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "script/value.h"
#include "text/movie_check.h"

namespace swfscript {

namespace {

constexpr uint16_t kDoAction = 12;
constexpr uint16_t kDefineEditText = 37;
constexpr uint16_t kDefineSprite = 39;
constexpr uint16_t kDoInitAction = 59;
constexpr uint16_t kDoAbcPlain = 72;
constexpr uint16_t kDoAbc = 82;
constexpr uint16_t kEnd = 0;
// Sprites inside sprites are not made by any tool; a few levels are read.
constexpr int kMaxSpriteDepth = 4;

bool Wanted(uint16_t code) {
  return code == kDoAction || code == kDoInitAction || code == kDoAbc ||
         code == kDoAbcPlain || code == kDefineSprite ||
         code == kDefineEditText;
}

// One tag's body: what it is for the scripts.
void TakeTag(uint16_t code, const uint8_t* body, size_t size, int depth,
             ScriptSources& into) {
  switch (code) {
    case kDoAction:
    case kDoInitAction: {
      // DoInitAction begins with the id of the sprite it initialises.
      const size_t skip = code == kDoInitAction ? 2 : 0;
      if (size <= skip) return;
      into.blocks.push_back({false, {body + skip, body + size}});
      into.scriptBytes += size - skip;
      return;
    }
    case kDoAbc:
    case kDoAbcPlain: {
      size_t at = 0;
      if (code == kDoAbc) {
        // Flags, then the name of the file, NUL-terminated.
        at = 4;
        while (at < size && body[at] != 0) ++at;
        ++at;
      }
      if (at >= size) return;
      into.blocks.push_back({true, {body + at, body + size}});
      into.scriptBytes += size - at;
      return;
    }
    case kDefineSprite:
      if (depth < kMaxSpriteDepth && size > 4) {
        CollectScriptTags(body + 4, size - 4, depth + 1, into);
      }
      return;
    case kDefineEditText: {
      const std::string variable = EditTextVariable(body, size);
      if (!variable.empty()) {
        into.fieldVariables.insert(std::string(LastPart(variable, nullptr)));
      }
      return;
    }
    default:
      return;
  }
}

// The body in large reads: a plain file's reader makes a system call of
// each read, and most of the walk's reads are two-byte tag headers.
class Buffered {
 public:
  explicit Buffered(swftext::BodyReader& body) : body_(body) {}
  size_t Read(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
      if (at_ == held_) {
        // A large read goes straight through.
        if (count - done >= sizeof buffer_) {
          const size_t got = body_.Read(out + done, count - done);
          return done + got;
        }
        held_ = body_.Read(buffer_, sizeof buffer_);
        at_ = 0;
        if (held_ == 0) return done;
      }
      const size_t n = std::min(count - done, held_ - at_);
      std::memcpy(out + done, buffer_ + at_, n);
      at_ += n;
      done += n;
    }
    return done;
  }

 private:
  swftext::BodyReader& body_;
  uint8_t buffer_[65536];
  size_t held_ = 0;
  size_t at_ = 0;
};

// Bits of a RECT: its first five give the width of each of the four.
size_t RectBytes(uint8_t first) {
  const size_t bits = 5 + 4 * static_cast<size_t>(first >> 3);
  return (bits + 7) / 8;
}

}  // namespace

std::string EditTextVariable(const uint8_t* body, size_t size) {
  size_t at = 2;  // the character id
  if (at >= size) return {};
  at += RectBytes(body[at]);
  if (at + 2 > size) return {};
  const uint8_t flags1 = body[at];
  const uint8_t flags2 = body[at + 1];
  at += 2;
  const bool hasFont = flags1 & 0x01;
  const bool hasFontClass = flags2 & 0x80;
  if (hasFont) at += 2;
  if (hasFontClass) {
    while (at < size && body[at] != 0) ++at;
    ++at;
  }
  if (hasFont || hasFontClass) at += 2;  // the height
  if (flags1 & 0x04) at += 4;            // the colour
  if (flags1 & 0x02) at += 2;            // the longest text
  if (flags2 & 0x20) at += 9;            // the layout
  if (at >= size) return {};
  const auto* begin = body + at;
  const auto* end = static_cast<const uint8_t*>(std::memchr(begin, 0, size - at));
  if (end == nullptr) return {};
  return std::string(begin, end);
}

void CollectScriptTags(const uint8_t* tags, size_t size, int depth,
                       ScriptSources& into) {
  size_t at = 0;
  while (at + 2 <= size) {
    const uint16_t header = static_cast<uint16_t>(tags[at] | tags[at + 1] << 8);
    at += 2;
    const uint16_t code = header >> 6;
    size_t length = header & 0x3F;
    if (length == 0x3F) {
      if (at + 4 > size) return;
      length = swftext::U32At(tags + at);
      at += 4;
    }
    if (code == kEnd) return;
    const size_t have = std::min(length, size - at);
    if (Wanted(code)) TakeTag(code, tags + at, have, depth, into);
    if (have < length) return;
    at += length;
  }
}

ScriptSources CollectScripts(std::span<const uint8_t> body) {
  ScriptSources into;
  if (body.empty()) return into;
  const size_t header = RectBytes(body[0]) + 4;
  if (body.size() < header) return into;
  CollectScriptTags(body.data() + header, body.size() - header, 0, into);
  return into;
}

ScriptSources CollectScripts(swftext::BodyReader& reader) {
  ScriptSources into;
  auto held = std::make_unique<Buffered>(reader);
  Buffered& body = *held;
  // The rectangle, the frame rate and the frame count.
  uint8_t first = 0;
  if (body.Read(&first, 1) != 1) return into;
  std::vector<uint8_t> scratch(RectBytes(first) - 1 + 4);
  if (body.Read(scratch.data(), scratch.size()) != scratch.size()) return into;

  std::vector<uint8_t> tag;
  uint8_t skip[16384];
  for (;;) {
    uint8_t header[6];
    if (body.Read(header, 2) != 2) return into;
    const uint16_t code = static_cast<uint16_t>(header[0] | header[1] << 8) >> 6;
    uint64_t length = header[0] & 0x3F;
    if (length == 0x3F) {
      if (body.Read(header + 2, 4) != 4) return into;
      length = swftext::U32At(header + 2);
    }
    if (code == kEnd) return into;
    if (!Wanted(code)) {
      while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, sizeof skip));
        const size_t got = body.Read(skip, want);
        if (got < want) return into;
        length -= got;
      }
      continue;
    }
    // Read in steps, so that a claimed length costs only what is there.
    tag.clear();
    bool cut = false;
    while (tag.size() < length) {
      const size_t want = static_cast<size_t>(
          std::min<uint64_t>(length - tag.size(), sizeof skip));
      const size_t got = body.Read(skip, want);
      tag.insert(tag.end(), skip, skip + got);
      if (got < want) {
        cut = true;
        break;
      }
    }
    TakeTag(code, tag.data(), tag.size(), 0, into);
    if (cut) return into;
  }
}

}  // namespace swfscript
