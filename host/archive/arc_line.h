// arc_line.h: the line that begins an ARC record.
//
// "URL IP-address date content-type length" (version 1) or the ten fields
// of version 2 ("URL IP date type status checksum location offset file
// length"). URLs may hold spaces (crawlers wrote them unescaped), so the
// fields are counted from the end, and the URL is all before the address.
// A record's line begins with its URL's scheme; stray bytes run on into a
// line come before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/archive_record.h"

namespace kxarchive {

// The fields of an ARC record's line, its URL anywhere in the first field;
// false when they do not parse. Fills format, targetUri, date, contentType
// and type ("filedesc" for the version block, else "arc").
bool ParseArcFields(std::string_view line, ArchiveRecord& record,
                    uint64_t* blockLength);

// An ARC record's line: its fields, and a URL that begins the line.
bool ParseArcHeader(std::string_view line, ArchiveRecord& record,
                    uint64_t* blockLength);

// The same, for a line looked at and not read: nothing is copied.
bool IsArcRecordLine(std::string_view line, uint64_t* blockLength);

// A quick look, for a line that is only looked at: whether it begins with
// a scheme crawlers write ARC records of (http, https, ftp, dns, the
// version block's filedesc; another may be a cut line's remains, "ttp://")
// and ends in a length. Its fields are not parsed.
bool LooksLikeArcRecordLine(std::string_view line);

// Where an ARC record's line begins inside line (after stray bytes), or
// npos: its fields parse and its URL begins past the line's start.
size_t ArcStartInside(std::string_view line);

}  // namespace kxarchive
