// crafted.h: movies made to cost the filter as much work as they can.
//
// Each is small (a few KB at most, apart from the 1 MB HTML text and the
// movies of font lookups, 390 KB and 1.29 MB) and aims
// at one place where a careless reader would loop, re-read or allocate in
// proportion to what the movie announces rather than to what it holds.
// Shared by the bounded-work test and the fuzz seeds.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fixtures.h"

namespace kxhard {

// Plain movies, each named after what it tries.
std::vector<Fixture> CraftedCases();

// A stream of 0xC0000000 bytes, zero everywhere but in its patches, whose
// tag lengths wrap 32-bit positions: the first tag (at firstTag, the
// position right after the movie's header fields) steps to 0xBFFFFF1B,
// where a tag of the kind named ends 0x50000000 bytes on, that is at
// 0x0FFFFF21 modulo 2^32, where a tag leads back to 0xBFFFFF1B. A walk that
// let positions wrap would go round for ever. Positions are those the
// filter's reader sees: from the file's start for a plain movie, from the
// inflated body's for a compressed one.
struct SparseStream {
  std::string name;
  uint64_t size = 0;
  std::map<uint64_t, Bytes> patches;
};
std::vector<SparseStream> WrappingStreams(uint32_t firstTag);

}  // namespace kxhard
