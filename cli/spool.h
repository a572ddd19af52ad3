// spool.h: output that must wait, in memory up to a bound, then on disk.
//
// A movie's output waits when it cannot be printed yet: a JSON document,
// whose status comes before its paragraphs, or a movie behind the one
// being printed. A Spool holds such bytes in memory up to its bound and
// moves them to an unnamed temporary file (in $TMPDIR, else /tmp) when
// they grow past it, so that a worker's memory stays flat however much
// text a movie has. The file disappears with the Spool. Where no
// temporary file can be made, the bytes stay in memory: output is never
// lost to a missing temporary folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace swftext {

class Spool {
 public:
  explicit Spool(size_t holdBytes) : holdBytes_(holdBytes) {}
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // false only when the temporary file failed after bytes went to it.
  bool Append(std::string_view bytes);
  bool Append(Spool& other);  // other's bytes, which it keeps
  // Moves what is held in memory to the file when it is more than bytes.
  bool SpillBeyond(size_t bytes);
  // Hands everything held to write, in order, a piece at a time; false
  // when write answers false or the file cannot be read back.
  bool CopyTo(const std::function<bool(std::string_view)>& write);
  // Empties the spool; the file, if any, is kept for reuse.
  void Clear();

  uint64_t size() const { return spilled_ + memory_.size(); }
  bool empty() const { return size() == 0; }
  bool spilled() const { return spilled_ > 0; }

 private:
  // The file, made at the first need; false when none can be made.
  bool OpenFile();
  bool Spill();
  // Calls each(piece) for every stretch held, in order.
  template <typename Each>
  bool ForEachPiece(Each each);

  size_t holdBytes_;
  std::string memory_;  // the bytes after those in the file
  int fd_ = -1;
  uint64_t spilled_ = 0;   // bytes in the file
  bool failed_ = false;    // the file failed with bytes in it
  bool inMemory_ = false;  // no file could be made: everything stays here
};

}  // namespace swftext
