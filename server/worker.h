// worker.h: the reading process behind `swftext serve`.
//
// The server starts each worker as `swftext serve --worker`, its socket on
// fd 3 (see worker_protocol.h). A worker loads the filter once, then reads
// job after job: the body on its standard input, the output into the pipe
// it was given, the reply on its socket. It ends when the socket does, and
// with the server (a parent-death signal).
//
// For the tests alone: with KX_SWF_SERVE_TEST_FAULTS=1 in its environment,
// a body that begins "KX-TEST-CRASH" aborts the worker, "KX-TEST-HANG"
// hangs it, "KX-TEST-SLEEP:<ms>" delays the reading, and
// "KX-TEST-MEMORY:<MiB>" takes that much memory and keeps it. The server
// says at start when these are on.
#pragma once

#include <optional>
#include <string>

namespace swftext::serve {

inline constexpr const char* kTestFaultsVariable = "KX_SWF_SERVE_TEST_FAULTS";

bool TestFaultsEnabled();

// The filter the workers load: the one named, else the one beside
// swftext (as swftext finds it); nothing with the reason. Here rather than
// in the server's files, whose socket headers define SO_ERROR, a name of
// the filter's routine table too.
std::optional<std::string> FindFilter(const std::string& named,
                                      std::string* error);

// The worker's life: 0 when its socket ended, 2 when the filter could not
// be loaded.
int RunWorker(const std::string& filterPath);

}  // namespace swftext::serve
