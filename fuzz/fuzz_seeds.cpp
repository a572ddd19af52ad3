// fuzz_seeds.cpp: the seeds.
#include "fuzz_seeds.h"

#include "crafted.h"
#include "fixtures.h"
#include "host_run.h"

namespace kxfuzz {

namespace {

struct Variant {
  const char* name;
  Control control;
};

Control Make(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  Control control;
  for (const auto& [at, value] : bytes) control.bytes[at] = value;
  return control;
}

const std::vector<Variant>& Variants() {
  static const std::vector<Variant> variants = {
      {"plain", Make({})},
      // Compressed in memory; a stop at every break, saving and restoring
      // older records.
      {"stops", Make({{0, 2}, {3, 0xFF}, {4, 0xFF}, {10, 4}, {11, 1 | 1 << 3},
                      {12, 0}, {13, 2 | 1 << 3}, {14, 0}, {15, 6}})},
      // Through the toolkit's streams, a 1 KiB buffer, 7-byte reads, no
      // 64-bit slots, a stop at every other break.
      {"streams", Make({{0, 1 | 0x04 | 0x40}, {1, 1}, {2, 6}, {3, 0x55},
                        {4, 0x55}, {5, 0x05}, {10, 3}})},
      // The third allocation and the second read fail.
      {"faults", Make({{6, 1}, {7, 3}, {8, 1}, {9, 2}})},
      // Every bit of the extensions option, and a stop at every break.
      {"extensions", Make({{3, 0xFF}, {4, 0xFF}, {6, 7 << 3}, {10, 4}})},
      // Code pages alone, automatic; and every bit with Shift-JIS forced.
      {"code-pages", Make({{3, 0x55}, {6, 1 << 6}})},
      {"shift-jis", Make({{6, 3 << 6 | 7 << 3}, {10, 4}})},
  };
  return variants;
}

}  // namespace

std::vector<Seed> Seeds(const std::string& samplesFolder) {
  std::vector<kxhard::Fixture> movies = kxhard::Fixtures();
  for (const kxhard::Fixture& crafted : kxhard::CraftedCases()) {
    movies.push_back(crafted);
  }
  for (const std::string& path : kxhard::MoviesUnder(samplesFolder)) {
    if (auto bytes = kxhard::ReadWholeFile(path)) {
      const size_t slash = path.find_last_of('/');
      movies.push_back({"sample_" + path.substr(slash + 1), *bytes});
    }
  }
  std::vector<Seed> seeds;
  for (const kxhard::Fixture& movie : movies) {
    for (const Variant& variant : Variants()) {
      std::vector<uint8_t> input = Input(variant.control, movie.movie);
      if (input.size() > kMaxSeedBytes) input.resize(kMaxSeedBytes);
      seeds.push_back({movie.name + "-" + variant.name, std::move(input)});
    }
  }
  return seeds;
}

}  // namespace kxfuzz
