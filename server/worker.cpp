// worker.cpp: one job after the other, each read as swftext reads it.
#include "server/worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch.h"
#include "cli/console.h"
#include "cli/library_reader.h"
#include "cli/output.h"
#include "server/worker_protocol.h"
#include "text/filter_locator.h"
#include "text/render.h"

namespace swftext::serve {

namespace {

using nlohmann::ordered_json;

constexpr uint64_t kOwnDeadlineMarginMillis = 2000;

uint64_t ResidentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  const int got = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return got == 2 ? uint64_t{resident} *
                        static_cast<uint64_t>(::sysconf(_SC_PAGESIZE))
                  : 0;
}

// The test faults, keyed on the body's first bytes (see worker.h).
void MaybeFault() {
  char head[64] = {};
  const ssize_t got = ::pread(STDIN_FILENO, head, sizeof head - 1, 0);
  if (got <= 0 || std::strncmp(head, "KX-TEST-", 8) != 0) return;
  const std::string_view what(head, static_cast<size_t>(got));
  if (what.starts_with("KX-TEST-CRASH")) std::abort();
  if (what.starts_with("KX-TEST-HANG")) {
    for (;;) ::pause();
  }
  if (what.starts_with("KX-TEST-SLEEP:")) {
    ::usleep(static_cast<useconds_t>(std::atoi(head + 14)) * 1000);
  }
  if (what.starts_with("KX-TEST-MEMORY:")) {
    static std::vector<std::vector<char>> kept;
    kept.emplace_back(static_cast<size_t>(std::atoi(head + 15)) << 20, 'x');
  }
}

ReadSettings SettingsOf(const nlohmann::json& job) {
  ReadSettings settings;
  settings.extensions = job.value("extensions", 0u);
  settings.scriptText = job.value("script_text", false);
  settings.codePage = job.value("code_page", 0u);
  return settings;
}

// One movie: the output in the format asked for, the reply its metadata.
ordered_json ReadMovieJob(kx_swf_text_context* context,
                          const nlohmann::json& job, std::FILE* out) {
  // /dev/fd/0 is the body itself, read in place (the name "-" would have
  // it spooled once more); the result goes by "-", as swftext - does.
  MovieResult result =
      ReadThroughLibrary(context, "/dev/fd/0", SettingsOf(job));
  result.path = std::string(1, '-');
  RenderOptions options;
  options.format = job.value("format", "text") == "json" ? OutputFormat::Json
                                                         : OutputFormat::Text;
  options.linkTargets = job.value("link_targets", true);
  // Tika's answers keep the content what the movie shows: the scripts'
  // strings go in their metadata, through the reply; the JSON document
  // holds them itself.
  const bool json = options.format == OutputFormat::Json;
  std::optional<std::vector<swfscript::ScriptString>> scripts;
  if (!json) std::swap(scripts, result.scriptText);
  const RenderedMovie rendered = RenderMovie(result, options);
  std::fwrite(rendered.text.data(), 1, rendered.text.size(), out);
  if (!json) std::swap(scripts, result.scriptText);
  ordered_json reply = MovieJson(result);
  reply.erase("paragraphs");
  reply.erase("links");
  if (json) reply.erase("script_text");
  return reply;
}

// A web archive: the JSON lines of swftext --jsonl, as they are read.
ordered_json ReadArchiveJob(kx_swf_text_context* context,
                            const nlohmann::json& job, std::FILE* out) {
  Output output(out, "the response");
  std::FILE* quiet = std::fopen("/dev/null", "w");
  Console console(quiet != nullptr ? quiet : stderr);
  BatchInputs inputs;
  inputs.paths = {"-"};
  inputs.archives = true;
  BatchSettings settings;
  settings.render.format = OutputFormat::JsonLines;
  settings.render.linkTargets = job.value("link_targets", true);
  settings.read = SettingsOf(job);
  const BatchTotals totals =
      RunBatch({[context](const std::string& path, const ReadSettings& read) {
                  return ReadThroughLibrary(context, path, read);
                },
                [context](const kxhost::Spool& spool, const ReadSettings& read,
                          MovieResult named) {
                  return ReadSpooledThroughLibrary(context, spool, read,
                                                   std::move(named));
                }},
               inputs, settings, output, console);
  output.Flush();
  if (quiet != nullptr) std::fclose(quiet);
  return {{"status", totals.inputFailed ? "error" : "ok"},
          {"movies", totals.files},
          {"with_text", totals.withText},
          {"no_text", totals.noText},
          {"damaged", totals.damaged},
          {"failed", totals.failed},
          {"output_failed", totals.outputFailed || output.failed()}};
}

// The reply cut to fit a message: warnings are the one open-ended part.
std::string Fitted(ordered_json reply) {
  std::string text = reply.dump();
  while (text.size() > kMaxMessageBytes && reply.contains("warnings") &&
         !reply["warnings"].empty()) {
    reply["warnings"].erase(reply["warnings"].size() - 1);
    text = reply.dump();
  }
  // Then the scripts' strings, from the last, saying so.
  while (text.size() > kMaxMessageBytes && reply.contains("script_text") &&
         !reply["script_text"].empty()) {
    reply["script_text"].erase(reply["script_text"].size() - 1);
    reply["script_text_cut"] = true;
    text = reply.dump();
  }
  if (text.size() > kMaxMessageBytes && reply.contains("message")) {
    reply["message"] = "(message too long)";
    text = reply.dump();
  }
  return text;
}

}  // namespace

std::optional<std::string> FindFilter(const std::string& named,
                                      std::string* error) {
  return LocateFilter(named, error);
}

bool TestFaultsEnabled() {
  const char* value = std::getenv(kTestFaultsVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

int RunWorker(const std::string& filterPath) {
  // The server's end: a worker never outlives it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGALRM, SIG_DFL);
  const bool faults = TestFaultsEnabled();
  std::string error;
  const TextContext context = OpenTextContext(filterPath, &error);
  if (!context) {
    std::fprintf(stderr, "swftext serve worker: %s\n", error.c_str());
    return 2;
  }
  // Standard input holds the body of the job at hand, /dev/null between
  // jobs, so that no other file takes descriptor 0 meanwhile.
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  while (auto job = ReceiveMessage(kWorkerSocket)) {
    const nlohmann::json request =
        nlohmann::json::parse(job->message, nullptr, false);
    if (job->first < 0 || job->second < 0 || request.is_discarded()) {
      if (job->first >= 0) ::close(job->first);
      if (job->second >= 0) ::close(job->second);
      SendMessage(kWorkerSocket, R"({"status":"error","message":"bad job"})");
      continue;
    }
    ::dup2(job->first, STDIN_FILENO);
    ::close(job->first);
    std::FILE* out = ::fdopen(job->second, "w");
    // The server kills a job that passes its deadline; the worker ends
    // itself a little later too (SIGALRM's default), should the server be
    // unable to.
    const uint64_t limit = request.value("timeout_ms", uint64_t{0});
    if (limit > 0) {
      const uint64_t millis = limit + kOwnDeadlineMarginMillis;
      itimerval timer{};
      timer.it_value.tv_sec = static_cast<time_t>(millis / 1000);
      timer.it_value.tv_usec = static_cast<suseconds_t>(millis % 1000 * 1000);
      ::setitimer(ITIMER_REAL, &timer, nullptr);
    }
    if (faults) MaybeFault();
    ordered_json reply = request.value("kind", "") == kJobArchive
                             ? ReadArchiveJob(context.get(), request, out)
                             : ReadMovieJob(context.get(), request, out);
    const bool written = std::fclose(out) == 0;
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::dup2(nothing, STDIN_FILENO);
    reply["output_written"] = written;
    reply["resident_bytes"] = ResidentBytes();
    if (!SendMessage(kWorkerSocket, Fitted(std::move(reply)))) break;
  }
  return 0;
}

}  // namespace swftext::serve
