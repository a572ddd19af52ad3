// digest_cache.h: what became of the first record of each payload digest.
//
// Payloads repeat across a collection (a player captured with a thousand
// query strings, the same movie in every crawl). The cache maps a digest
// to the first record's value; a later record with the same digest finds
// it and needs no reading of its own. Memory is bounded: past maxBytes the
// digests used least recently are forgotten (a record of one of them is
// then read again, which costs time, never a wrong result).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace kxarchive {

template <typename Value>
class DigestCache {
 public:
  // What an entry costs besides its key: the map's and list's nodes.
  static constexpr uint64_t kEntryOverhead = 160;

  explicit DigestCache(uint64_t maxBytes) : maxBytes_(maxBytes) {}

  // The value of the first record with digest key, made most recent; or,
  // when key is new, null after keeping made() as its value.
  template <typename Make>
  std::shared_ptr<Value> FindOrKeep(const std::string& key, Make made) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (auto found = map_.find(key); found != map_.end()) {
      order_.splice(order_.begin(), order_, found->second);
      return found->second->second;
    }
    order_.emplace_front(key, made());
    map_.emplace(key, order_.begin());
    bytes_ += key.size() + kEntryOverhead;
    while (bytes_ > maxBytes_ && order_.size() > 1) {
      bytes_ -= order_.back().first.size() + kEntryOverhead;
      map_.erase(order_.back().first);
      order_.pop_back();
      ++forgotten_;
    }
    return nullptr;
  }

  uint64_t bytes() const { return bytes_; }
  uint64_t size() const { return map_.size(); }
  uint64_t forgotten() const { return forgotten_; }

 private:
  using Order = std::list<std::pair<std::string, std::shared_ptr<Value>>>;
  uint64_t maxBytes_;
  std::mutex mutex_;
  Order order_;
  std::unordered_map<std::string, typename Order::iterator> map_;
  uint64_t bytes_ = 0;
  uint64_t forgotten_ = 0;
};

}  // namespace kxarchive
