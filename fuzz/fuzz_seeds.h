// fuzz_seeds.h: the document target's seed inputs, built from the
// hardening fixtures and worst cases (and the bundled samples, when a
// folder of them is given), each behind a few control headers.
#pragma once

#include <string>
#include <vector>

#include "fuzz_control.h"

namespace kxfuzz {

struct Seed {
  std::string name;
  std::vector<uint8_t> input;
};

// Inputs longer than this are cut: the fuzzer's runs stay short.
inline constexpr size_t kMaxSeedBytes = 4096;

// The seeds; movies of samplesFolder (*.swf, when it exists) too.
std::vector<Seed> Seeds(const std::string& samplesFolder = "");

}  // namespace kxfuzz
