// crafted.cpp: the worst cases.
#include "crafted.h"

#include "kxtest/lookup_movies.h"

namespace kxhard {

namespace {

using namespace kxhost::swf;

constexpr uint16_t Code(TagCode code) { return static_cast<uint16_t>(code); }

// A frame of Nbits 0: the RECT is one byte, the first tag at 13.
MovieSpec TinyHeader(bool endTag = true) {
  return {.frame = {0, 0, 0, 0, 0}, .endTag = endTag};
}

// A font whose glyph i is code 'A' + i % 26, registered under id.
Bytes LetterFont(uint16_t id, size_t glyphs = 26) {
  Font2Spec font;
  font.fontId = id;
  for (size_t i = 0; i < glyphs; ++i) {
    font.codes.push_back(static_cast<uint16_t>('A' + i % 26));
  }
  return Tag(TagCode::DefineFont2, DefineFont2(font));
}

}  // namespace

std::vector<Fixture> CraftedCases() {
  std::vector<Fixture> all;
  auto add = [&all](std::string name, Bytes movie) {
    all.push_back({std::move(name), std::move(movie)});
  };

  {
    // 23 bytes: the header (13), a long DefineFontInfo header (6) and four
    // bytes of its body; the length says 0x80000010.
    Bytes movie = Movie({}, TinyHeader(false));
    PutBytes(movie, TagHeader(Code(TagCode::DefineFontInfo), 0x80000010, true));
    PutBytes(movie, {0x01, 0x00, 0x00, 0x01});
    add("fontinfo_length_0x80000010", movie);
  }

  {
    // 9-byte DefineFont2 bodies announcing 65535 glyphs whose code table
    // lies far past the end, each under an id of its own.
    std::vector<Bytes> tags;
    for (uint16_t id = 1; id <= 2000; ++id) {
      tags.push_back(Tag(TagCode::DefineFont2,
                         {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                          0x04, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
    }
    tags.push_back(EditTextTag({.text = "after the fonts"}));
    add("font2_65535_glyphs_x2000", Movie(tags, TinyHeader()));
  }

  {
    // DefineFont2 tags of no length at all: each reads its fields from the
    // tags after it.
    std::vector<Bytes> tags;
    for (int i = 0; i < 1500; ++i) {
      Bytes tag = TagHeader(Code(TagCode::DefineFont2), 1);
      tag.push_back(static_cast<uint8_t>(i));
      tags.push_back(tag);
    }
    add("font2_one_byte_bodies_x1500", Movie(tags, TinyHeader()));
  }

  {
    // Many small fonts, each registered: the font table grows by one entry
    // per tag.
    std::vector<Bytes> tags;
    for (uint16_t id = 1; id <= 3000; ++id) {
      tags.push_back(Tag(TagCode::DefineFont2,
                         DefineFont2({.fontId = id, .name = "", .codes = {}})));
    }
    tags.push_back(EditTextTag({.text = "t"}));
    add("font2_empty_x3000", Movie(tags, TinyHeader()));
  }

  {
    // A DefineFontInfo for each of 1500 fonts, each with a code table
    // pointing at nothing.
    std::vector<Bytes> tags;
    for (uint16_t id = 1; id <= 1500; ++id) {
      tags.push_back(Tag(TagCode::DefineFontInfo,
                         DefineFontInfo({.fontId = id, .name = "", .codes = {}})));
    }
    add("fontinfo_empty_x1500", Movie(tags, TinyHeader()));
  }

  {
    // A text whose first tag stops inside its record list (three lines in
    // a known font) and has no end flag, then a chain of 18-byte DefineText
    // tags. Their headers D0 02 (code 11, length 16) read as records of two
    // 64-bit glyph entries, which is exactly the 16 bytes of body after
    // them, so a list that ran on past its tag would take the whole chain
    // as records.
    const Bytes font = LetterFont(1);
    TextSpec first;
    first.glyphBits = 32;
    first.advanceBits = 32;
    first.records = {{.fontId = 1, .y = 10, .glyphs = {{0}, {1}}},
                     {.y = 20, .glyphs = {{2}, {3}}},
                     {.y = 30, .glyphs = {{4}}}};
    first.endFlag = false;
    std::vector<Bytes> tags = {font, TextTag(first)};
    for (int i = 0; i < 1000; ++i) {
      Bytes body = {0x01, 0x00,  // CharacterID
                    0x00,        // RECT of Nbits 0
                    0x00,        // MATRIX without scale, rotation or move
                    32, 32,      // GlyphBits, AdvanceBits
                    0x8A, 0x01, 0x00, 0x0A, 0x00, 0xF0, 0x00, 0x01,
                    0x00, 0x00};  // a record in font 1 at y 10, one glyph
      Bytes tag = {0xD0, 0x02};
      PutBytes(tag, body);
      tags.push_back(tag);
    }
    add("define_text_chain_d0_02_x1000", Movie(tags, TinyHeader()));
  }

  {
    // 10-byte DefineEditText tags with HasText and no zero byte anywhere.
    std::vector<Bytes> tags;
    for (int i = 0; i < 2000; ++i) {
      tags.push_back(Tag(TagCode::DefineEditText,
                         {0x01, 0x00, 0x00, 0x80, 0x00, 'a', 'b', 'c'}));
    }
    add("edit_text_no_zero_x2000", Movie(tags, TinyHeader()));
  }

  {
    // A record list cut right after a flags byte 0x80, glyph fields of 8
    // and 8 bits: repeated so that every tag ends the same way.
    std::vector<Bytes> tags = {LetterFont(1)};
    for (int i = 0; i < 500; ++i) {
      TextSpec text;
      text.advanceBits = 8;
      text.records = {{.fontId = 1, .y = static_cast<int16_t>(i),
                       .glyphs = {{0}, {1}}}};
      text.endFlag = false;
      Bytes body = DefineText(text);
      body.push_back(0x80);
      tags.push_back(Tag(TagCode::DefineText, body));
    }
    Bytes movie = Movie(tags, TinyHeader(false));
    // and the last one cut by the end of the input as well
    TextSpec text;
    text.advanceBits = 8;
    text.records = {{.fontId = 1, .y = 1, .glyphs = {{2}}}};
    text.endFlag = false;
    Bytes body = DefineText(text);
    body.push_back(0x80);
    PutBytes(movie, TagHeader(Code(TagCode::DefineText),
                              static_cast<uint32_t>(body.size()), true));
    PutBytes(movie, body);
    add("records_cut_after_flags_x500", movie);
  }

  {
    // Long lengths with the top bit set, after a text and before more.
    Bytes movie = Movie({EditTextTag({.text = "a"})}, TinyHeader(false));
    for (uint32_t length : {0x80000004u, 0xFFFFFFFFu, 0x80000000u}) {
      PutBytes(movie, TagHeader(Code(TagCode::DefineEditText), length, true));
      PutBytes(movie, DefineEditText({.text = "hidden"}));
    }
    add("long_length_top_bit", movie);
  }

  {
    // Records of 255 glyphs of 255 + 255 bits each: 16 KB per record.
    // Written by hand: CharacterID, RECT and MATRIX of one byte each, then
    // GlyphBits and AdvanceBits of 255.
    Bytes body = {0x01, 0x00, 0x00, 0x00, 255, 255};
    for (int record = 0; record < 4; ++record) {
      body.push_back(0x8A);  // font and y
      PutU16(body, 1);
      PutU16(body, static_cast<uint16_t>(100 * record));
      PutU16(body, 240);
      body.push_back(255);
      // 255 entries of 510 bits; the filter keeps the last 32 bits of each
      // field, which this pattern makes a large index or a small one.
      Bytes bits(255 * 510 / 8 + 1, 0);
      for (size_t i = 0; i < bits.size(); i += 3) bits[i] = 0x01;
      PutBytes(body, bits);
    }
    body.push_back(0);
    add("glyph_runs_255_x_510_bits",
        Movie({LetterFont(1), Tag(TagCode::DefineText, body)}, TinyHeader()));
  }

  {
    // An HTML text of 1 MB of '<' without a '>'.
    add("html_1mb_of_lt",
        Movie({EditTextTag({.text = "x"}),
               EditTextTag({.html = true, .text = std::string(1 << 20, '<')})},
              TinyHeader()));
  }

  {
    // The same, cut by the end of the input with no zero: the whole
    // megabyte is met by the open too.
    Bytes movie = Movie({}, TinyHeader(false));
    Bytes body = DefineEditText({.html = true, .text = std::string(1 << 20, '<'),
                                 .terminateText = false});
    PutBytes(movie, TagHeader(Code(TagCode::DefineEditText),
                              static_cast<uint32_t>(body.size() + 100), true));
    PutBytes(movie, body);
    add("html_1mb_of_lt_cut", movie);
  }

  {
    // HTML whose every tag is an anchor with a long target, and paragraph
    // tags in between: every link is registered, begun and ended.
    std::string html;
    for (int i = 0; i < 2000; ++i) {
      html += "<p x><a href=\"" + std::string(200, 'u') + "\">l</a>";
    }
    add("html_2000_links",
        Movie({EditTextTag({.text = "x"}),
               EditTextTag({.html = true, .text = html})},
              TinyHeader()));
  }

  {
    // Static text lines that each stop a chunked reader: 2000 one-glyph
    // lines in one tag.
    TextSpec text;
    for (int i = 0; i < 2000; ++i) {
      TextRecordSpec record;
      if (i == 0) record.fontId = 1;
      record.y = static_cast<int16_t>(i);
      record.glyphs = {{static_cast<uint32_t>(i % 26)}};
      text.records.push_back(record);
    }
    add("static_2000_lines", Movie({LetterFont(1), TextTag(text)}, TinyHeader()));
  }

  {
    // DefineFont2 code tables that point back to the start of the movie
    // (the 32-bit offset wraps), read once for every tag.
    std::vector<Bytes> tags;
    for (uint16_t id = 1; id <= 300; ++id) {
      Bytes body = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                    0x0C, 0x00, 0x00};  // wide offsets and codes, no name
      PutU16(body, 0xFFFF);            // NumGlyphs
      // The offset table is skipped unread; CodeTableOffset is read from
      // wherever it would end.
      tags.push_back(Tag(TagCode::DefineFont2, body));
    }
    add("font2_tables_anywhere_x300", Movie(tags, TinyHeader()));
  }

  {
    // Glyph entries of no bits at all: a record of two bytes (its flags
    // and a count of 255, the byte after them read and given back) holds
    // 255 glyphs of the font in force, each delivered.
    Bytes body = {0x01, 0x00, 0x00, 0x00, 0, 0};  // GlyphBits, AdvanceBits 0
    body.push_back(0x8A);  // font and y
    PutU16(body, 1);
    PutU16(body, 0);
    PutU16(body, 240);
    body.push_back(255);
    for (int record = 0; record < 2000; ++record) {
      body.push_back(0x80);
      body.push_back(255);
    }
    body.push_back(0);
    add("zero_bit_glyphs_x2000",
        Movie({LetterFont(1), Tag(TagCode::DefineText, body)}, TinyHeader()));
  }

  // Font lookups that a search of the table makes quadratic: 65000
  // registrations (390 KB), and after them 150000 text records alternating
  // between two ids that are not registered (1.29 MB in all).
  add("fontinfo_x65000", FontInfoChain(65000));
  add("unregistered_lookups_x150000", UnregisteredLookups(65000, 150000));

  return all;
}

std::vector<SparseStream> WrappingStreams(uint32_t firstTag) {
  constexpr uint64_t kSize = 0xC0000000;
  constexpr uint32_t kThere = 0xBFFFFF1B;   // where the first tag leads
  constexpr uint32_t kWrapped = 0x0FFFFF21;  // kThere + 6 + kLength, mod 2^32
  constexpr uint32_t kLength = 0x50000000;
  struct Kind {
    const char* name;
    uint16_t code;
    Bytes body;
  };
  const Kind kinds[] = {
      {"text", Code(TagCode::DefineText), {}},
      {"text2", Code(TagCode::DefineText2), {}},
      {"edit_text", Code(TagCode::DefineEditText),
       {0x01, 0x00, 0x00, 0x80, 0x00, 'v', 0x00, 'w', 0x00}},
      {"font2", Code(TagCode::DefineFont2),
       {0x01, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
      {"fontinfo", Code(TagCode::DefineFontInfo),
       {0x01, 0x00, 0x00, 0x01, 0x41, 0x00}},
      {"shape", static_cast<uint16_t>(OtherTag::DefineShape), {}},
  };
  std::vector<SparseStream> streams;
  for (const Kind& kind : kinds) {
    SparseStream stream;
    stream.name = std::string("wrap_") + kind.name;
    stream.size = kSize;
    stream.patches[firstTag] = TagHeader(
        static_cast<uint16_t>(OtherTag::DefineShape), kThere - firstTag - 6,
        true);
    Bytes there = TagHeader(kind.code, kLength, true);
    PutBytes(there, kind.body);
    stream.patches[kThere] = there;
    stream.patches[kWrapped] = TagHeader(
        static_cast<uint16_t>(OtherTag::DefineShape), kThere - kWrapped - 6,
        true);
    streams.push_back(stream);
  }
  return streams;
}

}  // namespace kxhard
