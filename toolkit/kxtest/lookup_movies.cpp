// lookup_movies.cpp: the movies of lookups.
#include "kxtest/lookup_movies.h"

namespace kxhost::swf {

namespace {

// A frame of Nbits 0: the RECT is one byte.
constexpr MovieSpec kTinyHeader = {.frame = {0, 0, 0, 0, 0}};

std::vector<Bytes> FontInfoTags(uint16_t fonts) {
  std::vector<Bytes> tags;
  tags.reserve(fonts + 1u);
  for (uint32_t id = 1; id <= fonts; ++id) {
    // FontID, FontNameLen 0, flags 0: a header of four bytes and no codes.
    tags.push_back(Tag(
        TagCode::DefineFontInfo,
        {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0x00, 0x00}));
  }
  return tags;
}

}  // namespace

Bytes FontInfoChain(uint16_t fonts) {
  return Movie(FontInfoTags(fonts), kTinyHeader);
}

Bytes UnregisteredLookups(uint16_t fonts, uint32_t records) {
  std::vector<Bytes> tags = FontInfoTags(fonts);
  // CharacterID, a RECT of Nbits 0, a MATRIX without scale, rotation or
  // move, GlyphBits and AdvanceBits.
  Bytes body = {0x01, 0x00, 0x00, 0x00, 8, 8};
  body.reserve(body.size() + 6u * records + 1);
  for (uint32_t i = 0; i < records; ++i) {
    const auto id = static_cast<uint16_t>(fonts + 1 + i % 2);
    // HasFont: FontID, TextHeight, GlyphCount 0.
    PutU8(body, 0x88);
    PutU16(body, id);
    PutU16(body, 240);
    PutU8(body, 0);
  }
  PutU8(body, 0);  // EndOfRecordsFlag
  tags.push_back(Tag(TagCode::DefineText, body));
  return Movie(tags, kTinyHeader);
}

}  // namespace kxhost::swf
