// archive_reader.cpp: record framing, the choice of layers, resync.
#include "archive/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "archive/header_fields.h"
#include "archive/http_response.h"
#include "archive/movie_gate.h"

namespace kxarchive {

namespace {

constexpr size_t kMaxLine = size_t{64} << 10;
constexpr size_t kMaxHeaderLines = 1024;
constexpr std::string_view kWarcPrefix = "WARC/";
constexpr std::string_view kArcVersionPrefix = "filedesc://";

std::vector<std::string_view> SplitSpaces(std::string_view line) {
  std::vector<std::string_view> parts;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    if (space != 0) parts.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return parts;
}

bool IsSuccess(int status) { return status >= 200 && status < 300; }

// "URL IP-address date content-type length" (version 1) or the ten fields
// of version 2: the length is the last field in both.
bool ParseArcHeader(std::string_view line, ArchiveRecord& record,
                    uint64_t* blockLength) {
  const std::vector<std::string_view> parts = SplitSpaces(WithoutLineEnd(line));
  if (parts.size() < 5 || !ParseDecimal(parts.back(), blockLength)) {
    return false;
  }
  if (parts[2].size() < 8 ||
      !std::all_of(parts[2].begin(), parts[2].end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  record.format = "ARC";
  record.targetUri = std::string(parts[0]);
  record.date = std::string(parts[2]);
  record.contentType = std::string(parts[3]);
  record.type =
      record.targetUri.starts_with(kArcVersionPrefix) ? "filedesc" : "arc";
  return true;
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
    : fd_(fd), options_(options), input_(fd) {}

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
    if ((end != nullptr && take == toEnd) || line->size() >= max) return true;
  }
}

void ArchiveReader::SkipLineEnds() {
  for (;;) {
    const std::span<const uint8_t> bytes = input_.Peek();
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
  while (copied < count) {
    const std::span<const uint8_t> bytes = input_.Peek();
    // What follows a corrupt member belongs to the next record.
    if (TakeNewDamage(damage) || bytes.empty()) break;
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>(count - copied, bytes.size()));
    sink.Write(bytes.first(take));
    input_.Consume(take);
    copied += take;
  }
  return copied;
}

bool ArchiveReader::IsRecordStart(const std::string& line) const {
  if (format_ == ArchiveFormat::Arc) {
    ArchiveRecord scratch;
    uint64_t length = 0;
    return ParseArcHeader(line, scratch, &length);
  }
  return line.starts_with(kWarcPrefix);
}

// Reads lines up to the next record start, which the next call reads on;
// answers where the stretch passed over ends.
uint64_t ArchiveReader::SkipToRecordStart() {
  std::string line;
  for (;;) {
    input_.Peek();
    const uint64_t at = input_.UnitStart();
    if (!ReadLine(&line, kMaxLine)) break;
    if (IsRecordStart(line)) {
      pendingLine_ = std::move(line);
      pendingOffset_ = at;
      seenDamages_ = input_.damages();
      return at;
    }
  }
  seenDamages_ = input_.damages();
  return input_.InputOffset();
}

// A damaged record for bytes that are no record, up to the next start.
ArchiveRecord ArchiveReader::Resync(uint64_t offset) {
  ArchiveRecord stray;
  stray.kind = RecordKind::Damaged;
  stray.format = format_ == ArchiveFormat::Arc ? "ARC" : "WARC";
  stray.offset = offset;
  stray.length = SkipToRecordStart() - offset;
  stray.damage = "bytes that are no record start: passed over up to offset " +
                 std::to_string(offset + stray.length);
  return stray;
}

void ArchiveReader::ReadWarcHeader(ArchiveRecord& record,
                                   uint64_t* blockLength) {
  HeaderFields fields;
  std::string line;
  size_t lines = 0;
  bool malformed = false;
  for (;;) {
    if (TakeNewDamage(&record.damage)) return;
    if (!ReadLine(&line, kMaxLine)) {
      record.damage = "the record is cut off inside its header";
      return;
    }
    if (TakeNewDamage(&record.damage)) return;
    if (WithoutLineEnd(line).empty()) break;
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
  record.type = fields.Get("WARC-Type");
  record.recordId = fields.Get("WARC-Record-ID");
  record.targetUri = fields.Get("WARC-Target-URI");
  record.date = fields.Get("WARC-Date");
  record.payloadDigest = fields.Get("WARC-Payload-Digest");
  record.refersToTargetUri = fields.Get("WARC-Refers-To-Target-URI");
  record.refersToDate = fields.Get("WARC-Refers-To-Date");
  record.contentType = fields.Get("Content-Type");
  if (const std::string* truncated = fields.Find("WARC-Truncated")) {
    record.damage = "the record is marked truncated (" + *truncated + ")";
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
  if (record.damage.empty()) record.damage = gate.error();
  if (!readsPayload || !record.skipReason.empty()) {
    if (record.kind != RecordKind::Revisit) record.kind = RecordKind::Skipped;
  } else if (auto movie = gate.TakeMovie()) {
    record.kind = RecordKind::Movie;
    record.payload = std::move(movie);
  } else {
    record.kind = RecordKind::Skipped;
    record.skipReason = gate.refusal();
  }
  if (!record.damage.empty() && record.kind != RecordKind::Movie) {
    record.kind = RecordKind::Damaged;
  }
}

std::optional<ArchiveRecord> ArchiveReader::Next() {
  ArchiveRecord record;
  std::string line;
  if (pendingLine_) {
    line = std::move(*pendingLine_);
    pendingLine_.reset();
    record.offset = pendingOffset_;
  } else {
    SkipLineEnds();
    const bool more = !input_.Peek().empty();
    if (input_.damages() != seenDamages_) {
      // Members that gave no record at all: cut off, or corrupt from
      // their start; one damaged record for the stretch.
      ArchiveRecord lost;
      lost.kind = RecordKind::Damaged;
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
    if (!ReadLine(&line, kMaxLine)) return std::nullopt;
  }

  if (first_) {
    first_ = false;
    format_ = line.starts_with(kArcVersionPrefix) ? ArchiveFormat::Arc
                                                  : ArchiveFormat::Warc;
  }
  uint64_t blockLength = 0;
  if (TakeNewDamage(&record.damage)) {
    record.format = format_ == ArchiveFormat::Arc ? "ARC" : "WARC";
    record.kind = RecordKind::Damaged;
  } else if (format_ == ArchiveFormat::Arc) {
    if (!ParseArcHeader(line, record, &blockLength))
      return Resync(record.offset);
  } else {
    if (!line.starts_with(kWarcPrefix)) return Resync(record.offset);
    record.format = std::string(Trim(WithoutLineEnd(line)));
    ReadWarcHeader(record, &blockLength);
  }
  if (record.kind != RecordKind::Damaged &&
      (record.damage.empty() ||
       record.damage.starts_with("the record is marked"))) {
    ReadBlock(record, blockLength);
  } else {
    record.kind = RecordKind::Damaged;
  }

  // The record ends with two line ends (ARC: one); anything else means its
  // length was wrong, and the next record is looked for.
  const bool wrongEnd = [&] {
    const std::span<const uint8_t> bytes = input_.Peek();
    return !bytes.empty() && bytes[0] != '\r' && bytes[0] != '\n';
  }();
  SkipLineEnds();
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
  // The record ends where a damaged member after it starts.
  if (input_.damages() != seenDamages_) {
    end = std::min(
        end, std::max(record.offset, input_.DamageUnit(seenDamages_ + 1)));
  }
  record.length = end - record.offset;
  if (wrongEnd && record.kind != RecordKind::Damaged) {
    record.warnings.push_back(
        "the record does not end where its Content-Length says");
  }
  if (wrongEnd) record.length = SkipToRecordStart() - record.offset;
  if (record.length == 0) record.addressable = false;
  return record;
}

}  // namespace kxarchive
