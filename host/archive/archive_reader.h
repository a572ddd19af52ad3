// archive_reader.h: the records of a WARC or ARC file, one after the other.
//
// The file is read once, as a stream: each record's header is parsed, its
// block streamed through the layers it holds (an HTTP response: head off,
// chunked and content codings undone) into a MovieGate, and the record
// handed on with its payload when that is a movie. What is read as a
// movie: the payload of a WARC response with a 2xx status, of a resource
// record, of an ARC record (2xx, or no HTTP message at all). A revisit is
// reported as such; everything else is skipped, its block dropped unread.
//
// The record's Content-Length frames it. When the bytes after a block are
// not the record end, or a gzip member is corrupt, the reader looks for
// the next record and goes on there; the stretch it passed over is
// reported as a damaged record. Every byte of the file lies in exactly one
// record or damaged stretch, reported in order (see archive_ledger.h).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/archive_format.h"
#include "archive/archive_input.h"
#include "archive/archive_ledger.h"
#include "archive/archive_record.h"

namespace kxarchive {

struct ReaderOptions {
  uint64_t memoryBound = kDefaultMemoryBound;  // per payload, then a file
  uint64_t maxPayloadBytes = uint64_t{1} << 30;
  size_t bufferBytes = 0;  // see ArchiveInput; 0: its default
  bool fastInflate = true;  // ISA-L, where it can be had (see ArchiveInput)
};

class ArchiveReader {
 public:
  // Opens path; null, with *error set, when it cannot be read.
  static std::unique_ptr<ArchiveReader> Open(const std::string& path,
                                             const ReaderOptions& options,
                                             std::string* error);
  // Reads from fd (closed with the reader) where it stands: a record an
  // index names, after a seek to it (see record_at_offset.h). Offsets are
  // the file's, from its start.
  static std::unique_ptr<ArchiveReader> Adopt(int fd,
                                              const ReaderOptions& options);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The next record, or nothing at the end of the archive.
  std::optional<ArchiveRecord> Next();
  bool compressed() const { return input_.compressed(); }
  // A read error of the file, which ended the records early; or empty.
  const std::string& readError() const { return input_.readError(); }
  // After the end: the file held no record start at all, and no damage
  // (it is no WARC or ARC file); no unit was given out.
  bool notArchive() const { return notArchive_; }

 private:
  ArchiveReader(int fd, const ReaderOptions& options);

  bool ReadLine(std::string* line, size_t max);
  void SkipRestOfLine();
  // inMember: not into the next gzip member (its first bytes are its own,
  // whatever they are).
  void SkipLineEnds(bool inMember = false);
  bool TakeNewDamage(std::string* damage);
  uint64_t CopyBlock(uint64_t count, ByteSink& sink, std::string* damage);
  bool ArcBlockEndsSoundly();
  // What closes a plain ARC block: the one LF of a record, none (a
  // record's line or the file's end right after it), or more line ends (or
  // the block ends between a CR and its LF).
  enum class ArcClose { OneLf, Missing, More };
  ArcClose ArcCloseAfterBlock();
  bool IsRecordStart(const std::string& line) const;
  bool LooksLikeRecordStart(std::span<const uint8_t> bytes) const;
  void FindStartInBlock(std::span<const uint8_t> bytes);
  bool TakeInsideStart(const std::string& line, uint64_t lineStart,
                       uint64_t unit);
  uint64_t SkipToRecordStart();
  ArchiveRecord Stray(uint64_t offset, uint64_t end) const;
  ArchiveRecord Resync(uint64_t offset);
  std::optional<ArchiveRecord> ReadUnit();
  void Report(ArchiveRecord unit);
  void Hold(ArchiveRecord stretch);
  void ReleaseHeld();
  void ReadWarcHeader(ArchiveRecord& record, uint64_t* blockLength);
  void ReadBlock(ArchiveRecord& record, uint64_t blockLength);

  int fd_;
  ReaderOptions options_;
  ArchiveInput input_;
  ArchiveFormat format_ = ArchiveFormat::None;
  // The file can be read again by offset (not a pipe): a plain ARC block
  // that ran over records can be looked back into.
  bool rereadable_ = false;
  bool first_ = true;
  uint64_t seenDamages_ = 0;
  // A record start found by Resync, read on by the next call.
  std::optional<std::string> pendingLine_;
  uint64_t pendingOffset_ = 0;
  bool pendingAtMember_ = true;
  uint64_t seenChecks_ = 0;
  // While a block is copied: whether it stops at a new gzip member that
  // holds a record start (a Content-Length too large would run into it),
  // and, in a plain file, the first record start seen inside the block.
  bool blockInOwnMember_ = false;
  std::optional<uint64_t> startInBlock_;
  std::string blockTail_;  // the last bytes copied, to find a start across
  char blockLast_ = '\0';  // the last byte of the block copied, if any
  bool blockCut_ = false;
  // A header line of the record being read was longer than the bound.
  std::string longLine_;
  // Whether the unit ReadUnit gave last ends at a member bound.
  bool endsMember_ = true;
  ArchiveLedger ledger_;
  // Units settled and not yet handed on; a damaged stretch is held until
  // the unit after it shows whether it goes on (adjacent ones are one).
  std::deque<ArchiveRecord> ready_;
  std::optional<ArchiveRecord> held_;
  uint64_t heldMerged_ = 0;
  bool ended_ = false;
  uint64_t handedOut_ = 0;
  bool notArchive_ = false;
};

}  // namespace kxarchive
