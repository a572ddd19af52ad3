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
  if (printedBlock_) out_.Write("\n");
  printedBlock_ = true;
}

void OrderedOutput::CopyOut(Spool& spool) {
  // A write that fails is kept by the output; false with the output
  // intact is the spool's own file failing.
  if (!spool.CopyTo(
          [this](std::string_view piece) { return out_.Write(piece); }) &&
      !out_.failed()) {
    spoolsOk_ = false;
  }
}

void OrderedOutput::Release(Channel& channel) {
  Start(channel);
  if (channel.held_.empty()) return;
  CopyOut(channel.held_);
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
    out_.Write(bytes);
    return;
  }
  if (!channel.held_.Append(bytes)) spoolsOk_ = false;
}

void OrderedOutput::Write(Channel& channel, Spool& bytes) {
  if (channel.head_) {
    Release(channel);
    CopyOut(bytes);
    return;
  }
  if (!channel.held_.Append(bytes)) spoolsOk_ = false;
}

void OrderedOutput::Finish(Channel& channel, std::function<void()> printed) {
  if (!channel.head_ && !channel.held_.SpillBeyond(limits_.waitingBytes)) {
    spoolsOk_ = false;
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
        out_.Flush();
        hold.lock();
        flushed = true;
        continue;
      }
      channel.head_ = true;
      return;
    }
    hold.unlock();
    Release(channel);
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
