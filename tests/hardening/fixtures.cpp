// fixtures.cpp: the hardening fixtures.
#include "fixtures.h"

#include <cstdlib>

namespace kxhard {

namespace {

using namespace kxhost::swf;

// Built on first use and shared by the whole set. Font codes and glyph indices both come from this
// one string: the space is glyph 0, A is 1, a is 27. Add new characters at the end, or the indices
// of those after them shift. Text passed to Record should keep to these 67 characters.
const SimpleFont& Alphabet() {
  static const SimpleFont font{
      u" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,!?"};
  return font;
}

// The font carries the codes of Alphabet(), so text made by Record() reads back through it
// whatever the layout flags say. The name follows from the id: font 2 is named Font2.
Bytes Font2Tag(uint16_t id, bool wideOffsets = false, bool wideCodes = true,
               uint32_t padding = 0) {
  Font2Spec font;
  font.fontId = id;
  font.name = "Font" + std::to_string(id);
  font.codes = Alphabet().Codes();
  font.wideOffsets = wideOffsets;
  font.wideCodes = wideCodes;
  font.shapePadding = padding;
  return Tag(TagCode::DefineFont2, DefineFont2(font));
}

// The version is used twice, for the tag code and for the body, and the two must agree. A version
// other than 2 gets the plain DefineFontInfo code.
Bytes FontInfoTag(uint16_t id, int version, bool wideCodes) {
  FontInfoSpec info;
  info.fontId = id;
  info.name = "Info" + std::to_string(id);
  info.codes = Alphabet().Codes();
  info.wideCodes = wideCodes;
  info.version = version;
  return Tag(version == 2 ? TagCode::DefineFontInfo2 : TagCode::DefineFontInfo,
             DefineFontInfo(info));
}

// An empty y or font leaves that field out of the record. In a SWF text block the record then goes
// on with the line or the font of the record before it.
TextRecordSpec Record(std::u16string_view text, std::optional<int16_t> y,
                      std::optional<uint16_t> font = std::nullopt) {
  TextRecordSpec record;
  record.fontId = font;
  record.y = y;
  record.glyphs = Alphabet().Glyphs(text);
  return record;
}

// Only the first record names the font, so the later ones depend on it carrying over. The
// baselines are 240 apart: three lines stand at 100, 340 and 580.
TextSpec Lines(const std::vector<std::u16string>& lines, uint16_t font = 1,
               int version = 1) {
  TextSpec text;
  text.version = version;
  int16_t y = 100;
  bool first = true;
  for (const auto& line : lines) {
    text.records.push_back(
        Record(line, y, first ? std::optional<uint16_t>(font) : std::nullopt));
    first = false;
    y = static_cast<int16_t>(y + 240);
  }
  return text;
}

// The body is nine bytes of filler, there to put a tag without text between the others.
Bytes Shape() { return Tag(OtherTag::DefineShape, Bytes(9, 0x11)); }
Bytes ShowFrame() { return Tag(OtherTag::ShowFrame, {}); }

// Tests look movies up by name and take the first match, so each name has to stay unique. Changing
// the tags of a movie can also upset a test that counts calls on it, as the lock count for
// static_two_fonts does.
std::vector<Fixture> Build() {
  std::vector<Fixture> all;
  auto add = [&all](std::string name, Bytes movie) {
    all.push_back({std::move(name), std::move(movie)});
  };

  add("static_one_font",
      Movie({Font2Tag(1), TextTag(Lines({u"Hello world", u"second line"})),
             ShowFrame()}));

  {
    // Version 2 text has four-byte colours, alpha included, where version 1 has three, so the
    // fields after a colour lie one byte further on.
    TextSpec text = Lines({u"Colour one", u"Colour two"}, 1, 2);
    text.records[0].color = 0x11223344;
    text.records[1].color = 0x55667788;
    text.records[1].x = 40;
    add("static_text2_rgba", Movie({Font2Tag(1), TextTag(text)}));
  }

  {
    TextSpec text;
    // "two" shares y 10 with "one", so the font changes within a line. "four" has no y and
    // continues the line at 30, again in the other font.
    text.records = {Record(u"one", 10, 1), Record(u"two", 10, 2),
                    Record(u"three", 30, 1), Record(u"four", std::nullopt, 2)};
    // The two fonts differ in offset and code width. Font 1 must come first and font 2 second:
    // CodeBlocksOfAnUnlockableTable expects the fourth lock to be the table's move for font 2.
    add("static_two_fonts",
        Movie({Font2Tag(1), Font2Tag(2, true, false), TextTag(text)}));
  }

  {
    TextSpec padded = Lines({u"padded text", u"and more"});
    // Six zero bytes follow the records inside the tag. The text tag and the field after it show
    // whether reading resumes at the right place.
    padded.trailing = Bytes(6, 0);
    add("static_swf4_padding",
        Movie({Font2Tag(1), TextTag(padded), TextTag(Lines({u"next tag"})),
               EditTextTag({.text = "after"})},
              {.version = 4}));
  }

  {
    TextSpec text = Lines({u"rotated", u"skewed"});
    // Scales are 16.16 fixed point, so 65536 is 1.0 and -65536 is -1.0, which turns the y axis
    // over. With rotation terms and a negative translation present, the matrix has all its
    // optional parts and signed values.
    text.matrix = {.scale = std::pair{65536, -65536},
                   .rotate = std::pair{-3, 7},
                   .translateX = -200,
                   .translateY = 400};
    // A glyph entry takes 13 + 5 = 18 bits, so entries do not start on byte boundaries: the second
    // begins at bit 2 of its byte, the third at bit 4.
    text.glyphBits = 13;
    text.advanceBits = 5;
    add("static_matrix_odd_widths", Movie({Font2Tag(1), TextTag(text)}));
  }

  {
    TextSpec text = Lines({u"wide", u"fields"});
    // The widest fields the reader meets here. In 32 bits both the index 0xFFFFFFFF and the
    // advance -1 are all ones, and the index lies far outside the font's 67 glyphs.
    text.glyphBits = 32;
    text.advanceBits = 32;
    text.records[0].glyphs.push_back({0xFFFFFFFF, -1});
    add("static_32_bit_fields", Movie({Font2Tag(1), TextTag(text)}));
  }

  // The DefineFont body is four zero bytes, so the id it gives is 0, not 3. The codes for the text
  // come from the DefineFontInfo alone.
  add("fontinfo_v1_wide",
      Movie({Tag(OtherTag::DefineFont, Bytes(4, 0)), FontInfoTag(3, 1, true),
             TextTag(Lines({u"info one"}, 3))}));

  add("fontinfo2_narrow",
      Movie({Tag(OtherTag::DefineFont, Bytes(4, 0)), FontInfoTag(4, 2, false),
             TextTag(Lines({u"info two", u"narrow"}, 4, 2))}));

  // The 300 bytes of padding in the shapes push the code table away from the offset table, so it
  // has to be found by its offset.
  add("font2_wide_offsets_padding",
      Movie({Font2Tag(5, true, true, 300),
             TextTag(Lines({u"far code table"}, 5))}));

  // The first field mixes the three line endings, CR LF, CR and LF. The second puts font, colour,
  // length, layout and variable name before its text, so a wrong size for one of them would garble
  // the text. The third has no text at all.
  add("edit_plain_fields",
      Movie({EditTextTag({.text = "one\r\ntwo\rthree\nfour"}),
             EditTextTag({.font = std::pair<uint16_t, uint16_t>{1, 240},
                          .color = 0xFF00FF00,
                          .maxLength = 40,
                          .layout = EditLayout{1, 2, 3, 4, -5},
                          .otherFlags1 = 0x78,
                          .otherFlags2 = 0x19,
                          .variableName = "_root.name",
                          .text = "all fields caf\xE9"}),
             EditTextTag({.hasText = false})}));

  // Tag and attribute names come in both cases, one link is absolute and one relative, and
  // multi-byte UTF-8 follows the second link. The last paragraph is opened and never closed.
  add("edit_html_links",
      Movie({EditTextTag({.text = "x"}),
             EditTextTag({.html = true,
                          .text = "<p align=\"left\">Intro <b>bold</b></p>"
                                  "<P ALIGN=\"RIGHT\"><a href=\"http://a.example/"
                                  "x\">link one</a> and "
                                  "<A HREF=\"shop/home.txt\">two</A>"
                                  "\xC3\xA9\xE4\xB8\xAD\xEF\xBF\xBF</p>"
                                  "<pre>no break</pre><p>"})}));

  // The first href stands behind 300 characters of title, the paragraph tag is 260 characters of
  // filler, and the last link has a 200-character address and no closing tag.
  add("edit_html_long_tag",
      Movie({EditTextTag({.html = true,
                          .text = "<a title=\"" + std::string(300, 't') +
                                  "\" href=\"u\">cut</a><p " +
                                  std::string(260, 'q') + ">tail<a href=\"" +
                                  std::string(200, 'v') + "\">end"})}));

  // Font 7 is defined after the first text and both fields, and by its info tag alone, with no
  // DefineFont before it.
  add("mixed_everything",
      Movie({Tag(OtherTag::SetBackgroundColor, {0xFF, 0xFF, 0xFF}),
             Font2Tag(1), Shape(), TextTag(Lines({u"static", u"lines"})),
             ShowFrame(), EditTextTag({.text = "plain"}),
             Tag(OtherTag::DoAction, Bytes{0x96, 0x02, 0x00, 0x00, 0x00, 0x00}),
             EditTextTag({.html = true, .text = "<p a>h<a href=\"t\">l</a>"}),
             FontInfoTag(7, 1, true), TextTag(Lines({u"late font"}, 7, 2)),
             ShowFrame()}));

  {
    // The last argument asks for the long tag header, six bytes with a 32-bit length, even where
    // the short form would do. ShowFrame has an empty body and still gets one.
    std::vector<Bytes> tags = {
        Tag(TagCode::DefineFont2, DefineFont2({.fontId = 1,
                                               .codes = Alphabet().Codes()}),
            true),
        Tag(TagCode::DefineText, DefineText(Lines({u"long", u"headers"})),
            true),
        Tag(TagCode::DefineEditText, DefineEditText({.text = "long edit"}),
            true),
        Tag(OtherTag::ShowFrame, {}, true)};
    add("long_headers", Movie(tags));
  }

  // Without an End tag the file stops right after the last field, so the end of the input has to
  // end the document.
  add("no_end_tag",
      Movie({Font2Tag(1), TextTag(Lines({u"no end"})),
             EditTextTag({.text = "last"})},
            {.endTag = false}));

  // A font, a shape and a field without text: tags to read, but nothing to deliver.
  add("no_text", Movie({Font2Tag(1), Shape(), ShowFrame(),
                        EditTextTag({.hasText = false})}));

  {
    std::vector<std::u16string> lines;
    // The letter wraps after 26 lines: i = 25 gives "line Z", i = 26 gives "line A" again.
    for (int i = 0; i < 30; ++i) lines.push_back(u"line " + std::u16string(1, u'A' + i % 26));
    add("many_lines", Movie({Font2Tag(1), TextTag(Lines(lines)),
                             EditTextTag({.text = "a\rb\rc"})}));
  }

  // Font 1 is defined twice, and the second definition has a single code. The k of "known" is
  // glyph 37, which exists in the first definition only.
  add("text_before_its_font",
      Movie({TextTag(Lines({u"unknown font"})), Font2Tag(1),
             Tag(TagCode::DefineFont2,
                 DefineFont2({.fontId = 1, .codes = {0x263A}})),
             TextTag(Lines({u"known now"}))}));

  {
    // Read only with the extensions on: a DefineFont3 before the text, one
    // after it, and a DefineFont2 of the same id as the first.
    auto font3 = [](uint16_t id) {
      // The DefineFont2 writer makes the body here too; only the tag code differs.
      return Tag(TagCode::DefineFont3,
                 DefineFont2({.fontId = id, .codes = Alphabet().Codes()}));
    };
    // With the DefineFont3 tags passed over, font 8 still has its DefineFont2, while font 9 has no
    // definition left.
    add("font3_static",
        Movie({font3(8), Font2Tag(8), TextTag(Lines({u"font three"}, 8)),
               font3(9), TextTag(Lines({u"walked", u"into"}, 9, 2))},
              {.version = 8}));
  }

  // Read differently with the extensions on: entities, tags as HTML has
  // them, UTF-8 in SWF 6 and Windows-1252 in SWF 5, a link the open
  // delivers, one left open, and fields with a font class.
  add("edit_as_written",
      Movie({EditTextTag({.html = true,
                          .text = "<A HREF='http://a.example/?x=1&amp;y=2'>"
                                  "first</A> &lt;&#233;&#x1F600;&nbsp;&bad;"}),
             EditTextTag({.html = true,
                          .text = "<p>one</p><li>two<br/>three <a href=u>"
                                  "open \xF0\x9F\x98\x80\xE0\x80\xC3"}),
             EditTextTag({.font = std::pair<uint16_t, uint16_t>{1, 240},
                          .fontClass = "Body",
                          .text = "caf\xC3\xA9\r\xED\xA0\x80"}),
             EditTextTag({.fontClass = "Head", .html = true,
                          .text = "<a href=\"v\">end</a>&#0;&#x110000"})},
            {.version = 6}));

  // The bytes C3 A9 at the end are one character in UTF-8 and two in Windows-1252, so the version
  // given below decides how they read.
  add("edit_as_written_swf5",
      Movie({EditTextTag({.text = "\x80 caf\xE9 \x93quoted\x94"}),
             EditTextTag({.html = true,
                          .text = "<a href=\"caf\xE9\">\x85</a>&amp;\xC3\xA9"})},
            {.version = 5}));

  // The first field lacks the zero after its text, the second the one after its variable name. The
  // end of the tag must stop both strings, and "next" shows that it did.
  add("edit_unterminated",
      Movie({ShowFrame(), EditTextTag({.text = "cut", .terminateText = false}),
             EditTextTag({.terminateVariableName = false}),
             EditTextTag({.text = "next"})}));

  {
    // No End tag here, since the broken tag is appended by hand and would otherwise stand behind
    // the end.
    Bytes movie = Movie({Font2Tag(1), TextTag(Lines({u"before"}))},
                        {.endTag = false});
    // The header promises 4000 bytes and only 20 follow.
    PutBytes(movie, TagHeader(static_cast<uint16_t>(TagCode::DefineText),
                              4000, true));
    PutBytes(movie, Bytes(20, 0x80));
    add("tag_past_the_end", movie);
  }

  {
    TextSpec text;
    text.advanceBits = 8;
    text.records = {Record(u"ab", 10, 1)};
    text.endFlag = false;
    Bytes body = DefineText(text);
    // The byte 0x80 starts another text record with no optional fields, and its glyph count is
    // missing. The zero that ends the records was left out above so that this byte is read as a
    // record.
    body.push_back(0x80);
    Bytes movie = Movie({Font2Tag(1)}, {.endTag = false});
    // The length includes the added byte, so the tag itself is whole and just the record is cut.
    PutBytes(movie, TagHeader(static_cast<uint16_t>(TagCode::DefineText),
                              static_cast<uint32_t>(body.size()), true));
    PutBytes(movie, body);
    add("record_cut_after_flags", movie);
  }

  {
    // Word spaces: text without space glyphs in fonts with natural
    // advances (outlines, a layout, a DefineFont waiting for its
    // DefineFontInfo), one word per record on a line that a stop splits,
    // and a space folded into an advance.
    const std::vector<uint16_t> codes = Alphabet().Codes();
    // One entry for each code, as edges and advances go by glyph index.
    const std::vector<int32_t> edges(codes.size(), 180);
    const std::vector<int16_t> advances(codes.size(), 200);
    TextSpec text;
    text.records = {Record(u"Words", 100, 1), Record(u"apart", std::nullopt),
                    Record(u"next", 400, 2), Record(u"line", std::nullopt),
                    Record(u"info", 700, 3)};
    // The em square is 1024 units, so at this height a font unit equals a twip and the 180 and 200
    // above apply unscaled.
    for (TextRecordSpec& record : text.records) record.height = 1024;
    text.records[1].x = 1300;
    text.records[3].x = 1100;
    // Widens the advance of the n, which opens a gap in the middle of "info".
    text.records[4].glyphs[1].advance += 120;
    // Font 3's outlines come before its info tag. Those of font 4 never get one and are still
    // waiting when the movie ends.
    add("word_spaces_fonts",
        Movie({Tag(TagCode::DefineFont2,
                   DefineFont2(
                       {.fontId = 1, .codes = codes, .rightEdges = edges})),
               Tag(TagCode::DefineFont2,
                   DefineFont2(
                       {.fontId = 2, .codes = codes, .advances = advances})),
               Tag(OtherTag::DefineFont, DefineFont(3, edges)),
               FontInfoTag(3, 1, true), TextTag(text),
               Tag(OtherTag::DefineFont, DefineFont(4, edges))}));
  }

  {
    // Code pages: 8-bit codes in a font whose name says its page, Shift-JIS
    // codes in a wide font, a Flash 5 field and HTML field in the page
    // (with a lead byte cut by the field's end), three lines a stop splits.
    const std::vector<uint16_t> turkish = {'a', 0xDD, 0xFD, 0xFE, 0x93};
    const std::vector<uint16_t> japanese = {'b', 0x93FA, 0x967B, 0xB1, 0x82CC};
    // Indices 0 to count - 1, so the text shows the font's codes in order. Alphabet() cannot serve
    // here because these fonts have other codes.
    auto glyphs = [](size_t count) {
      std::vector<GlyphEntry> entries;
      for (uint32_t i = 0; i < count; ++i) entries.push_back({i});
      return entries;
    };
    TextSpec text;
    text.records = {{.fontId = 1, .y = 100, .glyphs = glyphs(turkish.size())},
                    {.fontId = 2, .y = 400, .glyphs = glyphs(japanese.size())},
                    {.fontId = 1, .y = 700, .glyphs = glyphs(turkish.size())}};
    add("code_pages_swf5",
        Movie({Tag(TagCode::DefineFont2,
                   DefineFont2({.fontId = 1, .name = "Arial Tur",
                                .codes = turkish, .wideCodes = false})),
               Tag(TagCode::DefineFont2,
                   DefineFont2({.fontId = 2, .name = "Font", .codes = japanese,
                                .otherFlags = 0x40})),
               TextTag(text),
               EditTextTag({.text = "\xDDs\r\x80\x93"}),
               EditTextTag({.html = true,
                            .text = "<p>\xFE <a href=\"u\xFD\">\xDE</a>\x93"})},
              {.version = 5}));
  }

  // The frame's 16000 needs 15 bits with its sign, so the packed rectangle takes 5 + 4 * 15 = 65
  // bits, nine bytes. The frame count 400 fills both of its bytes.
  add("swf4_big_frame",
      Movie({Tag(OtherTag::DefineBitsLossless, Bytes(40, 0xA5)), Font2Tag(2),
             TextTag(Lines({u"old movie"}, 2))},
            {.version = 4,
             .frame = {-16000, 16000, -9000, 9000},
             .frameCount = 400}));

  return all;
}

}  // namespace

// Built once, on the first call. The reference stays valid to the end of the program; a caller
// that wants more movies copies the list, as Movies() does.
const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> fixtures = Build();
  return fixtures;
}

// Returns a reference into the shared list. A name that is not there is a mistake in the calling
// test, and no movie could stand in for it.
const Bytes& FixtureMovie(const std::string& name) {
  for (const Fixture& fixture : Fixtures()) {
    if (fixture.name == name) return fixture.movie;
  }
  std::abort();
}

}  // namespace kxhard
