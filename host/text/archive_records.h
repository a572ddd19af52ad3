// archive_records.h: the movies of a web archive, record by record.
//
// swftext's batch and libkx_swf_text read an archive as one stream (see
// archive/archive_reader.h) and turn each record into a result: a movie record is read through the
// filter from its payload, wherever that is held; a revisit and a record
// the reader found damaged are results of their own without the filter;
// the other records are counted only. Each archive ends with its counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "archive/archive_record.h"
#include "text/movie_reader.h"

namespace swftext {

// The result for a record: read through the filter when it holds a movie.
// A record the reader marked damaged (cut off, corrupt, WARC-Truncated) is
// Damaged whatever the filter makes of what there is.
// Reads a spooled movie under the name and origin of named.
using SpooledReaderFn = std::function<MovieResult(
    const kxhost::Spool& spool, const ReadSettings&, MovieResult named)>;

MovieResult ReadArchiveRecord(const SpooledReaderFn& readSpooled,
                              const std::string& archive,
                              const kxarchive::ArchiveRecord& record,
                              const ReadSettings& settings);
// The same through the filter's entry table itself.
MovieResult ReadArchiveRecord(const kxhost::FilterApi& api,
                              const std::string& archive,
                              const kxarchive::ArchiveRecord& record,
                              const ReadSettings& settings);

// What the result of a record needs no filter for: revisits and damaged
// records without a movie; nothing for a record to read.
std::optional<MovieResult> ArchiveRecordVerdict(
    const std::string& archive, const kxarchive::ArchiveRecord& record);

// The counts of one archive. The reading side counts records as it lists
// them, the printing side the movies' outcome as it prints them.
struct ArchiveTally {
  std::string file;
  std::string error;  // the archive could not be read (to its end)
  // Read by an index: its records could not be read, as the archive could
  // not be opened (each record is an error of its own, so no failure more).
  std::string unopened;
  std::atomic<bool> unopenedNoted{false};
  // Records listed and not yet counted whole: the archive's counts wait
  // for none (atomic wait), as its records are read on several threads.
  std::atomic<uint64_t> open{0};
  std::atomic<uint64_t> records{0};
  std::atomic<uint64_t> movies{0};
  std::atomic<uint64_t> skipped{0};
  std::atomic<uint64_t> revisits{0};
  std::atomic<uint64_t> damaged{0};
};

// Counts a record as listed: whether it gives a result (false: it is
// skipped, counted only).
bool CountListed(ArchiveTally& tally, const kxarchive::ArchiveRecord& record);
// Counts the result of a record as given out (a damaged one, whether the
// reader or the filter found the damage).
void CountResult(ArchiveTally& tally, const MovieResult& result);
// A record listed, to be counted whole (CountResult and all) before the
// archive's counts are given; Settled once it is, WaitSettled for all.
void Listed(ArchiveTally& tally);
void Settled(ArchiveTally& tally);
void WaitSettled(const ArchiveTally& tally);
// The first record's word for an archive that could not be opened (from
// any thread; read once its records are settled).
void NoteUnopened(ArchiveTally& tally, std::string why);

// {"warc_summary": {"file": "a.warc.gz", "records": 12, "movies": 5,
//  "skipped": 6, "revisits": 1, "damaged": 0}}
nlohmann::ordered_json ArchiveSummaryJson(const ArchiveTally& tally);

// The name a record's messages go by, fit for one line (PathLine):
// "a.warc.gz@1234 (http://...)"; for a record of an archive gzipped whole,
// whose offset names no record alone, "a.warc.gz (http://...)" (the
// record's id when it has no URI).
std::string RecordName(const WarcOrigin& origin);

}  // namespace swftext
