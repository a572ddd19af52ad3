// batch.h: reading many movies, several at once, printed in input order.
//
// Inputs are paths: given on the command line ("-" for standard input),
// read from a list (one path a line, or NUL-separated; "-" for standard
// input), and, with recursion, the files under a
// folder whose names end in ".swf" (in any case), in name order. The list
// is consumed as it is read, so paths arriving on a pipe are read while
// more arrive; results wait only as long as earlier ones are still being
// read.
//
// One thread enumerates and `jobs` threads read (each movie with its own
// Proc, the filter sharing nothing between them); each writes its movie's
// output through OrderedOutput, which keeps the order of the inputs. There
// are never more reading threads than inputs named (when that is all there
// is) or than kMaxJobsPerCore for each core; when the system refuses a
// thread, fewer read.
//
// A write that fails ends the batch: no more movies are read.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <cstdio>
#include <string>
#include <vector>

#include "text/collection.h"
#include "text/archive_records.h"
#include "text/movie_reader.h"
#include "text/render.h"

namespace swftext {

class Console;
class Output;

inline constexpr unsigned kMaxJobsPerCore = 4;

struct BatchInputs {
  std::vector<std::string> paths;
  bool recursive = false;
  std::string filesFrom;       // empty: none; "-": standard input
  bool nullSeparated = false;  // the list's paths end with NUL, not newline
  bool archives = false;       // every path named is a web archive (--warc)
  // Paths of pipes told web archives by their first bytes (piped_input.h).
  std::set<std::string> pipedArchives;
  // Read the records an index selects (before any path); see collection.h.
  std::optional<IndexInputs> index;
  // Each payload once: with an index unless told not to; in a scan when
  // asked.
  bool dedup = false;
  uint64_t dedupBytes = kDefaultDigestCacheBytes;
};

// What waits behind the movie being printed: archive payloads listed ahead
// of the reading, in memory and in temporary files, and the output of
// movies read ahead of their turn. Each is bounded in bytes as well as by
// the window of movies, so that a slow movie at the head neither fills
// memory nor $TMPDIR. (Small bounds are for tests.)
struct QueueBounds {
  uint64_t payloadMemoryBytes = uint64_t{64} << 20;  // each, then a file
  uint64_t queuedMemoryBytes = uint64_t{256} << 20;
  uint64_t queuedSpooledBytes = uint64_t{1} << 30;
  uint64_t heldOutputBytes = uint64_t{1} << 30;
};

struct BatchSettings {
  unsigned jobs = 1;  // capped, see above
  QueueBounds bounds;
  RenderOptions render;
  bool progress = false;  // draw a progress line on the console
  bool verbose = false;   // warnings too, on the console
  bool recordHeaders = true;    // "==> URI <==" before each archived movie
  bool archiveSummary = false;  // with JSON lines: the counts of each archive
  ReadSettings read;
};

struct BatchTotals {
  uint64_t files = 0;  // every movie, those of archives included
  uint64_t archives = 0;
  uint64_t recordMovies = 0;  // of files, those from archive records
  uint64_t withText = 0;
  uint64_t noText = 0;
  uint64_t damaged = 0;
  uint64_t failed = 0;
  unsigned jobs = 0;  // reading threads that ran (0: the calling one)
  uint64_t bytes = 0;
  double seconds = 0;
  bool inputFailed = false;  // the list of paths could not be read
  bool outputFailed = false;  // writing the output failed
};

// How the batch reads a movie: from its path, or spooled from a web
// archive record (under the name and origin it is given); called from
// several threads at once.
struct MovieReaders {
  std::function<MovieResult(const std::string& path, const ReadSettings&)>
      path;
  SpooledReaderFn spooled;
};

BatchTotals RunBatch(const MovieReaders& readers, const BatchInputs& inputs,
                     const BatchSettings& settings, Output& out,
                     Console& console);

// The reading threads for a batch: jobs (0: one per core), at most
// kMaxJobsPerCore per core, and no more than the inputs when their number
// is known (known: 0 when it is not).
unsigned CapJobs(unsigned jobs, uint64_t known, unsigned cores);

// "828 files, 24.1 MB in 2.4 s: 410 with text, 372 no text, 30 damaged,
// 16 failed"
std::string SummaryLine(const BatchTotals& totals);

// Whether name ends in ".swf", in any case.
bool HasMovieExtension(const std::string& name);

}  // namespace swftext
