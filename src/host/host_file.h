// host_file.h: calls into the host's file objects.
//
// One wrapper per HostFile routine the filter uses, so that every call to a
// file goes through one place. Each answers the host's result: 0 is success.
#pragma once

#include <cstdint>

#include "kx_swf/host_abi.h"

namespace kx {

inline int32_t FileClose(HostFile* file) { return file->close(file); }

inline int32_t FileRead(HostFile* file, void* buffer, uint32_t size,
                        uint32_t* bytesRead) {
  return file->read(file, buffer, size, bytesRead);
}

inline int32_t FileSeek(HostFile* file, int32_t origin, uint32_t position) {
  return file->seek(file, origin, position);
}

inline int32_t FileTell(HostFile* file, uint32_t* position) {
  return file->tell(file, position);
}

inline int32_t FileQuery(HostFile* file, uint32_t what, uint32_t argument) {
  return file->query(file, what, argument);
}

// Called through the slot of the object the new one derives from; the
// descriptor names that object for the host.
inline int32_t FileOpenDerived(HostFile* from, HostFile** derived,
                               uint32_t type, const void* descriptor) {
  return from->openDerived(derived, type, descriptor, 1);
}

inline int32_t FileSeek64(HostFile* file, int32_t origin, uint64_t position) {
  return file->seek64(file, origin, position);
}

inline int32_t FileTell64(HostFile* file, uint64_t* position) {
  return file->tell64(file, position);
}

}  // namespace kx
