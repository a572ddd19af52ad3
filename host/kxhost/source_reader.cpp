// source_reader.cpp: seeks, tells and reads through a source's slots.
#include "kxhost/source_reader.h"

#include <limits>

namespace kxhost {

namespace {

// Any nonzero answer of our own: the position does not fit the source's
// 32-bit routines.
constexpr int32_t kUnreachable = 1;

bool AllowsWidePositions(HostFile* source) {
  return source->query != nullptr &&
         source->query(source, HOST_QUERY_64BIT_POSITIONS, 0) == 0 &&
         source->seek64 != nullptr && source->tell64 != nullptr;
}

}  // namespace

SourceReader::SourceReader(HostFile* source)
    : source_(source), wide_(AllowsWidePositions(source)) {}

int32_t SourceReader::Seek(int32_t origin, uint64_t position) {
  if (wide_) return source_->seek64(source_, origin, position);
  if (position > std::numeric_limits<uint32_t>::max()) return kUnreachable;
  return source_->seek(source_, origin, static_cast<uint32_t>(position));
}

int32_t SourceReader::Tell(uint64_t* position) {
  if (wide_) return source_->tell64(source_, position);
  uint32_t narrow = 0;
  const int32_t result = source_->tell(source_, &narrow);
  *position = narrow;
  return result;
}

int32_t SourceReader::ReadAt(uint64_t position, void* buffer, uint32_t size,
                             uint32_t* got) {
  *got = 0;
  if (size == 0) return 0;
  if (const int32_t result = Seek(HOST_SEEK_SET, position); result != 0) {
    return result;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  while (*got < size) {
    const uint32_t wanted = size - *got;
    // A host that leaves the count alone delivered nothing; one that claims
    // more than was asked for is held to the request.
    uint32_t count = 0;
    const int32_t result = source_->read(source_, out + *got, wanted, &count);
    if (count > wanted) count = wanted;
    *got += count;
    if (result != 0) return result;
    if (count == 0) break;
  }
  return 0;
}

bool SourceReader::Length(uint64_t* length) {
  uint64_t was = 0;
  if (Tell(&was) != 0) return false;
  const bool known = Seek(HOST_SEEK_END, 0) == 0 && Tell(length) == 0;
  (void)Seek(HOST_SEEK_SET, was);
  return known;
}

}  // namespace kxhost
