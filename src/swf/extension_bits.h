// extension_bits.h: what the extensions option turned on for a document.
#pragma once

#include <cstdint>

#include "host/host_options.h"
#include "kx_swf/filter_abi.h"
#include "swf/tag_codes.h"

namespace kx {

inline bool ExtensionOn(const Proc& proc, uint32_t bit) {
  const uint32_t kept = bit == KX_SWF_EXT_CODE_PAGES ? kCodePagesFlag : bit;
  return (proc.extensions & kept) != 0;
}

// The tag whose handler reads a tag of this code. A DefineFont3 is a
// DefineFont2 for text (its glyph coordinates are finer, its code table is
// the same) and is read as one when its extension is on; otherwise it is a
// tag like any other the walk steps over.
inline TagCode HandledAs(uint32_t code, const Proc& proc) {
  if (code == static_cast<uint32_t>(TagCode::DefineFont3) &&
      ExtensionOn(proc, KX_SWF_EXT_DEFINEFONT3)) {
    return TagCode::DefineFont2;
  }
  return static_cast<TagCode>(code);
}

}  // namespace kx
