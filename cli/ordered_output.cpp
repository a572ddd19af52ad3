// ordered_output.cpp: the head writes, the others hold, in input order.
#include "cli/ordered_output.h"

#include <chrono>
#include <vector>

namespace swftext {

namespace {

constexpr size_t kCopyBytes = size_t{64} << 10;

}  // namespace

OrderedOutput::Channel& OrderedOutput::Open(uint64_t index) {
  auto channel = std::make_unique<Channel>(heldBytes_);
  Channel& opened = *channel;
  std::lock_guard<std::mutex> hold(mutex_);
  if (index == next_) opened.head_ = true;
  channels_.emplace(index, std::move(channel));
  return opened;
}

bool OrderedOutput::CopySpool(
    const kxhost::Spool& spool,
    const std::function<bool(std::string_view)>& write) {
  std::vector<char> piece(
      static_cast<size_t>(std::min<uint64_t>(kCopyBytes, spool.size())));
  for (uint64_t at = 0; at < spool.size();) {
    const ssize_t got = spool.ReadAt(at, piece.data(), piece.size());
    if (got <= 0) {
      spoolsOk_ = false;
      return false;
    }
    if (!write(std::string_view(piece.data(), static_cast<size_t>(got)))) {
      return false;
    }
    at += static_cast<uint64_t>(got);
  }
  return true;
}

// Only the channel's own thread touches its spool until it is done, and
// only the head writes out. A channel becomes the head once, and holds
// nothing more after its held bytes went out here.
void OrderedOutput::Start(Channel& channel) {
  if (channel.started_) return;
  channel.started_ = true;
  if (channel.block_) {
    if (printedBlock_) out_.Write("\n");
    printedBlock_ = true;
  }
  CopySpool(channel.held_,
            [this](std::string_view piece) { return out_.Write(piece); });
  if (channel.held_.size() > 0) {
    std::lock_guard<std::mutex> hold(mutex_);
    held_ -= channel.held_.size();
    room_.notify_all();
  }
  if (channel.inTurn_) {
    out_.Write(channel.inTurn_());
    channel.inTurn_ = nullptr;
  }
}

void OrderedOutput::WriteInTurn(Channel& channel,
                                std::function<std::string()> make) {
  if (channel.head_) {
    Start(channel);
    out_.Write(make());
    return;
  }
  channel.inTurn_ = std::move(make);
}

void OrderedOutput::BeginBlock(Channel& channel) {
  channel.block_ = true;
  if (channel.head_) Start(channel);
}

void OrderedOutput::Write(Channel& channel, std::string_view bytes) {
  if (bytes.empty()) return;
  if (channel.head_) {
    Start(channel);
    out_.Write(bytes);
    return;
  }
  Hold(channel, bytes);
}

bool OrderedOutput::Hold(Channel& channel, std::string_view bytes) {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // Bounded waits, as in the batch: a lost wake-up costs a moment.
    while (!room_.wait_for(hold, std::chrono::milliseconds(50), [&] {
      return channel.head_ || held_ < maxHeldBytes_ || !ok();
    })) {
    }
    if (!channel.head_) {
      held_ += bytes.size();
      peakHeld_ = std::max(peakHeld_, held_);
    }
  }
  if (channel.head_) {
    Start(channel);
    return out_.Write(bytes);
  }
  std::string error;
  if (channel.held_.Append(bytes.data(), bytes.size(), &error)) return true;
  spoolsOk_ = false;
  return false;
}

void OrderedOutput::Write(Channel& channel, const kxhost::Spool& bytes) {
  if (channel.head_) {
    Start(channel);
    CopySpool(bytes,
              [this](std::string_view piece) { return out_.Write(piece); });
    return;
  }
  CopySpool(bytes, [this, &channel](std::string_view piece) {
    return Hold(channel, piece);
  });
}

void OrderedOutput::Finish(Channel& channel, std::function<void()> printed) {
  std::unique_lock<std::mutex> hold(mutex_);
  channel.printed_ = std::move(printed);
  channel.done_ = true;
  if (!channel.head_) return;  // printed when its turn comes
  Advance(hold);
}

void OrderedOutput::Advance(std::unique_lock<std::mutex>& hold) {
  bool flushed = false;
  for (;;) {
    auto found = channels_.find(next_);
    if (found == channels_.end()) break;
    Channel& channel = *found->second;
    if (!channel.done_) {
      if (!flushed) {
        // Output waits in the buffer only while more follows at once: a
        // reader at the other end of a pipe gets each movie when it is
        // ready. The channel may finish meanwhile: look again after.
        hold.unlock();
        out_.Flush();
        hold.lock();
        flushed = true;
        continue;
      }
      channel.head_ = true;
      room_.notify_all();  // it may wait to hold more: it need not now
      return;
    }
    hold.unlock();
    Start(channel);
    if (channel.printed_ && ok()) channel.printed_();
    hold.lock();
    channels_.erase(found);
    ++next_;
    flushed = false;
  }
  // The next input is not open yet: it starts as the head.
  hold.unlock();
  out_.Flush();
  hold.lock();
}

}  // namespace swftext
