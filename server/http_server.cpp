// http_server.cpp: requests from their head to their answer.
#include "server/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "kxhost/spool_file.h"
#include "server/archive_stream.h"
#include "server/log.h"
#include "server/metrics.h"
#include "server/request_options.h"
#include "server/worker_pool.h"
#include "server/worker_protocol.h"

#ifndef SWFTEXT_VERSION
// It must be a string literal, since Finish joins it to its neighbours at compile time.
#define SWFTEXT_VERSION "0.0.0"
#endif

namespace swftext::serve {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so deadlines and logged times hold.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// What the server keeps of a request while it is in flight.
struct HttpServer::Request {
  std::string id;
  std::string method;
  std::string path;
  Route route;
  Clock::time_point start = Clock::now();
  // Null until Begin admits the request, and null again after Refuse; Receive takes a null body to
  // mean an endpoint without one.
  std::unique_ptr<kxhost::Spool> body;
  uint64_t received = 0;
  bool admitted = false;  // counted against the queue
  bool refused = false;   // answered before the body was read
  bool inBody = false;    // the body has begun to arrive
  // An answer decided while the body arrived, sent once it has ended:
  // the rest is read and dropped meanwhile (this version of the library
  // cannot answer in the middle of a body).
  std::optional<Answer> latched;
  RequestOptions options;
  // What went back.
  unsigned status = 0;
  std::atomic<uint64_t> sent{0};
  // The process id of the worker once one is acquired; the dash keeps the log line's shape for
  // requests that never got one.
  std::string worker = "-";
  std::string note;  // why, for the log line (the error message)
  // Set only for an archive answer that has started. Completed reads the bytes sent from it, as
  // request.sent stays 0 there.
  std::shared_ptr<ArchiveStream> stream;
};

namespace {

// The library's own messages, a printf format and its arguments.
__attribute__((format(printf, 2, 0))) void LogMhd(void*, const char* format,
                                                  va_list arguments) {
  // A longer message is cut to 511 characters. Newlines at the end are taken off below, so that
  // one message makes one log line.
  char line[512];
  std::vsnprintf(line, sizeof line, format, arguments);
  std::string text = std::string("http: ") + line;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  LogLine(text);
}

}  // namespace

// The random prefix keeps the ids of one run apart from those of another, where the sequence
// starts over. heads_ starts its thread here, before there is a daemon to report connections to
// it.
HttpServer::HttpServer(const MhdLibrary& mhd, const Limits& limits,
                       uint32_t extensions, WorkerPool& pool, Metrics& metrics)
    : mhd_(mhd),
      limits_(limits),
      extensions_(extensions),
      pool_(pool),
      metrics_(metrics),
      idPrefix_(std::random_device{}()),
      heads_(std::chrono::milliseconds(limits.headTimeoutMillis)) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const ListenAddress& address, std::string* error) {
  // With a thread for each connection a handler may block, as ReadMovie does while it waits for a
  // worker, without holding up other connections.
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION |
                   MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_ITC |
                   MHD_USE_ERROR_LOG;
  sockaddr_storage storage{};
  bool six = false;
  if (!ToSocketAddress(address, &storage, &six)) {
    *error = "not a numeric IP address: " + address.host;
    return false;
  }
  if (six) flags |= MHD_USE_IPv6;
  // The options are variadic, so nothing converts them to the type the library reads: each cast
  // has to match its option, unsigned for the counts and the timeout, size_t for the memory limit.
  // The logger comes first so that messages about later options reach it.
  daemon_ = mhd_.start_daemon(
      flags, address.port, nullptr, nullptr, &HttpServer::Access, this,
      MHD_OPTION_EXTERNAL_LOGGER, &LogMhd, nullptr, MHD_OPTION_SOCK_ADDR,
      reinterpret_cast<sockaddr*>(&storage), MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(limits_.maxConnections),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      static_cast<unsigned>(limits_.maxConnectionsPerAddress),
      MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(limits_.idleTimeoutSeconds),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<size_t>(limits_.connectionMemoryBytes),
      MHD_OPTION_NOTIFY_COMPLETED, &HttpServer::Completed, this,
      MHD_OPTION_NOTIFY_CONNECTION, &HttpServer::Connection, this,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    *error = "cannot listen on " + address.host + ":" +
             std::to_string(address.port) + ": " + std::strerror(errno);
    return false;
  }
  // With port 0 the system picks a free one, so the port really bound is asked for; the configured
  // one stands in when the library cannot tell.
  const MHD_DaemonInfo* info =
      mhd_.get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info != nullptr ? info->port : address.port;
  return true;
}

void HttpServer::Quiesce() {
  // Set before the listener goes, so that requests on connections already open see it: Begin
  // refuses new bodies, Send asks for the connection to close and the health answer turns to 503.
  stopping_ = true;
  if (daemon_ != nullptr) {
    // The library hands the listening socket over to the caller here, so closing it falls to this
    // method.
    const MHD_socket listener = mhd_.quiesce_daemon(daemon_);
    if (listener != MHD_INVALID_SOCKET) ::close(listener);
  }
}

// Looks every 20 ms, so it may return slightly after grace. A request counts until Completed has
// logged it, not just until its answer is queued. The count is read once more at the end, so one
// that finishes at the last moment still gives true.
bool HttpServer::WaitIdle(std::chrono::milliseconds grace) {
  const Clock::time_point until = Clock::now() + grace;
  while (inFlight_.load() > 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return inFlight_.load() == 0;
}

// A second call does nothing, as daemon_ is null by then; the destructor relies on this after an
// explicit Stop. It has to run before the members go, because the callbacks use heads_, metrics_
// and pool_.
void HttpServer::Stop() {
  if (daemon_ != nullptr) mhd_.stop_daemon(daemon_);
  daemon_ = nullptr;
}

// Prefix and sequence in hexadecimal: prefix 1a2b3c4d gives the first request the id
// 1a2b3c4d00000001. The atomic increment keeps connection threads from drawing the same number.
std::string HttpServer::NextId() {
  char id[24];
  std::snprintf(id, sizeof id, "%08x%08llx", idPrefix_,
                static_cast<unsigned long long>(++sequence_));
  return id;
}

MHD_Result HttpServer::Access(void* self, MHD_Connection* connection,
                              const char* url, const char* method,
                              const char* version, const char* upload,
                              size_t* uploadSize, void** state) {
  // No exception may cross into the C library: a fault of ours closes the
  // connection (and is logged), the server goes on.
  try {
    // self is the pointer passed to start_daemon. When Handle throws, the request stays in *state,
    // and Completed still frees it and gives back its counts.
    return static_cast<HttpServer*>(self)->Handle(
        connection, url, method, version, upload, uploadSize, state);
  } catch (const std::exception& fault) {
    LogLine(std::string("internal error: ") + fault.what());
  } catch (...) {
    LogLine("internal error");
  }
  return MHD_NO;
}

// Two values tell the calls apart: *state is null only on a request's first call, and after that
// *uploadSize is 0 once the body has ended. A request without a body therefore goes from Begin
// straight to Finish.
MHD_Result HttpServer::Handle(MHD_Connection* connection, const char* url,
                              const char* method, const char*,
                              const char* upload, size_t* uploadSize,
                              void** state) {
  auto& server = *this;
  if (*state == nullptr) {
    // Stored in *state before the steps below, since Completed finds the request, and frees it,
    // only through that pointer.
    auto* request = new Request;
    *state = request;
    server.heads_.RequestBegun(connection);
    // Paired with the decrements in Completed, which run however the request ends; WaitIdle
    // depends on the two matching.
    server.inFlight_++;
    server.metrics_.AddInFlight(1);
    request->id = server.NextId();
    request->method = method;
    request->path = url;
    request->route = FindRoute(method, url);
    return server.Begin(connection, *request);
  }
  auto& request = *static_cast<Request*>(*state);
  if (*uploadSize != 0)
    return server.Receive(connection, request, upload, uploadSize);
  return server.Finish(connection, request);
}

void HttpServer::Connection(void* self, MHD_Connection* connection, void**,
                            MHD_ConnectionNotificationCode code) {
  auto& server = *static_cast<HttpServer*>(self);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = server.mhd_.get_connection_info(
        connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    // Without a descriptor the connection is entered with -1, which the watch passes over.
    server.heads_.Opened(connection, info != nullptr ? info->connect_fd : -1);
  } else {
    server.heads_.Closed(connection);
  }
}

void HttpServer::Completed(void* self, MHD_Connection* connection, void** state,
                           MHD_RequestTerminationCode code) {
  auto& server = *static_cast<HttpServer*>(self);
  // Comes before the null test, so the watch starts timing the next head even if no state was made
  // for this request.
  server.heads_.RequestEnded(connection);
  auto* request = static_cast<Request*>(*state);
  if (request == nullptr) return;
  *state = nullptr;
  // A buffered answer is counted in request->sent and an archive in its stream, so the sum is
  // right for both.
  uint64_t sent = request->sent;
  if (request->stream) sent += request->stream->sent;
  const double seconds = SecondsSince(request->start);
  const char* how =
      code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? ""
      : code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED
          ? " (connection timed out)"
      : code == MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN ? " (server stopped)"
      : code == MHD_REQUEST_TERMINATED_CLIENT_ABORT    ? " (client went away)"
                                                    : " (ended with an error)";
  // A long note is cut at the end of the line; the id, status and counts come before it and are
  // kept.
  char line[512];
  std::snprintf(
      line, sizeof line,
      "id=%s %s %s status=%u in=%llu out=%llu ms=%.1f worker=%s%s%s%s",
      request->id.c_str(), request->method.c_str(),
      EndpointName(request->route.endpoint), request->status,
      static_cast<unsigned long long>(request->received),
      static_cast<unsigned long long>(sent), seconds * 1000,
      request->worker.c_str(), how, request->note.empty() ? "" : ": ",
      request->note.c_str());
  LogLine(line);
  server.metrics_.CountRequest(EndpointName(request->route.endpoint),
                               request->status, seconds, request->received,
                               sent);
  // Only a request that kept its place in Begin gives one back. The place is thus held until the
  // answer has gone out or failed, not merely until the worker is done.
  if (request->admitted) server.admitted_--;
  server.inFlight_--;
  server.metrics_.AddInFlight(-1);
  delete request;
}

MHD_Result HttpServer::Send(MHD_Connection* connection, Request& request,
                            const struct Answer& answer) {
  // The library must copy the body: answers are often temporaries that are gone before the
  // connection's thread writes them out.
  MHD_Response* response = mhd_.create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()),
      MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  mhd_.add_response_header(response, "Content-Type",
                           answer.contentType.c_str());
  // The same id stands in the log line, so a client's report can be matched to it.
  mhd_.add_response_header(response, "X-Request-Id", request.id.c_str());
  for (const auto& [name, value] : answer.headers) {
    mhd_.add_response_header(response, name.c_str(), value.c_str());
  }
  if (stopping_) mhd_.add_response_header(response, "Connection", "close");
  const MHD_Result queued =
      mhd_.queue_response(connection, answer.status, response);
  // Drops only this method's reference; a queued response keeps its own until it is sent.
  mhd_.destroy_response(response);
  request.status = answer.status;
  request.sent = answer.body.size();
  return queued;
}

// Ends a request with an error in one of two ways. Before the body it sends the answer at once and
// sets refused; once a piece has arrived it stores the answer in latched, and Finish sends it
// after the rest is dropped. Either way the note reaches the log and the spool is freed straight
// away.
MHD_Result HttpServer::Refuse(MHD_Connection* connection, Request& request,
                              Outcome outcome, const std::string& message) {
  request.note = message;
  request.body.reset();
  if (request.inBody) {
    request.latched = ErrorAnswer(outcome, message, request.id);
    request.latched->headers.emplace_back("Connection", "close");
    return MHD_YES;
  }
  request.refused = true;
  return Send(connection, request, ErrorAnswer(outcome, message, request.id));
}

// Runs on the head alone, with the cheap checks first and admission last, so a request refused for
// its route, headers or options never takes a place in the queue. MHD_YES without a queued answer
// tells the library to go on to the body.
MHD_Result HttpServer::Begin(MHD_Connection* connection, Request& request) {
  const Endpoint endpoint = request.route.endpoint;
  if (endpoint == Endpoint::Unknown) {
    return Refuse(connection, request, Outcome::NotFound,
                  "no such endpoint: " + request.path);
  }
  if (!request.route.methodAllowed) {
    struct Answer answer = ErrorAnswer(
        Outcome::MethodNotAllowed,
        request.method + " is not for " + EndpointName(endpoint), request.id);
    answer.headers.emplace_back("Allow", request.route.allow);
    request.refused = true;
    return Send(connection, request, answer);
  }
  // With a null callback the library only counts the fields.
  const int headers =
      mhd_.get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
  if (headers > static_cast<int>(limits_.maxHeaders)) {
    return Refuse(connection, request, Outcome::HeadersTooLarge,
                  std::to_string(headers) + " header fields, more than " +
                      std::to_string(limits_.maxHeaders));
  }
  // Such an endpoint needs no options, no spool and no place in the queue, so a full queue does
  // not keep it from answering in Finish.
  if (!ReadsBody(endpoint)) return MHD_YES;

  // Absent gives nullopt, while a field with an empty value gives an empty view. The view points
  // into the library's memory, so it must not outlive the request.
  auto header = [&](const char* name) -> std::optional<std::string_view> {
    const char* value =
        mhd_.lookup_connection_value(connection, MHD_HEADER_KIND, name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  };
  // Only an early look at the declared size: with a limit of 1000, a length of 1000 passes and
  // 1001 is refused. A chunked body declares none and an unreadable number is passed over here;
  // Receive counts the bytes that really come.
  if (const auto length = header("Content-Length")) {
    const std::optional<uint64_t> bytes = ParseNumber(*length);
    if (bytes && *bytes > limits_.maxBodyBytes) {
      return Refuse(connection, request, Outcome::TooLarge,
                    "the body of " + std::to_string(*bytes) +
                        " bytes is over the limit of " +
                        std::to_string(limits_.maxBodyBytes));
    }
  }
  std::string error;
  std::optional<RequestOptions> options =
      ParseRequestOptions(header, limits_, extensions_, &error);
  if (!options) return Refuse(connection, request, Outcome::BadRequest, error);
  request.options = *options;
  if (stopping_) {
    return Refuse(connection, request, Outcome::Stopping,
                  "the server is stopping");
  }
  // Admission before the body is read: more waiting than the queue holds
  // is refused at once, as nothing would come of reading it.
  if (admitted_.fetch_add(1) >= limits_.workers + limits_.queue) {
    // The failed attempt had already added itself, so it is taken back, and admitted stays false
    // to keep Completed from doing so again. With 4 workers and a queue of 8, the twelfth request
    // sees 11 and passes; the thirteenth sees 12 and is refused. Adding and reading in one step
    // keeps two threads from taking the last place together.
    admitted_--;
    return Refuse(connection, request, Outcome::QueueFull, "the queue is full");
  }
  request.admitted = true;
  request.body = std::make_unique<kxhost::Spool>(limits_.memoryBodyBytes);
  return MHD_YES;
}

MHD_Result HttpServer::Receive(MHD_Connection* connection, Request& request,
                               const char* upload, size_t* uploadSize) {
  // Read before it is set to 0. The zero tells the library that the whole piece was taken;
  // otherwise it would offer the same bytes again.
  const size_t size = *uploadSize;
  *uploadSize = 0;
  request.received += size;
  // Has to be set before the checks below, because Refuse looks at it to choose between sending
  // and latching.
  request.inBody = true;
  // Refused before the body: the connection closes after the answer.
  if (request.refused) return MHD_YES;
  // Tested before the null body further down: Refuse has freed the spool, so a latched request
  // would otherwise be refused again as one that takes no body. With a body limit of 100 MiB and a
  // timeout of 30000 ms, dropping stops past 164 MiB or 60 seconds, both counted from the start of
  // the request.
  if (request.latched) {
    // Dropping what comes has its bounds too: a body without end, or one
    // that drips, is cut off (the connection closed) without its answer.
    if (request.received > limits_.maxBodyBytes + (uint64_t{64} << 20) ||
        SecondsSince(request.start) * 1000 > 2.0 * limits_.bodyTimeoutMillis) {
      request.note += " (the rest of the body not awaited)";
      return MHD_NO;
    }
    return MHD_YES;
  }
  if (!request.body) {
    return Refuse(
        connection, request, Outcome::BadRequest,
        std::string(EndpointName(request.route.endpoint)) + " takes no body");
  }
  // Catches a body that declared no size. The piece that crosses the limit is counted but not
  // spooled.
  if (request.received > limits_.maxBodyBytes) {
    return Refuse(connection, request, Outcome::TooLarge,
                  "the body is over the limit of " +
                      std::to_string(limits_.maxBodyBytes) + " bytes");
  }
  // Tested only when a piece arrives, so it bounds a slow body; a client that sends nothing at all
  // is left to the library's idle timeout.
  if (SecondsSince(request.start) * 1000 > limits_.bodyTimeoutMillis) {
    return Refuse(connection, request, Outcome::SlowBody,
                  "the body did not arrive within " +
                      std::to_string(limits_.bodyTimeoutMillis) + " ms");
  }
  std::string error;
  if (!request.body->Append(upload, size, &error)) {
    return Refuse(connection, request, Outcome::ServerError, error);
  }
  return MHD_YES;
}

// The head was accepted or already refused in Begin, and the body has ended. A latched error goes
// before the endpoint's own answer, since the spool is gone by then.
MHD_Result HttpServer::Finish(MHD_Connection* connection, Request& request) {
  if (request.refused) return MHD_YES;
  if (request.latched) return Send(connection, request, *request.latched);
  switch (request.route.endpoint) {
    case Endpoint::TikaGreeting: {
      struct Answer answer;
      answer.body = "This is Tika Server (swftext serve " SWFTEXT_VERSION
                    ", the SWF text filter kx_swf). Please PUT\n";
      return Send(connection, request, answer);
    }
    case Endpoint::Version: {
      struct Answer answer;
      answer.body = "swftext serve " SWFTEXT_VERSION "\n";
      return Send(connection, request, answer);
    }
    case Endpoint::Health: {
      struct Answer answer;
      answer.contentType = "application/json";
      // A 503 lets a load balancer that looks only at the status stop sending requests here during
      // a shutdown.
      answer.status = stopping_ ? 503 : 200;
      answer.body =
          nlohmann::ordered_json{{"status", stopping_ ? "stopping" : "ok"},
                                 {"workers", pool_.size()},
                                 {"busy", pool_.busy()},
                                 {"restarts", pool_.restarts()}}
              .dump() +
          "\n";
      return Send(connection, request, answer);
    }
    case Endpoint::Metrics: {
      struct Answer answer;
      answer.contentType = "text/plain; version=0.0.4; charset=utf-8";
      answer.body = metrics_.Text();
      return Send(connection, request, answer);
    }
    case Endpoint::Archive:
      return StreamArchive(connection, request);
    case Endpoint::TikaPut:
    case Endpoint::Rmeta:
    case Endpoint::RmetaText:
    case Endpoint::Text:
      return Send(connection, request, ReadMovie(request));
    // Begin has already refused this one; the case keeps the switch complete without a default.
    case Endpoint::Unknown:
      break;
  }
  return Refuse(connection, request, Outcome::NotFound, "no such endpoint");
}

namespace {

// What a worker failure answers, with the reason for the log.
Outcome FailureOutcome(JobRun::Failure failure) {
  // A worker that could not be started shares the outcome of a crash; only the message tells them
  // apart.
  return failure == JobRun::Failure::Timeout ? Outcome::Timeout
                                             : Outcome::Crashed;
}

std::string FailureMessage(JobRun::Failure failure, uint32_t millis) {
  switch (failure) {
    case JobRun::Failure::Timeout:
      return "the reading passed its deadline of " + std::to_string(millis) +
             " ms";
    case JobRun::Failure::Crashed:
      return "the reader crashed on this body";
    case JobRun::Failure::Start:
    case JobRun::Failure::None:
      break;
  }
  return "the reader could not be started";
}

}  // namespace

// Reads the body with one worker and gathers the whole text before answering, so a failure can
// still choose the status code. From Acquire on, each return below comes after the worker's
// release and the closing of the descriptor.
Answer HttpServer::ReadMovie(Request& request) {
  std::string error;
  // Made before a worker is asked for, so a failure here does not tie one up.
  const int body = request.body->Descriptor(&error);
  if (body < 0) {
    request.note = error;
    return ErrorAnswer(Outcome::ServerError, error, request.id);
  }
  Worker* worker =
      pool_.Acquire(std::chrono::milliseconds(limits_.queueWaitMillis));
  if (worker == nullptr) {
    ::close(body);
    // Acquire gives null in both cases, so stopping_ decides which one the client is told.
    const Outcome outcome = stopping_ ? Outcome::Stopping : Outcome::PoolBusy;
    request.note = stopping_
                       ? "the server is stopping"
                       : "no worker came free within " +
                             std::to_string(limits_.queueWaitMillis) + " ms";
    return ErrorAnswer(outcome, request.note, request.id);
  }
  request.worker = std::to_string(worker->pid);
  // Taken once a worker is held: time spent waiting for one counts neither against the reading
  // deadline nor in parseMillis.
  const Clock::time_point started = Clock::now();
  const bool json = request.route.endpoint == Endpoint::Text;
  const nlohmann::json job = {{"kind", kJobMovie},
                              {"format", json ? "json" : "text"},
                              {"extensions", request.options.extensions},
                              {"link_targets", request.options.linkTargets},
                              {"script_text", request.options.scriptText},
                              {"code_page", request.options.codePage},
                              {"timeout_ms", request.options.timeoutMillis}};
  JobRun run(*worker, started + std::chrono::milliseconds(
                                    request.options.timeoutMillis));
  std::string output;
  bool tooLarge = false;
  std::optional<nlohmann::json> reply;
  // A failed start leaves reply empty and so joins the failure path below, after the same close
  // and release.
  if (run.Start(job.dump(), body)) {
    char buffer[64 << 10];
    for (;;) {
      const ssize_t got = run.Read(buffer, sizeof buffer);
      // An end and an error both leave the loop; whether the run succeeded is told by the reply
      // from Finish.
      if (got <= 0) break;
      if (output.size() + static_cast<size_t>(got) > limits_.maxOutputBytes) {
        // From here the output is incomplete and is never sent; the flag turns the result into an
        // error after the worker is back in the pool.
        tooLarge = true;
        continue;  // drained, so that the worker finishes
      }
      output.append(buffer, static_cast<size_t>(got));
    }
    reply = run.Finish();
  }
  ::close(body);
  // Released before the answer is built, so the next request need not wait for that.
  pool_.Release(worker, run.ReplaceReason(limits_));
  // Tested before tooLarge: when the run failed as well, its failure is what gets reported.
  if (!reply) {
    request.note = FailureMessage(run.failure(), request.options.timeoutMillis);
    return ErrorAnswer(FailureOutcome(run.failure()), request.note, request.id);
  }
  if (tooLarge) {
    request.note = "the text is over the output limit of " +
                   std::to_string(limits_.maxOutputBytes) + " bytes";
    return ErrorAnswer(Outcome::OutputTooLarge, request.note, request.id);
  }
  // For the log only; the answer itself is chosen below. A movie without text counts as a normal
  // result and leaves no note.
  if (const std::string status = StringField(*reply, "status");
      status != "ok" && status != "no-text") {
    request.note = StringField(*reply, "message");
  }
  if (json) {
    // The document of swftext --json, whatever the movie's status; the
    // status code says whether it was a movie at all.
    struct Answer answer;
    const Outcome outcome = MovieOutcome(*reply);
    answer.status = outcome == Outcome::NotSwf || outcome == Outcome::Unreadable
                        ? StatusOf(outcome)
                        : 200;
    answer.contentType = "application/json";
    answer.body = std::move(output);
    return answer;
  }
  TikaRequest tika;
  tika.endpoint = request.route.endpoint;
  tika.acceptJson = request.options.acceptJson;
  tika.parseMillis =
      std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  return TikaAnswer(tika, *reply, output, request.id);
}

// Starts a worker and answers while it is still reading, unlike ReadMovie. After a successful
// start this method no longer releases the worker: it belongs to the stream, which the request and
// the response share.
MHD_Result HttpServer::StreamArchive(MHD_Connection* connection,
                                     Request& request) {
  std::string error;
  const int body = request.body->Descriptor(&error);
  if (body < 0) {
    return Refuse(connection, request, Outcome::ServerError, error);
  }
  Worker* worker =
      pool_.Acquire(std::chrono::milliseconds(limits_.queueWaitMillis));
  if (worker == nullptr) {
    ::close(body);
    return Refuse(
        connection, request, stopping_ ? Outcome::Stopping : Outcome::PoolBusy,
        stopping_ ? "the server is stopping"
                  : "no worker came free within " +
                        std::to_string(limits_.queueWaitMillis) + " ms");
  }
  request.worker = std::to_string(worker->pid);
  // Shared because it must outlast this call: the response draws from it later, and Completed
  // reads its byte count through the request.
  auto stream = std::make_shared<ArchiveStream>();
  stream->pool = &pool_;
  stream->limits = &limits_;
  stream->worker = worker;
  stream->run = std::make_unique<JobRun>(
      *worker,
      Clock::now() + std::chrono::milliseconds(request.options.timeoutMillis));
  const nlohmann::json job = {{"kind", kJobArchive},
                              {"extensions", request.options.extensions},
                              {"link_targets", request.options.linkTargets},
                              {"script_text", request.options.scriptText},
                              {"code_page", request.options.codePage},
                              {"timeout_ms", request.options.timeoutMillis}};
  const bool started = stream->run->Start(job.dump(), body);
  ::close(body);
  if (!started) {
    // No response will be made for this stream, so its end is marked and its worker let go here.
    stream->ended = true;
    stream->Release({});
    return Refuse(connection, request, Outcome::Crashed,
                  "the reader could not be started");
  }
  request.stream = stream;
  MHD_Response* response = ArchiveResponse(mhd_, stream);
  if (response == nullptr) return MHD_NO;
  mhd_.add_response_header(response, "Content-Type", "application/x-ndjson");
  mhd_.add_response_header(response, "X-Request-Id", request.id.c_str());
  // The status goes out before the reading is done, so a later failure cannot change the 200.
  const MHD_Result queued = mhd_.queue_response(connection, 200, response);
  mhd_.destroy_response(response);
  request.status = 200;
  return queued;
}

}  // namespace swftext::serve
