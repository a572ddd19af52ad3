// html_tag.h: a tag's text (the bytes between '<' and '>') read as HTML
// authors write it: names without regard to case, attributes in any order,
// values in double quotes, single quotes or none, spaces around '='.
#pragma once

#include <cstdint>

namespace kx {

enum class TagKind {
  Other,      // dropped
  Paragraph,  // <p ...>, <li ...>
  LineBreak,  // <br>, <br/>
  Anchor,     // <a ...>
  AnchorEnd,  // </a>
};

// What the tag is; afterName is where its attributes begin.
TagKind ClassifyTag(const uint8_t* text, uint32_t length, uint32_t& afterName);

// Where the value of the first href attribute in text[from, length) lies:
// [begin, end). false when there is none, or it has no value.
bool FindHref(const uint8_t* text, uint32_t from, uint32_t length,
              uint32_t& begin, uint32_t& end);

}  // namespace kx
