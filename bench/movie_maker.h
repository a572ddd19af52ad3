// movie_maker.h: benchmark movies of any size, written as they are made.
//
// A benchmark movie is a few hundred megabytes; the writer builds a movie
// in memory, so here only the tags come from the writer and the movie is
// streamed to its file a tag at a time (through deflate for CWS), with the
// FileLength patched in at the end. The same seed gives the same bytes.
//
// Kinds:
//   mixed   mostly bitmaps, shapes and sounds of 1 KB to 200 KB, with a
//           short static text between every few of them
//   text    static text only, lines of 30 to 90 glyphs over 50 fonts
//   html    HTML edit-text fields: paragraphs, font tags and links
//   glyphs  `count` DefineText tags of four lines over 50 fonts (sized by
//           count, not by bytes)
//   dense   static text at its densest: DefineText tags of 30 lines of 60
//           glyphs, one after the other (for the host's memory under a
//           movie whose text is larger than any buffer)
//   nospace the text of `text` without its space glyphs, each space's
//           advance added to the glyph before it, as some tools write it
//           (what the word-spaces extension is for)
//   nospace-outlines  the same in fonts without an advance table, only
//           outlines, whose widths word spaces learn from the text
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxbench {

enum class MovieKind { Mixed, Text, Html, Glyphs, Dense, NoSpace,
                       NoSpaceOutlines };

struct MovieRecipe {
  MovieKind kind = MovieKind::Mixed;
  uint64_t bytes = 0;     // plain size to reach (not for Glyphs)
  uint32_t count = 0;     // text tags (Glyphs only)
  bool compressed = false;
  int level = 6;          // deflate level of a CWS body
  uint32_t seed = 1;
};

struct MovieFacts {
  uint64_t plainBytes = 0;  // the FWS form's length
  uint64_t fileBytes = 0;   // what was written
  uint64_t glyphs = 0;      // glyph entries in static text
  uint64_t editChars = 0;   // bytes of edit text (markup included)
  uint32_t tags = 0;
};

// Writes the movie to path; throws std::runtime_error when it cannot.
MovieFacts WriteMovie(const MovieRecipe& recipe, const std::string& path);

// The movie in memory (for in-process benchmarks of small movies).
std::vector<uint8_t> MakeMovie(const MovieRecipe& recipe, MovieFacts* facts);

bool ParseKind(const std::string& name, MovieKind* kind);

}  // namespace kxbench
