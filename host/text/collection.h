// collection.h: reading a web archive collection by its index, and each
// payload once.
//
// With --index the batch lists the entries of a CDX or CDXJ index that the
// selection picks, and each reading thread reads its record alone where
// the entry says (record_at_offset.h): the archives are never scanned.
// Archives are found relative to the index, or in --archives DIR.
//
// With deduplication the first record of each payload digest is read; a
// later one with the same digest waits for that reading's outcome and
// says "duplicate_of" with the first record's id instead of being read.
// The digest is the index entry's, in a scan the record's
// WARC-Payload-Digest, or there one computed over the payload (SHA-1).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/archive_record.h"
#include "archive/digest_cache.h"
#include "text/movie_reader.h"

namespace swftext {

// The outcome of the first record of a payload, for the records after it.
class FirstReading {
 public:
  struct Outcome {
    bool result = false;  // false: the record gave no result (skipped)
    Status status = Status::Error;
    std::string id;  // its WARC-Record-ID, or "file@offset" without one
  };
  void Done(Outcome outcome);
  Outcome Wait();

 private:
  std::mutex mutex_;
  std::condition_variable doneCv_;
  bool done_ = false;
  Outcome outcome_;
};

using PayloadCache = kxarchive::DigestCache<FirstReading>;
inline constexpr uint64_t kDefaultDigestCacheBytes = uint64_t{64} << 20;

// The first's outcome as a result gives it.
FirstReading::Outcome OutcomeOf(const MovieResult& result);

struct IndexInputs {
  std::string index;        // the index file ("-": standard input)
  std::string archivesDir;  // empty: the index's folder
  std::string select = "swf";
  // Only the entries on lines [firstLine, endLine) of the index: a part of
  // it, for one worker of many.
  uint64_t firstLine = 0;
  uint64_t endLine = UINT64_MAX;
};

// An index entry to read, and where its archive is.
struct IndexedRecord {
  kxarchive::IndexEntry entry;
  std::string archive;  // the path the archive is opened by
};

// Lists the entries the selection picks: emit is given each, in index
// order, and answers false to stop. False with *error when the index
// cannot be read or the selection is not understood; lines that are no
// entry go to problem() and are passed over.
bool ListIndex(const IndexInputs& inputs,
               const std::function<bool(IndexedRecord)>& emit,
               const std::function<void(const std::string&)>& problem,
               std::string* error);

// Reads the entry's record. *missing is set when the archive itself cannot
// be opened (then the result is an error of the record, not damage).
kxarchive::ArchiveRecord ReadIndexed(const IndexedRecord& indexed,
                                     std::string* missing);

// The result of a record that cannot be read because its archive cannot.
MovieResult MissingArchiveResult(const IndexedRecord& indexed,
                                 const std::string& why);

// The result of a record whose payload was read before as first.
MovieResult DuplicateResult(const std::string& archive,
                            const kxarchive::ArchiveRecord& record,
                            const FirstReading::Outcome& first);
// The same for an index entry that was never read.
MovieResult DuplicateResult(const IndexedRecord& indexed,
                            const FirstReading::Outcome& first);

// The index fields a user joins on, for the result's "index" object.
IndexFields IndexFieldsOf(const IndexedRecord& indexed);

}  // namespace swftext
