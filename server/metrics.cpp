// metrics.cpp: counting under one lock, written out on demand.
#include "server/metrics.h"

#include <cstdio>

namespace swftext::serve {

// Keeps the server's counters and gauges behind one mutex and prints them as Prometheus text. The
// Count, Set and Add methods each take the lock for a few additions or assignments, and Text holds
// it while it formats the whole page, so a page never shows half of an update. Endpoint names go
// into the labels unescaped, so callers must pass strings without quotes, backslashes or line
// breaks.
void Metrics::CountRequest(const std::string& endpoint, unsigned status,
                           double seconds, uint64_t received, uint64_t sent) {
  std::lock_guard<std::mutex> hold(mutex_);
  requests_[{endpoint, status}]++;
  Durations& durations = durations_[endpoint];
  // Buckets are cumulative, as a Prometheus histogram needs: a request goes into every bucket
  // whose bound it does not exceed. One of 0.03 s adds to the seven from 0.05 to 30; one of 40 s
  // adds to none and shows only in the count, which Text prints as +Inf.
  for (size_t i = 0; i < kBuckets.size(); ++i) {
    if (seconds <= kBuckets[i]) durations.buckets[i]++;
  }
  durations.count++;
  durations.sum += seconds;
  received_ += received;
  sent_ += sent;
}

void Metrics::CountRestart(const std::string& reason) {
  // By the reason's kind ("served 10000 requests" is "served"), so that
  // the label has a few values only.
  std::lock_guard<std::mutex> hold(mutex_);
  // A reason without a space is kept whole: find gives npos, and substr then takes everything.
  restarts_[reason.substr(0, reason.find(' '))]++;
}

// Both gauges change under one lock, so a page never pairs a new worker total with an old busy
// count.
void Metrics::SetWorkers(uint32_t workers, uint32_t busy) {
  std::lock_guard<std::mutex> hold(mutex_);
  workers_ = workers;
  busy_ = busy;
}

// Takes a difference, not a total: each increase needs its matching decrease, or the gauge drifts
// for the life of the process.
void Metrics::AddInFlight(int change) {
  std::lock_guard<std::mutex> hold(mutex_);
  inFlight_ += change;
}

std::string Metrics::Text() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::string out;
  char line[1024];
  out +=
      "# HELP swftext_serve_requests_total Requests answered, by endpoint "
      "and status.\n# TYPE swftext_serve_requests_total counter\n";
  // The map is ordered by endpoint and then status, so the samples keep the same order from one
  // page to the next.
  for (const auto& [key, count] : requests_) {
    std::snprintf(line, sizeof line,
                  "swftext_serve_requests_total{endpoint=\"%s\",code=\"%u\"} "
                  "%llu\n",
                  key.first.c_str(), key.second,
                  static_cast<unsigned long long>(count));
    out += line;
  }
  out +=
      "# HELP swftext_serve_request_duration_seconds Time from a request's "
      "head to its answer.\n"
      "# TYPE swftext_serve_request_duration_seconds histogram\n";
  for (const auto& [endpoint, durations] : durations_) {
    for (size_t i = 0; i < kBuckets.size(); ++i) {
      std::snprintf(line, sizeof line,
                    "swftext_serve_request_duration_seconds_bucket{endpoint="
                    "\"%s\",le=\"%g\"} %llu\n",
                    endpoint.c_str(), kBuckets[i],
                    static_cast<unsigned long long>(durations.buckets[i]));
      out += line;
    }
    // The endpoint name goes in three times here, and snprintf cuts whatever does not fit in the
    // line buffer, so names have to stay short.
    std::snprintf(line, sizeof line,
                  "swftext_serve_request_duration_seconds_bucket{endpoint="
                  "\"%s\",le=\"+Inf\"} %llu\n"
                  "swftext_serve_request_duration_seconds_sum{endpoint="
                  "\"%s\"} %.6f\n"
                  "swftext_serve_request_duration_seconds_count{endpoint="
                  "\"%s\"} %llu\n",
                  endpoint.c_str(),
                  static_cast<unsigned long long>(durations.count),
                  endpoint.c_str(), durations.sum, endpoint.c_str(),
                  static_cast<unsigned long long>(durations.count));
    out += line;
  }
  std::snprintf(
      line, sizeof line,
      "# HELP swftext_serve_received_bytes_total Request body bytes read.\n"
      "# TYPE swftext_serve_received_bytes_total counter\n"
      "swftext_serve_received_bytes_total %llu\n"
      "# HELP swftext_serve_sent_bytes_total Response body bytes sent.\n"
      "# TYPE swftext_serve_sent_bytes_total counter\n"
      "swftext_serve_sent_bytes_total %llu\n",
      static_cast<unsigned long long>(received_),
      static_cast<unsigned long long>(sent_));
  out += line;
  std::snprintf(
      line, sizeof line,
      "# HELP swftext_serve_in_flight Requests being received or answered.\n"
      "# TYPE swftext_serve_in_flight gauge\nswftext_serve_in_flight %lld\n"
      "# HELP swftext_serve_workers Worker processes.\n"
      "# TYPE swftext_serve_workers gauge\nswftext_serve_workers %u\n"
      "# HELP swftext_serve_workers_busy Workers reading a request.\n"
      "# TYPE swftext_serve_workers_busy gauge\n"
      "swftext_serve_workers_busy %u\n",
      static_cast<long long>(inFlight_), workers_, busy_);
  out += line;
  out +=
      "# HELP swftext_serve_worker_restarts_total Workers replaced, by "
      "reason.\n# TYPE swftext_serve_worker_restarts_total counter\n";
  // A fixed list, so that each of these reasons is printed with 0 before its first restart. A new
  // kind of reason passed to CountRestart has to be added here to appear on the page.
  for (const char* reason :
       {"crashed", "deadline", "served", "memory", "client"}) {
    const auto found = restarts_.find(reason);
    std::snprintf(line, sizeof line,
                  "swftext_serve_worker_restarts_total{reason=\"%s\"} %llu\n",
                  reason,
                  static_cast<unsigned long long>(
                      found == restarts_.end() ? 0 : found->second));
    out += line;
  }
  return out;
}

}  // namespace swftext::serve
