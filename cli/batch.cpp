// batch.cpp: enumeration, the reading threads, the ordered writer and the
// progress line.
#include "cli/batch.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/archive_format.h"
#include "archive/archive_reader.h"
#include "cli/console.h"
#include "cli/movie_writer.h"
#include "cli/named_stream.h"
#include "cli/ordered_output.h"
#include "cli/output.h"
#include "cli/payload_digest.h"
#include "cli/read_ahead.h"
#include "kxhost/spool_file.h"
#include "text/archive_records.h"

namespace swftext {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNotAnArchive =
    "not a web archive (no WARC or ARC record in it)";

struct Job {
  uint64_t index = 0;
  std::string path;
  uint64_t size = 0;
  std::string refusal;  // set when the input itself failed (a folder that
                        // cannot be listed)
  // A record of the web archive at path; or, with no record, the end of
  // that archive, where its counts are printed.
  std::shared_ptr<kxarchive::ArchiveRecord> record;
  std::shared_ptr<ArchiveTally> tally;
  // A record an index names, read by the job itself.
  std::shared_ptr<IndexedRecord> indexed;
  // The first record of its payload (the others wait for its outcome), or
  // a later one, read only when the first gave no result to lean on.
  std::shared_ptr<FirstReading> first;
  std::shared_ptr<FirstReading> duplicateOf;
  std::string digestKey;  // of a scanned movie, when payloads are read once
  // A named pipe's movie, opened once when it was listed (named_stream.h).
  std::shared_ptr<NamedStream> stream;
  bool namedStream = false;  // found by a walk: a FIFO or a device
  // What waits in the queue holding bytes, or a named pipe open (and the
  // thread that feeds it): few of them are listed ahead.
  bool Holds() const { return record != nullptr || stream != nullptr; }
  bool ArchiveEnd() const {
    return tally != nullptr && record == nullptr && indexed == nullptr;
  }
  // Payload bytes held in memory while the job waits.
  uint64_t HeldBytes() const {
    return record && record->payload && record->payload->spool().inMemory()
               ? record->payload->size()
               : 0;
  }
  // Payload bytes held in a temporary file while the job waits.
  uint64_t SpooledBytes() const {
    return record && record->payload && !record->payload->spool().inMemory()
               ? record->payload->size()
               : 0;
  }
};

std::string FormatBytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%llu B",
                  static_cast<unsigned long long>(bytes));
  } else if (bytes < 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f kB",
                  static_cast<double>(bytes) / 1e3);
  } else if (bytes < 1000ull * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB",
                  static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB",
                  static_cast<double>(bytes) / 1e9);
  }
  return text;
}

std::string FormatDuration(double seconds) {
  const auto total = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600,
                  total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

uint64_t FileSize(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<uint64_t>(status.st_size);
}

// Lists the movies under folder, depth first, in name order, with their
// sizes when asked (for the progress line). Symbolic links to folders are
// not followed, so a link cycle cannot trap the walk.
// emit answers false to stop the enumeration (the output failed); so does
// each of these then.
using Emit = std::function<bool(Job)>;

bool Walk(const fs::path& folder, bool sizes, const Emit& emit) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    Job job;
    job.path = folder.string();
    job.refusal = "cannot list the folder: " + error.message();
    return emit(std::move(job));
  }
  struct Entry {
    std::string name;
    bool folder;
    bool stream;  // a FIFO or a device
  };
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *it;
    std::error_code ignored;
    const bool isFolder =
        !entry.is_symlink(ignored) && entry.is_directory(ignored);
    // The listing's own file types: no stat for a regular file.
    const bool isStream =
        entry.is_fifo(ignored) || entry.is_character_file(ignored);
    entries.push_back({entry.path().filename().string(), isFolder, isStream});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& entry : entries) {
    const fs::path path = folder / entry.name;
    if (entry.folder) {
      if (!Walk(path, sizes, emit)) return false;
    } else if (HasMovieExtension(entry.name) ||
               kxarchive::HasArchiveExtension(entry.name)) {
      Job job;
      job.path = path.string();
      job.namedStream = entry.stream;
      if (sizes) job.size = FileSize(job.path);
      if (!emit(std::move(job))) return false;
    }
  }
  return true;
}

// The records of the archive at path ("-": standard input), one job each
// but for those that are only counted, then the job that ends the archive.
// The first record of a digest, or a later one (the cache's first).
void NoteDigest(PayloadCache* cache, const std::string& key, Job& job) {
  if (cache == nullptr || key.empty()) return;
  auto first = std::make_shared<FirstReading>();
  job.duplicateOf = cache->FindOrKeep(key, [&] { return first; });
  if (!job.duplicateOf) job.first = std::move(first);
}

// opened: the archive's descriptor, when it is open already (-1: open
// path).
bool ExpandArchive(const std::string& path, PayloadCache* cache,
                   const QueueBounds& bounds, const Emit& emit,
                   int opened = -1) {
  auto tally = std::make_shared<ArchiveTally>();
  tally->file = path;
  std::string error;
  kxarchive::ReaderOptions options;
  options.memoryBound = bounds.payloadMemoryBytes;
  auto reader =
      opened >= 0 ? kxarchive::ArchiveReader::Adopt(opened, options)
                  : kxarchive::ArchiveReader::Open(
                        path == "-" ? "/dev/stdin" : path, options, &error);
  if (!reader) {
    Job job;
    job.path = path;
    job.refusal = error;
    return emit(std::move(job));
  }
  while (auto record = reader->Next()) {
    if (!CountListed(*tally, *record)) continue;
    Job job;
    job.path = path;
    job.size = record->payload ? record->payload->size() : 0;
    if (cache != nullptr && record->kind == kxarchive::RecordKind::Movie) {
      job.digestKey = ScanDigestKey(*record);
    }
    job.record = std::make_shared<kxarchive::ArchiveRecord>(std::move(*record));
    job.tally = tally;
    Listed(*tally);
    if (!emit(std::move(job))) return false;
  }
  if (reader->notArchive()) {
    Job job;
    job.path = path;
    job.refusal = kNotAnArchive;
    return emit(std::move(job));
  }
  tally->error = reader->readError();
  Job end;
  end.path = path;
  end.tally = std::move(tally);
  return emit(std::move(end));
}

// A named pipe or device: opened here, in the order of the inputs, and
// read from what was opened, an archive's records or a movie.
bool ExpandNamedStream(const std::string& path, PayloadCache* cache,
                       const QueueBounds& bounds, const Emit& emit) {
  Job job;
  job.path = path;
  std::string error;
  job.stream = NamedStream::Open(path, &error);
  if (!job.stream) {
    job.refusal = error;
    return emit(std::move(job));
  }
  if (job.stream->format() != kxarchive::ArchiveFormat::None) {
    return ExpandArchive(path, cache, bounds, emit, job.stream->Release());
  }
  return emit(std::move(job));
}

bool Expand(const std::string& path, const BatchInputs& inputs, bool sizes,
            PayloadCache* cache, const QueueBounds& bounds, const Emit& emit) {
  std::error_code error;
  if (inputs.recursive && path != "-" && fs::is_directory(path, error)) {
    // Archives found in the walk are told by their content.
    return Walk(path, sizes, [&](Job job) {
      if (job.refusal.empty() && job.namedStream) {
        return ExpandNamedStream(job.path, cache, bounds, emit);
      }
      if (job.refusal.empty() && kxarchive::DetectArchiveFormat(job.path) !=
                                     kxarchive::ArchiveFormat::None) {
        return ExpandArchive(job.path, cache, bounds, emit);
      }
      return emit(std::move(job));
    });
  }
  if (!inputs.archives && IsNamedStream(path)) {
    return ExpandNamedStream(path, cache, bounds, emit);
  }
  if (inputs.archives || inputs.pipedArchives.contains(path) ||
      kxarchive::DetectArchiveFormat(path) != kxarchive::ArchiveFormat::None) {
    return ExpandArchive(path, cache, bounds, emit);
  }
  Job job;
  job.path = path;
  if (sizes && path != "-") job.size = FileSize(path);
  return emit(std::move(job));
}

// The movie of a named pipe, from what its listing opened.
MovieResult ReadNamedMovie(const MovieReaders& readers, Job& job,
                           const ReadSettings& settings) {
  kxhost::Spool spool;
  MovieResult named;
  named.path = job.path;
  named.message = job.stream->SpoolInto(spool);
  job.stream.reset();
  if (!named.message.empty()) return named;
  return readers.spooled(spool, settings, std::move(named));
}

// Enumerates every input; false when the list of paths could not be read.
bool Enumerate(const BatchInputs& inputs, bool sizes, PayloadCache* cache,
               unsigned readAhead, const QueueBounds& bounds,
               const Emit& emitListed, Console& console) {
  // Which record of a payload is its first is decided here, in the order
  // of the listing, whichever thread read the record.
  const Emit emit = [&](Job job) {
    if (!job.digestKey.empty()) NoteDigest(cache, job.digestKey, job);
    return emitListed(std::move(job));
  };
  if (inputs.index) {
    bool more = true;
    std::string error;
    // The counts of each archive the index names, given after the last
    // entry, in the order the archives first appear.
    std::map<std::string, std::shared_ptr<ArchiveTally>> tallies;
    std::vector<std::shared_ptr<ArchiveTally>> archives;
    const bool listed = ListIndex(
        *inputs.index,
        [&](IndexedRecord indexed) {
          Job job;
          job.path = indexed.archive;
          std::shared_ptr<ArchiveTally>& tally = tallies[indexed.archive];
          if (!tally) {
            tally = std::make_shared<ArchiveTally>();
            tally->file = indexed.archive;
            archives.push_back(tally);
          }
          job.tally = tally;
          Listed(*tally);
          if (indexed.entry.mime != "warc/revisit") {
            NoteDigest(cache, kxarchive::DigestKey(indexed.entry.digest), job);
          }
          job.indexed = std::make_shared<IndexedRecord>(std::move(indexed));
          more = emit(std::move(job));
          return more;
        },
        [&](const std::string& problem) {
          console.Message(PathLine(inputs.index->index) + ": " + problem);
        },
        &error);
    if (!listed) {
      console.Message(PathLine(inputs.index->index) + ": " + error);
      return false;
    }
    if (!more) return true;
    for (std::shared_ptr<ArchiveTally>& tally : archives) {
      Job end;
      end.path = tally->file;
      end.tally = std::move(tally);
      if (!emit(std::move(end))) return true;
    }
  }
  // Archives named one after the other are read several at once.
  for (size_t i = 0; i < inputs.paths.size();) {
    size_t run = i;
    const auto isArchive = [&](const std::string& path) {
      std::error_code error;
      return path != "-" && !(inputs.recursive && fs::is_directory(path, error)) &&
             (inputs.archives || inputs.pipedArchives.contains(path) ||
              kxarchive::DetectArchiveFormat(path) !=
                  kxarchive::ArchiveFormat::None);
    };
    while (readAhead > 1 && run < inputs.paths.size() &&
           isArchive(inputs.paths[run])) {
      ++run;
    }
    if (run - i < 2) {
      if (!Expand(inputs.paths[i], inputs, sizes, cache, bounds, emit)) {
        return true;
      }
      ++i;
      continue;
    }
    constexpr size_t kReadAheadRecords = 64;
    // The payloads read ahead count against the queue's bounds, as their
    // bytes wait in memory or $TMPDIR alike.
    ReadAhead<Job> ahead(
        run - i, readAhead, kReadAheadRecords,
        [&](size_t k, const ReadAhead<Job>::Push& push) {
          return ExpandArchive(inputs.paths[i + k], cache, bounds, push);
        },
        bounds.queuedMemoryBytes + bounds.queuedSpooledBytes,
        [](const Job& job) { return job.HeldBytes() + job.SpooledBytes(); });
    if (!ahead.Drain(emit)) return true;
    i = run;
  }
  if (inputs.filesFrom.empty()) return true;
  std::ifstream file;
  std::istream* in = &std::cin;
  if (inputs.filesFrom != "-") {
    file.open(inputs.filesFrom);
    if (!file) {
      console.Message(
          PathLine(inputs.filesFrom) +
          ": cannot read the list of paths: " + std::strerror(errno));
      return false;
    }
    in = &file;
  }
  const char end = inputs.nullSeparated ? '\0' : '\n';
  std::string line;
  while (std::getline(*in, line, end)) {
    if (!inputs.nullSeparated && !line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty()) continue;
    if (!Expand(line, inputs, sizes, cache, bounds, emit)) return true;
  }
  if (in->bad()) {
    console.Message(PathLine(inputs.filesFrom) +
                    ": cannot read the list of paths");
    return false;
  }
  return true;
}

unsigned TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

struct Progress {
  std::atomic<uint64_t> listedFiles{0};
  std::atomic<uint64_t> listedBytes{0};
  std::atomic<bool> listed{false};
  std::atomic<uint64_t> doneFiles{0};
  std::atomic<uint64_t> doneBytes{0};
  std::atomic<uint64_t> damaged{0};
  std::atomic<uint64_t> failed{0};

  std::string Line(double elapsed) const {
    const uint64_t files = doneFiles;
    const uint64_t bytes = doneBytes;
    const uint64_t totalFiles = listedFiles;
    const uint64_t totalBytes = listedBytes;
    const bool known = listed;
    std::string line;
    if (known && totalFiles > 0) {
      // The share is of bytes: a few large movies take most of the time.
      const double share =
          totalBytes > 0
              ? static_cast<double>(bytes) / static_cast<double>(totalBytes)
              : static_cast<double>(files) / static_cast<double>(totalFiles);
      const size_t columns = TerminalColumns();
      const unsigned width = columns >= 100 ? 30 : columns >= 80 ? 20 : 10;
      const auto filled = static_cast<unsigned>(std::min(1.0, share) * width);
      line += '[';
      line.append(filled, '#');
      line.append(width - filled, '-');
      line += "] ";
      line += std::to_string(files) + "/" + std::to_string(totalFiles) +
              (totalFiles == 1 ? " file  " : " files  ") + FormatBytes(bytes) +
              "/" + FormatBytes(totalBytes);
    } else {
      line += std::to_string(files) + (files == 1 ? " file  " : " files  ") +
              FormatBytes(bytes);
    }
    if (elapsed > 0.2) {
      char rate[48];
      std::snprintf(rate, sizeof rate, "  %.0f files/s  %s/s",
                    static_cast<double>(files) / elapsed,
                    FormatBytes(static_cast<uint64_t>(
                                    static_cast<double>(bytes) / elapsed))
                        .c_str());
      line += rate;
      if (known && bytes > 0 && totalBytes >= bytes) {
        const double left = elapsed * static_cast<double>(totalBytes - bytes) /
                            static_cast<double>(bytes);
        line += "  " + FormatDuration(left) + " left";
      }
    }
    if (damaged > 0) line += "  " + std::to_string(damaged.load()) + " damaged";
    if (failed > 0) line += "  " + std::to_string(failed.load()) + " failed";
    // A line that wrapped could not be erased with a carriage return.
    const size_t columns = TerminalColumns();
    if (line.size() >= columns) line.resize(columns - 1);
    return line;
  }
};

}  // namespace

bool HasMovieExtension(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 's' && (tail[2] | 0x20) == 'w' &&
         (tail[3] | 0x20) == 'f';
}

std::string SummaryLine(const BatchTotals& totals) {
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", totals.seconds);
  // Records of an archive are movies, not files.
  const auto counted = [](uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  const uint64_t plainFiles = totals.files - totals.recordMovies;
  std::string inputs;
  if (totals.archives == 0 || plainFiles != 0) {
    inputs = counted(plainFiles, "file", "files");
  }
  if (totals.archives != 0) {
    if (!inputs.empty()) inputs += " and ";
    inputs += counted(totals.recordMovies, "movie", "movies") + " in " +
              counted(totals.archives, "archive", "archives");
  }
  return inputs + ", " + FormatBytes(totals.bytes) + " in " + time + ": " +
         std::to_string(totals.withText) + " with text, " +
         std::to_string(totals.noText) + " no text, " +
         std::to_string(totals.damaged) + " damaged, " +
         std::to_string(totals.failed) + " failed";
}

unsigned CapJobs(unsigned jobs, uint64_t known, unsigned cores) {
  cores = std::max(1u, cores);
  if (jobs == 0) jobs = cores;
  jobs = std::min(jobs, cores * kMaxJobsPerCore);
  if (known > 0) jobs = static_cast<unsigned>(std::min<uint64_t>(jobs, known));
  return std::max(1u, jobs);
}

BatchTotals RunBatch(const MovieReaders& readers, const BatchInputs& inputs,
                     const BatchSettings& settings, Output& out,
                     Console& console) {
  const Clock::time_point start = Clock::now();
  const unsigned jobs = std::max(1u, settings.jobs);
  // Movies read ahead of the next one to print, at most: what bounds the
  // results held in memory.
  // Records an index names are each read by the job that takes them and
  // hold nothing while they wait, and they are mostly short: behind one
  // long movie a small window leaves the other threads idle (at -j 8, 0.12
  // s against 0.08 s over 225 movies). A result behind the head holds at
  // most OrderedOutput::kHeldBytes in memory, so 128 of them 8 MiB.
  const uint64_t scanWindow = std::max<uint64_t>(16, uint64_t{jobs} * 4);
  const uint64_t window =
      inputs.index ? std::max<uint64_t>(128, uint64_t{jobs} * 16) : scanWindow;
  // Paths listed ahead of the reading, at most. Listing runs well ahead, so
  // that the progress line knows the totals early.
  constexpr size_t kMaxQueued = size_t{1} << 16;
  // Archive records hold their payloads while they wait: the listing stays
  // this few records ahead of the reading, and this many bytes, so that
  // memory stays flat however long the archive.
  const uint64_t maxQueuedRecords = scanWindow;
  const uint64_t kMaxQueuedBytes = settings.bounds.queuedMemoryBytes;
  // And on disk: payloads past the memory bound wait in $TMPDIR; behind a
  // slow movie at the head, a window of them could fill it.
  const uint64_t kMaxQueuedSpooledBytes = settings.bounds.queuedSpooledBytes;

  // One lock for the queue. Output is ordered by OrderedOutput: the movie
  // next in line writes as it is read, the others hold theirs until their
  // turn, and the thread that finishes a movie prints whatever follows it
  // that is complete: no thread is woken just to print. Wake-ups go only
  // to who waits.
  std::mutex mutex;
  // workers: a job within the window, or the end of the list
  std::condition_variable workQueued;
  std::condition_variable roomMade;  // the enumerator: room in the queue
  std::deque<Job> queue;
  uint64_t listed = 0;
  uint64_t written = 0;  // movies printed
  bool listingDone = false;
  unsigned idleWorkers = 0;  // waiting for a job
  bool enumeratorWaits = false;
  uint64_t queuedRecords = 0;
  uint64_t queuedBytes = 0;  // payload bytes of the records queued
  uint64_t queuedSpooledBytes = 0;  // the same in temporary files
  const auto roomInQueue = [&] {
    return queue.size() <= kMaxQueued / 2 && queuedRecords < maxQueuedRecords &&
           ((queuedBytes < kMaxQueuedBytes &&
             queuedSpooledBytes < kMaxQueuedSpooledBytes) ||
            queuedRecords == 0);
  };
  Progress progress;
  BatchTotals totals;
  std::unique_ptr<PayloadCache> cache;
  if (inputs.dedup) cache = std::make_unique<PayloadCache>(inputs.dedupBytes);
  OrderedOutput output(out, OrderedOutput::kHeldBytes,
                       settings.bounds.heldOutputBytes);
  // After a failed write nothing more is printed or counted, and the batch
  // winds down.
  const auto stopped = [&output] { return !output.ok(); };

  // Moves the window on once a movie is printed.
  auto movedOn = [&] {
    std::lock_guard<std::mutex> hold(mutex);
    ++written;
    // Workers that wait for the window to move on.
    if (idleWorkers > 0 && !queue.empty()) workQueued.notify_all();
  };

  // Counts a movie once it is printed (in input order, one at a time).
  auto count = [&](const MovieResult& result, ArchiveTally* tally) {
    const std::string name =
        result.warc ? RecordName(*result.warc) : PathLine(result.path);
    ++totals.files;
    if (tally != nullptr) ++totals.recordMovies;
    totals.bytes += result.bytes;
    switch (result.status) {
      case Status::Ok:
        ++totals.withText;
        break;
      case Status::NoText:
        ++totals.noText;
        break;
      case Status::Damaged:
        ++totals.damaged;
        ++progress.damaged;
        console.Message(name + ": " + PathLine(result.message));
        break;
      case Status::Error:
        ++totals.failed;
        ++progress.failed;
        console.Message(name + ": " + PathLine(result.message));
        break;
      case Status::Revisit:
        break;
    }
    if (settings.verbose) {
      for (const std::string& warning : result.warnings) {
        console.Message(name + ": warning: " + PathLine(warning));
      }
    }
    ++progress.doneFiles;
    progress.doneBytes += result.bytes;
  };

  // The end of an archive: its summary line, in its place, and its error.
  auto endArchive = [&](const Job& job, OrderedOutput::Channel& channel) {
    // Its records may still be read on other threads.
    WaitSettled(*job.tally);
    if (settings.archiveSummary &&
        settings.render.format == OutputFormat::JsonLines) {
      // Made when its turn comes: the records before it are counted as
      // they are printed, and with -j the last may still be in hand now.
      output.WriteInTurn(channel, [tally = job.tally] {
        return ArchiveSummaryJson(*tally).dump(
                   -1, ' ', false,
                   nlohmann::ordered_json::error_handler_t::replace) +
               "\n";
      });
    }
    output.Finish(channel, [&, tally = job.tally] {
      ++totals.archives;
      if (!tally->error.empty()) {
        ++totals.failed;
        console.Message(PathLine(tally->file) + ": " + tally->error);
      }
      movedOn();
    });
  };

  // Reads one input, writing its output as it comes.
  auto read = [&](Job& job) {
    OrderedOutput::Channel& channel = output.Open(job.index);
    if (job.ArchiveEnd()) {
      endArchive(job, channel);
      return;
    }
    // Whatever happens below, the archive's counts are not kept waiting.
    struct Settle {
      ArchiveTally* tally;
      ~Settle() {
        if (tally != nullptr) Settled(*tally);
      }
    } settle{job.tally.get()};
    // A record of an index is counted as listed once it is read (or known
    // to be a duplicate): only then is its kind known.
    ArchiveTally* const indexTally = job.indexed ? job.tally.get() : nullptr;
    // Whatever happens below, the records that wait for this one go on.
    FirstReading::Outcome firstOutcome;
    struct Release {
      FirstReading* first;
      FirstReading::Outcome& outcome;
      ~Release() {
        if (first != nullptr) first->Done(outcome);
      }
    } release{job.first.get(), firstOutcome};
    std::optional<FirstReading::Outcome> earlier;
    if (job.duplicateOf) {
      earlier = job.duplicateOf->Wait();
      // Read after all when the first was not (damaged, failed): its
      // payload may be whole here.
      if (earlier->result && earlier->status != Status::Ok &&
          earlier->status != Status::NoText) {
        earlier.reset();
      }
    }
    std::optional<MovieResult> ready;
    if (earlier && indexTally != nullptr) {
      ++indexTally->records;
      ++(earlier->result ? indexTally->movies : indexTally->skipped);
    }
    if (earlier && !earlier->result) {
      // The payload is no movie: nothing to print, as for the first.
      output.Finish(channel, [&] { movedOn(); });
      return;
    }
    if (earlier) {
      ready = job.indexed ? DuplicateResult(*job.indexed, *earlier)
                          : DuplicateResult(job.path, *job.record, *earlier);
    } else if (job.indexed && !job.record) {
      std::string missing;
      auto record = std::make_shared<kxarchive::ArchiveRecord>(
          ReadIndexed(*job.indexed, &missing));
      if (!missing.empty()) {
        ready = MissingArchiveResult(*job.indexed, missing);
        if (indexTally != nullptr) {
          ++indexTally->records;
          NoteUnopened(*indexTally, "the archive cannot be opened: " + missing);
        }
      } else if (indexTally != nullptr && !CountListed(*indexTally, *record)) {
        output.Finish(channel, [&] { movedOn(); });
        return;
      } else {
        job.record = std::move(record);
      }
    }
    // The movies of an archive go by their addresses unless told not to.
    RenderOptions render = settings.render;
    if (job.record) render.headers = settings.recordHeaders;
    MovieWriter writer(output, channel, render,
                       job.record ? job.record->targetUri : job.path);
    ReadSettings streaming = settings.read;
    streaming.onParagraph = [&writer](const Paragraph& paragraph) {
      writer.Add(paragraph);
      return true;
    };
    MovieResult result;
    if (ready) {
      result = std::move(*ready);
    } else if (job.refusal.empty()) {
      try {
        if (job.record) {
          result = ReadArchiveRecord(readers.spooled, job.path, *job.record,
                                     streaming);
        } else if (job.stream) {
          result = ReadNamedMovie(readers, job, streaming);
        } else {
          result = readers.path(job.path, streaming);
        }
      } catch (const std::exception& e) {
        // No memory for a huge paragraph, say: this movie fails, not the
        // batch.
        result = MovieResult{};
        result.path = job.path;
        result.message = std::string("cannot be read here: ") + e.what();
      }
    } else {
      result.path = job.path;
      result.message = job.refusal;
    }
    if (job.indexed && result.warc) {
      result.warc->index = IndexFieldsOf(*job.indexed);
    }
    if (job.first) firstOutcome = OutcomeOf(result);
    if (job.tally) CountResult(*job.tally, result);
    writer.Finish(result);
    result.text = {};
    output.Finish(channel, [&, result = std::move(result), tally = job.tally] {
      count(result, tally.get());
      movedOn();
    });
  };

  // glibc's condition variables (2.36 here) can lose a wake-up when many
  // threads wait and are signalled one by one (glibc bug 25847): a batch
  // then hangs with its work done. Waits are bounded so that a lost wake-up
  // costs a moment, not the batch.
  constexpr auto kWakeUpAtLeastEvery = std::chrono::milliseconds(50);
  auto worker = [&] {
    std::unique_lock<std::mutex> hold(mutex);
    const auto canGoOn = [&] {
      return stopped() ||
             (queue.empty() ? listingDone
                            : queue.front().index < written + window);
    };
    for (;;) {
      ++idleWorkers;
      while (!workQueued.wait_for(hold, kWakeUpAtLeastEvery, canGoOn)) {
      }
      --idleWorkers;
      if (queue.empty() || stopped()) return;
      Job job = std::move(queue.front());
      queue.pop_front();
      if (job.Holds()) {
        --queuedRecords;
        queuedBytes -= job.HeldBytes();
        queuedSpooledBytes -= job.SpooledBytes();
      }
      // The enumerator waits for half the queue to drain, not for each slot.
      if (enumeratorWaits && roomInQueue()) roomMade.notify_one();
      hold.unlock();
      read(job);
      hold.lock();
    }
  };

  std::thread progressThread;
  std::mutex progressMutex;
  std::condition_variable progressWake;
  bool finished = false;
  if (settings.progress) {
    // Without a thread for it, there is no progress line; the batch runs.
    try {
      progressThread = std::thread([&] {
        std::unique_lock<std::mutex> hold(progressMutex);
        while (!progressWake.wait_for(hold, std::chrono::milliseconds(200),
                                      [&] { return finished; })) {
          const double elapsed =
              std::chrono::duration<double>(Clock::now() - start).count();
          console.Progress(progress.Line(elapsed));
        }
        console.Progress({});
      });
    } catch (const std::system_error&) {
    }
  }

  auto noteListed = [&](const Job& job) {
    progress.listedFiles += 1;
    progress.listedBytes += job.size;
  };
  bool listOk;
  // One movie at a time needs no other thread: read and print in turn.
  // (With a progress line, the listing runs ahead to know the totals.)
  std::vector<std::thread> workers;
  if (jobs > 1 || settings.progress) {
    try {
      for (unsigned i = 0; i < jobs; ++i) workers.emplace_back(worker);
    } catch (const std::system_error& e) {
      // Fewer readers, or none but this thread: slower, not wrong.
      console.Message("could start only " + std::to_string(workers.size()) +
                      " of " + std::to_string(jobs) +
                      " reading threads: " + e.what());
    }
  }
  totals.jobs = static_cast<unsigned>(workers.size());
  if (workers.empty()) {
    listOk = Enumerate(
        inputs, settings.progress, cache.get(), jobs, settings.bounds,
        [&](Job job) {
          noteListed(job);
          job.index = listed++;
          read(job);
          return !stopped();
        },
        console);
    progress.listed = true;
  } else {
    listOk = Enumerate(
        inputs, settings.progress, cache.get(), jobs, settings.bounds,
        [&](Job job) {
          noteListed(job);
          std::unique_lock<std::mutex> hold(mutex);
          if (queue.size() >= kMaxQueued || (job.Holds() && !roomInQueue())) {
            enumeratorWaits = true;
            while (!roomMade.wait_for(hold, kWakeUpAtLeastEvery, [&] {
              return stopped() || roomInQueue();
            })) {
            }
            enumeratorWaits = false;
          }
          if (stopped()) return false;
          if (job.Holds()) {
            ++queuedRecords;
            queuedBytes += job.HeldBytes();
            queuedSpooledBytes += job.SpooledBytes();
          }
          job.index = listed++;
          queue.push_back(std::move(job));
          const bool wake = idleWorkers > 0;
          hold.unlock();
          if (wake) workQueued.notify_one();
          return true;
        },
        console);
    progress.listed = true;
    {
      std::lock_guard<std::mutex> hold(mutex);
      listingDone = true;
    }
    workQueued.notify_all();
    for (std::thread& thread : workers) thread.join();
  }
  if (progressThread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(progressMutex);
      finished = true;
    }
    progressWake.notify_all();
    progressThread.join();
  }
  totals.inputFailed = !listOk;
  if (!output.spoolsOk()) {
    totals.outputFailed = true;
    console.Message("a temporary file for output that waits its turn failed");
  }
  totals.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return totals;
}

}  // namespace swftext
