// ordered_output.h: the movies' output, in input order, as it is made.
//
// Each movie writes through a channel of its own. The channel of the movie
// next in line (the head) writes straight to the output as the movie is
// read, so a movie's text need never be held whole. The others hold what
// they write in a kxhost::Spool (memory up to a small bound, then a
// temporary file); when a movie's turn comes its held output goes out
// first, and a movie that finished while it waited is printed whole by the
// thread that printed the one before it. So the movies read ahead of their
// turn hold little memory each, however much text they have. What they
// hold in all, in memory and on disk, is bounded too: past maxHeldBytes a
// channel behind the head waits in its write until the head moves on (or
// it becomes the head), so a slow movie at the head cannot fill $TMPDIR
// with the text of those read after it.
//
// A text block (a movie read by the filter) is set apart from the block
// before it by a blank line, which is written when the block reaches the
// output, as only then is it known whether a block came before it.
//
// Any number of threads may write, each through the channels it opened;
// at most one thread writes to the output at a time. Once a write has
// failed nothing more goes out, and no more movies are counted as printed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/output.h"
#include "kxhost/spool_file.h"

namespace swftext {

class OrderedOutput {
 public:
  // What a movie behind the head holds in memory before its temporary file.
  static constexpr uint64_t kHeldBytes = uint64_t{64} << 10;
  // What all the channels behind the head hold at most, about (one write
  // past it).
  static constexpr uint64_t kMaxHeldBytes = uint64_t{1} << 30;

  class Channel {
   public:
    explicit Channel(uint64_t heldBytes) : held_(heldBytes) {}

   private:
    friend class OrderedOutput;
    std::atomic<bool> head_{false};
    bool block_ = false;
    bool started_ = false;  // its output has begun to go out
    bool done_ = false;
    kxhost::Spool held_;
    std::function<void()> printed_;
    std::function<std::string()> inTurn_;
  };

  explicit OrderedOutput(Output& out, uint64_t heldBytes = kHeldBytes,
                         uint64_t maxHeldBytes = kMaxHeldBytes)
      : out_(out), heldBytes_(heldBytes), maxHeldBytes_(maxHeldBytes) {}

  // The channel of the input with this index; every index from 0 on is
  // opened once, in any order.
  Channel& Open(uint64_t index);
  // What follows is a text block (see above). Before any Write.
  void BeginBlock(Channel& channel);
  void Write(Channel& channel, std::string_view bytes);
  void Write(Channel& channel, const kxhost::Spool& bytes);
  // Output made only when the channel's turn comes, after every channel
  // before it was printed (and their printed callbacks ran): what counts
  // them. Once per channel, after its other writes.
  void WriteInTurn(Channel& channel, std::function<std::string()> make);
  // The channel's output is complete. printed runs once it has gone out
  // (not after a failed write), in input order, on whichever thread
  // printed it; the channel is gone after it.
  void Finish(Channel& channel, std::function<void()> printed);

  // false once writing the output or a held spool has failed.
  bool ok() const { return spoolsOk_ && !out_.failed(); }
  // false when a spool's temporary file failed (the output may be fine).
  bool spoolsOk() const { return spoolsOk_; }
  // A writer's own spool failed: the output is incomplete.
  void NoteSpoolFailed() { spoolsOk_ = false; }
  // The most that channels behind the head held at once.
  uint64_t peakHeldBytes() const { return peakHeld_; }

 private:
  // The head's first output: the block's separator, then what it held.
  void Start(Channel& channel);
  // Keeps bytes of a channel behind the head, once there is room for them;
  // writes them out instead when it became the head meanwhile.
  bool Hold(Channel& channel, std::string_view bytes);
  // Hands what spool holds to write, a piece at a time.
  bool CopySpool(const kxhost::Spool& spool,
                 const std::function<bool(std::string_view)>& write);
  // The head is complete and out: on to the next, printing every channel
  // that is complete, until one that is not (which becomes the head).
  // With mutex_ held on entry and exit.
  void Advance(std::unique_lock<std::mutex>& hold);

  Output& out_;
  uint64_t heldBytes_;
  uint64_t maxHeldBytes_;
  std::mutex mutex_;
  std::condition_variable room_;  // for writers that wait to hold more
  uint64_t held_ = 0;             // under mutex_
  uint64_t peakHeld_ = 0;
  std::map<uint64_t, std::unique_ptr<Channel>> channels_;
  uint64_t next_ = 0;  // the index of the head
  bool printedBlock_ = false;
  std::atomic<bool> spoolsOk_{true};
};

}  // namespace swftext
