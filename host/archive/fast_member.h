// fast_member.h: a gzip member inflated with ISA-L, while it inflates
// without fault.
//
// ISA-L inflates two to three times as fast as zlib. It says less when a
// member is broken, and the reader's account of damage is zlib's: so a
// member goes through ISA-L until it ends whole, and at the first fault
// (corrupt data, a wrong check value, a header it does not take) the
// reader inflates the member again with zlib from its start, which says
// what is wrong as it always did (archive_input.cpp). Without ISA-L
// (not built in, or not loadable) there is no FastMember.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct inflate_state;

namespace kxarchive {

class FastMember {
 public:
  // Null when ISA-L cannot be had.
  static std::unique_ptr<FastMember> Make();
  ~FastMember();
  FastMember(const FastMember&) = delete;
  FastMember& operator=(const FastMember&) = delete;

  // For the next member, at its gzip header.
  void Reset();

  enum class Step { More, End, Fault };
  // Whether the member's data are all out and only its trailer (check
  // value and length) is still to read.
  bool InTrailer() const;
  // Inflates from *in (advanced past what was taken, *inCount lowered)
  // into out; *made is how much it gave. End: the member ended whole
  // (its trailer checked); the input after it is not taken.
  Step Inflate(const uint8_t** in, size_t* inCount, uint8_t* out,
               size_t capacity, size_t* made);

 private:
  FastMember();
  std::unique_ptr<inflate_state> state_;
};

}  // namespace kxarchive
