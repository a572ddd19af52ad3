// host_stream.h: the toolkit's HostFile objects.
//
// Every file object the toolkit hands to the filter is a HostStream: a C++
// object whose first member is the HostFile table the filter calls through.
// The slot functions are trampolines that find the object again, let its
// StreamFamily count, trace and (on request) fail the call, then run the
// object's own virtual method.
//
// A family is one document's set of streams: the root file and the range
// and inflating streams derived from it. It keeps the counts, the trace and
// the fault plan for them together, and knows how many are still open.
// Calls that one of the family's streams makes into another (a range stream
// reading its file) are passed straight through: only calls from outside,
// that is from the filter, are counted, traced or failed.
//
// A HostStream lives on the heap and ends with its close routine, as the
// filter's derived streams do; HostFilePtr closes a root file the same way.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kx_swf/host_abi.h"

namespace kxhost {

enum class FileOp : uint8_t {
  Close,
  Read,
  Seek,
  Tell,
  Query,
  OpenDerived,
  Seek64,
  Tell64,
};
inline constexpr size_t kFileOpCount = 8;
const char* FileOpName(FileOp op);

class HostStream;

// Builds the stream of a derived type (HOST_DERIVED_RANGE or
// HOST_DERIVED_INFLATE) from its descriptor, or answers null.
using DerivedFactory = std::function<HostStream*(
    class StreamFamily& family, uint32_t type, const void* descriptor)>;

class StreamFamily {
 public:
  StreamFamily();

  // Receives one line per call from outside the family, in the manner of
  // "read(#1, 2048) -> 0 got=2048".
  void SetTrace(std::function<void(const std::string&)> trace) {
    trace_ = std::move(trace);
  }
  // Fails the nth call (counted from 1) of op, or every call from the nth on
  // when persistent. nth 0 clears the plan for op.
  void FailCall(FileOp op, uint64_t nth, bool persistent = false);
  // Calls of op from outside so far.
  uint64_t Calls(FileOp op) const { return calls_[Index(op)]; }
  uint64_t TotalCalls() const;
  // Bytes the filter asked for in read calls.
  uint64_t BytesRequested() const { return bytesRequested_; }
  // Streams of the family not yet closed.
  int OpenStreams() const { return openStreams_; }
  // What openDerived builds; the default makes the toolkit's range and
  // inflating streams.
  void SetDerivedFactory(DerivedFactory factory) {
    factory_ = std::move(factory);
  }
  // Settings passed on to inflating streams built by the default factory
  // (see inflate_stream.h).
  uint64_t inflateSpan = 0;  // bytes between restart points; 0: default
  // Output kept from the start of the stream, so that reading it again
  // after the length costs nothing; UINT64_MAX: the stream's default.
  uint64_t inflateKeepBytes = UINT64_MAX;
  // false: zlib alone, never the faster inflater.
  bool inflateFast = true;

 private:
  friend class HostStream;
  static size_t Index(FileOp op) { return static_cast<size_t>(op); }
  // Counts a call from outside and tells whether it must fail.
  bool Enter(FileOp op);

  std::function<void(const std::string&)> trace_;
  std::array<uint64_t, kFileOpCount> calls_{};
  std::array<uint64_t, kFileOpCount> failAt_{};
  std::array<bool, kFileOpCount> failOnward_{};
  uint64_t bytesRequested_ = 0;
  int openStreams_ = 0;
  int depth_ = 0;  // above 0 while a call of the family's is running
  int nextId_ = 1;
  DerivedFactory factory_;
};

class HostStream {
 public:
  virtual ~HostStream();
  HostStream(const HostStream&) = delete;
  HostStream& operator=(const HostStream&) = delete;

  HostFile* file() { return &header_.file; }
  StreamFamily& family() { return family_; }
  int id() const { return id_; }
  const std::string& kind() const { return kind_; }

  // The toolkit stream behind a HostFile, or null for a foreign one.
  static HostStream* From(HostFile* file);

 protected:
  // family must outlive the stream. kind names it in traces ("file",
  // "range", "inflate").
  HostStream(StreamFamily& family, std::string kind);

  // Leaves seek64 and tell64 null, as a host without 64-bit positions does.
  void DropWidePositions();

  // The stream's own behaviour. Positions are 64-bit; the 32-bit routines
  // are derived from them.
  virtual int32_t DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) = 0;
  // origin HOST_SEEK_SET or HOST_SEEK_END; offset signed for the latter.
  virtual int32_t DoSeek(int32_t origin, int64_t offset) = 0;
  virtual uint64_t DoTell() const = 0;
  virtual int32_t DoQuery(uint32_t what, uint32_t argument);
  // Releases what the stream holds; the object is deleted after it.
  virtual int32_t DoClose() { return 0; }

 private:
  struct Header {
    HostFile file;  // must be first: the filter holds &header_.file
    HostStream* owner;
  };

  // Runs body for a call of op: counted, traced and possibly failed when
  // it comes from outside the family. describe(result) formats the trace
  // line and is only called when a trace is set.
  template <typename Body, typename Describe>
  int32_t Call(FileOp op, Body body, Describe describe);

  static int32_t CloseSlot(HostFile* file);
  static int32_t ReadSlot(HostFile* file, void* buffer, uint32_t size,
                          uint32_t* bytesRead);
  static int32_t SeekSlot(HostFile* file, int32_t origin, uint32_t position);
  static int32_t TellSlot(HostFile* file, uint32_t* position);
  static int32_t QuerySlot(HostFile* file, uint32_t what, uint32_t argument);
  static int32_t OpenDerivedSlot(HostFile** derived, uint32_t type,
                                 const void* descriptor, uint32_t flags);
  static int32_t Seek64Slot(HostFile* file, int32_t origin, uint64_t position);
  static int32_t Tell64Slot(HostFile* file, uint64_t* position);

  Header header_;
  StreamFamily& family_;
  std::string kind_;
  int id_;
};

// Owns a root file and closes it through its close routine.
struct HostFileCloser {
  void operator()(HostFile* file) const {
    if (file != nullptr) file->close(file);
  }
};
using HostFilePtr = std::unique_ptr<HostFile, HostFileCloser>;

// The toolkit's derived streams, as the default factory builds them.
HostStream* MakeDerivedStream(StreamFamily& family, uint32_t type,
                              const void* descriptor);

}  // namespace kxhost
