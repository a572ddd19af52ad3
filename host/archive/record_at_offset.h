// record_at_offset.h: one record of an archive, read where an index says.
//
// The archive is opened for the record alone and read from its offset:
// nothing before it is inflated, and nothing after it beyond the reader's
// buffer. What is found there is checked against the entry (the record
// starts there, with the entry's length, URL, record id, date and payload
// digest, as far as the entry gives them): a record that does not match is
// damaged, with words that say how, and its payload is dropped.
#pragma once

#include <string>

#include "archive/archive_index.h"
#include "archive/archive_reader.h"
#include "archive/archive_record.h"

namespace kxarchive {

// The record entry names in the archive at path. A file that cannot be
// opened, or a seek past its end, gives a damaged record too; *openError
// is set then (the archive is missing, not the record broken).
ArchiveRecord ReadRecordAt(const std::string& path, const IndexEntry& entry,
                           const ReaderOptions& options,
                           std::string* openError);

// Why record (as read at the entry's offset) is not the one entry names;
// empty when it is. In a plain archive (plain) some indexers (warcio.js)
// leave the two line ends that close a record out of its length.
std::string EntryMismatch(const IndexEntry& entry, const ArchiveRecord& record,
                          bool plain = false);

}  // namespace kxarchive
