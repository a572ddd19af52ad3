// worker_pool.cpp: spawning, leasing and replacing the reading processes.
#include "server/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "server/log.h"
#include "server/metrics.h"
#include "server/worker_protocol.h"

// Keeps a fixed set of reading processes and runs one job at a time on each. A request takes a
// worker with Acquire, drives a JobRun through Start, Read until the output ends, and Finish, then
// hands ReplaceReason's answer to Release, which restarts the worker unless that answer is empty.
// Changes to the worker slots happen under mutex_, while process starts are passed to the keeper
// thread under keeperMutex_; where both are held, mutex_ is taken first. Once Stop has set
// stopping_, Acquire returns null and Release starts no replacements.
extern char** environ;

namespace swftext::serve {

// keeper_ is the last member declared, so the mutex, condition variable and flags its thread uses
// are built before it starts.
WorkerPool::WorkerPool(std::vector<std::string> command, const Limits& limits,
                       Metrics& metrics)
    : command_(std::move(command)),
      limits_(limits),
      metrics_(metrics),
      keeper_([this] { Keep(); }) {}

WorkerPool::~WorkerPool() {
  // Stop must come before the keeper ends: each worker asks for SIGKILL when the thread that
  // started it dies, so joining the keeper first would kill workers that could still exit by
  // themselves.
  Stop(std::chrono::milliseconds(0));
  {
    std::lock_guard<std::mutex> hold(keeperMutex_);
    keeperEnd_ = true;
  }
  keeperWake_.notify_all();
  keeper_.join();
}

void WorkerPool::Keep() {
  std::unique_lock<std::mutex> hold(keeperMutex_);
  for (;;) {
    keeperWake_.wait(hold, [this] { return keeperEnd_ || keeperTask_; });
    if (keeperEnd_) return;
    // The task refers to locals of Spawn, which stay alive because Spawn blocks until keeperDone_
    // is set.
    keeperTask_();
    keeperTask_ = nullptr;
    keeperDone_ = true;
    keeperWake_.notify_all();
  }
}

// Start, Acquire and Release call this with mutex_ held, so one start runs at a time and no second
// caller can reset keeperDone_ before the first has seen it.
bool WorkerPool::Spawn(Worker& worker, std::string* error) {
  std::unique_lock<std::mutex> hold(keeperMutex_);
  keeperWake_.wait(hold, [this] { return !keeperTask_; });
  bool started = false;
  keeperDone_ = false;
  keeperTask_ = [&] { started = SpawnHere(worker, error); };
  keeperWake_.notify_all();
  keeperWake_.wait(hold, [this] { return keeperDone_; });
  return started;
}

bool WorkerPool::SpawnHere(Worker& worker, std::string* error) {
  int ends[2];
  // Both ends close on exec; only the copy that dup2 puts on kWorkerSocket stays open in the
  // worker. If another process kept a copy of the worker's end, that worker's death would not show
  // as the end of its socket.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    *error =
        std::string("cannot make a worker's socket: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kWorkerSocket);
  // The server blocks the signals it waits for; a worker starts plain.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A signal ignored in the server would stay ignored across exec, so clearing the mask alone is
  // not enough.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (std::string& part : command_) argv.push_back(part.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number, so the message below is made from failed and not from
  // errno.
  const int failed =
      ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[1]);
  if (failed != 0) {
    ::close(ends[0]);
    *error = std::string("cannot start a worker: ") + std::strerror(failed);
    return false;
  }
  // The slot is filled only on success. After a failed start socket remains -1, which is how
  // Acquire recognises a slot to try again.
  worker.pid = pid;
  worker.socket = ends[0];
  worker.jobs = 0;
  worker.busy = false;
  return true;
}

std::string WorkerPool::End(Worker& worker) {
  if (worker.socket >= 0) ::close(worker.socket);
  worker.socket = -1;
  if (worker.pid <= 0) return "not running";
  int status = 0;
  // Asking without blocking first lets a worker that has already died report its own end, such as
  // signal 6 after an abort. Only one still running is killed, then reaped by the blocking call.
  pid_t done = ::waitpid(worker.pid, &status, WNOHANG);
  if (done == 0) {
    ::kill(worker.pid, SIGKILL);
    done = ::waitpid(worker.pid, &status, 0);
  }
  worker.pid = -1;
  if (done <= 0) return "gone";
  if (WIFSIGNALED(status)) {
    return std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" +
           ::strsignal(WTERMSIG(status)) + ")";
  }
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

bool WorkerPool::Start(std::string* error) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Acquire hands out pointers into workers_, so the vector gets its size before the first lease
  // and must not be resized while one is out.
  workers_.resize(limits_.workers);
  for (Worker& worker : workers_) {
    if (!Spawn(worker, error)) return false;
  }
  metrics_.SetWorkers(limits_.workers, 0);
  return true;
}

Worker* WorkerPool::Acquire(Clock::duration wait) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Fixed once, so wakeups that find no free worker do not lengthen the wait.
  const Clock::time_point until = Clock::now() + wait;
  for (;;) {
    if (stopping_) return nullptr;
    for (Worker& worker : workers_) {
      if (!worker.busy && worker.socket >= 0) {
        // From here until Release the slot belongs to the caller, whose JobRun reads socket and
        // jobs without taking mutex_.
        worker.busy = true;
        metrics_.SetWorkers(limits_.workers, BusyLocked());
        return &worker;
      }
    }
    // A slot whose replacement could not start is tried again.
    for (Worker& worker : workers_) {
      if (!worker.busy && worker.socket < 0) {
        std::string error;
        // mutex_ stays held during the start, so other Acquire and Release calls wait for it.
        if (Spawn(worker, &error)) {
          worker.busy = true;
          metrics_.SetWorkers(limits_.workers, BusyLocked());
          return &worker;
        }
        LogLine(error);
      }
    }
    if (idle_.wait_until(hold, until) == std::cv_status::timeout) {
      return nullptr;
    }
  }
}

void WorkerPool::Release(Worker* worker, std::string reason) {
  std::unique_lock<std::mutex> hold(mutex_);
  worker->jobs++;
  if (!reason.empty()) {
    const pid_t old = worker->pid;
    const std::string end = End(*worker);
    std::string error;
    // If no replacement starts, the slot goes back idle without a socket; the restart is counted
    // all the same.
    const bool started = !stopping_ && Spawn(*worker, &error);
    restarts_++;
    metrics_.CountRestart(reason);
    LogLine("worker " + std::to_string(old) + " replaced (" + reason + ", " +
            end + ")" +
            (started     ? " by " + std::to_string(worker->pid)
             : stopping_ ? std::string(": stopping")
                         : ": " + error));
  }
  worker->busy = false;
  metrics_.SetWorkers(limits_.workers, BusyLocked());
  // All: Stop waits on it too.
  idle_.notify_all();
}

void WorkerPool::Stop(std::chrono::milliseconds grace) {
  std::unique_lock<std::mutex> hold(mutex_);
  stopping_ = true;
  idle_.notify_all();
  // A worker whose socket is shut ends when it next waits for a job: an
  // idle one at once, a busy one once its job is answered.
  for (Worker& worker : workers_) {
    // Only the sending side is shut, so Finish can still receive a busy worker's reply.
    if (worker.socket >= 0) ::shutdown(worker.socket, SHUT_WR);
  }
  idle_.wait_until(hold, Clock::now() + grace,
                   [this] { return BusyLocked() == 0; });
  // Past the grace, the jobs still running are ended: their requests
  // fail now (as crashed) instead of at their deadlines. Their sockets
  // stay open until the requests give the workers back.
  for (Worker& worker : workers_) {
    // The pid test matters: kill with -1 would signal every process the server is allowed to
    // signal.
    if (worker.busy && worker.pid > 0) ::kill(worker.pid, SIGKILL);
  }
  idle_.wait_until(hold, Clock::now() + std::chrono::seconds(5),
                   [this] { return BusyLocked() == 0; });
  for (Worker& worker : workers_) {
    // A worker still leased is skipped because its request may be using the socket. On a repeated
    // Stop, End finds pid -1 and returns at once.
    if (!worker.busy) End(worker);
  }
}

uint32_t WorkerPool::busy() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return BusyLocked();
}

uint32_t WorkerPool::BusyLocked() const {
  uint32_t count = 0;
  for (const Worker& worker : workers_) count += worker.busy ? 1 : 0;
  return count;
}

uint64_t WorkerPool::restarts() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return restarts_;
}

JobRun::~JobRun() {
  if (output_ >= 0) ::close(output_);
}

bool JobRun::Wait(int descriptor) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - WorkerPool::Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{descriptor, POLLIN, 0};
    // The remaining time was rounded down, so one is added: 2.7 ms left counts as 2 and polls for
    // 3. The cap keeps the value within an int. A hangup also wakes poll, so a dead worker is
    // noticed before the deadline.
    const int got =
        ::poll(&ready, 1,
               static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30)));
    if (got > 0) return true;
    if (got < 0 && errno != EINTR) break;
  }
  failure_ = Failure::Timeout;
  return false;
}

bool JobRun::Start(const std::string& job, int body) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    failure_ = Failure::Start;
    return false;
  }
  output_ = pipe[0];
  // The server's own write end is closed right after this, or Read would never see the output end.
  const bool sent = SendMessage(worker_.socket, job, body, pipe[1]);
  ::close(pipe[1]);
  if (!sent) failure_ = Failure::Crashed;
  return sent;
}

ssize_t JobRun::Read(char* out, size_t max) {
  if (output_ < 0) return 0;
  for (;;) {
    if (!Wait(output_)) return -1;
    const ssize_t got = ::read(output_, out, max);
    if (got >= 0) return got;
    if (errno != EINTR && errno != EAGAIN) return 0;
  }
}

// Call it after Read has drained the output: a worker blocked on a full pipe cannot reply, and
// this would wait until the deadline.
std::optional<nlohmann::json> JobRun::Finish() {
  if (failure_ != Failure::None) return std::nullopt;
  if (!Wait(worker_.socket)) return std::nullopt;
  std::optional<Received> reply = ReceiveMessage(worker_.socket);
  if (!reply) {
    failure_ = Failure::Crashed;
    return std::nullopt;
  }
  if (reply->first >= 0) ::close(reply->first);
  if (reply->second >= 0) ::close(reply->second);
  nlohmann::json parsed = nlohmann::json::parse(reply->message, nullptr, false);
  // An unreadable reply counts as a crash, so the worker gets replaced.
  if (parsed.is_discarded()) {
    failure_ = Failure::Crashed;
    return std::nullopt;
  }
  residentBytes_ = parsed.value("resident_bytes", uint64_t{0});
  return parsed;
}

std::string JobRun::ReplaceReason(const Limits& limits) const {
  switch (failure_) {
    case Failure::Crashed:
      return "crashed";
    case Failure::Timeout:
      return "deadline";
    case Failure::Start:
    case Failure::None:
      break;
  }
  // Release adds this job to jobs only later, hence the 1: with a limit of 100 and jobs at 99, the
  // answer is "served 100 requests".
  if (worker_.jobs + 1 >= limits.workerMaxRequests) {
    return "served " + std::to_string(worker_.jobs + 1) + " requests";
  }
  if (residentBytes_ > limits.workerMemoryBytes) {
    return "memory " + std::to_string(residentBytes_ >> 20) + " MiB";
  }
  return {};
}

}  // namespace swftext::serve
