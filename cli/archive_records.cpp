// archive_records.cpp: payload sources, verdicts and counts.
#include "cli/archive_records.h"

#include <algorithm>

#include "kxhost/memory_file.h"

namespace swftext {

namespace {

// The payload as the contents of a MemoryFile, wherever it is held.
class PayloadContent final : public kxhost::MemoryContent {
 public:
  // Holds a share of the payload, so the bytes stay available for as long as the content object
  // does.
  explicit PayloadContent(std::shared_ptr<kxarchive::PayloadSpool> payload)
      : payload_(std::move(payload)) {}
  uint64_t Size() const override { return payload_->size(); }
  void CopyOut(uint64_t position, uint8_t* out, uint32_t count) const override {
    // A temporary file that cannot be read back gives zeros: the filter
    // then reports the movie damaged rather than reading stale bytes.
    if (!payload_->CopyOut(position, out, count)) std::fill_n(out, count, 0);
  }

 private:
  std::shared_ptr<kxarchive::PayloadSpool> payload_;
};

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

// A record at offset 512 of a.warc is named "a.warc@512"; a target URI, when there is one, follows
// in parentheses.
std::string RecordName(const WarcOrigin& origin) {
  std::string name = origin.file + "@" + std::to_string(origin.offset);
  if (!origin.targetUri.empty()) name += " (" + origin.targetUri + ")";
  return name;
}

// Settles the records that need no reading: a revisit or a damaged record gets its result from the
// record's own fields. An empty optional means that the payload has to be read, which
// ReadArchiveRecord then does.
std::optional<MovieResult> ArchiveRecordVerdict(
    const std::string& archive, const kxarchive::ArchiveRecord& record) {
  if (record.kind != kxarchive::RecordKind::Revisit &&
      record.kind != kxarchive::RecordKind::Damaged) {
    return std::nullopt;
  }
  MovieResult result;
  result.path = archive;
  result.warc = OriginOf(archive, record);
  result.warnings = record.warnings;
  if (record.kind == kxarchive::RecordKind::Revisit) {
    result.status = Status::Revisit;
  } else {
    result.status = Status::Damaged;
    result.message = record.damage;
  }
  return result;
}

// Presents the payload to ReadMovieFrom as a MovieSource with two ways in, positioned reads and a
// root file, then merges what the record knows (origin, warnings, damage) into the result.
MovieResult ReadArchiveRecord(const kxhost::FilterApi& api,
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
  // Both callbacks below capture this pointer by value, so each keeps the payload alive by itself.
  const std::shared_ptr<kxarchive::PayloadSpool> payload = record.payload;
  MovieSource source;
  source.size = payload->size();
  // Answers in the manner of pread: the count copied, 0 at or past the end, -1 on failure. With a
  // payload of 100 bytes, a request for 64 at offset 90 gives 10.
  source.readAt = [payload](void* buffer, size_t size,
                            uint64_t offset) -> ssize_t {
    // Must come before the subtraction below, which is unsigned and would wrap for an offset past
    // the end.
    if (offset >= payload->size()) return 0;
    const size_t count =
        static_cast<size_t>(std::min<uint64_t>(size, payload->size() - offset));
    return payload->CopyOut(offset, static_cast<uint8_t*>(buffer), count)
               ? static_cast<ssize_t>(count)
               : -1;
  };
  source.openRoot = [payload](kxhost::StreamFamily& family, std::string*) {
    return kxhost::MemoryFile::Open(family,
                                    std::make_shared<PayloadContent>(payload));
  };
  // The origin is set aside because result is moved into the call and then replaced by what it
  // returns; it is put back afterwards.
  std::optional<WarcOrigin> origin = std::move(result.warc);
  result = ReadMovieFrom(api, source, settings, std::move(result));
  result.warc = std::move(origin);
  result.warnings.insert(result.warnings.end(), record.warnings.begin(),
                         record.warnings.end());
  // Damage to the record outranks the outcome of the read, even a good one. Both messages are
  // kept, the record's first: "cut short" and "bad tag" become "cut short; bad tag".
  if (!record.damage.empty()) {
    result.message = result.message.empty()
                         ? record.damage
                         : record.damage + "; " + result.message;
    result.status = Status::Damaged;
  } else if (result.status == Status::Error && result.filterRan) {
    // The payload was whole as archived: what is wrong is the movie's.
    result.status = Status::Damaged;
  }
  return result;
}

// The counters are atomic and loaded one after another, so the figures are final only once nothing
// counts into the tally any more. The error key appears only when there is an error.
nlohmann::ordered_json ArchiveSummaryJson(const ArchiveTally& tally) {
  nlohmann::ordered_json counts = {
      {"file", tally.file},
      {"records", tally.records.load()},
      {"movies", tally.movies.load()},
      {"skipped", tally.skipped.load()},
      {"revisits", tally.revisits.load()},
      {"damaged", tally.damaged.load()},
  };
  if (!tally.error.empty()) counts["error"] = tally.error;
  // The double braces make an object with one key; single braces would give an array of two
  // elements.
  return {{"warc_summary", std::move(counts)}};
}

}  // namespace swftext
