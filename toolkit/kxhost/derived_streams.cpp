// derived_streams.cpp: the streams that openDerived builds.
#include "kxhost/host_stream.h"

namespace kxhost {

HostStream* MakeDerivedStream(StreamFamily&, uint32_t, const void*) {
  return nullptr;  // range and inflating streams: not written yet
}

}  // namespace kxhost
