// input_buffer.cpp: creating a reader, refilling it and seeking.
#include "input/input_buffer.h"

#include <cstdlib>

#include "host/host_file.h"
#include "host/host_options.h"

namespace kx {

InputBuffer* BufCreate(HostFile* file) {
  const uint32_t capacity = ReadBufferBytes();
  auto* reader = static_cast<InputBuffer*>(std::calloc(1, sizeof(InputBuffer)));
  if (reader == nullptr) return nullptr;
  reader->buf =
      static_cast<uint8_t*>(std::calloc(1, size_t{capacity} + kBufferSlack));
  if (reader->buf == nullptr) {
    std::free(reader);
    return nullptr;
  }
  reader->file = file;
  reader->capacity = capacity;
  // avail, filled, bufPos 0 and next null: the first read refills from 0.
  return reader;
}

void BufRelease(InputBuffer* reader) {
  if (reader->buf != nullptr) std::free(reader->buf);
  std::free(reader);
}

namespace {

// Whether the file's position already is bufPos, or could be made so.
bool PositionFile(HostFile* file, uint64_t bufPos) {
  // query first, then the two slots: a host that answers 0 but lacks one of
  // them is driven through the 32-bit routines.
  const bool wide = FileQuery(file, HOST_QUERY_64BIT_POSITIONS, 0) == 0 &&
                    file->seek64 != nullptr && file->tell64 != nullptr;
  if (wide) {
    uint64_t at = 0;
    (void)FileTell64(file, &at);
    return at == bufPos || FileSeek64(file, HOST_SEEK_SET, bufPos) == 0;
  }
  uint32_t at = 0;
  (void)FileTell(file, &at);
  return at == bufPos ||
         FileSeek(file, HOST_SEEK_SET, static_cast<uint32_t>(bufPos)) == 0;
}

}  // namespace

int BufRefill(InputBuffer& reader) {
  // The new load starts where the previous one ended.
  reader.bufPos += reader.filled;
  reader.filled = 0;
  reader.avail = 0;
  reader.next = reader.buf + 1;
  if (!PositionFile(reader.file, reader.bufPos)) return -1;
  // The host stores its count straight into filled. It starts at 0 so that
  // a host that leaves it alone delivers nothing rather than stale bytes,
  // and is clamped so that one that claims too much cannot send the reader
  // past its buffer.
  if (FileRead(reader.file, reader.buf, reader.capacity, &reader.filled) != 0) {
    reader.filled = 0;
    return -1;
  }
  if (reader.filled > reader.capacity) reader.filled = reader.capacity;
  if (reader.filled == 0) return -1;
  reader.avail = static_cast<int32_t>(reader.filled - 1);
  return reader.buf[0];
}

int BufSeek(InputBuffer& reader, uint32_t position, int16_t origin) {
  CountSteps(1);
  uint32_t target;
  if (origin == kSeekRelative) {
    target = BufTell(reader) + position;
  } else if (origin == kSeekFromEnd) {
    if (FileSeek(reader.file, HOST_SEEK_END, position) != 0) return -1;
    uint32_t at = 0;
    if (FileTell(reader.file, &at) != 0) return -1;
    target = at;
  } else {
    target = position;
  }
  const uint64_t end = reader.bufPos + reader.filled;
  if (reader.bufPos <= target && target < end) {
    reader.avail = static_cast<int32_t>(end - target);
    reader.next = reader.buf + reader.filled - reader.avail;
    return 0;
  }
  reader.avail = 0;
  reader.filled = 0;
  const int32_t result = FileSeek(reader.file, HOST_SEEK_SET, target);
  reader.bufPos = target;
  return result == 0 ? 0 : -1;
}

}  // namespace kx
