// payload_digest.h: the digest a scanned movie record is known by, for
// reading each payload once (swftext --dedup).
#pragma once

#include <string>

#include "archive/archive_record.h"

namespace swftext {

// Its WARC-Payload-Digest (as a key, see kxarchive::DigestKey), or a
// SHA-1 of its payload as decoded; empty when there is neither.
std::string ScanDigestKey(const kxarchive::ArchiveRecord& record);

}  // namespace swftext
