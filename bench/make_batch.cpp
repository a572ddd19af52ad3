// make_batch: writes many small movies for the batch benchmark.
//
//   make_batch COUNT DIR
//
// Movie i is one of four kinds in turn: static text through a DefineFont2
// code table, plain edit text, HTML text with a link, and the first kind
// zlib-compressed. Each holds two or three short paragraphs that vary with
// i, so no two movies are the same. The output does not depend on anything
// but COUNT.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kxtest/swf_writer.h"

namespace {

namespace w = kxhost::swf;
using w::Bytes;

const char* const kWords[] = {"harbour", "lantern", "meadow",  "signal",
                              "river",   "copper",  "orchard", "window",
                              "thunder", "garden",  "paper",   "silver",
                              "valley",  "engine",  "marble"};

std::string Sentence(unsigned seed, int words) {
  std::string text;
  for (int k = 0; k < words; ++k) {
    if (k > 0) text += ' ';
    text += kWords[(seed + 7u * static_cast<unsigned>(k)) % std::size(kWords)];
  }
  text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text + ".";
}

Bytes StaticMovie(unsigned i, bool compressed) {
  const std::u16string lines[] = {w::Utf16(Sentence(i, 6)),
                                  w::Utf16(Sentence(i + 3, 8))};
  w::SimpleFont font;
  for (const auto& line : lines) {
    for (char16_t unit : line) {
      if (font.alphabet.find(unit) == std::u16string::npos)
        font.alphabet += unit;
    }
  }
  w::Font2Spec font2;
  font2.codes = font.Codes();
  w::TextSpec text;
  int16_t y = 300;
  for (const auto& line : lines) {
    w::TextRecordSpec record;
    if (text.records.empty()) record.fontId = 1;
    record.y = y;
    record.glyphs = font.Glyphs(line);
    text.records.push_back(record);
    y = static_cast<int16_t>(y + 400);
  }
  w::MovieSpec movie;
  movie.version = 6;
  movie.compressed = compressed;
  return w::Movie({w::Tag(w::TagCode::DefineFont2, w::DefineFont2(font2)),
                   w::TextTag(text), w::Tag(w::OtherTag::ShowFrame, {})},
                  movie);
}

Bytes EditMovie(unsigned i, bool html) {
  w::EditTextSpec field;
  field.html = html;
  field.text = html
                   ? "<p align=\"left\">" + Sentence(i, 5) +
                         " <a href=\"https://example.org/" + std::to_string(i) +
                         "\">" + Sentence(i + 1, 3) + "</a></p>"
                   : Sentence(i, 7) + "\r" + Sentence(i + 5, 9) + "\r" +
                         Sentence(i + 2, 4);
  w::MovieSpec movie;
  movie.version = 8;
  return w::Movie({w::EditTextTag(field), w::Tag(w::OtherTag::ShowFrame, {})},
                  movie);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_batch COUNT DIR\n");
    return 2;
  }
  const unsigned count =
      static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const std::string folder = argv[2];
  for (unsigned i = 0; i < count; ++i) {
    Bytes movie;
    switch (i % 4) {
      case 0:
        movie = StaticMovie(i, false);
        break;
      case 1:
        movie = EditMovie(i, false);
        break;
      case 2:
        movie = EditMovie(i, true);
        break;
      default:
        movie = StaticMovie(i, true);
        break;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/m%05u.swf", i);
    std::ofstream out(folder + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(movie.data()),
              static_cast<std::streamsize>(movie.size()));
    if (!out) {
      std::fprintf(stderr, "make_batch: cannot write %s%s\n", folder.c_str(),
                   name);
      return 1;
    }
  }
  return 0;
}
