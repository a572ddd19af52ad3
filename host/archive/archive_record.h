// archive_record.h: one record of a web archive, as the reader hands it on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/payload_spool.h"

namespace kxarchive {

enum class RecordKind {
  Movie,    // the payload begins with a SWF signature; payload is set
  Skipped,  // another record, or a payload that is no movie
  Revisit,  // refers to an earlier capture; no payload
  Damaged,  // no movie could be read: cut off, corrupt, or no record at all
};

struct ArchiveRecord {
  RecordKind kind = RecordKind::Skipped;
  std::string format;  // "WARC/1.0", "WARC/1.1", "ARC"
  std::string type;    // WARC-Type ("response", ...); "arc" for ARC records
  // Where the record lies in the archive file, as an index gives it: for a
  // gzip archive the member that holds it, for a plain one its own bytes.
  uint64_t offset = 0;
  uint64_t length = 0;
  // False when the record shares its gzip member with others (an archive
  // gzipped whole): then no offset names it alone.
  bool addressable = true;
  // Damaged bytes that hold no record at all (passed over to resync).
  bool stretch = false;
  std::string recordId;           // WARC-Record-ID; empty in ARC
  std::string targetUri;          // WARC-Target-URI, or the ARC record's URL
  std::string date;               // WARC-Date, or the ARC record's 14 digits
  std::string payloadDigest;      // WARC-Payload-Digest, when given
  std::string refersToTargetUri;  // revisit: WARC-Refers-To-Target-URI
  std::string refersToDate;       // revisit: WARC-Refers-To-Date
  std::string contentType;        // of the payload (HTTP) or of the block
  int httpStatus = 0;             // 0: no HTTP message
  std::string skipReason;         // for Skipped: why, in a few words
  std::string damage;             // why the record is damaged; empty if not
  // A fault of this machine, not of the archive (a temporary file for the
  // payload could not be written: a full disk): the record is not read.
  std::string error;
  std::vector<std::string> warnings;
  std::shared_ptr<PayloadSpool> payload;  // Movie: the decoded payload
};

const char* RecordKindName(RecordKind kind);  // "movie", "skipped", ...

}  // namespace kxarchive
