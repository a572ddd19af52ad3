// warc_origin.h: where in a web archive a movie was found.
//
// Offset and length are those of the record in the archive file as CDX
// indexes give them (for a gzip archive: its gzip member), so that a user
// can fetch the record again with a ranged read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace swftext {

// The entry of a CDX or CDXJ index a record was read by, as it is written.
struct IndexFields {
  uint64_t line = 0;
  std::string urlKey;
  std::string timestamp;
  std::string url;
  std::string mime;
  std::string status;
  std::string digest;
  std::string filename;
  std::optional<uint64_t> offset;
  std::optional<uint64_t> length;
};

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
  // The first record with this payload, when this one was not read for it.
  std::string duplicateOf;
  std::optional<IndexFields> index;  // read by an index: its entry
};

}  // namespace swftext
