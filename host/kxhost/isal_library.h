// isal_library.h: ISA-L's inflater, loaded when a stream first wants it.
//
// Most runs of a host read no compressed movie, and a library linked in
// the usual way is looked for, mapped and relocated by every run. So ISA-L
// is loaded with dlopen by the first inflating stream that asks for it,
// once for the process; when this build has no ISA-L, or the library
// cannot be loaded, there is none and the streams inflate with zlib.
#pragma once

struct inflate_state;

namespace kxhost {

struct IsalInflater {
  void (*init)(inflate_state* state);
  int (*inflate)(inflate_state* state);
};

// The two calls, or null when there is no ISA-L to call. Thread-safe.
const IsalInflater* IsalLibrary();

// Whether the process has ISA-L loaded already (an earlier stream loaded
// it): using it then costs no load. Loads nothing. Thread-safe.
bool IsalLoaded();

}  // namespace kxhost
