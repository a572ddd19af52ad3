// make_seeds.cpp: writes the document target's seeds into a folder.
//
//   kx_fuzz_seeds OUT_FOLDER [SAMPLES_FOLDER]
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_seeds.h"

// Writes each seed to its own .bin file named after the seed, once the output folder exists and
// the whole list is built in memory. The first failed write ends the run with 1 and leaves the
// earlier files in place; a missing folder argument gives 2.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_FOLDER [SAMPLES_FOLDER]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  const auto seeds = kxfuzz::Seeds(argc > 2 ? argv[2] : "");
  for (const kxfuzz::Seed& seed : seeds) {
    std::ofstream file(out / (seed.name + ".bin"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(seed.input.data()),
               static_cast<std::streamsize>(seed.input.size()));
    // A failed open leaves the stream in a failed state too, so this one test covers both.
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", seed.name.c_str());
      return 1;
    }
  }
  std::printf("%zu seeds in %s\n", seeds.size(), out.c_str());
  return 0;
}
