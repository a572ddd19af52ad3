// font_table.cpp: DefineFont2, DefineFontInfo and DefineFontInfo2, and the
// table they fill.
#include "swf/font_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/host_memory.h"
#include "swf/tag_codes.h"

namespace kx {

namespace {

constexpr uint8_t kFont2WideOffsets = 0x08;
constexpr uint8_t kFont2WideCodes = 0x04;
constexpr uint8_t kFontInfoWideCodes = 0x01;
// codeCount is 16 bits wide: a longer DefineFontInfo table keeps its first
// 65535 codes.
constexpr uint32_t kMaxCodes = 0xFFFF;

FontEntry* Entries(Proc& proc) { return proc.fontTable; }

// The entries the table block has room for while it lists count fonts. It
// doubles when it is full: grown by one entry at a time, a movie of f fonts
// would ask the host for f resizes of f^2 / 2 entries in all (a 700 KB
// movie of 65000 fonts, 600 GB). A registration that fails after its
// growth leaves more room than this, never less.
uint32_t TableRoom(uint32_t count) {
  return count == 0 ? 0 : std::bit_ceil(count);
}

// Makes room for one more entry. A resize that fails leaves the old block
// valid, so it is locked again and the table stays as it was. If a lock
// fails the table is kept unlocked, with fontTable null: no lookup reaches
// it, the next growth tries to lock it again, and ReleaseFonts still frees
// the code tables it lists.
bool GrowFontTable(Proc& proc) {
  const uint32_t size = TableRoom(proc.fontCount + 1) *
                        static_cast<uint32_t>(sizeof(FontEntry));
  if (proc.fontTableHandle == 0) {
    proc.fontTable = static_cast<FontEntry*>(GrowBlock(size, proc.fontTableHandle));
    return proc.fontTable != nullptr;
  }
  if (proc.fontTable == nullptr) {
    proc.fontTable = static_cast<FontEntry*>(MemLock(proc.fontTableHandle));
    if (proc.fontTable == nullptr) return false;
  }
  if (proc.fontCount < TableRoom(proc.fontCount)) return true;
  MemUnlock(proc.fontTableHandle);
  const SYSHandle grown = MemReAlloc(proc.fontTableHandle, size);
  if (grown != 0) proc.fontTableHandle = grown;
  proc.fontTable = static_cast<FontEntry*>(MemLock(proc.fontTableHandle));
  return grown != 0 && proc.fontTable != nullptr;
}

// Reads count codes of a code table that starts at tableStart. Only codes
// whose first byte lies in [from, end) are read; every other is stored as
// 0xFFFF, the value a read past the end of the stream gives, without
// asking the host for it: a small tag can announce 65535 codes far past
// the end, and reading each would cost the host three calls for nothing.
// A wide code that straddles the end reads its high byte from what
// follows (0xFF past the end of the stream, as any 16-bit read there).
void ReadCodes(InputBuffer& reader, uint16_t* codes, uint32_t count,
               bool wide, uint32_t tableStart, uint64_t from, uint64_t end) {
  const uint32_t width = wide ? 2 : 1;
  uint32_t readable = 0;
  if (from <= tableStart && tableStart < end) {
    readable = static_cast<uint32_t>(
        std::min<uint64_t>((end - tableStart + width - 1) / width, count));
  }
  for (uint32_t i = 0; i < readable; ++i) {
    codes[i] = wide ? BufGetU16(reader)
                    : static_cast<uint16_t>(BufGetByte(reader));
  }
  std::fill(codes + readable, codes + count, kNone16);
}

}  // namespace

const FontEntry* FindFont(const Proc& proc, uint16_t fontId) {
  if (proc.fontCount == 0 || proc.fontTable == nullptr) return nullptr;
  for (uint32_t i = proc.fontCount; i-- > 0;) {
    if (proc.fontTable[i].fontId == fontId) return &proc.fontTable[i];
  }
  return nullptr;
}

void* GrowBlock(uint32_t size, SYSHandle& handle) {
  if (handle == 0) {
    handle = MemAlloc(size);
    if (handle == 0) return nullptr;
    void* block = MemLock(handle);
    if (block == nullptr) {
      // Also a 0-byte block handed out without an address: refused.
      MemFree(handle);
      handle = 0;
      return nullptr;
    }
    std::memset(block, 0, size);
    return block;
  }
  MemUnlock(handle);
  const SYSHandle grown = MemReAlloc(handle, size);
  if (grown == 0) {
    MemFree(handle);
    handle = 0;
    return nullptr;
  }
  handle = grown;
  void* block = MemLock(handle);
  if (block == nullptr) {
    MemFree(handle);
    handle = 0;
  }
  return block;
}

int DoFont2(InputBuffer& reader, uint32_t length, Proc& proc) {
  const uint32_t bodyStart = BufTell(reader);
  const uint32_t bodyEnd = bodyStart + length;
  const uint16_t fontId = BufGetU16(reader);
  if (FindFont(proc, fontId) != nullptr) return 1;
  if (!GrowFontTable(proc)) {
    proc.errorCode = kErrorFontFailed;
    return 1;
  }
  // The entry is filled in place; it counts only once fontCount covers it.
  FontEntry& entry = Entries(proc)[proc.fontCount];
  std::memset(&entry, 0, sizeof entry);
  entry.fontId = fontId;
  entry.fontFlags = static_cast<uint8_t>(BufGetByte(reader));
  (void)BufGetByte(reader);  // LanguageCode
  entry.nameLen = static_cast<uint8_t>(BufGetByte(reader));
  for (uint32_t i = 0; i < entry.nameLen; ++i) {
    entry.fontName[i] = static_cast<uint8_t>(BufGetByte(reader));
  }
  entry.codeCount = BufGetU16(reader);  // NumGlyphs
  // CodeTableOffset counts from the first byte of the OffsetTable.
  const bool wideOffsets = (entry.fontFlags & kFont2WideOffsets) != 0;
  entry.codePos = BufTell(reader);
  (void)BufSeek(reader, entry.codeCount * (wideOffsets ? 4u : 2u),
                kSeekRelative);
  const uint32_t codeTableOffset =
      wideOffsets ? BufGetU32(reader) : BufGetU16(reader);
  entry.codePos += codeTableOffset;
  (void)BufSeek(reader, entry.codePos, kSeekAbsolute);
  if (entry.codeCount > 0) {
    auto* codes = static_cast<uint16_t*>(
        GrowBlock(entry.codeCount * 2u, entry.codeHandle));
    if (codes == nullptr) {
      proc.errorCode = kErrorFontFailed;
      return 1;
    }
    entry.codes = codes;
    // The table is read only inside the tag. Where a CodeTableOffset (or a
    // NumGlyphs) points elsewhere, often by wrapping the 32-bit position,
    // every short DefineFont2 of a chain would read the stream from there
    // on again: a 99 KB movie cost the host 842,000 calls.
    ReadCodes(reader, codes, entry.codeCount,
              (entry.fontFlags & kFont2WideCodes) != 0, entry.codePos,
              bodyStart,
              std::min<uint64_t>(uint64_t{bodyStart} + length,
                                 proc.streamEnd));
  }
  (void)BufSeek(reader, bodyEnd, kSeekAbsolute);
  ++proc.fontCount;
  return 0;
}

int DoFontInfo(InputBuffer& reader, uint32_t length, int version,
               Proc& proc) {
  const uint32_t bodyStart = BufTell(reader);
  const uint16_t fontId = BufGetU16(reader);
  if (FindFont(proc, fontId) != nullptr) return 1;
  // Built apart and copied into the table once its codes are read.
  FontEntry entry{};
  entry.fontId = fontId;
  entry.nameLen = static_cast<uint8_t>(BufGetByte(reader));
  if (entry.nameLen > length) {
    proc.errorCode = kErrorFontFailed;
    return 1;
  }
  for (uint32_t i = 0; i < entry.nameLen; ++i) {
    entry.fontName[i] = static_cast<uint8_t>(BufGetByte(reader));
  }
  entry.fontFlags = static_cast<uint8_t>(BufGetByte(reader));
  if (version == 2) (void)BufGetByte(reader);  // LanguageCode
  const uint32_t header = entry.nameLen + (version == 2 ? 5u : 4u);
  if (length < header) {
    proc.errorCode = kErrorFontFailed;
    return 1;
  }
  // The code table is the rest of the body. The block holds one 16-bit code
  // per table byte, as many as 65535: a length far past the stream must not
  // turn into a huge (or, in 32 bits, wrapped) request.
  const uint32_t tableBytes = length - header;
  const bool wide = (entry.fontFlags & kFontInfoWideCodes) != 0;
  const uint32_t slots = std::min(tableBytes, kMaxCodes);
  auto* codes = static_cast<uint16_t*>(GrowBlock(slots * 2, entry.codeHandle));
  if (codes == nullptr) {
    proc.errorCode = kErrorFontFailed;
    return 1;
  }
  entry.codes = codes;
  // With wide codes an odd last byte is still read as a code (its high byte
  // lies beyond the tag) but not counted.
  const uint32_t stored = std::min(wide ? (tableBytes + 1) / 2 : tableBytes,
                                   kMaxCodes);
  entry.codeCount =
      static_cast<uint16_t>(std::min(wide ? tableBytes / 2 : tableBytes,
                                     kMaxCodes));
  entry.codePos = BufTell(reader);
  ReadCodes(reader, codes, stored, wide, entry.codePos, 0, proc.streamEnd);
  if (!GrowFontTable(proc)) {
    MemRelease(entry.codeHandle);
    proc.errorCode = kErrorFontFailed;
    return 1;
  }
  Entries(proc)[proc.fontCount] = entry;
  ++proc.fontCount;
  // The next header is read where the body ends, also after an odd wide
  // table that left the reader one byte beyond it.
  (void)BufSeek(reader, bodyStart + length, kSeekAbsolute);
  return 0;
}

void ReleaseFonts(Proc& proc) {
  FontEntry* table = proc.fontTable;
  if (table == nullptr && proc.fontTableHandle != 0) {
    // A table whose lock failed earlier: its code tables are freed if it
    // can be reached now.
    table = static_cast<FontEntry*>(MemLock(proc.fontTableHandle));
  }
  if (table != nullptr) {
    for (uint32_t i = 0; i < proc.fontCount; ++i) {
      if (table[i].codes != nullptr) MemRelease(table[i].codeHandle);
    }
  }
  if (proc.fontTableHandle != 0) {
    if (table != nullptr) MemUnlock(proc.fontTableHandle);
    MemFree(proc.fontTableHandle);
  }
  proc.fontCount = 0;
  proc.fontTable = nullptr;
  proc.fontTableHandle = 0;
}

}  // namespace kx
