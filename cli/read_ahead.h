// read_ahead.h: several sources listed at once, their items handed on in
// order.
//
// A scan of many archives is bound by the one thread that inflates them
// in turn. Here up to `width` archives are read at once, each on a thread
// of its own into a queue of its own that holds at most maxItems (then its
// thread waits): the archive whose turn it is is drained while the next
// ones are read ahead. The order of the items is that of one thread
// reading the sources one after the other. Given a weight for each item
// (the bytes it holds), the queues together hold about maxWeight at most:
// past it only the source whose turn it is goes on, one item at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace swftext {

template <typename Item>
class ReadAhead {
 public:
  using Push = std::function<bool(Item)>;
  // Lists source number k through push, which answers false to stop.
  using Produce = std::function<bool(size_t k, const Push& push)>;

  using Weigh = std::function<uint64_t(const Item&)>;

  ReadAhead(size_t sources, unsigned width, size_t maxItems, Produce produce,
            uint64_t maxWeight = UINT64_MAX, Weigh weigh = {})
      : slots_(sources),
        width_(width == 0 ? 1 : width),
        maxItems_(maxItems == 0 ? 1 : maxItems),
        produce_(std::move(produce)),
        maxWeight_(maxWeight),
        weigh_(std::move(weigh)) {}

  ~ReadAhead() { StopAll(); }

  // Hands every item on to emit in order; false when emit stopped it.
  bool Drain(const Push& emit) {
    size_t started = 0;
    for (size_t k = 0; k < slots_.size(); ++k) {
      while (started < slots_.size() && started < k + width_) {
        Start(started++);
      }
      Slot& slot = slots_[k];
      {
        std::lock_guard<std::mutex> hold(mutex_);
        turn_ = k;
      }
      changed_.notify_all();
      for (;;) {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return !slot.items.empty() || slot.done; });
        if (slot.items.empty()) break;
        Item item = std::move(slot.items.front());
        slot.items.pop_front();
        weight_ -= slot.weights.front();
        slot.weights.pop_front();
        hold.unlock();
        changed_.notify_all();
        if (!emit(std::move(item))) {
          StopAll();
          return false;
        }
      }
      if (slot.thread.joinable()) slot.thread.join();
    }
    return true;
  }

 private:
  struct Slot {
    std::deque<Item> items;
    std::deque<uint64_t> weights;
    bool done = false;
    std::thread thread;
  };

  void Run(size_t k) {
    Slot& slot = slots_[k];
    produce_(k, [this, k, &slot](Item item) {
      const uint64_t weight = weigh_ ? weigh_(item) : 0;
      std::unique_lock<std::mutex> hold(mutex_);
      // The source in turn always gets one item through, or none would.
      changed_.wait(hold, [&] {
        return stop_ || (slot.items.size() < maxItems_ &&
                         (weight_ < maxWeight_ ||
                          (k == turn_ && slot.items.empty())));
      });
      if (stop_) return false;
      slot.items.push_back(std::move(item));
      slot.weights.push_back(weight);
      weight_ += weight;
      hold.unlock();
      changed_.notify_all();
      return true;
    });
    {
      std::lock_guard<std::mutex> hold(mutex_);
      slot.done = true;
    }
    changed_.notify_all();
  }

  void Start(size_t k) {
    try {
      slots_[k].thread = std::thread([this, k] { Run(k); });
    } catch (const std::system_error&) {
      // No thread: read it here when its turn comes (the queue must then
      // hold all of it, so it is unbounded for this one).
      RunInline(k);
    }
  }

  void RunInline(size_t k) {
    Slot& slot = slots_[k];
    produce_(k, [this, &slot](Item item) {
      const uint64_t weight = weigh_ ? weigh_(item) : 0;
      slot.items.push_back(std::move(item));
      slot.weights.push_back(weight);
      weight_ += weight;
      return true;
    });
    slot.done = true;
  }

  void StopAll() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (Slot& slot : slots_) {
      if (slot.thread.joinable()) slot.thread.join();
    }
  }

  std::vector<Slot> slots_;
  unsigned width_;
  size_t maxItems_;
  Produce produce_;
  uint64_t maxWeight_;
  Weigh weigh_;
  uint64_t weight_ = 0;  // of the items queued, under mutex_
  size_t turn_ = 0;      // the source being drained
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
};

}  // namespace swftext
