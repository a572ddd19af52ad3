// serve.cpp: the options of swftext serve, its start and its clean stop.
#include "server/serve.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/number_option.h"
#include "server/http_server.h"
#include "server/limits.h"
#include "server/log.h"
#include "server/metrics.h"
#include "server/mhd_library.h"
#include "server/worker.h"
#include "server/worker_pool.h"
#include "text/extension_list.h"

namespace swftext::serve {

namespace {

// Parses the options of the serve command and runs either a worker process or the server itself.
// The server path resolves the filter, extension list, address and HTTP library first, then blocks
// the stop signals, starts the worker pool and then the HTTP server that uses it. The main thread
// then sleeps in sigwait until a stop signal comes, and takes everything down in a fixed order. A
// failure before that point prints one line and returns kExitUsage.
constexpr int kExitUsage = 2;

constexpr const char* kDescription =
    "swftext serve: the text of Flash movies over HTTP.\n"
    "\n"
    "Speaks Apache Tika Server's protocol for SWF (PUT /tika, /rmeta,\n"
    "/rmeta/text; GET /tika, /version) and its own endpoints (PUT /text:\n"
    "swftext --json of the body; PUT /archive: swftext --jsonl of a WARC or\n"
    "ARC body; GET /health, /metrics). Movies are read in worker processes\n"
    "that are replaced when they crash, overrun their deadline, have served\n"
    "--worker-requests requests or hold more than --worker-memory-mib.\n";

// Option names and status codes are repeated here by hand, so a change to either needs a matching
// edit in this text.
constexpr const char* kFooter = R"(
Requests
  The body is the movie (or the archive); nothing in a request names a file
  or an address. Headers: X-Tika-Timeout-Millis (up to --max-timeout-ms),
  X-Kx-Extensions (names, all, none; as --extensions), X-Kx-Link-Targets
  (on, off), X-Kx-Script-Text (on, off: the strings scripts show, in the
  JSON), X-Kx-Code-Page (as swftext --code-page: NAME, NUMBER or auto),
  Accept: application/json on PUT /tika.

Status codes
  200 read (a damaged movie with text too), 204 no text (PUT /tika),
  400 bad option header, 404, 405, 408 body too slow, 413 body too large,
  415 not a SWF, 422 cannot be read, 429 no worker free in time, 431 too
  many headers, 503 queue full, reader crashed, or stopping (with
  Retry-After), 504 the reading passed its deadline.

Stopping
  SIGTERM or SIGINT: no new connections; requests in flight finish within
  --grace-ms; then the workers end.

Example
  $ swftext serve --listen 127.0.0.1:9998 &
  $ curl -T movie.swf http://127.0.0.1:9998/tika
)";

// One set serves both the blocking and the sigwait in ServeMain, which must agree: a signal waited
// for but not blocked could end the process by its default action.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

std::string SelfExecutable() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. An empty
  // result means failure, and ServeMain then refuses to start.
  const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (size <= 0) return {};
  return std::string(path, static_cast<size_t>(size));
}

}  // namespace

int ServeMain(int argc, char** argv) {
  Limits limits;
  std::string listen = "127.0.0.1:9998";
  std::string filter;
  std::string extensionList = "all";
  bool worker = false;
  // These two limits are given in MiB on the command line, so they are held in MiB while parsing
  // and shifted back afterwards: the default 1 GiB body shows as 1024.
  uint64_t maxBodyMiB = limits.maxBodyBytes >> 20;
  uint64_t workerMemoryMiB = limits.workerMemoryBytes >> 20;

  CLI::App app(kDescription, "swftext serve");
  app.footer(kFooter);
  app.get_formatter()->column_width(30);
  app.add_option("--listen", listen,
                 "Address (numeric; IPv6 as [ADDRESS]) and port, 0 to 65535, "
                 "to listen on (port 0: any free one)")
      ->type_name("HOST:PORT")
      ->default_str(listen);
  // Each with its bounds in its help and its message (number_option.h).
  const auto number = [&app](const std::string& name, auto& value,
                             const std::string& what, uint64_t least,
                             uint64_t most, const std::string& note = {}) {
    // The variable's present value becomes the option's default, so the defaults in Limits need no
    // second copy here.
    return AddWholeNumber(app, name, value, what, least, most, note)
        ->default_val(value);
  };
  // The ceiling for options stored in 32-bit fields; a larger one would let through values the
  // field cannot hold.
  constexpr uint64_t kMost32 = UINT32_MAX;
  number("--workers", limits.workers, "Worker processes", 1, 256);
  number("--queue", limits.queue,
         "Requests that may wait for a worker (503 beyond)", 0, kMost32);
  number("--queue-wait-ms", limits.queueWaitMillis,
         "How long a request waits for a worker (429 after)", 0, kMost32);
  number("--timeout-ms", limits.timeoutMillis,
         "Reading time of a request (504 after)", 1, kMost32);
  number("--max-timeout-ms", limits.maxTimeoutMillis,
         "The most X-Tika-Timeout-Millis may ask", 1, kMost32);
  // Up to 1 TiB: the bytes of MiB fit in 64 bits, with room to count.
  number("--max-body-mib", maxBodyMiB, "Largest body (413 beyond)", 1,
         uint64_t{1} << 20);
  number("--body-timeout-ms", limits.bodyTimeoutMillis,
         "Time for a whole body to arrive (408 after)", 1, kMost32);
  number("--idle-timeout-s", limits.idleTimeoutSeconds,
         "An idle connection is closed after this", 1, kMost32);
  number("--head-timeout-ms", limits.headTimeoutMillis,
         "Time for a request head to arrive (then closed)", 1, kMost32);
  number("--max-connections", limits.maxConnections,
         "Open connections in all", 1, kMost32);
  number("--max-connections-per-address", limits.maxConnectionsPerAddress,
         "Open connections from one address", 0, kMost32, "0: no own bound");
  number("--max-headers", limits.maxHeaders,
         "Header fields of a request (431 beyond)", 1, kMost32);
  number("--header-bytes", limits.connectionMemoryBytes,
         "Memory for a request's head (431 beyond)", 4096, 1u << 24);
  number("--worker-requests", limits.workerMaxRequests,
         "Requests a worker serves before it is replaced", 1, UINT64_MAX);
  number("--worker-memory-mib", workerMemoryMiB,
         "A worker holding more after a request is replaced", 1,
         uint64_t{1} << 20);
  number("--grace-ms", limits.graceMillis,
         "On SIGTERM, time for requests in flight to finish", 0, kMost32);
  // Taken as plain text here and checked by ParseExtensionList after parsing, so a bad list gets
  // its own message there.
  app.add_option("--extensions", extensionList,
                 "Extensions of the filter for requests that name none")
      ->type_name("LIST")
      ->default_str(extensionList);
  app.add_option("--filter", filter,
                 "Load the filter from PATH (default: beside the executable, "
                 "or in ../lib)")
      ->type_name("PATH");
  // The empty group keeps the flag out of the help; the pool's command line below passes it.
  app.add_flag("--worker", worker, "(internal) run as a worker process")
      ->group("");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr,
                 "swftext serve: %s\nRun 'swftext serve --help' for the "
                 "options.\n",
                 e.what());
    return kExitUsage;
  }
  // The upper bound of 2^20 MiB gives 2^40 bytes here, so the shift cannot overflow.
  limits.maxBodyBytes = maxBodyMiB << 20;
  limits.workerMemoryBytes = workerMemoryMiB << 20;

  std::string error;
  // Resolved before the worker branch because both modes need it. The server passes the path it
  // found on to its workers, so they do not search for themselves.
  const std::optional<std::string> filterPath = FindFilter(filter, &error);
  if (!filterPath) {
    std::fprintf(stderr, "swftext serve: %s\n", error.c_str());
    return kExitUsage;
  }
  // A worker leaves here, before the address, the HTTP library and the signal setup, none of which
  // it uses.
  if (worker) return RunWorker(*filterPath);

  const std::optional<uint32_t> extensions =
      ParseExtensionList(extensionList, &error);
  if (!extensions) {
    std::fprintf(stderr, "swftext serve: --extensions: %s\n", error.c_str());
    return kExitUsage;
  }
  ListenAddress address;
  if (!ParseListenAddress(listen, &address, &error)) {
    std::fprintf(stderr, "swftext serve: --listen: %s\n", error.c_str());
    return kExitUsage;
  }
  const MhdLibrary* mhd = LoadMhd(&error);
  if (mhd == nullptr) {
    std::fprintf(stderr, "swftext serve: %s\n", error.c_str());
    return kExitUsage;
  }

  // The stop signals are taken by sigwait below, from every thread started
  // after this; SIGPIPE is no reason to end.
  const sigset_t stop = StopSignals();
  // Threads inherit the mask of the thread that starts them, so this has to come before the pool
  // and the HTTP server start any. A thread with the signals unblocked could take SIGTERM, and the
  // process would end without the orderly stop below.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  if (TestFaultsEnabled()) {
    LogLine(std::string("test faults are on (") + kTestFaultsVariable +
            "): never run so in production");
  }
  Metrics metrics;
  const std::string self = SelfExecutable();
  // Workers run this same executable, with a command line that leads back to the worker branch
  // above.
  WorkerPool pool({self, "serve", "--worker", "--filter", *filterPath}, limits,
                  metrics);
  // The empty check comes first, so the pool is not started without a program to run; error is
  // then unset, hence the separate message.
  if (self.empty() || !pool.Start(&error)) {
    std::fprintf(
        stderr, "swftext serve: %s\n",
        self.empty() ? "cannot find its own executable" : error.c_str());
    return kExitUsage;
  }
  HttpServer server(*mhd, limits, *extensions, pool, metrics);
  // The pool is already running by now, so it is stopped, with no time allowed, before returning.
  if (!server.Start(address, &error)) {
    std::fprintf(stderr, "swftext serve: %s\n", error.c_str());
    pool.Stop(std::chrono::milliseconds(0));
    return kExitUsage;
  }
  // The port comes from the server and not from address, where it is still 0 if any free port was
  // asked for.
  LogLine("listening on " + ListenUrl(address, server.port()) + " with " +
          std::to_string(limits.workers) + " workers");

  int received = 0;
  // Both signals stay blocked after this returns, so a second one does not cut the grace period
  // short.
  sigwait(&stop, &received);
  LogLine(std::string("stopping (") + ::strsignal(received) + ")");
  // New connections are turned away before the wait; otherwise fresh requests could keep the
  // server from ever becoming idle.
  server.Quiesce();
  const bool idle =
      server.WaitIdle(std::chrono::milliseconds(limits.graceMillis));
  if (!idle) LogLine("grace period over: requests still in flight are cut");
  // The workers first: a request still reading fails at once, and its
  // connection's thread ends, which stopping the HTTP side waits for.
  pool.Stop(std::chrono::milliseconds(idle ? 1000 : 0));
  // Their answers (503) go out before the connections close.
  if (!idle) server.WaitIdle(std::chrono::milliseconds(1000));
  // Comes last, once the pool has stopped, since it waits for connection threads that may
  // themselves be waiting on a worker.
  server.Stop();
  LogLine("stopped");
  // The status is 0 even when the grace period ran out and requests were cut.
  return 0;
}

}  // namespace swftext::serve
