// text_record.h: the layout of a TEXTRECORD's flags byte, and the MATRIX a
// DefineText carries before its records; shared by the text reader and the
// scan that learns a font's advances from the same records.
#pragma once

#include "input/input_buffer.h"

namespace kx {

// TEXTRECORD flags: TextRecordType (1 for every record; a 0 byte ends the
// list), three reserved bits, then StyleFlagsHas{Font,Color,YOffset,XOffset}.
inline constexpr int kRecordType = 0x80;
inline constexpr int kHasFont = 0x08;
inline constexpr int kHasColor = 0x04;
inline constexpr int kHasYOffset = 0x02;
inline constexpr int kHasXOffset = 0x01;

// MATRIX: HasScale [NScaleBits ScaleX ScaleY], HasRotate [NRotateBits
// RotateSkew0 RotateSkew1], NTranslateBits TranslateX TranslateY, from a
// byte boundary; every value is dropped.
void SkipMatrix(InputBuffer& reader);

}  // namespace kx
