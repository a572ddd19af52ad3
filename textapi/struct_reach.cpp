// struct_reach.cpp: reading a caller's struct of any generation.
#include "textapi/struct_reach.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kx_swf/text.h"
#include "textapi/abi_layout.h"

namespace kxtext {

// Copies a caller's struct over the library's defaults after judging the size held in its first
// four bytes. Overlay does the checks and the copy for a struct of any type; ReadAny sets the
// defaults, calls it and then tests the reserved field, and each ReadHandler supplies the field
// ends and the name for messages. When Overlay refuses, the target is left untouched.
int Overlay(void* into, size_t known, const void* given,
            std::span<const size_t> fieldEnds, const char* what,
            std::string* why) {
  uint32_t size = 0;
  std::memcpy(&size, given, sizeof size);
  char text[256];
  if (size > known) {
    // Tested before the scan below, which reads as many bytes of the caller's memory as size
    // claims.
    if (size > kMaxCallerStructSize) {
      std::snprintf(text, sizeof text,
                    "%s: size %u is no size of the struct (is it set to "
                    "sizeof?)",
                    what, size);
      *why = text;
      return KX_SWF_TEXT_BAD_ARGUMENT;
    }
    const auto* bytes = static_cast<const uint8_t*>(given);
    // Extra bytes pass if all are zero: with known 48 and size 64, bytes 48 to 63 are tested.
    for (size_t at = known; at < size; ++at) {
      if (bytes[at] != 0) {
        std::snprintf(text, sizeof text,
                      "%s: byte %zu of %u is set, but this libkx_swf_text "
                      "knows only the first %zu bytes (the caller was built "
                      "against a newer kx_swf/text.h)",
                      what, at, size, known);
        *why = text;
        return KX_SWF_TEXT_UNKNOWN_FIELD;
      }
    }
  } else if (std::find(fieldEnds.begin(), fieldEnds.end(), size) ==
             fieldEnds.end()) {
    // A size equal to known is looked up too, so fieldEnds must also hold the full size.
    std::snprintf(text, sizeof text,
                  "%s: size %u ends inside a field (is it set to sizeof?)",
                  what, size);
    *why = text;
    return KX_SWF_TEXT_BAD_ARGUMENT;
  }
  // With size 24 and known 48, bytes 24 to 47 keep their defaults.
  std::memcpy(into, given, std::min<size_t>(size, known));
  const auto mine = static_cast<uint32_t>(known);
  // The copy has just put the caller's size into the target.
  std::memcpy(into, &mine, sizeof mine);
  return KX_SWF_TEXT_DONE;
}

namespace {

template <typename Handler, size_t N>
int ReadAny(const Handler* given, Handler* handler,
            const std::array<size_t, N>& fieldEnds, const char* what,
            std::string* why) {
  *handler = Handler{};
  const int reach =
      Overlay(handler, sizeof *handler, given, fieldEnds, what, why);
  if (reach != KX_SWF_TEXT_DONE) return reach;
  // This field lies within the known bytes, which Overlay's scan does not cover.
  if (handler->reserved != 0) {
    *why = std::string(what) +
           ": reserved is set, which this libkx_swf_text does not know (the "
           "caller was built against a newer kx_swf/text.h)";
    return KX_SWF_TEXT_UNKNOWN_FIELD;
  }
  return KX_SWF_TEXT_DONE;
}

}  // namespace

int ReadHandler(const kx_swf_text_handler* given, kx_swf_text_handler* handler,
                std::string* why) {
  return ReadAny(given, handler, kHandlerFieldEnds, "kx_swf_text_handler", why);
}

int ReadHandler(const kx_swf_text_archive_handler* given,
                kx_swf_text_archive_handler* handler, std::string* why) {
  return ReadAny(given, handler, kArchiveHandlerFieldEnds,
                 "kx_swf_text_archive_handler", why);
}

}  // namespace kxtext
