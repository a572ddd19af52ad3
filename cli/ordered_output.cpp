// ordered_output.cpp: the head writes, the others hold, in input order.
#include "cli/ordered_output.h"

namespace swftext {

OrderedOutput::Channel& OrderedOutput::Open(uint64_t index) {
  auto channel = std::make_unique<Channel>(limits_.holdBytes);
  Channel& opened = *channel;
  std::lock_guard<std::mutex> hold(mutex_);
  if (index == next_) opened.head_ = true;
  channels_.emplace(index, std::move(channel));
  return opened;
}

void OrderedOutput::Start(Channel& channel) {
  if (channel.started_) return;
  channel.started_ = true;
  if (!channel.block_) return;
  if (printedBlock_ && std::fputc('\n', out_) == EOF) ok_ = false;
  printedBlock_ = true;
}

void OrderedOutput::Release(Channel& channel) {
  Start(channel);
  if (channel.held_.empty()) return;
  if (!channel.held_.CopyTo(out_)) ok_ = false;
  channel.held_.Clear();
}

void OrderedOutput::BeginBlock(Channel& channel) {
  channel.block_ = true;
  if (channel.head_) Release(channel);
}

// Only the channel's own thread touches its spool until it is done, and
// only the head writes out; a channel that becomes the head meanwhile
// finds its held bytes at its next write.
void OrderedOutput::Write(Channel& channel, std::string_view bytes) {
  if (bytes.empty()) return;
  if (channel.head_) {
    Release(channel);
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
      ok_ = false;
    }
    return;
  }
  if (!channel.held_.Append(bytes)) ok_ = false;
}

void OrderedOutput::Write(Channel& channel, Spool& bytes) {
  if (channel.head_) {
    Release(channel);
    if (!bytes.CopyTo(out_)) ok_ = false;
    return;
  }
  if (!channel.held_.Append(bytes)) ok_ = false;
}

void OrderedOutput::Finish(Channel& channel, std::function<void()> printed) {
  if (!channel.head_ && !channel.held_.SpillBeyond(limits_.waitingBytes)) {
    ok_ = false;
  }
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
        if (std::fflush(out_) != 0) ok_ = false;
        hold.lock();
        flushed = true;
        continue;
      }
      channel.head_ = true;
      return;
    }
    hold.unlock();
    Release(channel);
    if (channel.printed_) channel.printed_();
    hold.lock();
    channels_.erase(found);
    ++next_;
    flushed = false;
  }
  // The next input is not open yet: it starts as the head.
  hold.unlock();
  if (std::fflush(out_) != 0) ok_ = false;
  hold.lock();
}

}  // namespace swftext
