// tag_header.cpp: reading a tag header.
#include "swf/tag_header.h"

#include "host/host_routines.h"
#include "swf/tag_codes.h"

namespace kx {

uint32_t ReadTagHeader(InputBuffer& reader, uint32_t& code, uint32_t& length,
                       Proc& proc) {
  const uint16_t codeAndLength = BufGetU16(reader);
  code = codeAndLength >> 6;
  length = codeAndLength & 63u;
  if (length == kLongLengthMarker) length = BufGetU32(reader);
  // The length alone is compared: a tag that merely runs past the end is
  // caught where the walk steps over its body.
  if (length > proc.streamEnd) {
    proc.errorCode = kErrorTagOverrun;
    CallError(proc, kErrorBadInput);
  }
  return code;
}

}  // namespace kx
