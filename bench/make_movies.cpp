// make_movies: writes one benchmark movie.
//
//   make_movies KIND SIZE_MIB PATH [--compressed] [--seed N] [--count N]
//
// KIND is mixed, text, html, dense, nospace, nospace-outlines or glyphs (glyphs
// takes --count text tags and
// ignores the size). Prints what was written as one JSON object.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "movie_maker.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: make_movies KIND SIZE_MIB PATH [--compressed] "
                 "[--seed N] [--count N]\n");
    return 2;
  }
  kxbench::MovieRecipe recipe;
  if (!kxbench::ParseKind(argv[1], &recipe.kind)) {
    std::fprintf(stderr, "make_movies: unknown kind %s\n", argv[1]);
    return 2;
  }
  recipe.bytes = static_cast<uint64_t>(std::strtod(argv[2], nullptr) * 1048576.0);
  const std::string path = argv[3];
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--compressed") {
      recipe.compressed = true;
    } else if (arg == "--seed" && i + 1 < argc) {
      recipe.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--count" && i + 1 < argc) {
      recipe.count = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "make_movies: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  try {
    const kxbench::MovieFacts facts = kxbench::WriteMovie(recipe, path);
    std::printf("{\"path\": \"%s\", \"plain_bytes\": %" PRIu64 ", \"file_bytes\": %" PRIu64
                ", \"glyphs\": %" PRIu64 ", \"edit_bytes\": %" PRIu64 ", \"tags\": %u}\n",
                path.c_str(), facts.plainBytes, facts.fileBytes, facts.glyphs,
                facts.editChars, facts.tags);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_movies: %s\n", e.what());
    return 1;
  }
  return 0;
}
