// A run copied out of the reader must leave everything as reading it a bit
// field at a time does: the same fields, the same cursor, the reader at the
// same place, and the same host calls in the same order; over runs that
// cross refills (short host reads), that end in the middle of a byte or on
// a boundary, and that run past the end of input.
#include "input/bit_run_copy.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "input/bit_fields.h"
#include "input/input_buffer.h"
#include "kxhost/memory_file.h"
#include "support/harness.h"

namespace {

using kxhost::MemoryFile;
using kxhost::MemoryFileOptions;

// The fields of widths from bytes, most significant bit first.
std::vector<uint32_t> Fields(const uint8_t* bytes,
                             const std::vector<uint8_t>& widths) {
  std::vector<uint32_t> fields;
  uint64_t at = 0;
  for (uint8_t width : widths) {
    uint32_t value = 0;
    for (uint8_t b = 0; b < width; ++b, ++at) {
      value = value << 1 | ((bytes[at / 8] >> (7 - at % 8)) & 1u);
    }
    fields.push_back(value);
  }
  return fields;
}

struct Reading {
  std::vector<uint32_t> fields;
  kx::BitCursor cursor;
  uint32_t tell = 0;
  std::vector<int> after;  // the bytes read once the run has ended
  std::string calls;
};

Reading Read(const std::vector<uint8_t>& file, const MemoryFileOptions& options,
             uint32_t start, const std::vector<uint8_t>& widths, bool copied) {
  kxtest::TracedFamily traced;
  HostFile* host = MemoryFile::Open(traced.family, file, options);
  InputBuffer* reader = kx::BufCreate(host);
  Reading reading;
  for (uint32_t i = 0; i < start; ++i) (void)kx::BufGetByte(*reader);
  kx::BitCursor cursor = kx::BeginBitRun(*reader);
  if (copied) {
    uint32_t bits = 0;
    for (uint8_t width : widths) bits += width;
    std::vector<uint8_t> copy(kx::BitRunCopyBytes(bits));
    EXPECT_TRUE(kx::CopyBitRun(*reader, cursor, bits, copy.data()));
    reading.fields = Fields(copy.data(), widths);
  } else {
    for (uint8_t width : widths) {
      reading.fields.push_back(kx::BufGetBits(*reader, width, cursor));
    }
  }
  reading.cursor = cursor;
  kx::EndBitRun(*reader, cursor);
  reading.tell = kx::BufTell(*reader);
  for (int i = 0; i < 3; ++i) reading.after.push_back(kx::BufGetByte(*reader));
  reading.calls = traced.Joined();
  kx::BufRelease(reader);
  host->close(host);
  return reading;
}

TEST(BitRunCopy, ReadsAsTheRunReadFieldByField) {
  std::mt19937 random(57);
  const auto pick = [&](uint32_t from, uint32_t to) {
    return std::uniform_int_distribution<uint32_t>(from, to)(random);
  };
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> file(pick(1, 700));
    for (uint8_t& byte : file) byte = static_cast<uint8_t>(pick(0, 255));
    MemoryFileOptions options;
    options.maxPerRead = pick(0, 2) == 0 ? 0xFFFFFFFFu : pick(1, 40);
    const uint32_t start = pick(0, static_cast<uint32_t>(file.size()) - 1);
    // Entries of a glyph index and an advance, as a record's are; now and
    // then running past the end of the file.
    const auto glyphBits = static_cast<uint8_t>(pick(1, 26));
    const auto advanceBits = static_cast<uint8_t>(pick(1, 57 - glyphBits));
    const uint32_t room = static_cast<uint32_t>(file.size() - start) * 8;
    const uint32_t fit = room / (glyphBits + advanceBits);
    const uint32_t entries =
        pick(0, 9) == 0 ? pick(1, 255) : pick(0, std::min(fit, 255u));
    std::vector<uint8_t> widths;
    for (uint32_t i = 0; i < entries; ++i) {
      widths.push_back(glyphBits);
      widths.push_back(advanceBits);
    }
    const Reading by = Read(file, options, start, widths, false);
    const Reading copied = Read(file, options, start, widths, true);
    EXPECT_EQ(by.fields, copied.fields);
    EXPECT_EQ(by.cursor.byte, copied.cursor.byte);
    EXPECT_EQ(by.cursor.index, copied.cursor.index);
    EXPECT_EQ(by.cursor.aheadMissing, copied.cursor.aheadMissing);
    EXPECT_EQ(by.tell, copied.tell);
    EXPECT_EQ(by.after, copied.after);
    EXPECT_EQ(by.calls, copied.calls);
    if (HasFailure()) return;
  }
}

TEST(BitRunCopy, OnlyFromARunsFirstBit) {
  kxtest::TracedFamily traced;
  HostFile* host = MemoryFile::Open(traced.family, {0xA5, 0x5A, 0x0F});
  InputBuffer* reader = kx::BufCreate(host);
  kx::BitCursor cursor = kx::BeginBitRun(*reader);
  (void)kx::BufGetBits(*reader, 3, cursor);
  const kx::BitCursor before = cursor;
  std::vector<uint8_t> copy(kx::BitRunCopyBytes(8));
  EXPECT_FALSE(kx::CopyBitRun(*reader, cursor, 8, copy.data()));
  EXPECT_EQ(cursor.index, before.index);
  EXPECT_EQ(kx::BufTell(*reader), 1u);
  kx::BufRelease(reader);
  host->close(host);
}

}  // namespace
