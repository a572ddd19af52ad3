// space_strip: copies of a movie whose static text has lost its space
// glyphs, the way some authoring tools write text.
//
//   space_strip MOVIE OUTDIR
//
// writes three plain (FWS) movies into OUTDIR, all without edit text, so
// that only static text is read from them:
//   reference.swf  the static text as it is
//   folded.swf     each space glyph taken out and its advance added to the
//                  glyph before it (to the record's XOffset at its start)
//   words.swf      each run of glyphs between spaces a record of its own,
//                  placed by its XOffset
// The glyphs that stay keep their positions. The same three again in a
// folder for each kind of font whose texts have space glyphs, with only the
// texts set wholly in fonts of that kind:
//   layout     DefineFont2/DefineFont3 with its advance table
//   outlines   DefineFont2/DefineFont3 without one
//   font-info  DefineFont with DefineFontInfo/DefineFontInfo2
//   unlaid     the texts of `layout`, their fonts written without their
//              layout: real fonts read from their outlines alone
// Exit status 0 when the copies are written, 3 when the movie's static text
// has no space glyph (nothing is written), 1 when the movie cannot be read
// or written.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kxhost/lzma_movie.h"
#include "kxtest/swf_writer.h"

namespace {

using kxhost::swf::BitWriter;
using kxhost::swf::Bytes;
namespace swf = kxhost::swf;

// Unpacks a movie and walks its tags once, in file order. The character codes of each font are
// collected as its tag passes, so a static text can only find spaces through fonts that stand
// before it. A text with a space glyph is parsed into records, rearranged for each of the three
// layouts and encoded again; edit text is dropped and other tags are copied byte for byte. A text
// that cannot be parsed or encoded falls back to its original bytes. The output stays in memory
// until the walk is done.
constexpr int kExitNoSpaces = 3;

// Reads past the end as zeros and says so, so that a damaged tag is left
// as it is rather than rewritten from garbage.
class BitReader {
 public:
  // begin and end are byte offsets into the whole movie, not into the tag. The bytes are held by
  // reference and must outlive the reader.
  BitReader(const Bytes& bytes, size_t begin, size_t end)
      : bytes_(bytes), bit_(begin * 8), end_(end) {}
  // Takes the highest bit of each byte first. The position moves on even past the end, so the
  // caller may finish a run of reads and ask Overrun() once.
  uint32_t Bits(unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
      const size_t at = bit_ >> 3;
      uint32_t bit = 0;
      if (at < end_) {
        bit = (bytes_[at] >> (7 - (bit_ & 7))) & 1;
      } else {
        overrun_ = true;
      }
      value = (value << 1) | bit;
      ++bit_;
    }
    return value;
  }
  // Extends the sign by xor and subtract: five bits 11110 are 30, 30 ^ 16 is 14, and 14 - 16 gives
  // -2. A count of 0 must leave early, since the shift by count - 1 would be undefined.
  int32_t Signed(unsigned count) {
    const uint32_t raw = Bits(count);
    if (count == 0 || count >= 32) return static_cast<int32_t>(raw);
    const uint32_t sign = 1u << (count - 1);
    return static_cast<int32_t>((raw ^ sign) - sign);
  }
  // Rounds up to a whole byte: bit 17 becomes 24, while 24 stays.
  void Align() { bit_ = (bit_ + 7) & ~size_t{7}; }
  uint8_t U8() {
    Align();
    return static_cast<uint8_t>(Bits(8));
  }
  uint16_t U16() {
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  size_t Byte() const { return bit_ >> 3; }
  // Reading exactly up to the end is no overrun.
  bool Overrun() const { return overrun_ || (bit_ >> 3) > end_; }

 private:
  const Bytes& bytes_;
  size_t bit_;
  size_t end_;
  bool overrun_ = false;
};

// ParseText works out x from the pen, and Rearrange leaves it alone when it drops spaces or
// changes advances. EncodeText relies on that to put the glyphs back in place.
struct Glyph {
  uint32_t index;
  int32_t advance;
  int32_t x;  // where it stands on its line
  bool space;
};

// fontId, color, x, y and height mean something only when their bit in flags is set; without it
// the value of an earlier record stays in force.
struct Record {
  uint8_t flags;
  uint16_t fontId;
  Bytes color;
  int16_t x;
  int16_t y;
  uint16_t height;
  std::vector<Glyph> glyphs;
};

struct Text {
  std::set<uint16_t> fonts;  // the ids its records name
  Bytes head;  // CharacterID, TextBounds, TextMatrix
  uint8_t glyphBits;
  uint8_t advanceBits;
  std::vector<Record> records;
};

constexpr uint8_t kHasFont = 0x08;
constexpr uint8_t kHasColor = 0x04;
constexpr uint8_t kHasY = 0x02;
constexpr uint8_t kHasX = 0x01;

using Fonts = std::map<uint16_t, std::vector<uint16_t>>;

bool IsSpace(uint16_t code) { return code == 0x20; }

// Only finds where the matrix ends. Two optional parts each have a presence bit, a 5-bit width and
// two numbers; the last pair has no presence bit.
void SkipMatrix(BitReader& in) {
  for (int part = 0; part < 2; ++part) {
    if (in.Bits(1) != 0) {
      const unsigned bits = in.Bits(5);
      in.Bits(bits);
      in.Bits(bits);
    }
  }
  const unsigned bits = in.Bits(5);
  in.Bits(bits);
  in.Bits(bits);
  in.Align();
}

std::optional<Text> ParseText(const Bytes& movie, size_t begin, size_t end,
                              bool rgba, const Fonts& fonts) {
  BitReader in(movie, begin, end);
  Text text;
  in.U16();
  const unsigned nbits = in.Bits(5);
  for (int i = 0; i < 4; ++i) in.Bits(nbits);
  in.Align();
  SkipMatrix(in);
  text.head.assign(movie.begin() + static_cast<long>(begin),
                   movie.begin() + static_cast<long>(in.Byte()));
  text.glyphBits = in.U8();
  text.advanceBits = in.U8();
  const std::vector<uint16_t>* codes = nullptr;
  int32_t pen = 0;
  for (;;) {
    const uint8_t flags = in.U8();
    if (in.Overrun()) return std::nullopt;
    if ((flags & 0x80) == 0) break;
    Record record{};
    record.flags = flags;
    if ((flags & kHasFont) != 0) {
      record.fontId = in.U16();
      text.fonts.insert(record.fontId);
      const auto found = fonts.find(record.fontId);
      codes = found != fonts.end() ? &found->second : nullptr;
    }
    if ((flags & kHasColor) != 0) {
      for (int i = 0; i < (rgba ? 4 : 3); ++i) record.color.push_back(in.U8());
    }
    if ((flags & kHasX) != 0) {
      record.x = static_cast<int16_t>(in.U16());
      pen = record.x;
    }
    if ((flags & kHasY) != 0) record.y = static_cast<int16_t>(in.U16());
    if ((flags & kHasFont) != 0) record.height = in.U16();
    const uint8_t count = in.U8();
    in.Align();
    for (unsigned i = 0; i < count; ++i) {
      Glyph glyph{};
      glyph.index = in.Bits(text.glyphBits);
      glyph.advance = in.Signed(text.advanceBits);
      glyph.x = pen;
      glyph.space = codes != nullptr && glyph.index < codes->size() &&
                    IsSpace((*codes)[glyph.index]);
      pen += glyph.advance;
      record.glyphs.push_back(glyph);
    }
    in.Align();
    if (in.Overrun()) return std::nullopt;
    text.records.push_back(std::move(record));
  }
  return text;
}

bool HasSpace(const Text& text) {
  for (const Record& record : text.records) {
    for (const Glyph& glyph : record.glyphs) {
      if (glyph.space) return true;
    }
  }
  return false;
}

// The records of one layout, written with the glyphs' positions kept: a
// record says its XOffset whenever the pen would not stand at its first
// glyph.
enum class Layout { kReference, kFolded, kWords };

// Drops the space glyphs but sets no offsets; EncodeText finds the gaps from each glyph's x.
// Records may come out empty, and EncodeText must cope with them.
std::vector<Record> Rearrange(const Text& text, Layout layout) {
  if (layout == Layout::kReference) return text.records;
  std::vector<Record> out;
  for (const Record& record : text.records) {
    Record style = record;
    style.glyphs.clear();
    // The first piece keeps the record's flags and style even if no glyph is left in it, so that a
    // font or line change is not lost.
    std::vector<Record> pieces(1, style);
    for (const Glyph& glyph : record.glyphs) {
      if (glyph.space) {
        if (layout == Layout::kFolded) {
          if (!pieces.back().glyphs.empty()) {
            // With advances 50, 20 (the space) and 60, the first becomes 70, so the pen reaches
            // the third glyph at its old place without an XOffset. A space at the record's start
            // has no glyph to take its advance and is just dropped.
            pieces.back().glyphs.back().advance += glyph.advance;
          }
        } else if (!pieces.back().glyphs.empty()) {
          // Has no flags, so it inherits font, colour and line from the piece before. Several
          // spaces in a row open only one piece, because an empty one is reused.
          Record next{};
          pieces.push_back(next);
        }
        continue;
      }
      pieces.back().glyphs.push_back(glyph);
    }
    for (Record& piece : pieces) out.push_back(std::move(piece));
  }
  return out;
}

// Encodes the records with explicit XOffsets where needed; nullopt when a
// position does not fit an XOffset.
std::optional<Bytes> EncodeText(const Text& text, std::vector<Record> records,
                                bool rgba, uint16_t code) {
  // One width serves the whole tag, and folding can outgrow it: 50 fits 7 signed bits, but 50 + 20
  // = 70 needs 8.
  unsigned advanceBits = text.advanceBits;
  for (const Record& record : records) {
    for (const Glyph& glyph : record.glyphs) {
      advanceBits = std::max(advanceBits, swf::SignedBits(glyph.advance));
    }
  }
  Bytes body = text.head;
  body.push_back(text.glyphBits);
  body.push_back(static_cast<uint8_t>(advanceBits));
  // Starts at 0 as in ParseText, so a first glyph at 0 needs no added XOffset.
  std::optional<int32_t> pen = 0;
  // A record left without glyphs gives its style and line to the next one:
  // a line whose first record is empty would otherwise read as part of the
  // line before.
  std::optional<Record> carried;
  for (Record& record : records) {
    if (record.glyphs.empty()) {
      if (!carried) carried = Record{};
      // Over several empty records the last value of each field wins. XOffset is not carried,
      // since the next record's position comes from its own first glyph.
      if ((record.flags & kHasFont) != 0) {
        carried->fontId = record.fontId;
        carried->height = record.height;
      }
      if ((record.flags & kHasColor) != 0) carried->color = record.color;
      if ((record.flags & kHasY) != 0) carried->y = record.y;
      carried->flags |= record.flags & (kHasFont | kHasColor | kHasY);
      continue;
    }
    if (carried) {
      // The record's own fields win; the carried ones only fill what it does not set. The flags
      // are joined after these tests, which need them as they were.
      const uint8_t mine = record.flags;
      if ((mine & kHasFont) == 0 && (carried->flags & kHasFont) != 0) {
        record.fontId = carried->fontId;
        record.height = carried->height;
      }
      if ((mine & kHasColor) == 0 && (carried->flags & kHasColor) != 0) {
        record.color = carried->color;
      }
      if ((mine & kHasY) == 0 && (carried->flags & kHasY) != 0) {
        record.y = carried->y;
      }
      record.flags |= carried->flags;
      carried.reset();
    }
    if (!record.glyphs.empty()) {
      const int32_t first = record.glyphs.front().x;
      // A record that had an XOffset gets it anew, because a dropped leading space moves its
      // start: from 100 to 120 for an advance of 20. Others get one only when the pen is
      // elsewhere.
      if ((record.flags & kHasX) != 0 || !pen || *pen != first) {
        if (first < -32768 || first > 32767) return std::nullopt;
        record.flags |= kHasX;
        record.x = static_cast<int16_t>(first);
      }
      pen = first;
      // Uses the advances as rearranged. For split words the dropped space leaves the pen short,
      // say at 150 when the next word stands at 170, and that forces its XOffset.
      for (const Glyph& glyph : record.glyphs) *pen += glyph.advance;
    } else if ((record.flags & kHasX) != 0) {
      record.flags = static_cast<uint8_t>(record.flags & ~kHasX);
    }
    // The top bit tells a record from the closing zero byte.
    record.flags |= 0x80;
    body.push_back(record.flags);
    if ((record.flags & kHasFont) != 0) swf::PutU16(body, record.fontId);
    if ((record.flags & kHasColor) != 0) swf::PutBytes(body, record.color);
    if ((record.flags & kHasX) != 0) {
      swf::PutU16(body, static_cast<uint16_t>(record.x));
    }
    if ((record.flags & kHasY) != 0) {
      swf::PutU16(body, static_cast<uint16_t>(record.y));
    }
    if ((record.flags & kHasFont) != 0) swf::PutU16(body, record.height);
    // The count is stored in one byte.
    if (record.glyphs.size() > 255) return std::nullopt;
    body.push_back(static_cast<uint8_t>(record.glyphs.size()));
    // A fresh writer for each record, since ParseText expects every run of glyphs to start on a
    // byte boundary.
    BitWriter bits;
    for (const Glyph& glyph : record.glyphs) {
      bits.Put(glyph.index, text.glyphBits);
      bits.PutSigned(glyph.advance, advanceBits);
    }
    swf::PutBytes(body, bits.Take());
  }
  body.push_back(0);
  (void)rgba;
  return swf::Tag(code, body, true);
}

// The first byte tells the packing: F is plain, C zlib, Z LZMA. Anything else, or fewer than 8
// bytes, gives nullopt.
std::optional<Bytes> Plain(const Bytes& file) {
  if (file.size() < 8) return std::nullopt;
  if (file[0] == 'F') return file;
  if (file[0] == 'C') return swf::DecompressMovie(file);
  if (file[0] == 'Z') {
    std::string error;
    auto plain = kxhost::UnpackLzmaMovie(file, &error);
    if (plain) return Bytes(plain->begin(), plain->end());
  }
  return std::nullopt;
}

// The offsets count from the start of the movie; end is one past the last byte of the body.
struct Tag {
  uint16_t code;
  size_t begin;  // header
  size_t body;
  size_t end;
};

// Does not check the range: the caller makes sure that four bytes are there.
uint32_t Le32(const Bytes& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
         uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24;
}

// Stops at the End tag, which is not listed because Write adds its own, or at the first tag that
// does not fit; the tags before it are kept.
std::vector<Tag> Tags(const Bytes& movie, size_t first) {
  std::vector<Tag> tags;
  size_t at = first;
  while (at + 2 <= movie.size()) {
    // The upper ten bits are the code and the lower six the length: 0x02C5 is code 11 with 5
    // bytes. A length of 63 means that a 32-bit length follows.
    const uint16_t word = static_cast<uint16_t>(movie[at] | movie[at + 1] << 8);
    Tag tag{static_cast<uint16_t>(word >> 6), at, at + 2, 0};
    uint64_t length = word & 63;
    if (length == 63) {
      if (at + 6 > movie.size()) break;
      length = Le32(movie, at + 2);
      tag.body = at + 6;
    }
    if (tag.body + length > movie.size()) break;
    tag.end = tag.body + static_cast<size_t>(length);
    if (tag.code == 0) break;
    tags.push_back(tag);
    at = tag.end;
  }
  return tags;
}

// Stores one character code per glyph index. The first table stored for a font id wins; a tag that
// is given up early stores nothing, so a later one can still supply it.
void ReadCodes(const Bytes& movie, const Tag& tag, Fonts& fonts) {
  const Bytes& m = movie;
  auto u16 = [&](size_t at) {
    return at + 1 < tag.end ? static_cast<uint16_t>(m[at] | m[at + 1] << 8)
                            : uint16_t{0};
  };
  const size_t b = tag.body;
  if (tag.end - b < 4) return;
  const uint16_t id = u16(b);
  if (fonts.count(id) != 0) return;
  std::vector<uint16_t> codes;
  if (tag.code == 48 || tag.code == 75) {
    const uint8_t flags = m[b + 2];
    // The name follows the id, the flags, a language byte and its own length byte, five bytes in
    // all.
    const size_t nameEnd = b + 5 + m[b + 4];
    const uint16_t glyphs = u16(nameEnd);
    const size_t table = nameEnd + 2;
    const bool wideOffsets = (flags & 0x08) != 0;
    // Skips one offset per glyph to reach the offset of the code table, which counts from the
    // start of the offset table, not of the tag.
    const size_t at = table + glyphs * (wideOffsets ? 4u : 2u);
    if (at + 4 > tag.end) return;
    const size_t codeAt = table + (wideOffsets ? Le32(m, at) : u16(at));
    const bool wide = (flags & 0x04) != 0;
    for (size_t i = 0; i < glyphs; ++i) {
      const size_t c = codeAt + i * (wide ? 2 : 1);
      // A table cut short leaves the last glyphs without a code, and ParseText then takes them for
      // no space.
      if (c + (wide ? 2 : 1) > tag.end) break;
      codes.push_back(wide ? u16(c) : m[c]);
    }
  } else {  // DefineFontInfo, DefineFontInfo2
    const size_t flagsAt = b + 3 + m[b + 2];
    if (flagsAt >= tag.end) return;
    const bool wide = (m[flagsAt] & 0x01) != 0;
    // DefineFontInfo2 (62) has a language byte after the flags. There is no glyph count here, so
    // the codes run to the end of the tag.
    for (size_t c = flagsAt + (tag.code == 62 ? 2 : 1);
         c + (wide ? 2 : 1) <= tag.end; c += wide ? 2 : 1) {
      codes.push_back(wide ? u16(c) : m[c]);
    }
  }
  fonts[id] = std::move(codes);
}

enum Kind { kLayout, kOutlines, kFontInfo, kUnlaid, kKinds };
const char* const kKindNames[kKinds] = {"layout", "outlines", "font-info",
                                        "unlaid"};

// The kind of the font a tag registers; kKinds when it registers none.
Kind KindOf(const Bytes& movie, const Tag& tag) {
  if (tag.code == 13 || tag.code == 62) return kFontInfo;
  if ((tag.code == 48 || tag.code == 75) && tag.end - tag.body >= 3) {
    return (movie[tag.body + 2] & 0x80) != 0 ? kLayout : kOutlines;
  }
  return kKinds;
}

// A DefineFont2/DefineFont3 with layout as it would be without: the flag
// cleared and everything after its code table cut. nullopt when its tables
// do not lie where they say.
std::optional<Bytes> Unlaid(const Bytes& m, const Tag& tag) {
  const size_t b = tag.body;
  if (tag.end - b < 5) return std::nullopt;
  const uint8_t flags = m[b + 2];
  const size_t nameEnd = b + 5 + m[b + 4];
  if (nameEnd + 2 > tag.end) return std::nullopt;
  const uint16_t glyphs =
      static_cast<uint16_t>(m[nameEnd] | m[nameEnd + 1] << 8);
  const size_t table = nameEnd + 2;
  const bool wideOffsets = (flags & 0x08) != 0;
  const size_t at = table + glyphs * (wideOffsets ? 4u : 2u);
  if (at + 4 > tag.end) return std::nullopt;
  const size_t codeAt =
      table + (wideOffsets ? Le32(m, at)
                           : static_cast<uint16_t>(m[at] | m[at + 1] << 8));
  const size_t codesEnd = codeAt + glyphs * ((flags & 0x04) != 0 ? 2u : 1u);
  if (codesEnd > tag.end) return std::nullopt;
  Bytes body(m.begin() + static_cast<long>(b),
             m.begin() + static_cast<long>(codesEnd));
  body[2] = static_cast<uint8_t>(flags & 0x7F);
  return swf::Tag(tag.code, body, true);
}

bool Write(const std::filesystem::path& path, const Bytes& header,
           const Bytes& tags) {
  Bytes out = header;
  swf::PutBytes(out, tags);
  swf::PutBytes(out, swf::EndTag());
  // The length field in bytes 4 to 7 covers the whole file, so it can only be set once the End tag
  // is in.
  const auto length = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i)
    out[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()),
             static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: space_strip MOVIE OUTDIR\n");
    return 1;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(file),
                    std::istreambuf_iterator<char>()};
  const std::optional<Bytes> movie = Plain(bytes);
  if (!movie || movie->size() < 9) return 1;
  const size_t rect = 8;
  const unsigned nbits = (*movie)[rect] >> 3;
  const size_t first = rect + (5 + 4 * nbits + 7) / 8 + 4;
  if (first > movie->size()) return 1;
  Bytes header(movie->begin(), movie->begin() + static_cast<long>(first));
  header[0] = 'F';

  Fonts fonts;
  std::map<uint16_t, Kind> kinds;
  bool spaces = false;
  const Layout layouts[] = {Layout::kReference, Layout::kFolded,
                            Layout::kWords};
  Bytes out[3];
  Bytes byKind[kKinds][3];
  bool kindHas[kKinds] = {};
  const std::vector<Tag> tags = Tags(*movie, first);
  for (const Tag& tag : tags) {
    if (tag.code == 37) continue;  // edit text: not what is measured
    if (tag.code == 48 || tag.code == 75 || tag.code == 13 || tag.code == 62) {
      ReadCodes(*movie, tag, fonts);
      kinds.emplace(static_cast<uint16_t>((*movie)[tag.body] |
                                          (*movie)[tag.body + 1] << 8),
                    KindOf(*movie, tag));
    }
    std::optional<Text> text;
    if (tag.code == 11 || tag.code == 33) {
      text = ParseText(*movie, tag.body, tag.end, tag.code == 33, fonts);
    }
    const Bytes original(movie->begin() + static_cast<long>(tag.begin),
                         movie->begin() + static_cast<long>(tag.end));
    const bool spaced = text && HasSpace(*text);
    // The one kind of the fonts a spaced text is set in; kKinds for a text
    // of several kinds, or of a font nothing registers.
    Kind kind = kKinds;
    if (spaced) {
      for (uint16_t id : text->fonts) {
        const auto found = kinds.find(id);
        const Kind its = found != kinds.end() ? found->second : kKinds;
        kind = id == *text->fonts.begin() ? its : (its == kind ? kind : kKinds);
      }
    }
    std::optional<Bytes> unlaid;
    if (tag.code == 48 || tag.code == 75) unlaid = Unlaid(*movie, tag);
    std::optional<Bytes> written[3];
    bool whole = spaced;  // every layout could be written
    for (int i = 0; i < 3 && spaced; ++i) {
      written[i] = EncodeText(*text, Rearrange(*text, layouts[i]),
                              tag.code == 33, tag.code);
      whole = whole && written[i];
    }
    for (int i = 0; i < 3; ++i) {
      swf::PutBytes(out[i], written[i] ? *written[i] : original);
      if (written[i] && i == 0) spaces = true;
      for (int k = 0; k < kKinds; ++k) {
        const bool mine = kind == k || (k == kUnlaid && kind == kLayout);
        if (text) {
          // A text that a layout cannot hold (a position past an XOffset)
          // is left out of all three.
          if (whole && mine) {
            swf::PutBytes(byKind[k][i], *written[i]);
            kindHas[k] = true;
          }
          continue;  // the other texts are left out
        }
        const bool strip = k == kUnlaid && unlaid;
        swf::PutBytes(byKind[k][i], strip ? *unlaid : original);
      }
    }
  }
  if (!spaces) return kExitNoSpaces;
  const std::filesystem::path dir = argv[2];
  std::filesystem::create_directories(dir);
  const char* names[] = {"reference.swf", "folded.swf", "words.swf"};
  for (int i = 0; i < 3; ++i) {
    if (!Write(dir / names[i], header, out[i])) return 1;
  }
  for (int k = 0; k < kKinds; ++k) {
    if (!kindHas[k]) continue;
    std::filesystem::create_directories(dir / kKindNames[k]);
    for (int i = 0; i < 3; ++i) {
      if (!Write(dir / kKindNames[k] / names[i], header, byKind[k][i])) {
        return 1;
      }
    }
  }
  return 0;
}
