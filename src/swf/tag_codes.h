// tag_codes.h: SWF tag codes and the filter's error codes.
//
// Shared by the reader and the test-only SWF writer, so that both speak of
// the same tags by the same names.
#pragma once

#include <cstdint>

namespace kx {

enum class TagCode : uint16_t {
  End = 0,
  DefineText = 11,
  DefineFontInfo = 13,
  DefineText2 = 33,
  DefineEditText = 37,
  DefineFont2 = 48,
  DefineFontInfo2 = 62,
  DefineFont3 = 75,
};

// A 6-bit length of 63 announces a 32-bit length after the code word.
inline constexpr uint32_t kLongLengthMarker = 63;

// Values of Proc::errorCode, and what SOError receives.
inline constexpr uint32_t kErrorBadInput = 9;      // straight to SOError only
inline constexpr uint32_t kErrorTagOverrun = 31;   // tag does not fit
inline constexpr uint32_t kErrorFontFailed = 461;  // font not registered

// Text versions: the colour of a text record is RGB in DefineText, RGBA in
// DefineText2.
inline constexpr uint32_t kTextVersion1 = 1;
inline constexpr uint32_t kTextVersion2 = 2;

// Marks "none" in curFontId and lastY.
inline constexpr uint16_t kNone16 = 0xFFFF;

}  // namespace kx
