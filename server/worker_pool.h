// worker_pool.h: the reading processes, and one job on one of them.
//
// A fixed number of workers, each a process of its own (see worker.h). A
// request leases an idle one, waiting a bounded time; when it gives it
// back the pool replaces it if it must go: it crashed, overran its
// deadline, served its number of requests, or holds too much memory. Each
// replacement is logged with its reason and counted. Other requests never
// see it: they hold other workers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/limits.h"

namespace swftext::serve {

class Metrics;

struct Worker {
  pid_t pid = -1;
  int socket = -1;  // the server's end
  uint64_t jobs = 0;
  bool busy = false;
};

class WorkerPool {
 public:
  using Clock = std::chrono::steady_clock;

  // command: how to start a worker (argv[0] is the executable).
  WorkerPool(std::vector<std::string> command, const Limits& limits,
             Metrics& metrics);
  ~WorkerPool();

  bool Start(std::string* error);
  // An idle worker, waiting until wait ends; null when none came (or the
  // pool is stopping).
  Worker* Acquire(Clock::duration wait);
  // Gives a worker back; with a reason it is replaced.
  void Release(Worker* worker, std::string reason);
  // Ends every worker: their sockets closed, then killed after grace.
  void Stop(std::chrono::milliseconds grace);

  uint32_t size() const { return limits_.workers; }
  uint32_t busy() const;
  uint64_t restarts() const;

 private:
  bool Spawn(Worker& worker, std::string* error);
  bool SpawnHere(Worker& worker, std::string* error);
  uint32_t BusyLocked() const;  // with mutex_ held
  void Keep();
  // Ends the worker's process; what became of it, for the log.
  std::string End(Worker& worker);

  std::vector<std::string> command_;
  Limits limits_;
  Metrics& metrics_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<Worker> workers_;
  bool stopping_ = false;
  uint64_t restarts_ = 0;
  // Workers are started by one thread that lives as long as the pool: a
  // worker's parent-death signal follows the thread that started it, and
  // the threads of connections come and go.
  std::mutex keeperMutex_;
  std::condition_variable keeperWake_;
  std::function<void()> keeperTask_;
  bool keeperDone_ = false;
  bool keeperEnd_ = false;
  std::thread keeper_;
};

// One job on a leased worker: started, its output read as it comes, then
// its reply. The deadline holds for all of it.
class JobRun {
 public:
  enum class Failure { None, Crashed, Timeout, Start };

  JobRun(Worker& worker, WorkerPool::Clock::time_point deadline)
      : worker_(worker), deadline_(deadline) {}
  ~JobRun();
  JobRun(const JobRun&) = delete;
  JobRun& operator=(const JobRun&) = delete;

  // Sends the job with the body's descriptor (which stays the caller's).
  bool Start(const std::string& job, int body);
  // Up to max bytes of output: how many, 0 at its end, -1 on the deadline.
  ssize_t Read(char* out, size_t max);
  // The reply once the output has ended; nothing when the worker died or
  // the deadline passed (failure() says which).
  std::optional<nlohmann::json> Finish();

  Failure failure() const { return failure_; }
  // Why the worker must be replaced ("" when it need not be).
  std::string ReplaceReason(const Limits& limits) const;

 private:
  bool Wait(int descriptor);

  Worker& worker_;
  WorkerPool::Clock::time_point deadline_;
  int output_ = -1;
  Failure failure_ = Failure::None;
  uint64_t residentBytes_ = 0;
};

}  // namespace swftext::serve
