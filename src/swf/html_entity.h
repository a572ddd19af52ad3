// html_entity.h: character entities in HTML text and link targets.
//
// The five XML entities, &nbsp; and numeric references (&#233; &#xE9;). At
// most 32 bytes from the '&' to the ';' are looked at, in a fixed buffer:
// whatever is not a complete, known entity within them is text as written.
#pragma once

#include <cstdint>

namespace kx {

inline constexpr uint32_t kMaxEntityBytes = 32;  // '&' to ';' included

// The code point of the entity whose name (the bytes between '&' and ';')
// is given. A numeric reference to 0, to a surrogate or past U+10FFFF
// names U+FFFD. false: not an entity this reader knows.
bool DecodeEntity(const uint8_t* name, uint32_t length, uint32_t* code);

inline bool IsEntityNameByte(int byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '#';
}

// Reads what follows an '&' that has just been read and puts out (put(code))
// the character it names, or else the bytes as written: the '&', the name
// bytes read and a ';' that ended them. The byte that ended a name without
// a ';' is put back for the next read.
template <typename Bytes, typename Put>
void ReadEntity(Bytes& bytes, Put&& put) {
  uint8_t name[kMaxEntityBytes - 2];
  uint32_t length = 0;
  bool terminated = false;
  for (;;) {
    const int byte = bytes.Next();
    if (byte == ';') {
      terminated = true;
      break;
    }
    if (!IsEntityNameByte(byte) || length == sizeof name) {
      bytes.Unread(byte);
      break;
    }
    name[length++] = static_cast<uint8_t>(byte);
  }
  uint32_t code;
  if (terminated && DecodeEntity(name, length, &code)) {
    put(code);
    return;
  }
  put(uint32_t{'&'});
  for (uint32_t k = 0; k < length; ++k) put(uint32_t{name[k]});
  if (terminated) put(uint32_t{';'});
}

}  // namespace kx
