// html_tag.cpp: tag names and the href attribute.
#include "swf/html_tag.h"

#include <cstddef>

namespace kx {

namespace {

// Reads a tag in place, by offsets into its bytes, with the length as the bound instead of a
// terminating zero. ClassifyTag takes the name and reports where it ends; for an anchor, FindHref
// goes on from that offset and returns the target as a range of the same bytes, not yet decoded.
bool IsSpace(uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' ||
         byte == '\f';
}

bool IsAsciiLetterOrDigit(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9');
}

uint8_t Lower(uint8_t byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + 32) : byte;
}

// text[begin, end) is `lower` (a lower-case name) whatever its case.
bool NameIs(const uint8_t* text, uint32_t begin, uint32_t end,
            const char* lower) {
  for (uint32_t at = begin; at < end; ++at, ++lower) {
    // A text longer than the name meets the name's zero here; a shorter one, "l" against "li",
    // leaves the loop early and fails the last test.
    if (*lower == 0 || Lower(text[at]) != static_cast<uint8_t>(*lower)) {
      return false;
    }
  }
  return *lower == 0;
}

uint32_t SkipSpaces(const uint8_t* text, uint32_t at, uint32_t length) {
  while (at < length && IsSpace(text[at])) ++at;
  return at;
}

bool EndsAttributeName(uint8_t byte) {
  return IsSpace(byte) || byte == '=' || byte == '/';
}

}  // namespace

TagKind ClassifyTag(const uint8_t* text, uint32_t length, uint32_t& afterName) {
  uint32_t at = 0;
  const bool closing = length > 0 && text[0] == '/';
  if (closing) at = 1;
  const uint32_t nameStart = at;
  while (at < length && IsAsciiLetterOrDigit(text[at])) ++at;
  // Set before the first return, so the caller has it for every kind.
  afterName = at;
  // A name ends where the tag does, at a space or at the '/' of <br/>;
  // <abbr> and <p-x> are other tags.
  if (at < length && !IsSpace(text[at]) && text[at] != '/') {
    return TagKind::Other;
  }
  // Of the closing tags only </a> counts: </p> is Other, so a paragraph breaks once, at its
  // opening tag.
  if (closing) {
    return NameIs(text, nameStart, at, "a") ? TagKind::AnchorEnd
                                            : TagKind::Other;
  }
  if (NameIs(text, nameStart, at, "p") || NameIs(text, nameStart, at, "li")) {
    return TagKind::Paragraph;
  }
  if (NameIs(text, nameStart, at, "br")) return TagKind::LineBreak;
  if (NameIs(text, nameStart, at, "a")) return TagKind::Anchor;
  return TagKind::Other;
}

// In `a title="href=x" HREF = 'y'`, from is 1; the title value is passed over whole, and begin 25,
// end 26 mark the y. Both stay unwritten when the result is false.
bool FindHref(const uint8_t* text, uint32_t from, uint32_t length,
              uint32_t& begin, uint32_t& end) {
  uint32_t at = from;
  for (;;) {
    while (at < length && (IsSpace(text[at]) || text[at] == '/')) ++at;
    if (at >= length) return false;
    const uint32_t nameStart = at;
    while (at < length && !EndsAttributeName(text[at])) ++at;
    const uint32_t nameEnd = at;
    if (nameEnd == nameStart) {
      ++at;  // a stray '=': step over it
      continue;
    }
    at = SkipSpaces(text, at, length);
    if (at >= length || text[at] != '=') {
      // A bare href ends the search, even if a later one has a value.
      if (NameIs(text, nameStart, nameEnd, "href")) return false;
      // The spaces are already skipped, so at is on the next name or a '/'.
      continue;  // an attribute without a value
    }
    at = SkipSpaces(text, at + 1, length);
    uint32_t valueBegin = at;
    uint32_t valueEnd;
    if (at < length && (text[at] == '"' || text[at] == '\'')) {
      const uint8_t quote = text[at];
      valueBegin = ++at;
      while (at < length && text[at] != quote) ++at;
      // Without a closing quote the value runs to the end of the tag.
      valueEnd = at;
      if (at < length) ++at;  // the closing quote
    } else {
      while (at < length && !IsSpace(text[at])) ++at;
      // Only a space ends an unquoted value, so href=a/b/ keeps both slashes.
      valueEnd = at;
    }
    // Tested after the value is read, so that other attributes are stepped over by the same code.
    // An empty href="" is still found, with begin equal to end.
    if (NameIs(text, nameStart, nameEnd, "href")) {
      begin = valueBegin;
      end = valueEnd;
      return true;
    }
  }
}

}  // namespace kx
