// record_at_offset.cpp: a seek, one record, the check against its entry.
#include "archive/record_at_offset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kxarchive {

namespace {

// "2009-03-01T12:00:00Z" as CDX writes it: "20090301120000".
std::string DateDigits(const std::string& date) {
  std::string digits;
  for (const char c : date) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// Takes off one pair of angle brackets, and only when both are there: "<urn:a>" becomes "urn:a",
// while "<urn:a" stays as it is and "<>" becomes empty.
std::string Unbracketed(std::string id) {
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') {
    id = id.substr(1, id.size() - 2);
  }
  return id;
}

// Indexers write a space of a URL as %20; wget wrote the record's in
// angle brackets.
std::string Spaceless(const std::string& url) {
  std::string out;
  for (const char c : Unbracketed(url)) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

// Builds the answer for a failed read from the entry alone, so the caller can still tell which
// record was meant. A missing offset or length becomes 0; addressable is set only when the entry
// gives a length, so that this 0 is not taken for a real one.
ArchiveRecord DamagedAt(const IndexEntry& entry, std::string why) {
  ArchiveRecord record;
  record.kind = RecordKind::Damaged;
  record.format = "WARC";
  record.offset = entry.offset.value_or(0);
  record.length = entry.length.value_or(0);
  record.addressable = entry.length.has_value();
  record.targetUri = entry.url;
  record.recordId = entry.recordId;
  record.payloadDigest = entry.digest;
  record.damage = std::move(why);
  return record;
}

}  // namespace

// The descriptor is handed over at its current position: ReadRecordAt seeks before this call and
// does not close fd after it.
std::unique_ptr<ArchiveReader> ArchiveReader::Adopt(
    int fd, const ReaderOptions& options) {
  return std::unique_ptr<ArchiveReader>(new ArchiveReader(fd, options));
}

// The checks run in order and the first that fails gives the message. Each one after the header
// check is skipped when a value it needs is missing, so a sparse entry passes with fewer checks.
std::string EntryMismatch(const IndexEntry& entry,
                          const ArchiveRecord& record, bool plain) {
  const std::string at =
      "the record at offset " + std::to_string(entry.offset.value_or(0));
  // Bytes with no record header: a wrong offset (or a gzip member there
  // that is corrupt from its start).
  if (record.kind == RecordKind::Damaged && record.type.empty() &&
      record.recordId.empty() && record.targetUri.empty()) {
    return "no record starts at offset " +
           std::to_string(entry.offset.value_or(0)) +
           ", where the index entry points (" + record.damage + ")";
  }
  constexpr uint64_t kRecordEnd = 4;  // CR LF CR LF
  // With a record of 1000 bytes, an entry length of 996 is accepted in a plain archive and 995 is
  // not. An entry longer than the record is never excused. The less-than test must come first,
  // since the unsigned subtraction would wrap otherwise.
  const bool closedApart = plain && entry.length &&
                           *entry.length < record.length &&
                           record.length - *entry.length <= kRecordEnd;
  if (entry.length && record.length != *entry.length && !closedApart) {
    return at + " is " + std::to_string(record.length) +
           " bytes long; its index entry says " +
           std::to_string(*entry.length);
  }
  // Only brackets and spaces are evened out; any other difference in spelling, such as letter
  // case, counts as another URL.
  if (!entry.url.empty() && !record.targetUri.empty() &&
      Spaceless(entry.url) != Spaceless(record.targetUri)) {
    return at + " is of " + record.targetUri + "; its index entry names " +
           entry.url;
  }
  if (!entry.recordId.empty() && !record.recordId.empty() &&
      Unbracketed(entry.recordId) != Unbracketed(record.recordId)) {
    return at + " is " + record.recordId + "; its index entry names " +
           entry.recordId;
  }
  const std::string dateDigits = DateDigits(record.date);
  // Either side may be the more precise one: an entry of "20090301" fits a record of
  // "20090301120000", and an entry with full seconds fits a record dated only to the day.
  if (!entry.timestamp.empty() && !dateDigits.empty() &&
      !dateDigits.starts_with(entry.timestamp) &&
      !entry.timestamp.starts_with(dateDigits)) {
    return at + " is dated " + record.date + "; its index entry says " +
           entry.timestamp;
  }
  const std::string indexDigest = DigestKey(entry.digest);
  const std::string recordDigest = DigestKey(record.payloadDigest);
  // Digests are compared only when the text before the colon is the same: sha1 against md5 proves
  // nothing and passes. Without a colon, find gives npos and substr takes the whole string, so two
  // differing digests without labels pass as well.
  if (!indexDigest.empty() && !recordDigest.empty() &&
      indexDigest.substr(0, indexDigest.find(':')) ==
          recordDigest.substr(0, recordDigest.find(':')) &&
      indexDigest != recordDigest) {
    return at + " has the payload digest " + record.payloadDigest +
           "; its index entry says " + entry.digest;
  }
  return {};
}

ArchiveRecord ReadRecordAt(const std::string& path, const IndexEntry& entry,
                           const ReaderOptions& options,
                           std::string* openError) {
  const uint64_t offset = entry.offset.value_or(0);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *openError = std::strerror(errno);
    return DamagedAt(entry, "the archive cannot be opened: " + *openError);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    *openError = "is no regular file";
    return DamagedAt(entry, "the archive " + *openError);
  }
  // lseek alone accepts a position past the end of a file, so the size is compared first; an
  // offset equal to the size is refused too, as no byte stands there. The comparison also ensures
  // that the offset fits off_t before the cast.
  if (offset >= static_cast<uint64_t>(status.st_size) ||
      ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    ::close(fd);
    return DamagedAt(entry, "the index entry's offset " +
                                std::to_string(offset) +
                                " lies past the end of the archive (" +
                                std::to_string(status.st_size) + " bytes)");
  }
  // Buffers the size of the record, not of a stream: an index of many
  // small records read one by one would otherwise read and clear 512 KiB
  // for each.
  constexpr size_t kSmallest = size_t{16} << 10;
  constexpr size_t kLargest = size_t{256} << 10;
  constexpr size_t kWithoutLength = size_t{64} << 10;
  ReaderOptions sized = options;
  // A buffer size set by the caller is kept; only 0 is replaced. An entry length of 1000 gives
  // 5096, raised to 16384; 100000 gives 104096; 1000000 is cut to 262144.
  if (sized.bufferBytes == 0) {
    sized.bufferBytes =
        entry.length ? std::clamp<size_t>(
                           static_cast<size_t>(std::min<uint64_t>(
                               *entry.length + 4096, kLargest)),
                           kSmallest, kLargest)
                     : kWithoutLength;
  }
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::Adopt(fd, sized);
  std::optional<ArchiveRecord> found = reader->Next();
  if (!found) {
    return DamagedAt(entry, "no record at offset " + std::to_string(offset) +
                                ", where the index entry points");
  }
  ArchiveRecord record = std::move(*found);
  // The reader is asked only after Next whether the archive is compressed; the allowance for
  // left-out line ends holds for plain ones alone.
  if (std::string mismatch = EntryMismatch(entry, record, !reader->compressed());
      !mismatch.empty()) {
    // The result is built anew instead of marking the record that was read, so the payload of a
    // wrong record does not reach the caller. What was found replaces the entry's values for the
    // fields below.
    ArchiveRecord damaged = DamagedAt(entry, std::move(mismatch));
    if (!record.targetUri.empty()) damaged.targetUri = record.targetUri;
    if (!record.recordId.empty()) damaged.recordId = record.recordId;
    damaged.format = record.format.empty() ? "WARC" : record.format;
    damaged.date = record.date;
    // The length found is used only when the record starts exactly at the offset asked for; then
    // the bytes can be fetched by their real extent even if the entry's length was wrong or
    // missing.
    if (record.offset == offset && record.length > 0) {
      damaged.length = record.length;
      damaged.addressable = true;
    }
    return damaged;
  }
  // A record that the reader itself marked damaged also comes out here, with its own damage text,
  // when what is known of it agrees with the entry.
  return record;
}

}  // namespace kxarchive
