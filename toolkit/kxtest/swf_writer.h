// swf_writer.h: builds SWF movies byte by byte.
//
// Used to make test fixtures, the bundled samples and benchmark movies. It
// writes exactly what it is told, including what a well-behaved authoring
// tool never would (a wrong length, a missing terminator, padding after an
// end flag), so that tests can build the malformed cases they need.
// Bit fields are written most significant bit first, as SWF reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/tag_codes.h"

namespace kxhost::swf {

using Bytes = std::vector<uint8_t>;
using kx::TagCode;

// Other tag codes the writer uses for non-text content.
enum class OtherTag : uint16_t {
  ShowFrame = 1,
  DefineShape = 2,
  DefineBitsLossless = 20,
  DefineSound = 14,
  SetBackgroundColor = 9,
  DoAction = 12,
  DefineFont = 10,
};

class BitWriter {
 public:
  // The low `count` bits of value, most significant first.
  void Put(uint32_t value, unsigned count);
  void PutSigned(int32_t value, unsigned count) {
    Put(static_cast<uint32_t>(value), count);
  }
  // Pads the last byte with zero bits.
  void Align();
  // The bytes so far, the last one padded.
  Bytes Take();

 private:
  Bytes bytes_{};
  unsigned used_ = 0;  // bits used in the last byte (0 = none open)
};

// Bits needed to hold value as an unsigned, or a signed, bit field.
unsigned UnsignedBits(uint32_t value);
unsigned SignedBits(int32_t value);

void PutU8(Bytes& out, uint8_t value);
void PutU16(Bytes& out, uint16_t value);
void PutU32(Bytes& out, uint32_t value);
void PutBytes(Bytes& out, const Bytes& bytes);
void PutString(Bytes& out, const std::string& text, bool terminate = true);

struct RectSpec {
  int32_t xmin = 0;
  int32_t xmax = 11000;
  int32_t ymin = 0;
  int32_t ymax = 8000;
  int nbits = -1;  // -1: the fewest that hold all four
};
Bytes Rect(const RectSpec& rect);
inline Bytes Rect() { return Rect(RectSpec{}); }

struct MatrixSpec {
  std::optional<std::pair<int32_t, int32_t>> scale{};   // ScaleX, ScaleY
  std::optional<std::pair<int32_t, int32_t>> rotate{};  // skews
  int32_t translateX = 0;
  int32_t translateY = 0;
  int scaleBits = -1;  // -1: the fewest that hold the values
  int rotateBits = -1;
  int translateBits = -1;
};
Bytes Matrix(const MatrixSpec& matrix);

// A RECORDHEADER: short when the length fits 6 bits (below 63), unless
// forceLong.
Bytes TagHeader(uint16_t code, uint32_t length, bool forceLong = false);
Bytes Tag(uint16_t code, const Bytes& body, bool forceLong = false);
inline Bytes Tag(TagCode code, const Bytes& body, bool forceLong = false) {
  return Tag(static_cast<uint16_t>(code), body, forceLong);
}
inline Bytes Tag(OtherTag code, const Bytes& body, bool forceLong = false) {
  return Tag(static_cast<uint16_t>(code), body, forceLong);
}
Bytes EndTag();

struct MovieSpec {
  bool compressed = false;  // CWS: everything after the header deflated
  uint8_t version = 6;
  RectSpec frame{};
  uint16_t frameRate = 0x0C00;  // 12 fps, 8.8 fixed point
  uint16_t frameCount = 1;
  bool endTag = true;
  std::optional<uint32_t> fileLength{};  // default: the true length
  int compressionLevel = 9;
};
// A whole movie from its tags (each with its header).
Bytes Movie(const std::vector<Bytes>& tags, const MovieSpec& header = {});
// The zlib stream of bytes, as CWS movies hold it after their header.
Bytes Deflate(const Bytes& bytes, int level = 9);
// The CWS form of a plain movie (FWS), or the FWS form of a CWS one.
Bytes CompressMovie(const Bytes& plain, int level = 9);
Bytes DecompressMovie(const Bytes& compressed);

// --- fonts ---------------------------------------------------------------

struct Font2Spec {
  uint16_t fontId = 1;
  std::string name = "Font";
  std::vector<uint16_t> codes{};  // codes[i]: character code of glyph i
  bool wideOffsets = false;
  bool wideCodes = true;
  uint8_t otherFlags = 0;  // e.g. 0x01 bold; WideOffsets/WideCodes set above
  uint8_t language = 0;
  // Bytes of glyph-shape data before the code table (each glyph gets a
  // minimal shape; padding is added after them).
  uint32_t shapePadding = 0;
  // Outlines: glyph i reaches from x 0 (or leftEdges[i]) to rightEdges[i]
  // (0: an empty shape); glyphs beyond the list get the minimal shape.
  std::vector<int32_t> rightEdges{};
  std::vector<int32_t> leftEdges{};
  // Layout (HasLayout): the advance table, one a glyph; ascent, descent,
  // leading 0, empty bounds, no kerning.
  std::optional<std::vector<int16_t>> advances{};
};
Bytes DefineFont2(const Font2Spec& font);  // body

// One glyph's SHAPE: a horizontal edge from x left to right, or an empty
// shape when right is 0.
Bytes GlyphShape(int32_t right, int32_t left = 0);
// DefineFont (tag 10): outlines only, one GlyphShape a right edge.
Bytes DefineFont(uint16_t fontId, const std::vector<int32_t>& rightEdges);

struct FontInfoSpec {
  uint16_t fontId = 1;
  std::string name = "Font";
  std::vector<uint16_t> codes{};
  bool wideCodes = true;
  uint8_t otherFlags = 0;
  int version = 1;  // 2: DefineFontInfo2, with a LanguageCode
  uint8_t language = 1;
};
Bytes DefineFontInfo(const FontInfoSpec& info);  // body

// --- static text ---------------------------------------------------------

struct GlyphEntry {
  uint32_t index;
  int32_t advance = 200;
};

struct TextRecordSpec {
  std::optional<uint16_t> fontId{};  // with TextHeight
  std::optional<uint32_t> color{};   // RGB (version 1) or RGBA (version 2)
  std::optional<int16_t> x{};
  std::optional<int16_t> y{};
  uint16_t height = 240;
  std::vector<GlyphEntry> glyphs{};
  uint8_t reservedBits = 0;  // bits 6 to 4 of the flags byte
};

struct TextSpec {
  uint16_t characterId = 1;
  RectSpec bounds{0, 2000, 0, 400};
  MatrixSpec matrix{};
  uint8_t glyphBits = 8;
  uint8_t advanceBits = 12;
  int version = 1;  // 2: DefineText2 (RGBA colours)
  std::vector<TextRecordSpec> records{};
  bool endFlag = true;
  Bytes trailing{};  // bytes after the end flag, inside the tag
};
Bytes DefineText(const TextSpec& text);  // body
// The whole tag, DefineText or DefineText2 by version.
Bytes TextTag(const TextSpec& text);

// --- edit text -----------------------------------------------------------

struct EditLayout {
  uint8_t align = 0;
  uint16_t leftMargin = 0;
  uint16_t rightMargin = 0;
  uint16_t indent = 0;
  int16_t leading = 0;
};

struct EditTextSpec {
  uint16_t characterId = 1;
  RectSpec bounds{0, 4000, 0, 800};
  bool hasText = true;
  std::optional<std::pair<uint16_t, uint16_t>> font{};  // FontID, FontHeight
  // HasFontClass (second flags byte, bit 7): the class name between FontID
  // and FontHeight, and the FontHeight written when there is no font.
  std::optional<std::string> fontClass{};
  uint16_t fontClassHeight = 240;
  std::optional<uint32_t> color{};                      // RGBA
  std::optional<uint16_t> maxLength{};
  std::optional<EditLayout> layout{};
  bool html = false;
  uint8_t otherFlags1 = 0;  // WordWrap, Multiline, Password, ReadOnly
  uint8_t otherFlags2 = 0;  // AutoSize, NoSelect, Border, ...; 0x80 alone
                            // sets HasFontClass without a class name
  std::string variableName = "field";
  bool terminateVariableName = true;
  std::string text{};
  bool terminateText = true;
  Bytes trailing{};  // bytes after the text, inside the tag
};
Bytes DefineEditText(const EditTextSpec& field);  // body
Bytes EditTextTag(const EditTextSpec& field);

// --- helpers -------------------------------------------------------------

// A font whose glyph i is the i-th distinct code unit of `alphabet`, and
// glyph entries that spell `text` in it.
struct SimpleFont {
  std::u16string alphabet{};
  std::vector<uint16_t> Codes() const;
  std::vector<GlyphEntry> Glyphs(std::u16string_view text) const;
};

std::u16string Utf16(std::string_view utf8);

}  // namespace kxhost::swf
