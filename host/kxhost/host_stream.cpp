// host_stream.cpp: the HostFile trampolines and the family's bookkeeping.
#include "kxhost/host_stream.h"

#include <cinttypes>
#include <new>

#include "kxhost/format.h"

namespace kxhost {

namespace {

// What a call that the fault plan fails answers.
constexpr int32_t kInjectedFailure = -7;
// What a call answers when memory ran out under it (as an inflating
// stream's own answer for it).
constexpr int32_t kOutOfMemory = 2;

}  // namespace

// The names must stay in the order of FileOp's enumerators, whose values index this table.
const char* FileOpName(FileOp op) {
  static constexpr const char* kNames[kFileOpCount] = {
      "close", "read", "seek", "tell", "query", "openDerived", "seek64",
      "tell64"};
  return kNames[static_cast<size_t>(op)];
}

// Starts with the toolkit's own factory; SetDerivedFactory can replace it later.
StreamFamily::StreamFamily() : factory_(MakeDerivedStream) {}

// Replaces any earlier plan for op but does not reset its call count. After five reads, a plan for
// read 3 no longer fires unless it is persistent, and then it fails the next one.
void StreamFamily::FailCall(FileOp op, uint64_t nth, bool persistent) {
  failAt_[Index(op)] = nth;
  failOnward_[Index(op)] = persistent;
}

uint64_t StreamFamily::TotalCalls() const {
  uint64_t total = 0;
  for (uint64_t calls : calls_) total += calls;
  return total;
}

// The count goes up before the comparison, so the first call is 1. With a plan at 3, calls 1 and 2
// pass and 3 fails; call 4 fails only if the plan is persistent.
bool StreamFamily::Enter(FileOp op) {
  const size_t i = Index(op);
  const uint64_t n = ++calls_[i];
  const uint64_t at = failAt_[i];
  return at != 0 && (n == at || (failOnward_[i] && n > at));
}

HostStream::HostStream(StreamFamily& family, std::string kind)
    : family_(family), kind_(std::move(kind)), id_(family.nextId_++) {
  // The initializers follow HostFile's member order, and the third entry stays null. The owner
  // pointer set after the table is what leads a slot function back to this object.
  header_.file = HostFile{CloseSlot,   ReadSlot,        nullptr,
                          SeekSlot,    TellSlot,        QuerySlot,
                          OpenDerivedSlot, Seek64Slot,  Tell64Slot};
  header_.owner = this;
  ++family_.openStreams_;
}

HostStream::~HostStream() { --family_.openStreams_; }

void HostStream::DropWidePositions() {
  header_.file.seek64 = nullptr;
  header_.file.tell64 = nullptr;
}

int32_t HostStream::DoQuery(uint32_t what, uint32_t) {
  return what == HOST_QUERY_64BIT_POSITIONS ? 0 : 1;
}

// A table whose read entry is ReadSlot was filled by the constructor above, so it sits at the
// start of a Header and the cast back is valid. The pointer must refer to a stream not yet closed.
HostStream* HostStream::From(HostFile* file) {
  if (file == nullptr || file->read != ReadSlot) return nullptr;
  return reinterpret_cast<Header*>(file)->owner;
}

// The shared path of all slot functions. The family's depth_ tells outside calls from inner ones:
// a filter's read on a range stream arrives at depth 0, is counted and raises it to 1, so the read
// that stream makes on its file sees 1 and just runs its body. An inner call has no catch of its
// own; its bad_alloc travels up to the outer call, which turns it into a result.
template <typename Body, typename Describe>
int32_t HostStream::Call(FileOp op, Body body, Describe describe) {
  // Held in a local because the close body deletes this object; after body() no member may be
  // touched.
  StreamFamily& family = family_;
  if (family.depth_ > 0) return body();  // one of the family's own calls
  const bool fail = family.Enter(op);
  ++family.depth_;
  // Stands as the result when the plan fails the call, because body is then skipped. An injected
  // close failure thus leaves the stream alive and still counted as open.
  int32_t result = kInjectedFailure;
  if (!fail) {
    // The caller is the filter, through a C routine: memory running out
    // below (a head, a restart point's window) is this call's failure, and
    // no exception may unwind through the filter's frames.
    try {
      result = body();
    } catch (const std::bad_alloc&) {
      result = kOutOfMemory;
    }
  }
  // Reached after a caught bad_alloc too; otherwise later calls from the filter would be taken for
  // inner ones and go uncounted.
  --family.depth_;
  if (family.trace_) {
    std::string line = describe(result);
    if (fail) line += " (injected)";
    family.trace_(line);
  }
  return result;
}

int32_t HostStream::CloseSlot(HostFile* file) {
  HostStream* self = From(file);
  StreamFamily& family = self->family_;
  const std::string name = self->kind_ + "#" + std::to_string(self->id_);
  // The object is gone once close has run; only copies are used after it.
  return self->Call(
      FileOp::Close,
      [self] {
        // The result is kept before the delete, whose destructor lowers the family's count of open
        // streams.
        const int32_t result = self->DoClose();
        delete self;
        return result;
      },
      [&family, &name](int32_t result) {
        (void)family;
        return Format("close(%s) -> %d", name.c_str(), result);
      });
}

int32_t HostStream::ReadSlot(HostFile* file, void* buffer, uint32_t size,
                             uint32_t* bytesRead) {
  HostStream* self = From(file);
  // Adds the size asked for, not the bytes delivered, and does so even when the call is then
  // failed. Inner reads are left out, or a range stream's request would count twice.
  if (self->family_.depth_ == 0) self->family_.bytesRequested_ += size;
  return self->Call(
      FileOp::Read, [&] { return self->DoRead(buffer, size, bytesRead); },
      [&](int32_t result) {
        return Format("read(%s#%d, %" PRIu32 ") -> %d got=%" PRIu32,
                      self->kind_.c_str(), self->id_, size, result,
                      bytesRead != nullptr ? *bytesRead : 0);
      });
}

int32_t HostStream::SeekSlot(HostFile* file, int32_t origin,
                             uint32_t position) {
  HostStream* self = From(file);
  return self->Call(
      FileOp::Seek,
      [&] {
        // From the end, the 32 bits are read as signed, so 0xFFFFFFFC means 4 bytes back. From the
        // start, the same bits stay the large position 4294967292.
        const int64_t offset = origin == HOST_SEEK_END
                                   ? int64_t{static_cast<int32_t>(position)}
                                   : int64_t{position};
        return self->DoSeek(origin, offset);
      },
      [&](int32_t result) {
        return Format("seek(%s#%d, %d, %" PRIu32 ") -> %d",
                      self->kind_.c_str(), self->id_, origin, position,
                      result);
      });
}

int32_t HostStream::TellSlot(HostFile* file, uint32_t* position) {
  HostStream* self = From(file);
  return self->Call(
      FileOp::Tell,
      [&] {
        const uint64_t at = self->DoTell();
        *position = static_cast<uint32_t>(at);
        // The low 32 bits are stored even when the position does not fit: 0x100000005 stores 5 and
        // answers 1.
        return at > 0xFFFFFFFFu ? 1 : 0;  // does not fit 32 bits
      },
      [&](int32_t result) {
        return Format("tell(%s#%d) -> %d at=%" PRIu32, self->kind_.c_str(),
                      self->id_, result, *position);
      });
}

int32_t HostStream::QuerySlot(HostFile* file, uint32_t what,
                              uint32_t argument) {
  HostStream* self = From(file);
  return self->Call(
      FileOp::Query, [&] { return self->DoQuery(what, argument); },
      [&](int32_t result) {
        return Format("query(%s#%d, %" PRIu32 ", %" PRIu32 ") -> %d",
                      self->kind_.c_str(), self->id_, what, argument, result);
      });
}

int32_t HostStream::OpenDerivedSlot(HostFile** derived, uint32_t type,
                                    const void* descriptor, uint32_t flags) {
  // Both descriptors begin with the object to derive from.
  HostFile* source = descriptor != nullptr
                         ? *static_cast<HostFile* const*>(descriptor)
                         : nullptr;
  // This slot gets no file of its own, so the call is charged to the family of the stream being
  // derived from.
  HostStream* self = From(source);
  // Refused before Call, so such a request is neither counted nor traced and uses up no step of a
  // fault plan.
  if (self == nullptr || derived == nullptr) return 1;
  // Declared outside the body so that the trace line can name the new stream; it stays null when
  // the call fails.
  HostStream* made = nullptr;
  return self->Call(
      FileOp::OpenDerived,
      [&] {
        made = self->family_.factory_
                   ? self->family_.factory_(self->family_, type, descriptor)
                   : nullptr;
        // On failure *derived is left as the caller had it.
        if (made == nullptr) return 1;
        *derived = made->file();
        return 0;
      },
      [&](int32_t result) {
        // The temporary string behind c_str() lives until the whole return expression is done, so
        // Format can still read it.
        return Format("openDerived(%s#%d, type=%" PRIu32 ", flags=%" PRIu32
                      ") -> %d%s",
                      self->kind_.c_str(), self->id_, type, flags, result,
                      made != nullptr
                          ? (" new=" + made->kind_ + "#" +
                             std::to_string(made->id_))
                                .c_str()
                          : "");
      });
}

int32_t HostStream::Seek64Slot(HostFile* file, int32_t origin,
                               uint64_t position) {
  HostStream* self = From(file);
  return self->Call(
      FileOp::Seek64,
      [&] {
        // The same bits read as signed: 0xFFFFFFFFFFFFFFFC becomes -4, which is how a seek from
        // the end goes backwards.
        const int64_t offset = static_cast<int64_t>(position);
        return self->DoSeek(origin, offset);
      },
      [&](int32_t result) {
        return Format("seek64(%s#%d, %d, %" PRIu64 ") -> %d",
                      self->kind_.c_str(), self->id_, origin, position,
                      result);
      });
}

int32_t HostStream::Tell64Slot(HostFile* file, uint64_t* position) {
  HostStream* self = From(file);
  return self->Call(
      FileOp::Tell64,
      [&] {
        *position = self->DoTell();
        // No range check is needed as in TellSlot, since the position is already 64-bit. An
        // injected failure skips the body, so *position then keeps the caller's value, and the
        // trace shows that.
        return 0;
      },
      [&](int32_t result) {
        return Format("tell64(%s#%d) -> %d at=%" PRIu64, self->kind_.c_str(),
                      self->id_, result, *position);
      });
}

}  // namespace kxhost
