// Real movies: a stop must never change the text. Every movie of the shared
// corpus is read once unbroken, once with a stop at every break the filter
// honours, and once more with a SaveRecord round trip at every stop; the
// three transcripts (breaks' answers aside) must be the same.
//
// The corpus lives outside the project; without it the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

fs::path CorpusFolder() {
  const char* folder = std::getenv("KX_SWF_CORPUS");
  return folder != nullptr ? fs::path(folder) : fs::path();
}

std::vector<fs::path> CorpusMovies() {
  std::vector<fs::path> movies;
  const fs::path folder = CorpusFolder();
  if (folder.empty() || !fs::is_directory(folder)) return movies;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".swf") {
      movies.push_back(entry.path());
    }
  }
  std::sort(movies.begin(), movies.end());
  return movies;
}

kxtest::Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return kxtest::Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Corpus, StopsNeverChangeTheText) {
  const auto movies = CorpusMovies();
  if (movies.empty()) GTEST_SKIP() << "no corpus at KX_SWF_CORPUS";
  for (const uint32_t extensions : {0u, uint32_t{KX_SWF_EXT_KNOWN}}) {
    std::optional<kxtest::ScopedOption> option;
    if (extensions != 0) {
      option.emplace(KX_SWF_OPTION_EXTENSIONS,
                     kxtest::ExtensionValue(extensions));
    }
    const char* setting = extensions != 0 ? " (extensions)" : "";
    size_t withStops = 0;
    for (const fs::path& path : movies) {
      const kxtest::Bytes movie = ReadFile(path);
      const auto plain = kxtest::CompareChunked(movie, false);
      EXPECT_EQ(plain.chunked, plain.unbroken) << path << setting;
      const auto saved = kxtest::CompareChunked(movie, true);
      EXPECT_EQ(saved.chunked, saved.unbroken)
          << path << setting << " (save/restore)";
      if (plain.chunkedReads > 1) ++withStops;
    }
    std::cout << movies.size() << " movies" << setting << ", " << withStops
              << " of them read in more than one chunk\n";
  }
}

}  // namespace
