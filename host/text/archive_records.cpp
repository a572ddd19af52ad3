// archive_records.cpp: origins, verdicts and counts.
#include "text/archive_records.h"

#include "text/render.h"

namespace swftext {

namespace {

// Turns archive records into movie results and keeps the running counts of an archive.
// ArchiveRecordVerdict settles the records that need no reading; ReadArchiveRecord asks it first,
// then hands the payload to a reader and merges the record's origin, warnings and damage into what
// comes back. The tally's open count links listing and reading: Listed raises it, Settled lowers
// it, and WaitSettled blocks until it is zero, after which the summary can be taken.
WarcOrigin OriginOf(const std::string& archive,
                    const kxarchive::ArchiveRecord& record) {
  WarcOrigin origin;
  origin.file = archive;
  origin.offset = record.offset;
  origin.length = record.length;
  origin.addressable = record.addressable;
  origin.recordId = record.recordId;
  origin.targetUri = record.targetUri;
  origin.date = record.date;
  origin.payloadDigest = record.payloadDigest;
  origin.refersToTargetUri = record.refersToTargetUri;
  origin.refersToDate = record.refersToDate;
  return origin;
}

}  // namespace

std::string RecordName(const WarcOrigin& origin) {
  std::string name = PathLine(origin.file);
  if (origin.addressable) name += "@" + std::to_string(origin.offset);
  // The record id stands in only when there is neither an address nor a URI. An addressable record
  // without a URI gets no parentheses: offset 512 in a.warc gives "a.warc@512".
  const std::string& which = !origin.targetUri.empty() || origin.addressable
                                 ? origin.targetUri
                                 : origin.recordId;
  if (!which.empty()) name += " (" + PathLine(which) + ")";
  return name;
}

std::optional<MovieResult> ArchiveRecordVerdict(
    const std::string& archive, const kxarchive::ArchiveRecord& record) {
  // Nothing is returned for a skipped record as well as for a movie, so an empty answer does not
  // prove that there is a payload.
  if (record.kind != kxarchive::RecordKind::Revisit &&
      record.kind != kxarchive::RecordKind::Damaged && record.error.empty()) {
    return std::nullopt;
  }
  MovieResult result;
  result.path = archive;
  result.warc = OriginOf(archive, record);
  result.warnings = record.warnings;
  // Tested before the kind, so a revisit or damaged record that carries an error is reported as an
  // error.
  if (!record.error.empty()) {
    // This machine failed, not the archive: as for a movie it could not
    // take in.
    result.status = Status::Error;
    result.message = record.error;
  } else if (record.kind == kxarchive::RecordKind::Revisit) {
    result.status = Status::Revisit;
  } else {
    result.status = Status::Damaged;
    result.message = record.damage;
  }
  return result;
}

MovieResult ReadArchiveRecord(const kxhost::FilterApi& api,
                              const std::string& archive,
                              const kxarchive::ArchiveRecord& record,
                              const ReadSettings& settings) {
  return ReadArchiveRecord(
      [&api](const kxhost::Spool& spool, const ReadSettings& read,
             MovieResult named) {
        return ReadSpooledMovie(api, spool, read, std::move(named));
      },
      archive, record, settings);
}

MovieResult ReadArchiveRecord(const SpooledReaderFn& readSpooled,
                              const std::string& archive,
                              const kxarchive::ArchiveRecord& record,
                              const ReadSettings& settings) {
  if (auto verdict = ArchiveRecordVerdict(archive, record)) return *verdict;
  MovieResult result;
  result.path = archive;
  result.warc = OriginOf(archive, record);
  if (!record.payload) {
    result.message = "the record holds no movie";
    return result;
  }
  // The origin is kept aside while the reader owns the result and put back afterwards, so it is
  // the record's own whatever the reader returns.
  std::optional<WarcOrigin> origin = std::move(result.warc);
  result = readSpooled(record.payload->spool(), settings, std::move(result));
  result.warc = std::move(origin);
  result.warnings.insert(result.warnings.end(), record.warnings.begin(),
                         record.warnings.end());
  if (!record.damage.empty()) {
    // What the filter made of the movie comes after what cut it short.
    const bool said = result.status != Status::Ok && !result.message.empty();
    result.message =
        said ? record.damage + "; " + result.message : record.damage;
    // Damage overrides even an Ok status, but the text that was read stays in the result.
    // CountResult relies on this status to count the movie as damaged.
    result.status = Status::Damaged;
  }
  return result;
}

bool CountListed(ArchiveTally& tally, const kxarchive::ArchiveRecord& record) {
  // Counts records of every kind, skipped ones included. A movie whose record is damaged can later
  // add to both movies and damaged.
  ++tally.records;
  switch (record.kind) {
    case kxarchive::RecordKind::Skipped:
      ++tally.skipped;
      return false;
    case kxarchive::RecordKind::Revisit:
      ++tally.revisits;
      break;
    case kxarchive::RecordKind::Movie:
      ++tally.movies;
      break;
    case kxarchive::RecordKind::Damaged:
      break;  // counted with the movies found damaged, by CountResult
  }
  return true;
}

void CountResult(ArchiveTally& tally, const MovieResult& result) {
  if (result.status == Status::Damaged) ++tally.damaged;
}

void Listed(ArchiveTally& tally) { ++tally.open; }

void Settled(ArchiveTally& tally) {
  // Call once for each Listed, and not before it: an extra call would wrap the unsigned count or
  // release the waiter early.
  if (--tally.open == 0) tally.open.notify_all();
}

void WaitSettled(const ArchiveTally& tally) {
  for (uint64_t open = tally.open.load(); open != 0;
       open = tally.open.load()) {
    // Sleeps only while the count still equals the value just loaded, so a change between load and
    // wait is not missed. Call this after the last Listed, as the count may touch zero while
    // listing goes on.
    tally.open.wait(open);
  }
}

void NoteUnopened(ArchiveTally& tally, std::string why) {
  // The exchange lets just the first caller write the string, so later reasons are dropped and two
  // threads cannot write it at once.
  if (!tally.unopenedNoted.exchange(true)) tally.unopened = std::move(why);
}

nlohmann::ordered_json ArchiveSummaryJson(const ArchiveTally& tally) {
  nlohmann::ordered_json counts = {
      {"file", tally.file},
      {"records", tally.records.load()},
      {"movies", tally.movies.load()},
      {"skipped", tally.skipped.load()},
      {"revisits", tally.revisits.load()},
      {"damaged", tally.damaged.load()},
  };
  // An error of the archive itself takes precedence over an unopened note; with neither, the key
  // is left out.
  if (!tally.error.empty()) {
    counts["error"] = tally.error;
  } else if (!tally.unopened.empty()) {
    counts["error"] = tally.unopened;
  }
  return {{"warc_summary", std::move(counts)}};
}

}  // namespace swftext
