// http_server.h: the listener, over libmicrohttpd, one thread a connection.
//
// The access handler runs three ways for a request, as the library does
// it: once with the head and no body (the request's state is made, the
// route found, the options and the declared size checked, the request
// admitted to the queue or refused before a byte of its body is read),
// then for each piece of the body (spooled, counted against the cap and
// the body deadline), then once with nothing more (the answer). A refusal
// during the body is sent at once and the connection closed after it, so
// that a body without end is never read to its end. The completion
// callback logs the request, counts it and frees its state, spool
// included.
//
// A connection's thread waits for a worker and for its reading; the
// bounds of limits.h keep how many there are.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "server/answers.h"
#include "server/head_watch.h"
#include "server/limits.h"
#include "server/listen_address.h"
#include "server/mhd_library.h"

namespace swftext::serve {

class Metrics;
class WorkerPool;

class HttpServer {
 public:
  HttpServer(const MhdLibrary& mhd, const Limits& limits, uint32_t extensions,
             WorkerPool& pool, Metrics& metrics);
  ~HttpServer();

  bool Start(const ListenAddress& address, std::string* error);
  uint16_t port() const { return port_; }
  // Stops taking connections; requests in flight go on.
  void Quiesce();
  // Waits until no request is in flight or grace has passed: whether none is.
  bool WaitIdle(std::chrono::milliseconds grace);
  void Stop();

  // For the handlers (static, called by the library).
  struct Request;
  static MHD_Result Access(void* self, MHD_Connection* connection,
                           const char* url, const char* method,
                           const char* version, const char* upload,
                           size_t* uploadSize, void** state);
  static void Completed(void* self, MHD_Connection* connection, void** state,
                        MHD_RequestTerminationCode code);
  static void Connection(void* self, MHD_Connection* connection,
                         void** socketState,
                         MHD_ConnectionNotificationCode code);

 private:
  MHD_Result Handle(MHD_Connection* connection, const char* url,
                    const char* method, const char* version, const char* upload,
                    size_t* uploadSize, void** state);
  MHD_Result Begin(MHD_Connection* connection, Request& request);
  MHD_Result Receive(MHD_Connection* connection, Request& request,
                     const char* upload, size_t* uploadSize);
  MHD_Result Finish(MHD_Connection* connection, Request& request);
  MHD_Result Send(MHD_Connection* connection, Request& request,
                  const Answer& answer);
  MHD_Result Refuse(MHD_Connection* connection, Request& request,
                    Outcome outcome, const std::string& message);
  Answer ReadMovie(Request& request);
  MHD_Result StreamArchive(MHD_Connection* connection, Request& request);
  std::string NextId();

  const MhdLibrary& mhd_;
  Limits limits_;
  uint32_t extensions_;
  WorkerPool& pool_;
  Metrics& metrics_;
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
  std::atomic<uint32_t> admitted_{0};  // requests for a worker, in flight
  std::atomic<int32_t> inFlight_{0};
  std::atomic<uint64_t> sequence_{0};
  uint32_t idPrefix_ = 0;
  std::atomic<bool> stopping_{false};
  HeadWatch heads_;
};

}  // namespace swftext::serve
