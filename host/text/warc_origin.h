// warc_origin.h: where in a web archive a movie was found.
//
// Offset and length are those of the record in the archive file as CDX
// indexes give them (for a gzip archive: its gzip member), so that a user
// can fetch the record again with a ranged read.
#pragma once

#include <cstdint>
#include <string>

namespace swftext {

struct WarcOrigin {
  std::string file;  // the archive's path
  uint64_t offset = 0;
  uint64_t length = 0;
  bool addressable = true;  // false: offset and length name no record alone
  std::string recordId;
  std::string targetUri;
  std::string date;
  std::string payloadDigest;      // empty when the record has none
  std::string refersToTargetUri;  // revisits
  std::string refersToDate;
};

}  // namespace swftext
