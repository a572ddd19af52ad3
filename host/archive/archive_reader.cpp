// archive_reader.cpp: record framing, the choice of layers, resync.
#include "archive/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "archive/arc_line.h"
#include "archive/arc_overrun.h"
#include "archive/warc_overrun.h"
#include "archive/header_fields.h"
#include "archive/http_response.h"
#include "archive/movie_gate.h"

namespace kxarchive {

namespace {

constexpr size_t kMaxLine = kMaxHeaderLine;
constexpr size_t kMaxHeaderLines = 1024;
constexpr std::string_view kWarcPrefix = "WARC/";
constexpr std::string_view kArcVersionPrefix = "filedesc://";
constexpr std::string_view kMarkedTruncated = "the record is marked truncated";

// WARC/1.0 writers (wget) put the URI in angle brackets, as the 1.0
// grammar reads; readers take them off.
std::string WithoutAngleBrackets(std::string uri) {
  if (uri.size() >= 2 && uri.front() == '<' && uri.back() == '>') {
    return uri.substr(1, uri.size() - 2);
  }
  return uri;
}

// Where "WARC/" and a version digit begin in text (the digit may lie past
// its end); npos when nowhere.
size_t FindWarcStart(std::string_view text, size_t from = 0) {
  for (size_t at = text.find(kWarcPrefix, from); at != std::string_view::npos;
       at = text.find(kWarcPrefix, at + 1)) {
    const size_t digit = at + kWarcPrefix.size();
    if (digit >= text.size() || (text[digit] >= '0' && text[digit] <= '9')) {
      return at;
    }
  }
  return std::string_view::npos;
}

bool IsSuccess(int status) { return status >= 200 && status < 300; }

// What a WARC header names, also when it was cut short (a damaged
// record still says what it was).
void TakeFields(const HeaderFields& fields, ArchiveRecord& record) {
  record.type = fields.Get("WARC-Type");
  record.recordId = fields.Get("WARC-Record-ID");
  record.targetUri = WithoutAngleBrackets(fields.Get("WARC-Target-URI"));
  record.date = fields.Get("WARC-Date");
  record.payloadDigest = fields.Get("WARC-Payload-Digest");
  record.refersToTargetUri =
      WithoutAngleBrackets(fields.Get("WARC-Refers-To-Target-URI"));
  record.refersToDate = fields.Get("WARC-Refers-To-Date");
  record.contentType = fields.Get("Content-Type");
}

// Whether bytes begin with a header field line: a name, a colon, and a
// line end in view.
bool FieldLineFollows(std::span<const uint8_t> bytes) {
  size_t at = 0;
  while (at < bytes.size() && at < 64 &&
         (std::isalnum(bytes[at]) != 0 || bytes[at] == '-')) {
    ++at;
  }
  if (at == 0 || at >= bytes.size() || bytes[at] != ':') return false;
  return std::memchr(bytes.data() + at, '\n', bytes.size() - at) != nullptr;
}

}  // namespace

const char* RecordKindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::Movie:
      return "movie";
    case RecordKind::Skipped:
      return "skipped";
    case RecordKind::Revisit:
      return "revisit";
    case RecordKind::Damaged:
      return "damaged";
  }
  return "damaged";
}

std::unique_ptr<ArchiveReader> ArchiveReader::Open(const std::string& path,
                                                   const ReaderOptions& options,
                                                   std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    *error = S_ISDIR(status.st_mode) ? "is a directory" : std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<ArchiveReader>(new ArchiveReader(fd, options));
}

ArchiveReader::ArchiveReader(int fd, const ReaderOptions& options)
    : fd_(fd),
      options_(options),
      input_(fd, options.bufferBytes, options.fastInflate),
      ledger_(input_.InputOffset()) {
  struct stat status {};
  rereadable_ = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

ArchiveReader::~ArchiveReader() { ::close(fd_); }

// Damage the input met since it was last taken: its words into *damage
// (unless that holds some already); false when there was none.
bool ArchiveReader::TakeNewDamage(std::string* damage) {
  if (input_.damages() == seenDamages_) return false;
  if (damage->empty()) *damage = input_.DamageText(seenDamages_ + 1);
  seenDamages_ = input_.damages();
  return true;
}

// One line, its end kept; false when the archive has ended. A line longer
// than max is cut there, and so is one that damage interrupts (what
// follows belongs to another gzip member).
bool ArchiveReader::ReadLine(std::string* line, size_t max) {
  line->clear();
  const uint64_t damages = input_.damages();
  for (;;) {
    const std::span<const uint8_t> bytes = input_.Peek();
    if (bytes.empty()) return !line->empty();
    if (!line->empty() && input_.damages() != damages) return true;
    const auto* end = static_cast<const uint8_t*>(
        std::memchr(bytes.data(), '\n', bytes.size()));
    const size_t toEnd = end != nullptr
                             ? static_cast<size_t>(end - bytes.data()) + 1
                             : bytes.size();
    const size_t take = std::min(toEnd, max - line->size());
    line->append(reinterpret_cast<const char*>(bytes.data()), take);
    input_.Consume(take);
    if (end != nullptr && take == toEnd) return true;
    if (line->size() >= max) {
      // A line of max bytes and its end: the LF of a CR at the bound is
      // still this line's.
      if (line->back() == '\r') {
        const std::span<const uint8_t> next = input_.Peek();
        if (!next.empty() && next[0] == '\n' &&
            input_.damages() == damages) {
          line->push_back('\n');
          input_.Consume(1);
        }
      }
      return true;
    }
  }
}

// After a line cut at the bound: the rest of it, up to its end, dropped.
void ArchiveReader::SkipRestOfLine() {
  std::string rest;
  while (ReadLine(&rest, kMaxLine) && rest.back() != '\n') {
  }
}

void ArchiveReader::SkipLineEnds(bool inMember) {
  for (;;) {
    const std::span<const uint8_t> bytes = input_.Peek();
    if (inMember && input_.compressed() && input_.AtMemberStart()) return;
    size_t ends = 0;
    while (ends < bytes.size() &&
           (bytes[ends] == '\r' || bytes[ends] == '\n')) {
      ++ends;
    }
    input_.Consume(ends);
    if (ends < bytes.size() || bytes.empty()) return;
  }
}

uint64_t ArchiveReader::CopyBlock(uint64_t count, ByteSink& sink,
                                  std::string* damage) {
  uint64_t copied = 0;
  const bool plain = !input_.compressed();
  startInBlock_.reset();
  blockTail_.clear();
  blockLast_ = '\0';
  while (copied < count) {
    const std::span<const uint8_t> bytes = input_.Peek();
    // What follows a corrupt member belongs to the next record.
    if (TakeNewDamage(damage) || bytes.empty()) break;
    if (blockInOwnMember_ && input_.AtMemberStart() &&
        LooksLikeRecordStart(bytes)) {
      *damage =
          "the record's Content-Length runs past its gzip member, into the "
          "next record";
      break;
    }
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(count - copied, bytes.size()));
    if (plain && !startInBlock_) FindStartInBlock(bytes.first(take));
    if (take > 0) blockLast_ = static_cast<char>(bytes[take - 1]);
    sink.Write(bytes.first(take));
    input_.Consume(take);
    copied += take;
  }
  return copied;
}

bool ArchiveReader::LooksLikeRecordStart(std::span<const uint8_t> bytes) const {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                              bytes.size());
  if (format_ != ArchiveFormat::Arc) return text.starts_with(kWarcPrefix);
  const size_t end = text.find('\n');
  return end != std::string_view::npos &&
         IsRecordStart(std::string(text.substr(0, end + 1)));
}

// Notes the first "WARC/" and version digit among bytes about to be copied
// (at the input's position), the pieces before included. Not only at a line
// start: stray bytes may stand before a record's first line on its line.
void ArchiveReader::FindStartInBlock(std::span<const uint8_t> bytes) {
  if (format_ == ArchiveFormat::Arc) return;
  constexpr std::string_view kNeedle = "WARC/";
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                              bytes.size());
  const uint64_t base = input_.position();
  // Across the piece before: its tail and this piece's head.
  std::string seam = blockTail_;
  seam.append(text.substr(0, std::min(text.size(), kNeedle.size())));
  if (const size_t at = FindWarcStart(seam); at != std::string::npos) {
    startInBlock_ = base + at - blockTail_.size();
    return;
  }
  if (const size_t at = FindWarcStart(text); at != std::string_view::npos) {
    startInBlock_ = base + at;
    return;
  }
  // Keep the last bytes for the seam with the next piece.
  std::string tail = blockTail_;
  tail.append(text.substr(text.size() - std::min(text.size(), kNeedle.size())));
  blockTail_ =
      tail.substr(tail.size() - std::min(tail.size(), kNeedle.size() - 1));
}

// After a plain ARC block: whether line ends and a record's line, or the
// end of the file, follow. Told from the bytes in view, but for a line
// near the bound, which is read again.
bool ArchiveReader::ArcBlockEndsSoundly() {
  constexpr size_t kInView = 4096;
  std::span<const uint8_t> bytes = input_.Peek();
  if (bytes.empty()) return true;
  std::optional<bool> told = ArcRecordFollows(bytes);
  if (!told) {
    bytes = input_.PeekAtLeast(kInView);
    told = ArcRecordFollows(bytes);
  }
  if (told) return *told;
  return ArcRereader(fd_).SoundEndAt(input_.position());
}

// After a plain ARC block that a record's line or the file's end follows:
// how it is closed. Told from a byte or two in view.
ArchiveReader::ArcClose ArchiveReader::ArcCloseAfterBlock() {
  std::span<const uint8_t> bytes = input_.Peek();
  if (bytes.empty() || (bytes[0] != '\r' && bytes[0] != '\n')) {
    return ArcClose::Missing;
  }
  if (bytes[0] == '\r' || blockLast_ == '\r') return ArcClose::More;
  if (bytes.size() < 2) bytes = input_.PeekAtLeast(2);
  return bytes.size() >= 2 && (bytes[1] == '\r' || bytes[1] == '\n')
             ? ArcClose::More
             : ArcClose::OneLf;
}

bool ArchiveReader::IsRecordStart(const std::string& line) const {
  if (format_ != ArchiveFormat::Warc) {
    ArchiveRecord scratch;
    uint64_t length = 0;
    if (ParseArcHeader(line, scratch, &length)) return true;
  }
  return format_ != ArchiveFormat::Arc && line.starts_with(kWarcPrefix);
}

// Reads lines up to the next record start, which the next call reads on;
// answers where the stretch passed over ends.
uint64_t ArchiveReader::SkipToRecordStart() {
  std::string line;
  for (;;) {
    input_.Peek();
    const uint64_t at = input_.UnitStart();
    const bool atMember = input_.AtMemberStart();
    const uint64_t lineStart = input_.position();
    if (!ReadLine(&line, kMaxLine)) break;
    if (IsRecordStart(line)) {
      pendingLine_ = std::move(line);
      pendingOffset_ = at;
      pendingAtMember_ = atMember;
      seenDamages_ = input_.damages();
      return at;
    }
    if (TakeInsideStart(line, lineStart, at)) {
      seenDamages_ = input_.damages();
      return pendingOffset_;
    }
  }
  seenDamages_ = input_.damages();
  return input_.InputOffset();
}

// A record start after stray bytes on a line (a record end damaged before
// it, or a record cut short by the next): read on from there. In a plain
// file it has an offset of its own; in a member it shares the member.
bool ArchiveReader::TakeInsideStart(const std::string& line, uint64_t lineStart,
                                    uint64_t unit) {
  size_t inside = format_ == ArchiveFormat::Arc ? std::string::npos
                                                : FindWarcStart(line, 1);
  // Before the first record the format is not known yet.
  if (format_ != ArchiveFormat::Warc && inside == std::string::npos) {
    inside = ArcStartInside(line);
  }
  if (inside == std::string::npos) return false;
  pendingLine_ = line.substr(inside);
  pendingOffset_ = input_.compressed() ? unit : lineStart + inside;
  pendingAtMember_ = !input_.compressed();
  // Stray bytes at a damaged member's end run on into the next member's
  // first line: a start that is that member's first byte is its own.
  if (const uint64_t member = input_.MemberStartingAt(lineStart + inside);
      member != UINT64_MAX) {
    pendingOffset_ = member;
    pendingAtMember_ = true;
  }
  return true;
}

// A damaged stretch for the bytes [offset, end) that are no record.
ArchiveRecord ArchiveReader::Stray(uint64_t offset, uint64_t end) const {
  ArchiveRecord stray;
  stray.kind = RecordKind::Damaged;
  stray.stretch = true;
  stray.format = format_ == ArchiveFormat::Arc ? "ARC" : "WARC";
  stray.offset = offset;
  stray.length = end - offset;
  stray.damage = "bytes that are no record start: passed over up to offset " +
                 std::to_string(end);
  return stray;
}

// A damaged record for bytes that are no record, up to the next start.
ArchiveRecord ArchiveReader::Resync(uint64_t offset) {
  return Stray(offset, SkipToRecordStart());
}

void ArchiveReader::ReadWarcHeader(ArchiveRecord& record,
                                   uint64_t* blockLength) {
  HeaderFields fields;
  std::string line;
  size_t lines = 0;
  bool malformed = false;
  bool strayBlank = false;
  for (;;) {
    // Damage found on the way to the next line (a member that ends at a
    // line end, corrupt): that line is the next member's, not this header's.
    input_.Peek();
    if (TakeNewDamage(&record.damage)) return TakeFields(fields, record);
    const uint64_t at = input_.UnitStart();
    const bool atMember = input_.AtMemberStart();
    const uint64_t lineStart = input_.position();
    if (!ReadLine(&line, kMaxLine)) {
      record.damage = "the record is cut off inside its header";
      return TakeFields(fields, record);
    }
    if (TakeNewDamage(&record.damage)) return TakeFields(fields, record);
    if (WithoutLineEnd(line).empty()) {
      // A blank line before any Content-Length, header fields after it: a
      // line end inside a field (a byte turned into LF), not the end.
      if (fields.Find("Content-Length") != nullptr ||
          !FieldLineFollows(input_.Peek())) {
        break;
      }
      if (!strayBlank) {
        strayBlank = true;
        record.warnings.push_back(
            "a blank line inside the WARC header, before its Content-Length");
      }
      continue;
    }
    if (line.back() != '\n' && line.size() < kMaxLine) {
      // The file ends inside this line: what there is of it names nothing
      // for sure ("WARC-Target-URI: h"), and is not taken.
      record.damage = "the record is cut off inside its header";
      return TakeFields(fields, record);
    }
    if (line.back() != '\n' && line.size() >= kMaxLine) {
      // Kept cut, so that the record has a name; the record is damaged.
      const std::string_view name = std::string_view(line).substr(
          0, std::min<size_t>(line.find(':'), 64));
      if (longLine_.empty()) {
        longLine_ = "a WARC header line (" + std::string(name) +
                    ") is longer than " + std::to_string(kMaxLine) +
                    " bytes: it is cut";
      }
      SkipRestOfLine();
    }
    // The next record's start: this header was cut short.
    const size_t start = FindWarcStart(line);
    if (start == 0 && (!input_.compressed() || atMember)) {
      pendingLine_ = std::move(line);
      pendingOffset_ = input_.compressed() ? at : lineStart;
      pendingAtMember_ = true;
      record.damage = "the record is cut off inside its header";
      return TakeFields(fields, record);
    }
    if (start != std::string::npos && start > 0 &&
        TakeInsideStart(line, lineStart, at)) {
      record.damage = "the record is cut off inside its header";
      return TakeFields(fields, record);
    }
    // Past the bound lines are read but not kept: a header of a million
    // lines costs time, not memory.
    if (++lines == kMaxHeaderLines + 1) {
      record.warnings.push_back("the WARC header has more than " +
                                std::to_string(kMaxHeaderLines) +
                                " lines: the rest are skipped");
    }
    if (lines <= kMaxHeaderLines && !fields.AddLine(line) && !malformed) {
      malformed = true;
      record.warnings.push_back("a WARC header line is malformed: skipped");
    }
  }
  TakeFields(fields, record);
  if (const std::string* truncated = fields.Find("WARC-Truncated")) {
    record.damage = std::string(kMarkedTruncated) + " (" + *truncated + ")";
  }
  if (!ParseDecimal(Trim(fields.Get("Content-Length")), blockLength)) {
    record.damage = "the record has no valid Content-Length";
    *blockLength = 0;
  }
}

void ArchiveReader::ReadBlock(ArchiveRecord& record, uint64_t blockLength) {
  MovieGate gate(options_.memoryBound, options_.maxPayloadBytes, blockLength);
  NullSink drop;
  std::unique_ptr<HttpResponseDecoder> http;
  ByteSink* sink = &drop;
  const bool arc = format_ == ArchiveFormat::Arc;
  bool readsPayload = false;
  if (arc && record.type == "filedesc") {
    record.skipReason = "the ARC version block";
  } else if (arc || record.type == "response") {
    readsPayload = true;
    http = std::make_unique<HttpResponseDecoder>(
        [&record, &gate, arc](const HttpHead& head) -> ByteSink* {
          record.httpStatus = head.status;
          if (head.status == 0) {
            if (arc) return &gate;  // an ARC record of a file, no message
            record.skipReason = "the response is no HTTP message";
            return nullptr;
          }
          if (const std::string* type = head.fields.Find("Content-Type")) {
            record.contentType = *type;
          }
          if (!IsSuccess(head.status)) {
            record.skipReason = "HTTP status " + std::to_string(head.status);
            return nullptr;
          }
          return &gate;
        });
    sink = http.get();
  } else if (record.type == "resource") {
    readsPayload = true;
    sink = &gate;
  } else if (record.type == "revisit") {
    record.kind = RecordKind::Revisit;
  } else {
    record.skipReason =
        (record.type.empty() ? std::string("untyped") : record.type) +
        " record";
  }

  const uint64_t copied = CopyBlock(blockLength, *sink, &record.damage);
  blockCut_ = copied < blockLength && record.damage.empty();
  if (copied < blockLength && record.damage.empty()) {
    record.damage = "the record is cut off by the end of the file (" +
                    std::to_string(copied) + " of " +
                    std::to_string(blockLength) + " bytes)";
  }
  sink->Finish();
  if (http) {
    record.warnings.insert(record.warnings.end(), http->warnings().begin(),
                           http->warnings().end());
    if (record.damage.empty()) record.damage = http->error();
  }
  if (gate.spoolFailed()) {
    record.error = gate.error();
  } else if (record.damage.empty()) {
    record.damage = gate.error();
  }
  if (!readsPayload || !record.skipReason.empty()) {
    if (record.kind != RecordKind::Revisit) record.kind = RecordKind::Skipped;
  } else if (auto movie = gate.TakeMovie()) {
    record.kind = RecordKind::Movie;
    record.payload = std::move(movie);
  } else {
    record.kind = RecordKind::Skipped;
    record.skipReason = gate.refusal();
  }
  // A truncated record that holds no movie (a revisit, a page cut at a
  // size limit) loses nothing this reader wants: it says so, no more.
  if (record.kind != RecordKind::Movie &&
      record.damage.starts_with(kMarkedTruncated)) {
    record.warnings.push_back(record.damage);
    record.damage.clear();
  }
  if (!record.damage.empty() && record.kind != RecordKind::Movie) {
    record.kind = RecordKind::Damaged;
  }
}

std::optional<ArchiveRecord> ArchiveReader::ReadUnit() {
  ArchiveRecord record;
  std::string line;
  endsMember_ = true;
  // Where the line begins in the decoded data; a line read on from before
  // has its record's offset (in a plain file the same).
  uint64_t lineStart = 0;
  if (pendingLine_) {
    line = std::move(*pendingLine_);
    pendingLine_.reset();
    record.offset = pendingOffset_;
    record.addressable = pendingAtMember_;
    lineStart = input_.compressed() ? UINT64_MAX / 2 : record.offset;
  } else {
    SkipLineEnds();
    const bool more = !input_.Peek().empty();
    if (input_.damages() != seenDamages_) {
      // Members that gave no record at all: cut off, or corrupt from
      // their start; one damaged record for the stretch.
      ArchiveRecord lost;
      lost.kind = RecordKind::Damaged;
      lost.stretch = true;
      lost.format = format_ == ArchiveFormat::Arc ? "ARC" : "WARC";
      lost.offset = input_.DamageUnit(seenDamages_ + 1);
      lost.length =
          (more ? input_.UnitStart() : input_.InputOffset()) - lost.offset;
      TakeNewDamage(&lost.damage);
      return lost;
    }
    if (!more) return std::nullopt;
    record.offset = input_.UnitStart();
    record.addressable = input_.AtMemberStart();
    lineStart = input_.compressed() ? input_.position() : record.offset;
    if (!ReadLine(&line, kMaxLine)) return std::nullopt;
  }

  if (first_) {
    // The first record start decides (damage may have taken the first
    // record, an ARC file's version block with it).
    ArchiveRecord scratch;
    uint64_t length = 0;
    if (line.starts_with(kArcVersionPrefix) ||
        (!line.starts_with(kWarcPrefix) &&
         (ParseArcHeader(line, scratch, &length) ||
          ArcStartInside(line) != std::string_view::npos))) {
      format_ = ArchiveFormat::Arc;
    } else {
      format_ = ArchiveFormat::Warc;
    }
    first_ = !line.starts_with(kWarcPrefix) && format_ != ArchiveFormat::Arc;
    if (first_) format_ = ArchiveFormat::None;
  }
  uint64_t blockLength = 0;
  if (TakeNewDamage(&record.damage)) {
    record.format = format_ == ArchiveFormat::Arc ? "ARC" : "WARC";
    record.kind = RecordKind::Damaged;
  } else if (format_ == ArchiveFormat::Arc) {
    if (!ParseArcHeader(line, record, &blockLength)) {
      // Stray bytes run on into a record's line: read on from its URL.
      if (TakeInsideStart(line, lineStart, record.offset)) {
        return Stray(record.offset, pendingOffset_);
      }
      return Resync(record.offset);
    }
  } else {
    if (!line.starts_with(kWarcPrefix) ||
        FindWarcStart(line, 1) != std::string::npos) {
      if (TakeInsideStart(line, lineStart, record.offset)) {
        return Stray(record.offset, pendingOffset_);
      }
      if (!line.starts_with(kWarcPrefix)) return Resync(record.offset);
    }
    record.format = std::string(Trim(WithoutLineEnd(line)));
    ReadWarcHeader(record, &blockLength);
  }
  blockCut_ = false;
  startInBlock_.reset();
  // Where a plain ARC block begins, when one is read; else nothing.
  std::optional<uint64_t> arcBlock;
  if (record.kind != RecordKind::Damaged &&
      (record.damage.empty() || record.damage.starts_with(kMarkedTruncated))) {
    blockInOwnMember_ = input_.compressed() && record.addressable;
    if (format_ == ArchiveFormat::Arc && !input_.compressed() &&
        rereadable_) {
      arcBlock = input_.position();
    }
    ReadBlock(record, blockLength);
  } else {
    record.kind = RecordKind::Damaged;
  }
  if (!longLine_.empty()) {
    if (record.damage.empty()) record.damage = longLine_;
    if (record.kind != RecordKind::Movie) record.kind = RecordKind::Damaged;
    longLine_.clear();
  }

  if (pendingLine_) {
    // Cut short by the next record, found inside this one.
    record.length = pendingOffset_ - record.offset;
    endsMember_ = pendingAtMember_;
    if (record.kind != RecordKind::Movie) record.kind = RecordKind::Damaged;
    return record;
  }
  // The record ends with two line ends (ARC: one); anything else means its
  // length was wrong, and the next record is looked for.
  bool wrongEnd = [&] {
    std::span<const uint8_t> bytes = input_.Peek();
    if (bytes.empty()) return false;
    if (bytes[0] != '\r' && bytes[0] != '\n') return true;
    // A block that ran over a record start and ends between a CR and its
    // LF ended inside that record's closing line ends, short of its end (a
    // block that holds a record whole ends where the record ends).
    if (startInBlock_ && !input_.compressed() && blockLast_ == '\r' &&
        bytes[0] == '\n') {
      return true;
    }
    // A WARC record ends with two line ends; what follows them, if it is
    // in view, is the next record or more line ends.
    if (format_ == ArchiveFormat::Arc) return false;
    size_t at = 0;
    int ends = 0;
    while (at < bytes.size() && ends < 2) {
      if (bytes[at] == '\r') ++at;
      if (at == bytes.size()) return false;
      if (bytes[at] != '\n') return true;
      ++at;
      ++ends;
    }
    // The file ends after one line end, where a block that ran over a
    // record start ended short of that record's end: its length was wrong
    // (a block that ends where a later record ends has both line ends).
    if (ends < 2 && startInBlock_ && !input_.compressed()) {
      bytes = input_.PeekAtLeast(at + 1);  // the view may have moved
      if (bytes.size() == at) return true;
    }
    // Two line ends inside another record's block (the end of a chunked
    // body, say), where a Content-Length too large ended after running
    // over a record start: what follows is no record start. (Without a
    // start passed over, stray bytes after the record are a stretch of
    // their own.)
    if (!startInBlock_) return false;
    while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n')) {
      ++at;
    }
    const size_t shown = std::min(bytes.size() - at, kWarcPrefix.size());
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + at,
                            shown) != kWarcPrefix.substr(0, shown);
  }();
  // A block that ran over a record start and ends where that record (or
  // one after it) has its block end: its closing line ends are not this
  // record's (warc_overrun.h).
  if (!wrongEnd && startInBlock_ && !input_.compressed() && rereadable_ &&
      format_ == ArchiveFormat::Warc &&
      WarcBlockEndsInside(fd_, *startInBlock_, input_.position())) {
    wrongEnd = true;
  }
  // A record start across the block's end (its first bytes in the block).
  if (wrongEnd && !startInBlock_ && !input_.compressed() &&
      !blockTail_.empty()) {
    const std::span<const uint8_t> after = input_.Peek();
    std::string seam = blockTail_;
    seam.append(reinterpret_cast<const char*>(after.data()),
                std::min<size_t>(after.size(), kWarcPrefix.size()));
    const size_t at = FindWarcStart(seam);
    if (at != std::string::npos && at < blockTail_.size()) {
      startInBlock_ = input_.position() - blockTail_.size() + at;
    }
  }
  // A plain ARC block that neither a record nor the file's end follows
  // may have run over the records after it (arc_overrun.h).
  bool overran = false;
  if (arcBlock && (blockCut_ || !ArcBlockEndsSoundly())) {
    ArcRereader rereader(fd_);
    startInBlock_ = rereader.FirstChainIn(*arcBlock, input_.position());
    overran = startInBlock_.has_value();
  } else if (arcBlock) {
    // Not the one LF that closes an ARC record: the block may have ended
    // inside a record it ran over (among its closing line ends, or at its
    // block's end), or at its end with the outer record's own LF missing.
    // It did when the records inside lead past its end, unless it holds the
    // last of them whole and its own line end follows.
    const ArcClose close = ArcCloseAfterBlock();
    if (close != ArcClose::OneLf) {
      ArcRereader rereader(fd_);
      uint64_t crossingEnd = 0;
      const std::optional<uint64_t> start =
          rereader.FirstChainInside(*arcBlock, input_.position(), &crossingEnd);
      if (start && (close == ArcClose::Missing ||
                    crossingEnd >= input_.position())) {
        startInBlock_ = start;
        overran = true;
      }
    }
  }
  // A Content-Length too large ran over the next record: go back to it.
  if ((wrongEnd || blockCut_ || overran || !record.damage.empty()) &&
      startInBlock_ && input_.Rewind(*startInBlock_)) {
    wrongEnd = false;
    if (overran) {
      record.damage = "the record's length runs past the next record, at "
                      "offset " +
                      std::to_string(*startInBlock_);
    } else if (blockCut_ || record.damage.empty()) {
      record.damage =
          "the record's Content-Length runs past the next record, at "
          "offset " +
          std::to_string(*startInBlock_);
    }
    if (record.kind != RecordKind::Movie) record.kind = RecordKind::Damaged;
  }
  // Line ends that begin the next member (a damaged one's data) are not
  // this record's: it still ends with its own member.
  SkipLineEnds(true);
  // A member found cut off or corrupt only at its end (its check sum) is
  // still this record's; damage of a later member is the next call's.
  if (input_.damages() != seenDamages_ &&
      (!input_.compressed() ||
       input_.DamageUnit(seenDamages_ + 1) == record.offset)) {
    if (record.damage.empty())
      record.damage = input_.DamageText(seenDamages_ + 1);
    ++seenDamages_;
    if (record.kind != RecordKind::Movie) record.kind = RecordKind::Damaged;
  }
  const bool more = !input_.Peek().empty();
  uint64_t end = more ? input_.UnitStart() : input_.InputOffset();
  endsMember_ = !more || input_.AtMemberStart();
  // The record ends where a damaged member after it starts.
  if (input_.damages() != seenDamages_) {
    const uint64_t damaged =
        std::max(record.offset, input_.DamageUnit(seenDamages_ + 1));
    if (damaged <= end) {
      end = damaged;
      endsMember_ = true;
    }
  }
  // A member whose check value alone is wrong: its record is kept, damaged.
  while (seenChecks_ < input_.checkFailures()) {
    const uint64_t unit = input_.CheckFailureUnit(seenChecks_ + 1);
    if (unit >= end && unit != record.offset) break;
    ++seenChecks_;
    if (unit < record.offset) continue;
    if (record.damage.empty()) {
      record.damage = "the gzip member at " + std::to_string(unit) +
                      " fails its check value (its data are kept)";
    }
    if (record.kind != RecordKind::Movie) record.kind = RecordKind::Damaged;
  }
  record.length = end - record.offset;
  if (wrongEnd && record.kind != RecordKind::Damaged) {
    record.warnings.push_back(
        "the record does not end where its Content-Length says");
  }
  if (wrongEnd) {
    record.length = SkipToRecordStart() - record.offset;
    endsMember_ = !pendingLine_ || pendingAtMember_;
  }
  return record;
}

// Settles a unit in the ledger and queues it, after the gap before it.
void ArchiveReader::Report(ArchiveRecord unit) {
  if (unit.stretch) {
    const LedgerUnit claim = ledger_.SettleStretch(unit.offset + unit.length);
    unit.offset = claim.offset;
    unit.length = claim.length;
    unit.addressable = claim.own;
    if (claim.length > 0) Hold(std::move(unit));
    return;
  }
  if (const auto gap = ledger_.GapBefore(unit.offset)) {
    ArchiveRecord stray;
    stray.kind = RecordKind::Damaged;
    stray.stretch = true;
    stray.format = unit.format.starts_with("ARC") ? "ARC" : "WARC";
    stray.offset = gap->offset;
    stray.length = gap->length;
    stray.damage = "bytes that hold no record: passed over up to offset " +
                   std::to_string(gap->offset + gap->length);
    Report(std::move(stray));
  }
  const LedgerUnit claim = ledger_.Settle(
      unit.offset, unit.offset + unit.length, unit.addressable, endsMember_);
  unit.offset = claim.offset;
  unit.length = claim.length;
  unit.addressable = claim.own;
  ReleaseHeld();
  ready_.push_back(std::move(unit));
}

// Damaged stretches side by side (a run of false gzip headers, say) are
// one: the reader passed over them in one go.
void ArchiveReader::Hold(ArchiveRecord stretch) {
  if (held_ && held_->offset + held_->length == stretch.offset) {
    held_->length += stretch.length;
    ++heldMerged_;
    return;
  }
  ReleaseHeld();
  held_ = std::move(stretch);
}

void ArchiveReader::ReleaseHeld() {
  if (!held_) return;
  if (heldMerged_ > 0) {
    held_->damage += " (and " + std::to_string(heldMerged_) +
                     " more damaged stretches right after it)";
  }
  ready_.push_back(std::move(*held_));
  held_.reset();
  heldMerged_ = 0;
}

std::optional<ArchiveRecord> ArchiveReader::Next() {
  while (ready_.empty() && !ended_) {
    if (auto unit = ReadUnit()) {
      Report(std::move(*unit));
      continue;
    }
    ended_ = true;
    // Bytes at the end that no unit claimed (a read error leaves them
    // unread, and unreported).
    const uint64_t fileEnd = input_.InputOffset();
    if (readError().empty() && fileEnd > ledger_.end()) {
      ArchiveRecord tail;
      tail.kind = RecordKind::Damaged;
      tail.stretch = true;
      tail.format = format_ == ArchiveFormat::Arc ? "ARC" : "WARC";
      tail.offset = ledger_.end();
      tail.length = fileEnd - ledger_.end();
      tail.damage = "bytes after the last record that hold none";
      Report(std::move(tail));
    }
    // No record start anywhere, no damage: the file is no web archive,
    // not one damaged stretch of one.
    if (format_ == ArchiveFormat::None && handedOut_ == 0 &&
        input_.damages() == 0 && readError().empty() && fileEnd > 0) {
      notArchive_ = true;
      held_.reset();
      ready_.clear();
      return std::nullopt;
    }
    ReleaseHeld();
  }
  if (ready_.empty()) return std::nullopt;
  ++handedOut_;
  ArchiveRecord unit = std::move(ready_.front());
  ready_.pop_front();
  return unit;
}

}  // namespace kxarchive
