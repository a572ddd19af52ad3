// font_table.cpp: DefineFont2, DefineFontInfo and DefineFontInfo2, and the
// table they fill.
#include "swf/font_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/host_memory.h"
#include "input/step_count.h"
#include "swf/code_page_choice.h"
#include "swf/extension_bits.h"
#include "swf/glyph_metrics.h"
#include "swf/learned_advances.h"
#include "swf/tag_codes.h"

namespace kx {

namespace {

constexpr uint8_t kFont2HasLayout = 0x80;
constexpr uint8_t kFont2WideOffsets = 0x08;
constexpr uint8_t kFont2WideCodes = 0x04;
constexpr uint8_t kFontInfoWideCodes = 0x01;
// The code pages' fields fill what was padding: the table's blocks keep
// their sizes, so that without the extension every allocation is the same.
static_assert(sizeof(FontEntry) == 288);
// codeCount is 16 bits wide: a longer DefineFontInfo table keeps its first
// 65535 codes.
constexpr uint32_t kMaxCodes = 0xFFFF;

// The entries the table block has room for while it lists count fonts. It
// doubles when it is full: grown by one entry at a time, a movie of f fonts
// would make f moves of f^2 / 2 entries in all (a 700 KB movie of 65000
// fonts, 600 GB).
uint32_t TableRoom(uint32_t count) {
  return count == 0 ? 0 : std::bit_ceil(count);
}

// The table block: its room of entries, then the index of their ids.
//
// The index is a trie of an id's four hex digits, the most significant
// first, so a lookup reads four nodes whatever the ids are. A search of
// the entries costs a step for every font registered before (a movie of
// 65000 registrations took 1.7 s), and so does a hash of the ids, which a
// movie can choose so that they collide. The index is 16-bit words: word
// 0 counts the nodes in use and node k is the 16 words from 1 + 16 k on,
// node 0 the root. A slot of the first three levels holds the node below
// it (0: none); a slot of the last level holds an entry's number, which
// names the font only when that entry is counted and has that id, so that
// the zero every free slot holds needs no mark of its own.
constexpr uint32_t kIdDigits = 4;
constexpr uint32_t kNodeSlots = 16;

// The nodes room ids can need: the root and, on each level below it, a node
// for every id at most and for every value of the digits above it.
constexpr uint32_t IndexNodes(uint32_t room) {
  return 1 + std::min(room, 16u) + std::min(room, 256u) + std::min(room, 4096u);
}

constexpr uint32_t IndexBytes(uint32_t room) {
  return (1 + kNodeSlots * IndexNodes(room)) *
         static_cast<uint32_t>(sizeof(uint16_t));
}

// The index of a room fits in that room of entries (the root and each
// entry's three nodes in one entry each), which a failed registration
// relies on (IndexAfterFailedRegistration).
static_assert(IndexBytes(1) <= sizeof(FontEntry) &&
              3 * kNodeSlots * sizeof(uint16_t) <= sizeof(FontEntry));

uint32_t TableBytes(uint32_t room) {
  return room * static_cast<uint32_t>(sizeof(FontEntry)) + IndexBytes(room);
}

uint16_t* IndexOf(FontEntry* table, uint32_t room) {
  return reinterpret_cast<uint16_t*>(table + room);
}

uint32_t Digit(uint16_t fontId, uint32_t level) {
  return (fontId >> (4 * (kIdDigits - 1 - level))) & 0xFu;
}

// Files entry number `entry` under its id. The nodes never run out: room
// ids need at most IndexNodes(room) of them.
void IndexFont(uint16_t* index, uint16_t fontId, uint32_t entry) {
  CountSteps(kIdDigits);
  uint32_t node = 0;
  for (uint32_t level = 0; level + 1 < kIdDigits; ++level) {
    uint16_t& below = index[1 + kNodeSlots * node + Digit(fontId, level)];
    if (below == 0) below = index[0]++;
    node = below;
  }
  index[1 + kNodeSlots * node + Digit(fontId, kIdDigits - 1)] =
      static_cast<uint16_t>(entry);
}

// Builds the index of the table's counted entries, for a block of that
// room, over whatever lies there.
void BuildIndex(Proc& proc, uint32_t room) {
  uint16_t* index = IndexOf(proc.fontTable, room);
  std::memset(index, 0, IndexBytes(room));
  index[0] = 1;  // the root
  for (uint32_t i = 0; i < proc.fontCount; ++i) {
    IndexFont(index, proc.fontTable[i].fontId, i);
  }
}

// Counts the entry after the last one, filled in, and files it.
void CountFont(Proc& proc) {
  const uint32_t entry = proc.fontCount;
  IndexFont(IndexOf(proc.fontTable, TableRoom(entry + 1)),
            proc.fontTable[entry].fontId, entry);
  proc.fontCount = entry + 1;
}

// With word spaces the block begins with the waiting slots (glyph_metrics.h),
// as many as the entries it was made with room for, and that room; with
// code pages the word of the movie's code page (code_page_choice.h) comes
// last, just before the entries:
//
//   WaitingFont[room]  uint64_t room  [code page word]  FontEntry[room]
//   index                                               ^ fontTable
//
// so the slots are found from fontTable alone, whatever fontCount says (a
// registration that fails after the table moved leaves more room than
// fontCount names).
constexpr uint32_t kRoomBytes = sizeof(uint64_t);

uint32_t SlotBytes(const Proc& proc, uint32_t room) {
  return ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES)
             ? room * static_cast<uint32_t>(sizeof(WaitingFont)) + kRoomBytes
             : 0;
}

// The room word: the room in its low half; in its high half, 1 when some
// font is still to learn (learned_advances.h).
uint8_t* RoomWord(const Proc& proc) {
  return reinterpret_cast<uint8_t*>(proc.fontTable) - CodePageWordBytes(proc) -
         kRoomBytes;
}

uint64_t RoomWordOf(const Proc& proc) {
  uint64_t word;
  std::memcpy(&word, RoomWord(proc), sizeof word);
  return word;
}

uint32_t SlotCount(const Proc& proc) {
  return static_cast<uint32_t>(RoomWordOf(proc));
}

// The room the growth goes by. A table made before any font was registered
// (for a waiting DefineFont, or by the open for its code page) has room for
// one.
uint32_t GrowthRoom(const Proc& proc) {
  if (proc.fontCount == 0 && (ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES) ||
                              ExtensionOn(proc, KX_SWF_EXT_CODE_PAGES))) {
    return 1;
  }
  return TableRoom(proc.fontCount);
}

// Moves the table to a new block of room entries: the new block is
// allocated, locked and filled while the old one stays locked, and only
// then is the old one freed. No refusal of the host (an allocation, a
// lock) can lose the entries or the code blocks they name, as unlocking
// the only copy to resize it could. The index is built anew in the new
// block.
bool MoveFontTable(Proc& proc, uint32_t room) {
  const uint32_t slotBytes = SlotBytes(proc, room);
  const uint32_t wordBytes = CodePageWordBytes(proc);
  SYSHandle handle = 0;
  auto* block = static_cast<uint8_t*>(
      GrowBlock(TableBytes(room) + slotBytes + wordBytes, handle));
  if (block == nullptr) return false;
  auto* table = reinterpret_cast<FontEntry*>(block + slotBytes + wordBytes);
  if (wordBytes != 0 && proc.fontTable != nullptr) {
    std::memcpy(block + slotBytes,
                reinterpret_cast<const uint8_t*>(proc.fontTable) - wordBytes,
                wordBytes);
  }
  if (proc.fontCount > 0) {
    CountSteps(proc.fontCount);
    std::memcpy(table, proc.fontTable, proc.fontCount * sizeof(FontEntry));
  }
  if (slotBytes != 0) {
    uint32_t oldSlots = 0;
    const WaitingFont* old = WaitingFonts(proc, oldSlots);
    if (oldSlots > 0) std::memcpy(block, old, oldSlots * sizeof(WaitingFont));
    const uint64_t kept =
        proc.fontTable != nullptr ? RoomWordOf(proc) >> 32 << 32 : 0;
    const uint64_t wide = room | kept;
    std::memcpy(block + slotBytes - kRoomBytes, &wide, sizeof wide);
  }
  if (proc.fontTableHandle != 0) MemRelease(proc.fontTableHandle);
  proc.fontTableHandle = handle;
  proc.fontTable = table;
  BuildIndex(proc, room);
  return true;
}

// Makes room for one more entry; a full table moves to a block of twice the
// room.
bool GrowFontTable(Proc& proc) {
  if (proc.fontTable != nullptr && proc.fontCount < GrowthRoom(proc)) {
    return true;
  }
  return MoveFontTable(proc, TableRoom(proc.fontCount + 1));
}

// A DefineFont2 that moved the table and then failed leaves it with twice
// the room its count names, where the index is looked for. It is built
// there, over the entry that was not counted (it is smaller than the room
// that entry and the ones after it leave); the next registration moves the
// table again, as it always has.
void IndexAfterFailedRegistration(Proc& proc) {
  if (proc.fontCount > 0 && std::has_single_bit(proc.fontCount)) {
    BuildIndex(proc, proc.fontCount);
  }
}

// How many codes of width bytes, from tableStart on, begin inside [from,
// end): none when the table does not start there.
uint32_t CodesInside(uint32_t tableStart, uint32_t count, uint32_t width,
                     uint64_t from, uint64_t end) {
  if (tableStart < from || tableStart >= end) return 0;
  return static_cast<uint32_t>(
      std::min<uint64_t>((end - tableStart + width - 1) / width, count));
}

// Reads count codes of a code table that starts at tableStart. A code whose
// first byte lies at or past end (the end of the stream) is stored as
// 0xFFFF, the value a read there gives, without asking the host for it: a
// length far past the stream must not cost the host three calls a code. A
// wide code that straddles the end reads as 0xFF00 + its low byte, as any
// 16-bit read there does.
void ReadCodes(InputBuffer& reader, uint16_t* codes, uint32_t count, bool wide,
               uint32_t tableStart, uint64_t end) {
  const uint32_t readable =
      CodesInside(tableStart, count, wide ? 2 : 1, 0, end);
  for (uint32_t i = 0; i < readable; ++i) {
    codes[i] =
        wide ? BufGetU16(reader) : static_cast<uint16_t>(BufGetByte(reader));
  }
  CountSteps(count - readable);
  std::fill(codes + readable, codes + count, kNone16);
}

}  // namespace

WaitingFont* WaitingFonts(const Proc& proc, uint32_t& slots) {
  slots = 0;
  if (proc.fontTable == nullptr || !ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES)) {
    return nullptr;
  }
  slots = SlotCount(proc);
  return reinterpret_cast<WaitingFont*>(
      reinterpret_cast<uint8_t*>(proc.fontTable) - CodePageWordBytes(proc) -
      kRoomBytes - slots * sizeof(WaitingFont));
}

bool FontsToLearn(const Proc& proc) {
  return proc.fontTable != nullptr &&
         ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES) &&
         RoomWordOf(proc) >> 32 != 0;
}

void SetFontsToLearn(Proc& proc, bool marked) {
  if (proc.fontTable == nullptr || !ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES)) {
    return;
  }
  const uint64_t word = static_cast<uint32_t>(RoomWordOf(proc)) |
                        uint64_t{marked ? 1u : 0u} << 32;
  std::memcpy(RoomWord(proc), &word, sizeof word);
}

bool EnsureFontTable(Proc& proc) {
  return proc.fontTable != nullptr ||
         MoveFontTable(proc, TableRoom(proc.fontCount + 1));
}

const FontEntry* FindFont(const Proc& proc, uint16_t fontId) {
  if (proc.fontCount == 0 || proc.fontTable == nullptr) return nullptr;
  CountSteps(kIdDigits);
  const uint16_t* index = IndexOf(proc.fontTable, TableRoom(proc.fontCount));
  uint32_t node = 0;
  for (uint32_t level = 0; level + 1 < kIdDigits; ++level) {
    node = index[1 + kNodeSlots * node + Digit(fontId, level)];
    if (node == 0) return nullptr;
  }
  const uint32_t entry =
      index[1 + kNodeSlots * node + Digit(fontId, kIdDigits - 1)];
  if (entry >= proc.fontCount || proc.fontTable[entry].fontId != fontId) {
    return nullptr;
  }
  return &proc.fontTable[entry];
}

void* GrowBlock(uint32_t size, SYSHandle& handle) {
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

int DoFont2(InputBuffer& reader, uint32_t length, Proc& proc,
            uint16_t emSquare) {
  const uint32_t bodyStart = BufTell(reader);
  const uint32_t bodyEnd = bodyStart + length;
  const uint16_t fontId = BufGetU16(reader);
  if (FindFont(proc, fontId) != nullptr) return 1;
  if (!GrowFontTable(proc)) {
    proc.errorCode = kErrorFontFailed;
    return 1;
  }
  // The entry is filled in place; it counts only once fontCount covers it.
  FontEntry& entry = proc.fontTable[proc.fontCount];
  std::memset(&entry, 0, sizeof entry);
  entry.fontId = fontId;
  entry.fontFlags = static_cast<uint8_t>(BufGetByte(reader));
  const auto language = static_cast<uint8_t>(BufGetByte(reader));
  entry.nameLen = static_cast<uint8_t>(BufGetByte(reader));
  for (uint32_t i = 0; i < entry.nameLen; ++i) {
    entry.fontName[i] = static_cast<uint8_t>(BufGetByte(reader));
  }
  const uint16_t numGlyphs = BufGetU16(reader);
  entry.codeCount = numGlyphs;
  // CodeTableOffset counts from the first byte of the OffsetTable.
  const bool wideOffsets = (entry.fontFlags & kFont2WideOffsets) != 0;
  entry.codePos = BufTell(reader);
  const uint32_t offsetTable = entry.codePos;
  (void)BufSeek(reader, entry.codeCount * (wideOffsets ? 4u : 2u),
                kSeekRelative);
  const uint32_t codeTableOffset =
      wideOffsets ? BufGetU32(reader) : BufGetU16(reader);
  entry.codePos += codeTableOffset;
  (void)BufSeek(reader, entry.codePos, kSeekAbsolute);
  // Only the codes that begin inside the tag (and the stream) are kept.
  // Where a CodeTableOffset or a NumGlyphs points elsewhere, often by
  // wrapping the 32-bit position, a chain of short DefineFont2 tags would
  // read the stream from there on again for every tag (a 99 KB movie cost
  // the host 842,000 calls), and each 9-byte tag would hold a block of
  // 65535 codes that are not there (a 110 KB movie, 1.3 GB of host memory).
  // The glyph indices beyond them deliver nothing, like any index outside a
  // code table.
  const bool wideCodes = (entry.fontFlags & kFont2WideCodes) != 0;
  const uint64_t limit =
      std::min<uint64_t>(uint64_t{bodyStart} + length, proc.streamEnd);
  entry.codeCount = static_cast<uint16_t>(CodesInside(
      entry.codePos, entry.codeCount, wideCodes ? 2 : 1, bodyStart, limit));
  // With word spaces the natural advances follow the codes in their block.
  const bool metrics = ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES);
  if (entry.codeCount > 0) {
    auto* codes = static_cast<uint16_t*>(GrowBlock(
        (entry.codeCount + (metrics ? MetricSlots(entry.codeCount) : 0u)) * 2,
        entry.codeHandle));
    if (codes == nullptr) {
      IndexAfterFailedRegistration(proc);
      proc.errorCode = kErrorFontFailed;
      return 1;
    }
    entry.codes = codes;
    uint16_t* advances = codes + entry.codeCount;
    const bool layout = (entry.fontFlags & kFont2HasLayout) != 0;
    if (metrics && !layout) {
      // The outlines lie between the CodeTableOffset and the code table.
      (void)BufSeek(reader, offsetTable, kSeekAbsolute);
      ReadGlyphExtents(reader, advances, entry.codeCount, wideOffsets,
                       std::nullopt, entry.codePos,
                       LeftBearings(advances, entry.codeCount));
      (void)BufSeek(reader, entry.codePos, kSeekAbsolute);
    }
    for (uint32_t i = 0; i < entry.codeCount; ++i) {
      codes[i] = wideCodes ? BufGetU16(reader)
                           : static_cast<uint16_t>(BufGetByte(reader));
    }
    if (metrics && layout) {
      // FontAscent, FontDescent and FontLeading come first; a code table
      // cut short by the tag's end leaves no layout behind it.
      (void)BufSeek(reader,
                    (numGlyphs - entry.codeCount) * (wideCodes ? 2u : 1u) + 6,
                    kSeekRelative);
      ReadAdvanceTable(reader, advances, entry.codeCount, limit);
    }
    if (metrics) {
      SetTypicalAdvance(codes, advances, entry.codeCount);
      if (!layout) {
        MarkToLearn(proc, advances, entry.codeCount, bodyEnd);
      }
      entry.emSquare = emSquare;
    }
  }
  (void)BufSeek(reader, bodyEnd, kSeekAbsolute);
  NoteFontCodes(proc, entry, wideCodes, language, entry.codeCount);
  CountFont(proc);
  return 0;
}

int DoFontInfo(InputBuffer& reader, uint32_t length, int version, Proc& proc) {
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
  const auto language =
      static_cast<uint8_t>(version == 2 ? BufGetByte(reader) : 0);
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
  entry.codeCount = static_cast<uint16_t>(
      std::min(wide ? tableBytes / 2 : tableBytes, kMaxCodes));
  // The natural advances of the DefineFont that gave the outlines, when its
  // extents wait for these codes, follow the codes in their block.
  const bool metrics = entry.codeCount > 0 &&
                       ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES) &&
                       FindWaiting(proc, fontId) != nullptr;
  auto* codes = static_cast<uint16_t*>(
      GrowBlock((slots + (metrics ? MetricSlots(entry.codeCount) : 0u)) * 2,
                entry.codeHandle));
  if (codes == nullptr) {
    proc.errorCode = kErrorFontFailed;
    return 1;
  }
  entry.codes = codes;
  // With wide codes an odd last byte is still read as a code (its high byte
  // lies beyond the tag) but not counted.
  const uint32_t stored =
      std::min(wide ? (tableBytes + 1) / 2 : tableBytes, kMaxCodes);
  entry.codePos = BufTell(reader);
  ReadCodes(reader, codes, stored, wide, entry.codePos, proc.streamEnd);
  if (metrics) {
    // Over the uncounted code an odd wide table leaves: no index reads it.
    AdoptWaiting(proc, fontId, codes + entry.codeCount, entry.codeCount);
    SetTypicalAdvance(codes, codes + entry.codeCount, entry.codeCount);
    MarkToLearn(proc, codes + entry.codeCount, entry.codeCount,
                bodyStart + length);
    entry.emSquare = kEmSquare;
  }
  if (!GrowFontTable(proc)) {
    MemRelease(entry.codeHandle);
    proc.errorCode = kErrorFontFailed;
    return 1;
  }
  proc.fontTable[proc.fontCount] = entry;
  NoteFontCodes(proc, proc.fontTable[proc.fontCount], wide, language,
                CodesInside(entry.codePos, entry.codeCount, wide ? 2 : 1, 0,
                            proc.streamEnd));
  CountFont(proc);
  // The next header is read where the body ends, also after an odd wide
  // table that left the reader one byte beyond it.
  (void)BufSeek(reader, bodyStart + length, kSeekAbsolute);
  return 0;
}

void ReleaseFonts(Proc& proc) {
  ReleaseWaiting(proc);
  if (proc.fontTable != nullptr) {
    for (uint32_t i = 0; i < proc.fontCount; ++i) {
      if (proc.fontTable[i].codes != nullptr) {
        MemRelease(proc.fontTable[i].codeHandle);
      }
    }
    MemRelease(proc.fontTableHandle);
  }
  proc.fontCount = 0;
  proc.fontTable = nullptr;
  proc.fontTableHandle = 0;
}

}  // namespace kx
