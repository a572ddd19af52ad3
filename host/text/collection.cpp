// collection.cpp: index entries to records, first readings and duplicates.
#include "text/collection.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "archive/record_at_offset.h"
#include "text/archive_records.h"

namespace swftext {

namespace fs = std::filesystem;

// Turns index lines into records to read and shapes the results of records that were not read
// themselves. ListIndex resolves an archive path for each picked entry and hands both to emit;
// MissingArchiveResult and DuplicateResult then build results from an entry or a record alone.
// FirstReading passes one reading's outcome between threads: Done publishes it, and Wait blocks
// until that has happened, so a reading that others wait for must end in Done. OutcomeOf makes
// that outcome from a finished result.
void FirstReading::Done(Outcome outcome) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The first outcome stands: a second Done changes nothing, so waiters cannot see two different
    // answers.
    if (done_) return;
    outcome_ = std::move(outcome);
    done_ = true;
  }
  // Notified after the lock is released, so a woken thread does not run straight into a mutex
  // still held here.
  doneCv_.notify_all();
}

FirstReading::Outcome FirstReading::Wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate covers a Done that came before this call, which would otherwise be a missed
  // wakeup, and spurious wakeups.
  doneCv_.wait(hold, [this] { return done_; });
  return outcome_;
}

FirstReading::Outcome OutcomeOf(const MovieResult& result) {
  FirstReading::Outcome outcome;
  outcome.result = true;
  outcome.status = result.status;
  if (result.warc) {
    // A record without an ID is named by its place: file "a.warc" and offset 512 give
    // "a.warc@512". Without a warc origin the id stays empty.
    outcome.id = !result.warc->recordId.empty()
                     ? result.warc->recordId
                     : result.warc->file + "@" +
                           std::to_string(result.warc->offset);
  }
  return outcome;
}

bool ListIndex(const IndexInputs& inputs,
               const std::function<bool(IndexedRecord)>& emit,
               const std::function<void(const std::string&)>& problem,
               std::string* error) {
  // The line filter below keeps a pointer to this selection, so it must live as long as the
  // reader.
  const std::optional<kxarchive::IndexSelection> selection =
      kxarchive::IndexSelection::Parse(inputs.select, error);
  if (!selection) return false;
  std::ifstream file;
  std::istream* in = &std::cin;
  if (inputs.index != "-") {
    file.open(inputs.index, std::ios::binary);
    if (!file) {
      *error = "cannot read the index";
      return false;
    }
    in = &file;
  } else {
    // std::cin, kept in step with C's stdin, reads a character at a time:
    // a 75,000-line index took 0.6 s against 0.02 s from a file.
    file.open("/dev/stdin", std::ios::binary);
    // If /dev/stdin cannot be opened, in still points to std::cin and the listing goes on, only
    // slower.
    if (file) in = &file;
  }
  const fs::path folder =
      !inputs.archivesDir.empty() ? fs::path(inputs.archivesDir)
      : inputs.index == "-"       ? fs::path()
                                  : fs::path(inputs.index).parent_path();
  kxarchive::IndexReader reader(*in);
  // A first sieve on the raw line, before it becomes an entry; Selects below still decides on the
  // parsed entry.
  reader.SetLineFilter(
      [](std::string_view line, const void* user) {
        return static_cast<const kxarchive::IndexSelection*>(user)->MayMatch(
            line);
      },
      &*selection);
  for (;;) {
    std::string trouble;
    std::optional<kxarchive::IndexEntry> entry = reader.Next(&trouble);
    if (!entry) {
      // No entry and no message means the input is over; whether it ended or broke off is asked of
      // reader.failed() after the loop.
      if (trouble.empty()) break;
      problem(trouble);
      continue;
    }
    if (entry->line >= inputs.endLine) break;
    if (entry->line < inputs.firstLine || !selection->Selects(*entry)) {
      continue;
    }
    IndexedRecord indexed;
    const fs::path name(entry->filename);
    // --archives holds the files by name, whatever folders the index says.
    indexed.archive = (!inputs.archivesDir.empty() ? folder / name.filename()
                       : name.is_absolute()        ? name
                                                   : folder / name)
                          .string();
    indexed.entry = std::move(*entry);
    // A stop asked for by emit counts as success, and the check for a failed read is passed by.
    if (!emit(std::move(indexed))) return true;
  }
  if (reader.failed()) {
    *error = "cannot read the index to its end";
    return false;
  }
  return true;
}

kxarchive::ArchiveRecord ReadIndexed(const IndexedRecord& indexed,
                                     std::string* missing) {
  return kxarchive::ReadRecordAt(indexed.archive, indexed.entry, {}, missing);
}

IndexFields IndexFieldsOf(const IndexedRecord& indexed) {
  const kxarchive::IndexEntry& entry = indexed.entry;
  IndexFields fields;
  fields.line = entry.line;
  fields.urlKey = entry.urlKey;
  fields.timestamp = entry.timestamp;
  fields.url = entry.url;
  fields.mime = entry.mime;
  fields.status = entry.status;
  fields.digest = entry.digest;
  fields.filename = entry.filename;
  fields.offset = entry.offset;
  fields.length = entry.length;
  return fields;
}

namespace {

// A missing offset or length becomes 0 here, so addressable is what tells an unknown length from a
// real one. The index fields keep the entry's own optional values.
WarcOrigin EntryOrigin(const IndexedRecord& indexed) {
  const kxarchive::IndexEntry& entry = indexed.entry;
  WarcOrigin origin;
  origin.file = indexed.archive;
  origin.offset = entry.offset.value_or(0);
  origin.length = entry.length.value_or(0);
  origin.addressable = entry.length.has_value();
  origin.recordId = entry.recordId;
  origin.targetUri = entry.url;
  origin.payloadDigest = entry.digest;
  origin.index = IndexFieldsOf(indexed);
  return origin;
}

MovieResult Duplicate(WarcOrigin origin, const FirstReading::Outcome& first) {
  MovieResult result;
  // Copied before origin is moved into the result below.
  result.path = origin.file;
  result.status = first.status;
  origin.duplicateOf = first.id;
  result.warc = std::move(origin);
  return result;
}

}  // namespace

MovieResult MissingArchiveResult(const IndexedRecord& indexed,
                                 const std::string& why) {
  MovieResult result;
  result.path = indexed.archive;
  result.status = Status::Error;
  result.message = "the archive cannot be opened: " + why;
  result.warc = EntryOrigin(indexed);
  return result;
}

MovieResult DuplicateResult(const std::string& archive,
                            const kxarchive::ArchiveRecord& record,
                            const FirstReading::Outcome& first) {
  WarcOrigin origin;
  origin.file = archive;
  origin.offset = record.offset;
  origin.length = record.length;
  origin.addressable = record.addressable;
  origin.recordId = record.recordId;
  origin.targetUri = record.targetUri;
  origin.date = record.date;
  origin.payloadDigest = record.payloadDigest;
  return Duplicate(std::move(origin), first);
}

MovieResult DuplicateResult(const IndexedRecord& indexed,
                            const FirstReading::Outcome& first) {
  return Duplicate(EntryOrigin(indexed), first);
}

}  // namespace swftext
