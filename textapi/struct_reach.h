// struct_reach.h: a caller-filled struct read as far as it reaches.
//
// A caller built against an older kx_swf/text.h passes a shorter struct,
// one built against a newer header a longer one; its first field, size,
// says which. Overlay lays the caller's fields over the library's struct
// (which holds the defaults) as far as both reach, and refuses a size
// that ends inside a field, and bytes set beyond the fields this library
// knows, with a message that says which.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "kx_swf/text.h"

namespace kxtext {

// The largest size a caller's struct may claim: far beyond any struct of
// the API, and little enough to read past what the library knows.
inline constexpr size_t kMaxCallerStructSize = 4096;

// Overlays the caller's struct at given onto into (known bytes, the
// library's struct) and sets into's size to known. KX_SWF_TEXT_DONE, or
// KX_SWF_TEXT_BAD_ARGUMENT / KX_SWF_TEXT_UNKNOWN_FIELD with why set
// (what names the struct in it).
int Overlay(void* into, size_t known, const void* given,
            std::span<const size_t> fieldEnds, const char* what,
            std::string* why);

}  // namespace kxtext

namespace kxtext {

// The caller's handlers as this library's structs (callbacks an older
// caller's struct lacks are null), as Overlay checks them; reserved must
// be zero.
int ReadHandler(const kx_swf_text_handler* given, kx_swf_text_handler* handler,
                std::string* why);
int ReadHandler(const kx_swf_text_archive_handler* given,
                kx_swf_text_archive_handler* handler, std::string* why);

}  // namespace kxtext
