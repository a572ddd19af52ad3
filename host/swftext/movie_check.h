// movie_check.h: saying what is wrong with a movie the filter stumbled on.
//
// Used only after the filter reported a problem: the movie is looked at
// again, whole, to name the cause in terms a user can act on (a damaged or
// cut-off compressed body, a tag that runs past the end of the data, data
// that ends without an End tag). The filter's own reading is unchanged by
// any of this.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace swftext {

// The little-endian 32-bit value at bytes, as SWF stores integers.
inline uint32_t U32At(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
         uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The plain form of a whole movie file (FWS as it is; CWS inflated; ZWS
// unpacked) in *plain, and what kept it from being whole: nothing when
// the body unpacks to its end.
std::string UnpackForCheck(std::span<const uint8_t> file,
                           std::vector<uint8_t>* plain);

// What is wrong with the layout of the tags of a plain movie (its 8-byte
// header included), or nothing when they run from the frame header to an
// End tag within the data.
std::string DescribeTagLayout(std::span<const uint8_t> plain);

}  // namespace swftext
