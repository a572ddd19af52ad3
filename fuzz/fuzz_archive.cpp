// fuzz_archive: the web archive reader over any bytes, plain or as gzip
// members (libFuzzer). Every record is read to its end, every payload read
// back whole, wherever it is held; the reader must end and never fail,
// and its records and damaged stretches must tile the file (or, when it
// holds no record start at all, there are none: it is no archive).
//
// The first byte steers: bit 0 spools payloads past 512 bytes to a
// temporary file, the rest is the archive. The same bytes are also fed to
// the HTTP layer alone, split where the second byte says. A gzip archive
// is read again with zlib alone: ISA-L's reading (zlib after a fault)
// must give the same records.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_reader.h"
#include "archive/http_response.h"

namespace {

class Drop final : public kxarchive::ByteSink {
 public:
  void Write(std::span<const uint8_t> bytes) override { seen += bytes.size(); }
  size_t seen = 0;
};

// A unit as the check above writes it, less the damage's words: kind,
// offset+length and payload size.
std::string WithoutWords(const std::string& said) {
  const size_t first = said.find(' ', said.find(' ') + 1);
  return said.substr(0, first) + said.substr(said.rfind(' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool spool = (data[0] & 1) != 0;
  const uint8_t splitSeed = data[1];
  data += 2;
  size -= 2;
  const size_t split = splitSeed % (size + 1);

  const int fd = ::memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  kxarchive::DetectArchiveFormat(data, size);
  kxarchive::ReaderOptions options;
  if (spool) options.memoryBound = 512;
  options.maxPayloadBytes = uint64_t{16} << 20;
  std::string error;
  std::vector<std::string> seen;
  if (auto reader = kxarchive::ArchiveReader::Open(path, options, &error)) {
    uint64_t lastEnd = 0;
    while (auto record = reader->Next()) {
      seen.push_back(std::to_string(static_cast<int>(record->kind)) + " " +
                     std::to_string(record->offset) + "+" +
                     std::to_string(record->length) + " " + record->damage +
                     " " + std::to_string(record->payload
                                              ? record->payload->size()
                                              : 0));
      // Records and damaged stretches tile the file: each begins where the
      // one before ended, and the last ends at the file's end.
      if (record->offset != lastEnd) __builtin_trap();
      lastEnd = record->offset + record->length;
      if (record->payload) {
        std::vector<uint8_t> bytes(record->payload->size());
        if (!record->payload->CopyOut(0, bytes.data(), bytes.size())) {
          __builtin_trap();
        }
      }
    }
    // A file with no record start and no damage is no archive: no units.
    if (reader->notArchive()) {
      if (lastEnd != 0) __builtin_trap();
    } else if (reader->readError().empty() && lastEnd != size) {
      __builtin_trap();
    }
  }
  if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
    options.fastInflate = false;
    auto zlibOnly = kxarchive::ArchiveReader::Open(path, options, &error);
    size_t n = 0;
    while (auto record = zlibOnly ? zlibOnly->Next() : std::nullopt) {
      const std::string said =
          std::to_string(static_cast<int>(record->kind)) + " " +
          std::to_string(record->offset) + "+" +
          std::to_string(record->length) + " " + record->damage + " " +
          std::to_string(record->payload ? record->payload->size() : 0);
      if (n >= seen.size()) __builtin_trap();
      // ISA-L takes some code sets that zlib refuses ("invalid distances
      // set"): both then pass over the same bytes as damage, each in its
      // own words. Anything else must be the same.
      if (seen[n] != said &&
          (record->kind != kxarchive::RecordKind::Damaged ||
           WithoutWords(seen[n]) != WithoutWords(said))) {
        __builtin_trap();
      }
      ++n;
    }
    if (zlibOnly && n != seen.size()) __builtin_trap();
  }
  ::close(fd);

  Drop body;
  kxarchive::HttpResponseDecoder decoder(
      [&body](const kxarchive::HttpHead&) { return &body; });
  decoder.Write({data, split});
  decoder.Write({data + split, size - split});
  decoder.Finish();
  return 0;
}
