// make_samples: writes the sample movies of samples/, or checks them.
//
//   make_samples DIR          writes every sample into DIR
//   make_samples --check DIR  compares the samples in DIR with what would
//                             be written (compressed ones by their plain
//                             form, so a newer zlib or liblzma that packs
//                             differently is no mismatch); exit 1 on any
//                             difference
//
// Every movie is built with the project's SWF writer, tag by tag, the way
// an authoring tool lays them out: fonts first, then the text that uses
// them, then ShowFrame and End.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kxhost/lzma_movie.h"
#include "kxtest/script_writer.h"
#include "kxtest/swf_writer.h"

namespace {

namespace w = kxhost::swf;
using w::Bytes;

// A font whose glyphs are exactly the characters of the lines.
w::SimpleFont FontFor(const std::vector<std::u16string>& lines) {
  w::SimpleFont font;
  for (const std::u16string& line : lines) {
    for (char16_t unit : line) {
      if (font.alphabet.find(unit) == std::u16string::npos)
        font.alphabet += unit;
    }
  }
  return font;
}

Bytes Font2Tag(uint16_t fontId, const std::string& name,
               const w::SimpleFont& font,
               w::TagCode code = w::TagCode::DefineFont2) {
  w::Font2Spec font2;
  font2.fontId = fontId;
  font2.name = name;
  font2.codes = font.Codes();
  return w::Tag(code, w::DefineFont2(font2));
}

// DefineFont (tag 10): an offset table and one minimal shape per glyph; the
// codes come with DefineFontInfo.
Bytes Font1Tag(uint16_t fontId, size_t glyphs) {
  Bytes body;
  w::PutU16(body, fontId);
  const auto tableBytes = static_cast<uint16_t>(2 * glyphs);
  for (size_t i = 0; i < glyphs; ++i) {
    w::PutU16(body, static_cast<uint16_t>(tableBytes + 2 * i));
  }
  for (size_t i = 0; i < glyphs; ++i) w::PutBytes(body, {0x10, 0x00});
  return w::Tag(w::OtherTag::DefineFont, body);
}

// Static text: one record per line, each on its own baseline.
Bytes TextTag(uint16_t characterId, uint16_t fontId, const w::SimpleFont& font,
              const std::vector<std::u16string>& lines, int version = 1,
              const Bytes& trailing = {}) {
  w::TextSpec text;
  text.trailing = trailing;
  text.characterId = characterId;
  text.version = version;
  text.bounds = {0, 10000, 0, static_cast<int32_t>(400 * lines.size())};
  int16_t y = 300;
  for (const std::u16string& line : lines) {
    w::TextRecordSpec record;
    if (text.records.empty()) {
      record.fontId = fontId;
      record.color = version == 2 ? 0x333333FFu : 0x333333u;
      record.x = 40;
    }
    record.y = y;
    record.glyphs = font.Glyphs(line);
    text.records.push_back(record);
    y = static_cast<int16_t>(y + 400);
  }
  return w::TextTag(text);
}

Bytes EditTag(uint16_t characterId, const std::string& text, bool html) {
  w::EditTextSpec field;
  field.characterId = characterId;
  field.bounds = {0, 10000, 0, 2400};
  field.font = std::make_pair(uint16_t{1}, uint16_t{240});
  field.color = 0x000000FFu;
  field.html = html;
  field.otherFlags1 = 0x60;  // WordWrap, Multiline
  field.variableName = "";
  field.text = text;
  return w::EditTextTag(field);
}

Bytes Frame() { return w::Tag(w::OtherTag::ShowFrame, {}); }

Bytes Background() {
  return w::Tag(w::OtherTag::SetBackgroundColor, {0xFF, 0xFF, 0xFF});
}

w::MovieSpec Version(uint8_t version, bool compressed = false) {
  w::MovieSpec movie;
  movie.version = version;
  movie.compressed = compressed;
  return movie;
}

// --- the samples ---------------------------------------------------------

// The one the README runs: a heading in static text, a plain field and an
// HTML field with a link.
Bytes Brochure() {
  const std::vector<std::u16string> heading = {
      u"Harbour Lights Festival", u"Three nights of music by the sea"};
  const w::SimpleFont font = FontFor(heading);
  return w::Movie(
      {Background(), Font2Tag(1, "Georgia", font), TextTag(2, 1, font, heading),
       EditTag(3,
               "The festival opens on Friday at seven o'clock on the old "
               "pier.\r\nTickets are sold at the café by the lighthouse.",
               false),
       EditTag(4,
               "<p align=\"left\">See the <a href=\"https://example.org/"
               "programme\">full programme</a> for times and stages.</p>",
               true),
       Frame()},
      Version(8));
}

// Static text through a DefineFont2 code table.
Bytes StaticText() {
  const std::vector<std::u16string> lines = {
      u"Flash keeps the words of a movie in its fonts.",
      u"Each glyph index maps to a character code,",
      u"so the text can be read back from the shapes."};
  const w::SimpleFont font = FontFor(lines);
  return w::Movie({Background(), Font2Tag(1, "Verdana", font),
                   TextTag(2, 1, font, lines), Frame()},
                  Version(6));
}

// DefineFont3, the font of static text since Flash 8: read with the
// filter's definefont3 extension, which swftext turns on.
Bytes Font3() {
  const std::vector<std::u16string> lines = {
      u"Since Flash 8 static text is set in DefineFont3 fonts.",
      u"Without them a reader sees only the edit text below."};
  const w::SimpleFont font = FontFor(lines);
  return w::Movie(
      {Background(), Font2Tag(1, "Georgia", font, w::TagCode::DefineFont3),
       TextTag(2, 1, font, lines, 2),
       EditTag(3, "This field needs no font of the movie.", false), Frame()},
      Version(8));
}

// Plain edit text with carriage returns and line feeds, and UTF-8 bytes
// (SWF 6 and later).
Bytes EditText() {
  return w::Movie(
      {Background(),
       EditTag(1,
               "Dear visitor,\r\rthank you for stopping by.\nOur reading "
               "room is open from nine to five, Monday to Friday.",
               false),
       EditTag(2, "Entrée libre — bienvenue à tous.", false), Frame()},
      Version(7));
}

// HTML text: paragraphs and links, one of them still open when the field
// ends.
Bytes HtmlLinks() {
  return w::Movie(
      {Background(),
       EditTag(1,
               "<p align=\"left\"><font face=\"Arial\">Read the <a "
               "href=\"https://example.org/guide\">user guide</a> before you "
               "start.</font></p><p align=\"left\">Questions? Write to <a "
               "href=\"mailto:help@example.org\">our help desk</a>.</p>",
               true),
       EditTag(2,
               "<p align=\"center\"><b>Spring sale</b> ends soon: <a "
               "href=\"https://example.org/sale\">see the offers",
               true),
       Frame()},
      Version(8));
}

// DefineFont, DefineFontInfo and DefineText2, as Flash 4 and 5 wrote them.
Bytes FontInfo() {
  const std::vector<std::u16string> lines = {
      u"Older movies name their characters",
      u"in a separate DefineFontInfo tag."};
  const w::SimpleFont font = FontFor(lines);
  w::FontInfoSpec info;
  info.fontId = 1;
  info.name = "Times";
  info.codes = font.Codes();
  info.wideCodes = false;
  return w::Movie({Background(), Font1Tag(1, font.alphabet.size()),
                   w::Tag(w::TagCode::DefineFontInfo, w::DefineFontInfo(info)),
                   TextTag(2, 1, font, lines, 2), Frame()},
                  Version(5));
}

// Static text as SWF 4 tools wrote it, with zeros after the end of its
// records, and more text after it: read in chunks, none of it may be lost.
Bytes PaddedText() {
  const std::vector<std::u16string> first = {
      u"Early tools padded their static text", u"with zeros after its records,",
      u"which a reader must step over."};
  const std::vector<std::u16string> second = {u"The next text follows them."};
  std::vector<std::u16string> all = first;
  all.insert(all.end(), second.begin(), second.end());
  const w::SimpleFont font = FontFor(all);
  return w::Movie({Background(), Font2Tag(1, "Helvetica", font),
                   TextTag(2, 1, font, first, 1, Bytes(6, 0)),
                   TextTag(3, 1, font, second), Frame()},
                  Version(4));
}

// The zlib-compressed form (CWS): static and edit text.
Bytes Compressed() {
  const std::vector<std::u16string> lines = {
      u"This movie is compressed with zlib."};
  const w::SimpleFont font = FontFor(lines);
  return w::Movie(
      {Background(), Font2Tag(1, "Arial", font), TextTag(2, 1, font, lines),
       EditTag(3, "The filter asks the host to inflate it.", false), Frame()},
      Version(7, true));
}

// The LZMA form (ZWS, SWF 13 and later), which the host unpacks.
Bytes Lzma() {
  const Bytes plain = w::Movie(
      {Background(),
       EditTag(1,
               "LZMA movies came with Flash Player 11.\rswftext unpacks them "
               "before the filter reads them.",
               false),
       Frame()},
      Version(13));
  return kxhost::PackLzmaMovie(plain);
}

// A field and scripts that write more into fields at run time (AS2
// actions and an AS3 ABC file, as a movie of a mixed site might hold),
// with a trace and an option value that show nothing: for
// swftext --script-text.
Bytes Scripted() {
  w::EditTextSpec status;
  status.characterId = 2;
  status.hasText = false;
  status.variableName = "_root.status";
  w::Actions actions;
  actions.SetVariable("status", "Open daily from ten to six")
      .SetMember("hours_txt", "htmlText",
                 "<p>Closed on <b>Mondays</b> &amp; holidays</p>")
      .GetVariable("playButton")
      .Push("_accProps")
      .Op(w::action::kGetMember)
      .Push("name")
      .Push("Play the guided tour")
      .Op(w::action::kSetMember)
      .SetMember("format", "font", "Georgia")
      .Push("scripts loaded")
      .Op(w::action::kTrace);
  w::Abc abc;
  w::AbcCode code(abc);
  code.Op(w::avm2::kGetLocal0)
      .Op(w::avm2::kPushScope)
      .NameOp(w::avm2::kGetLex, "title_txt")
      .PushString("Welcome aboard, ")
      .NameOp(w::avm2::kGetLex, "visitorName")
      .Op(w::avm2::kAdd)
      .NameOp(w::avm2::kSetProperty, "text")
      .Op(w::avm2::kReturnVoid);
  abc.Body(code.bytes());
  return w::Movie({Background(),
                   EditTag(1, "The Maritime Museum", false),
                   w::EditTextTag(status),
                   w::Tag(w::OtherTag::DoAction, actions.Take()),
                   w::DoAbcTag(abc.Take()), Frame()},
                  Version(9));
}

// Flash 5 text of a Turkish author: static text in a font whose name says
// its code page ("Arial Tur", 8-bit codes) and an edit field in the same
// page. Read as Latin-1, half its letters are wrong (Ý for İ, þ for ş).
Bytes Turkish() {
  const std::string line = "Yeni sezon \xDDstanbul'da ba\xFEl\xFDyor";
  w::SimpleFont font;
  std::u16string units;
  for (unsigned char byte : line) units += static_cast<char16_t>(byte);
  font.alphabet = units;
  std::sort(font.alphabet.begin(), font.alphabet.end());
  font.alphabet.erase(std::unique(font.alphabet.begin(), font.alphabet.end()),
                      font.alphabet.end());
  w::Font2Spec font2;
  font2.name = "Arial Tur";
  font2.codes = font.Codes();
  font2.wideCodes = false;
  return w::Movie(
      {Background(), w::Tag(w::TagCode::DefineFont2, w::DefineFont2(font2)),
       TextTag(2, 1, font, {units}),
       EditTag(3,
               "\xDEi\xFEli ve Be\xFEikta\xFE'ta \xFC" "cretsiz giri\xFE: "
               "ayr\xFDnt\xFDlar i\xE7in sayfas\xFDna bak\xFDn.",
               false),
       Frame()},
      Version(5));
}

// A Flash 5 field in Windows-1251 and nothing in the movie that says so:
// the text engine detects the page.
Bytes Russian() {
  return w::Movie(
      {Background(),
       EditTag(1,
               "\xC4\xEE\xE1\xF0\xEE \xEF\xEE\xE6\xE0\xEB\xEE\xE2\xE0\xF2\xFC "
               "\xED\xE0 \xED\xE0\xF8 \xF1\xE0\xE9\xF2. \xC7\xE4\xE5\xF1\xFC "
               "\xE2\xFB \xED\xE0\xE9\xE4\xB8\xF2\xE5 \xED\xEE\xE2\xEE\xF1\xF2\xE8, "
               "\xF0\xE0\xF1\xEF\xE8\xF1\xE0\xED\xE8\xE5 "
               "\xEA\xEE\xED\xF6\xE5\xF0\xF2\xEE\xE2 \xE8 \xE0\xE4\xF0\xE5\xF1\xE0 "
               "\xEA\xE0\xF1\xF1.",
               false),
       Frame()},
      Version(5));
}

struct Sample {
  const char* name;
  std::function<Bytes()> make;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      {"brochure.swf", Brochure},  {"static_text.swf", StaticText},
      {"edit_text.swf", EditText}, {"html_links.swf", HtmlLinks},
      {"font_info.swf", FontInfo}, {"compressed.swf", Compressed},
      {"lzma.swf", Lzma},          {"font3.swf", Font3},
      {"padded_text.swf", PaddedText}, {"scripted.swf", Scripted},
      // Apart, so that the movies of the folder itself stay the ones
      // whose counts other tests know.
      {"code-pages/turkish.swf", Turkish},
      {"code-pages/russian.swf", Russian},
  };
  return samples;
}

// The plain form, for comparing compressed movies.
Bytes Plain(const Bytes& movie) {
  if (movie.size() >= 3 && movie[0] == 'C') return w::DecompressMovie(movie);
  if (movie.size() >= 3 && movie[0] == 'Z') {
    std::string error;
    auto plain = kxhost::UnpackLzmaMovie(movie, &error);
    return plain ? *plain : Bytes{};
  }
  return movie;
}

int Write(const std::string& folder) {
  for (const Sample& sample : Samples()) {
    const std::string path = folder + "/" + sample.name;
    std::filesystem::create_directories(
        std::filesystem::path(path).parent_path());
    const Bytes movie = sample.make();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(movie.data()),
              static_cast<std::streamsize>(movie.size()));
    if (!out) {
      std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s (%zu bytes)\n", path.c_str(), movie.size());
  }
  return 0;
}

int Check(const std::string& folder) {
  int failures = 0;
  for (const Sample& sample : Samples()) {
    const std::string path = folder + "/" + sample.name;
    std::ifstream in(path, std::ios::binary);
    const Bytes present((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
    const Bytes expected = sample.make();
    const bool same = !present.empty() && present[0] == expected[0] &&
                      Plain(present) == Plain(expected);
    if (!same) {
      std::fprintf(stderr,
                   "make_samples: %s differs from what the generator makes; "
                   "regenerate with the 'samples' target\n",
                   path.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return Check(argv[2]);
  if (argc == 2 && argv[1][0] != '-') return Write(argv[1]);
  std::fprintf(stderr, "usage: make_samples DIR | make_samples --check DIR\n");
  return 2;
}
