// swf_writer.cpp: the SWF structures the writer knows.
#include "kxtest/swf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace kxhost::swf {

// Builds SWF movies from plain descriptions, working upwards from bits to bytes, structures, tags
// and whole files. BitWriter packs fields from the most significant bit down, while the Put
// functions append little-endian values to a byte vector. The Define functions return tag bodies,
// Tag puts a header before a body, and Movie joins finished tags behind the file header and
// compresses the result if asked. Many specs let a caller override a derived count, flag or
// length, so the output can contradict itself on purpose.
void BitWriter::Put(uint32_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) {
    if (used_ == 0) bytes_.push_back(0);
    // used_ is the number of bits taken in the last byte, so Put(5, 3) on an empty writer gives A0
    // and leaves used_ at 3.
    if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> used_);
    used_ = (used_ + 1) % 8;
  }
}

// The rest of the last byte is already zero, because bytes are pushed as 0; resetting the count
// makes the next Put start a new one.
void BitWriter::Align() { used_ = 0; }

Bytes BitWriter::Take() {
  Align();
  // The buffer is moved out, so a writer is good for one Take.
  return std::move(bytes_);
}

unsigned UnsignedBits(uint32_t value) {
  // The bound of 32 keeps the shift defined for values with the top bit set.
  unsigned bits = 0;
  while (bits < 32 && (value >> bits) != 0) ++bits;
  return bits;
}

unsigned SignedBits(int32_t value) {
  if (value == 0) return 0;
  // Inverting a negative value gives the bits it needs besides the sign: -4 becomes 3 and takes 3
  // bits in all, whereas 4 takes 4. Zero needs none.
  const uint32_t magnitude = value < 0 ? ~static_cast<uint32_t>(value)
                                       : static_cast<uint32_t>(value);
  return UnsignedBits(magnitude) + 1;
}

void PutU8(Bytes& out, uint8_t value) { out.push_back(value); }

void PutU16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(Bytes& out, uint32_t value) {
  PutU16(out, static_cast<uint16_t>(value));
  PutU16(out, static_cast<uint16_t>(value >> 16));
}

void PutBytes(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void PutString(Bytes& out, const std::string& text, bool terminate) {
  out.insert(out.end(), text.begin(), text.end());
  if (terminate) out.push_back(0);
}

Bytes Rect(const RectSpec& rect) {
  unsigned nbits = static_cast<unsigned>(rect.nbits);
  // A negative nbits asks for the smallest width that fits all four sides: with 200 as the
  // largest, 9 bits each, so 41 bits with the count, or 6 bytes. The count field has five bits, so
  // the width must not exceed 31.
  if (rect.nbits < 0) {
    nbits = std::max({SignedBits(rect.xmin), SignedBits(rect.xmax),
                      SignedBits(rect.ymin), SignedBits(rect.ymax)});
  }
  BitWriter bits;
  bits.Put(nbits, 5);
  bits.PutSigned(rect.xmin, nbits);
  bits.PutSigned(rect.xmax, nbits);
  bits.PutSigned(rect.ymin, nbits);
  bits.PutSigned(rect.ymax, nbits);
  return bits.Take();
}

Bytes Matrix(const MatrixSpec& matrix) {
  BitWriter bits;
  auto pair = [&bits](const std::pair<int32_t, int32_t>& values, int wanted) {
    const unsigned n =
        wanted >= 0 ? static_cast<unsigned>(wanted)
                    : std::max(SignedBits(values.first),
                               SignedBits(values.second));
    bits.Put(n, 5);
    bits.PutSigned(values.first, n);
    bits.PutSigned(values.second, n);
  };
  bits.Put(matrix.scale ? 1 : 0, 1);
  if (matrix.scale) pair(*matrix.scale, matrix.scaleBits);
  bits.Put(matrix.rotate ? 1 : 0, 1);
  if (matrix.rotate) pair(*matrix.rotate, matrix.rotateBits);
  // Unlike scale and rotation, the move has no presence flag and is always written. An identity
  // matrix is thus two zero flags and a zero count, 7 bits padded to one byte.
  pair({matrix.translateX, matrix.translateY}, matrix.translateBits);
  return bits.Take();
}

Bytes TagHeader(uint16_t code, uint32_t length, bool forceLong) {
  Bytes out;
  // A length equal to the marker needs the long form too, since that value tells a reader that a
  // 32-bit length follows. In the short form, code 11 with length 10 is 0x02CA, written CA 02.
  if (length < kx::kLongLengthMarker && !forceLong) {
    PutU16(out, static_cast<uint16_t>((code << 6) | length));
  } else {
    PutU16(out, static_cast<uint16_t>((code << 6) | kx::kLongLengthMarker));
    PutU32(out, length);
  }
  return out;
}

Bytes Tag(uint16_t code, const Bytes& body, bool forceLong) {
  Bytes out = TagHeader(code, static_cast<uint32_t>(body.size()), forceLong);
  PutBytes(out, body);
  return out;
}

Bytes EndTag() { return {0, 0}; }

Bytes Deflate(const Bytes& bytes, int level) {
  // Room for the worst case, so compress2 cannot run out of space; it then sets size to the bytes
  // really used.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, bytes.data(),
                static_cast<uLong>(bytes.size()), level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

Bytes CompressMovie(const Bytes& plain, int level) {
  if (plain.size() < 8) throw std::invalid_argument("not a movie");
  // The first eight bytes stay uncompressed, and the length among them still gives the size of the
  // plain movie.
  Bytes out(plain.begin(), plain.begin() + 8);
  out[0] = 'C';
  PutBytes(out, Deflate(Bytes(plain.begin() + 8, plain.end()), level));
  return out;
}

Bytes DecompressMovie(const Bytes& compressed) {
  if (compressed.size() < 8) throw std::invalid_argument("not a movie");
  Bytes out(compressed.begin(), compressed.begin() + 8);
  out[0] = 'F';
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::runtime_error("inflateInit");
  stream.next_in = const_cast<Bytef*>(compressed.data() + 8);
  stream.avail_in = static_cast<uInt>(compressed.size() - 8);
  uint8_t chunk[65536];
  int status = Z_OK;
  // Output grows by chunks, without relying on the length in the header. Each chunk is kept before
  // the status is judged, so a truncated or damaged stream returns what was inflated up to that
  // point instead of throwing.
  while (status == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  return out;
}

Bytes Movie(const std::vector<Bytes>& tags, const MovieSpec& header) {
  Bytes body = Rect(header.frame);
  PutU16(body, header.frameRate);
  PutU16(body, header.frameCount);
  for (const Bytes& tag : tags) PutBytes(body, tag);
  if (header.endTag) PutBytes(body, EndTag());
  Bytes movie = {'F', 'W', 'S', header.version};
  // The length covers the whole uncompressed file, hence the 8 for the header. A one-byte RECT,
  // rate, count and End tag make 7 bytes of body and a length of 15.
  PutU32(movie, header.fileLength.value_or(
                    static_cast<uint32_t>(body.size() + 8)));
  PutBytes(movie, body);
  return header.compressed ? CompressMovie(movie, header.compressionLevel) : movie;
}

// Draws a single horizontal edge from left to right, enough to give the glyph its extent. A right
// edge of 0 yields an empty shape, whatever left is.
Bytes GlyphShape(int32_t right, int32_t left) {
  if (right == 0) return {0x10, 0x00};  // one fill bit, then the end record
  BitWriter bits;
  bits.Put(1, 4);         // NumFillBits
  bits.Put(0, 4);         // NumLineBits
  bits.Put(0b000101, 6);  // style change: FillStyle1 and MoveTo
  const unsigned move = std::max(1u, SignedBits(left));
  bits.Put(move, 5);  // MoveBits
  bits.PutSigned(left, move);
  bits.PutSigned(0, move);
  bits.Put(1, 1);  // FillStyle1
  const unsigned width = std::max(2u, SignedBits(right - left));
  bits.Put(0b11, 2);  // straight edge
  // The format stores the width less two, which is why it is at least 2. An edge of 500 needs 10
  // bits and stores 8; four bits allow for 17 at most.
  bits.Put(width - 2, 4);
  bits.Put(0b00, 2);  // horizontal
  bits.PutSigned(right - left, width);
  bits.Put(0, 6);  // end
  return bits.Take();
}

Bytes DefineFont(uint16_t fontId, const std::vector<int32_t>& rightEdges) {
  Bytes out;
  PutU16(out, fontId);
  std::vector<Bytes> shapes;
  for (int32_t right : rightEdges) shapes.push_back(GlyphShape(right));
  // Offsets count from the start of the table, so the first equals the table's size, and a reader
  // halves it to get the number of glyphs. Two empty glyphs give offsets 4 and 6.
  uint32_t offset = static_cast<uint32_t>(2 * shapes.size());
  for (const Bytes& shape : shapes) {
    PutU16(out, static_cast<uint16_t>(offset));
    offset += static_cast<uint32_t>(shape.size());
  }
  for (const Bytes& shape : shapes) PutBytes(out, shape);
  return out;
}

Bytes DefineFont2(const Font2Spec& font) {
  constexpr uint8_t kHasLayout = 0x80;
  constexpr uint8_t kWideOffsets = 0x08;
  constexpr uint8_t kWideCodes = 0x04;
  const auto glyphs = static_cast<uint32_t>(font.codes.size());
  const uint32_t offsetWidth = font.wideOffsets ? 4 : 2;
  std::vector<Bytes> shapes;
  for (uint32_t i = 0; i < glyphs; ++i) {
    // The codes decide how many glyphs there are; a missing edge counts as 0.
    shapes.push_back(
        GlyphShape(i < font.rightEdges.size() ? font.rightEdges[i] : 0,
                   i < font.leftEdges.size() ? font.leftEdges[i] : 0));
  }
  Bytes out;
  PutU16(out, font.fontId);
  uint8_t flags =
      static_cast<uint8_t>((font.otherFlags & ~(kWideOffsets | kWideCodes)) |
                           (font.wideOffsets ? kWideOffsets : 0) |
                           (font.wideCodes ? kWideCodes : 0));
  // The two width flags follow their booleans whatever otherFlags says, but the layout flag can
  // also come from otherFlags, without any layout being written.
  if (font.advances) flags |= kHasLayout;
  PutU8(out, flags);
  PutU8(out, font.language);
  PutU8(out, static_cast<uint8_t>(font.name.size()));
  PutString(out, font.name, false);
  PutU16(out, static_cast<uint16_t>(glyphs));
  auto putOffset = [&](uint32_t offset) {
    if (font.wideOffsets) {
      PutU32(out, offset);
    } else {
      PutU16(out, static_cast<uint16_t>(offset));
    }
  };
  // Offsets count from the OffsetTable's first byte; the shapes follow the
  // table and the CodeTableOffset.
  uint32_t offset = (glyphs + 1) * offsetWidth;
  // The table has one entry more than there are glyphs. With two empty glyphs and narrow offsets
  // it takes 6 bytes, so the shapes lie at 6 and 8 and the codes at 10, or at 13 with a padding of
  // 3.
  for (const Bytes& shape : shapes) {
    putOffset(offset);
    offset += static_cast<uint32_t>(shape.size());
  }
  putOffset(offset + font.shapePadding);
  for (const Bytes& shape : shapes) PutBytes(out, shape);
  out.insert(out.end(), font.shapePadding, 0);
  for (uint16_t code : font.codes) {
    if (font.wideCodes) {
      PutU16(out, code);
    } else {
      PutU8(out, static_cast<uint8_t>(code));
    }
  }
  if (font.advances) {
    for (int i = 0; i < 3; ++i) PutU16(out, 0);  // ascent, descent, leading
    for (uint32_t i = 0; i < glyphs; ++i) {
      PutU16(out, static_cast<uint16_t>(
                      i < font.advances->size() ? (*font.advances)[i] : 0));
    }
    for (uint32_t i = 0; i < glyphs; ++i) PutU8(out, 0);  // empty RECTs
    PutU16(out, 0);                                       // KerningCount
  }
  return out;
}

Bytes DefineFontInfo(const FontInfoSpec& info) {
  Bytes out;
  PutU16(out, info.fontId);
  PutU8(out, static_cast<uint8_t>(info.name.size()));
  PutString(out, info.name, false);
  PutU8(out, static_cast<uint8_t>((info.otherFlags & ~1u) |
                                  (info.wideCodes ? 1u : 0u)));
  if (info.version == 2) PutU8(out, info.language);
  // No count is written; the end of the tag ends the codes.
  for (uint16_t code : info.codes) {
    if (info.wideCodes) {
      PutU16(out, code);
    } else {
      PutU8(out, static_cast<uint8_t>(code));
    }
  }
  return out;
}

Bytes DefineText(const TextSpec& text) {
  Bytes out;
  PutU16(out, text.characterId);
  PutBytes(out, Rect(text.bounds));
  PutBytes(out, Matrix(text.matrix));
  PutU8(out, text.glyphBits);
  PutU8(out, text.advanceBits);
  for (const TextRecordSpec& record : text.records) {
    uint8_t flags = 0x80 | static_cast<uint8_t>((record.reservedBits & 7) << 4);
    if (record.fontId) flags |= 0x08;
    if (record.color) flags |= 0x04;
    if (record.y) flags |= 0x02;
    if (record.x) flags |= 0x01;
    PutU8(out, flags);
    if (record.fontId) PutU16(out, *record.fontId);
    if (record.color) {
      if (text.version == 2) {
        // The lowest byte goes first and is red: 0x332211 is written 11 22 33. Only version 2 has
        // the fourth byte, alpha.
        PutU32(out, *record.color);
      } else {
        PutU16(out, static_cast<uint16_t>(*record.color));
        PutU8(out, static_cast<uint8_t>(*record.color >> 16));
      }
    }
    if (record.x) PutU16(out, static_cast<uint16_t>(*record.x));
    if (record.y) PutU16(out, static_cast<uint16_t>(*record.y));
    // The height depends on the font flag yet comes after both offsets, apart from the font id.
    if (record.fontId) PutU16(out, record.height);
    PutU8(out, static_cast<uint8_t>(record.glyphs.size()));
    BitWriter bits;
    for (const GlyphEntry& glyph : record.glyphs) {
      bits.Put(glyph.index, text.glyphBits);
      bits.PutSigned(glyph.advance, text.advanceBits);
    }
    // Each record's glyphs are padded to a whole byte, since the next record starts on one: three
    // glyphs of 4 and 9 bits are 39 bits, or 5 bytes.
    PutBytes(out, bits.Take());
  }
  if (text.endFlag) PutU8(out, 0);
  PutBytes(out, text.trailing);
  return out;
}

Bytes TextTag(const TextSpec& text) {
  return Tag(text.version == 2 ? TagCode::DefineText2 : TagCode::DefineText,
             DefineText(text));
}

Bytes DefineEditText(const EditTextSpec& field) {
  // The mask keeps only flags that no field here controls, so the others always match what is
  // written.
  uint8_t flags1 = field.otherFlags1 & 0x78;
  if (field.hasText) flags1 |= 0x80;
  if (field.color) flags1 |= 0x04;
  if (field.maxLength) flags1 |= 0x02;
  if (field.font) flags1 |= 0x01;
  // Bit 0x80 survives the mask, so otherFlags2 can announce a font class for which no name
  // follows.
  uint8_t flags2 = field.otherFlags2 & static_cast<uint8_t>(~0x22u);
  if (field.fontClass) flags2 |= 0x80;
  if (field.layout) flags2 |= 0x20;
  if (field.html) flags2 |= 0x02;
  Bytes out;
  PutU16(out, field.characterId);
  PutBytes(out, Rect(field.bounds));
  PutU8(out, flags1);
  PutU8(out, flags2);
  if (field.font) PutU16(out, field.font->first);
  if (field.fontClass) PutString(out, *field.fontClass, true);
  // A font and a font class share one height, placed after the class name; if both are set, the
  // font's is used.
  if (field.font) {
    PutU16(out, field.font->second);
  } else if (field.fontClass) {
    PutU16(out, field.fontClassHeight);
  }
  if (field.color) PutU32(out, *field.color);
  if (field.maxLength) PutU16(out, *field.maxLength);
  if (field.layout) {
    PutU8(out, field.layout->align);
    PutU16(out, field.layout->leftMargin);
    PutU16(out, field.layout->rightMargin);
    PutU16(out, field.layout->indent);
    PutU16(out, static_cast<uint16_t>(field.layout->leading));
  }
  PutString(out, field.variableName, field.terminateVariableName);
  if (field.hasText) PutString(out, field.text, field.terminateText);
  PutBytes(out, field.trailing);
  return out;
}

Bytes EditTextTag(const EditTextSpec& field) {
  return Tag(TagCode::DefineEditText, DefineEditText(field));
}

std::vector<uint16_t> SimpleFont::Codes() const {
  return std::vector<uint16_t>(alphabet.begin(), alphabet.end());
}

std::vector<GlyphEntry> SimpleFont::Glyphs(std::u16string_view text) const {
  std::vector<GlyphEntry> glyphs;
  for (char16_t unit : text) {
    // The position in the alphabet is the glyph index, matching the order of Codes(); a repeated
    // character resolves to its first place.
    const size_t index = alphabet.find(unit);
    if (index == std::u16string::npos) {
      throw std::invalid_argument("character not in the font's alphabet");
    }
    glyphs.push_back({static_cast<uint32_t>(index), 200});
  }
  return glyphs;
}

std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    uint32_t code = lead;
    size_t extra = 0;
    if (lead >= 0xF0) {
      code = lead & 0x07;
      extra = 3;
    } else if (lead >= 0xE0) {
      code = lead & 0x0F;
      extra = 2;
    } else if (lead >= 0xC0) {
      code = lead & 0x1F;
      extra = 1;
    }
    // Stops at the end of the input, so a sequence cut short yields the bits read so far. Nothing
    // is validated: a stray continuation byte becomes a unit of its own value.
    for (size_t k = 1; k <= extra && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    }
    i += extra + 1;
    if (code >= 0x10000) {
      // Splits the code into a surrogate pair: F0 9F 98 80 decodes to 0x1F600, leaving 0xF600,
      // which gives D83D and DE00.
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

}  // namespace kxhost::swf
