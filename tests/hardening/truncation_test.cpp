// Truncation sweeps: every prefix of every fixture and of every bundled
// sample, and prefixes of a handful of small real movies, each in three
// forms (the plain movie cut; its inflated body cut and served from
// memory; its CWS file cut and read through the toolkit's streams), read
// unbroken and with a stop and a SaveRecord round trip at every honoured
// break. A cut movie is the commonest broken input: every run must end the
// document, release every block and stream, and stay within the work
// bound.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "host_run.h"

namespace kxhard {
namespace {

using kxhost::swf::Bytes;

bool IsCompressed(const Bytes& movie) {
  return movie.size() >= 3 && movie[0] == 'C' && movie[1] == 'W' &&
         movie[2] == 'S';
}

class Sweep {
 public:
  // Runs every cut of movie that cuts chooses (a length from 0 to the
  // form's size), in every form.
  template <typename Cuts>
  void Movie(const std::string& name, const Bytes& movie, Cuts cuts) {
    Bytes plain = movie;
    Bytes compressed;
    if (IsCompressed(movie)) {
      compressed = movie;
      plain = kxhost::swf::DecompressMovie(movie);
    } else if (movie.size() >= 8) {
      compressed = kxhost::swf::CompressMovie(movie);
    }
    for (size_t cut : cuts(plain.size())) {
      const Bytes prefix(plain.begin(), plain.begin() + cut);
      Check(Prepare(prefix, Container::Plain), name, cut);
      Check(Prepare(prefix, Container::CompressedMemory), name, cut);
    }
    if (compressed.empty()) return;
    for (size_t cut : cuts(compressed.size())) {
      const Bytes prefix(compressed.begin(), compressed.begin() + cut);
      Check(PrepareCompressedFile(prefix), name, cut);
    }
  }

  uint64_t runs() const { return runs_; }

 private:
  void Check(const Prepared& prepared, const std::string& name, size_t cut) {
    for (const bool stops : {false, true}) {
      for (const uint32_t extensions : {0u, uint32_t{KX_SWF_EXT_KNOWN}}) {
        HostPlan plan;
        plan.extensions = extensions;
        if (stops) {
          plan.breaks = kxhost::Transcript::StopAtEveryBreak();
          plan.saveRestoreAtStops = true;
        }
        const HostRun run = RunDocument(prepared, plan);
        ++runs_;
        const std::string where = name + " cut at " + std::to_string(cut) +
                                  ", " + ContainerName(prepared.container) +
                                  (stops ? ", stops" : "") +
                                  (extensions != 0 ? ", extensions" : "");
        ASSERT_EQ(run.outcome.stage, kxhost::DocumentOutcome::Stage::Done)
            << where;
        EXPECT_TRUE(run.outcome.openResult == VW_OPEN_TEXT ||
                    run.outcome.openResult == VW_OPEN_FAILED ||
                    run.outcome.openResult == VW_OPEN_NO_TEXT)
            << where;
        EXPECT_LE(run.outcome.reads, prepared.streamBytes + 2) << where;
        EXPECT_EQ(run.liveBlocks, 0u) << where;
        EXPECT_TRUE(run.problems.empty()) << where;
        EXPECT_EQ(run.streamsOpenAfter, 1) << where;
        const std::string over = OverBound(run.usage, BoundOf(prepared, run));
        EXPECT_TRUE(over.empty()) << where << ": " << over;
        if (testing::Test::HasFailure()) {
          FAIL() << "stopping the sweep at " << where;
        }
      }
    }
  }

  uint64_t runs_ = 0;
};

std::vector<size_t> EveryCut(size_t size) {
  std::vector<size_t> cuts(size + 1);
  for (size_t i = 0; i <= size; ++i) cuts[i] = i;
  return cuts;
}

// For larger movies: about `count` cuts spread over the movie, every cut in
// its first and last 64 bytes (where the header and the last tags are).
auto SampledCuts(size_t count) {
  return [count](size_t size) {
    std::vector<size_t> cuts;
    const size_t step = std::max<size_t>(1, size / count);
    for (size_t i = 0; i <= size; ++i) {
      if (i < 64 || size - i < 64 || i % step == 0) cuts.push_back(i);
    }
    return cuts;
  };
}

TEST(Truncation, EveryPrefixOfEveryFixture) {
  Sweep sweep;
  for (const Fixture& fixture : Fixtures()) {
    sweep.Movie(fixture.name, fixture.movie, EveryCut);
    if (HasFatalFailure() || HasFailure()) return;
  }
  std::printf("%llu runs\n", static_cast<unsigned long long>(sweep.runs()));
}

TEST(Truncation, EveryPrefixOfEverySample) {
  const char* folder = std::getenv("KX_SWF_SAMPLES");
  const auto samples =
      MoviesUnder(folder != nullptr ? folder : KX_SWF_SAMPLES_DIR);
  if (samples.empty()) GTEST_SKIP() << "no samples";
  Sweep sweep;
  for (const std::string& path : samples) {
    const auto movie = ReadWholeFile(path);
    ASSERT_TRUE(movie.has_value()) << path;
    if (movie->size() <= 16384) {
      sweep.Movie(path, *movie, EveryCut);
    } else {
      sweep.Movie(path, *movie, SampledCuts(2048));
    }
    if (HasFailure()) return;
  }
  std::printf("%zu samples, %llu runs\n", samples.size(),
              static_cast<unsigned long long>(sweep.runs()));
}

// A handful of real movies: the smallest few of each category whose text
// the filter reads or whose damage it must survive, every prefix of the
// small ones, spread prefixes of the larger.
TEST(Truncation, PrefixesOfRealMovies) {
  const std::string corpus = CorpusFolder();
  if (corpus.empty()) GTEST_SKIP() << "no corpus at KX_SWF_CORPUS";
  std::ifstream manifest(corpus + "/MANIFEST.tsv");
  if (!manifest) GTEST_SKIP() << "no MANIFEST.tsv in the corpus";
  struct Entry {
    std::string file;
    size_t size;
  };
  std::map<std::string, std::vector<Entry>> byCategory;
  std::string line;
  std::getline(manifest, line);  // the column names
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
      fields.push_back(field);
    }
    if (fields.size() < 8) continue;
    const std::string& signature = fields[5];
    if (signature != "FWS" && signature != "CWS") continue;
    byCategory[fields[7]].push_back({fields[0], std::stoul(fields[4])});
  }
  const std::pair<const char*, size_t> wanted[] = {
      {"text-static-df1/df2", 4}, {"text-edit", 4}, {"malformed", 6},
      {"no-end-tag", 3},          {"fonts-no-text", 2}};
  Sweep sweep;
  size_t movies = 0;
  for (const auto& [category, count] : wanted) {
    auto& entries = byCategory[category];
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.size < b.size; });
    for (size_t i = 0; i < std::min(count, entries.size()); ++i) {
      const auto movie = ReadWholeFile(corpus + "/" + entries[i].file);
      if (!movie) continue;
      ++movies;
      if (movie->size() <= 4096) {
        sweep.Movie(entries[i].file, *movie, EveryCut);
      } else {
        sweep.Movie(entries[i].file, *movie, SampledCuts(512));
      }
      if (HasFailure()) return;
    }
  }
  std::printf("%zu real movies, %llu runs\n", movies,
              static_cast<unsigned long long>(sweep.runs()));
}

}  // namespace
}  // namespace kxhard
