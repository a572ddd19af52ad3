// derived_streams.cpp: the streams that openDerived builds.
#include "kxhost/host_stream.h"
#include "kxhost/inflate_stream.h"
#include "kxhost/range_stream.h"

namespace kxhost {

// Chooses the stream class by type and casts the untyped descriptor to the struct that type
// implies, so the two must match. A null descriptor or an unknown type gives null, which the
// openDerived slot turns into result 1.
HostStream* MakeDerivedStream(StreamFamily& family, uint32_t type,
                              const void* descriptor) {
  if (descriptor == nullptr) return nullptr;
  switch (type) {
    case HOST_DERIVED_RANGE:
      return RangeStream::Open(
          family, *static_cast<const HostRangeDescriptor*>(descriptor));
    case HOST_DERIVED_INFLATE:
      // The family's settings are read at each open, so they must be set before the stream is
      // derived.
      return InflateStream::Open(
          family, static_cast<const HostFilterDescriptor*>(descriptor)->source,
          InflateSettings{family.inflateSpan, family.inflateKeepBytes,
                          family.inflateFast});
    default:
      return nullptr;
  }
}

}  // namespace kxhost
