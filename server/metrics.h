// metrics.h: the server's counts, in the Prometheus text format.
//
// Requests by endpoint and status, their durations (a histogram), bytes
// received and sent, requests in flight, workers and busy workers, and
// worker replacements by reason. Every name begins swftext_serve_.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace swftext::serve {

class Metrics {
 public:
  void CountRequest(const std::string& endpoint, unsigned status,
                    double seconds, uint64_t received, uint64_t sent);
  void CountRestart(const std::string& reason);
  void SetWorkers(uint32_t workers, uint32_t busy);
  void AddInFlight(int change);

  std::string Text() const;

 private:
  static constexpr std::array<double, 11> kBuckets = {
      0.001, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 5, 30};
  struct Durations {
    std::array<uint64_t, kBuckets.size()> buckets{};
    uint64_t count = 0;
    double sum = 0;
  };

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, unsigned>, uint64_t> requests_;
  std::map<std::string, Durations> durations_;
  std::map<std::string, uint64_t> restarts_;
  uint64_t received_ = 0;
  uint64_t sent_ = 0;
  int64_t inFlight_ = 0;
  uint32_t workers_ = 0;
  uint32_t busy_ = 0;
};

}  // namespace swftext::serve
