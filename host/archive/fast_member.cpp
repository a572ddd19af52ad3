// fast_member.cpp: ISA-L's inflate over one gzip member.
#include "archive/fast_member.h"

#include <algorithm>
#include <limits>

#include "kxhost/isal_library.h"

#if KX_ARCHIVE_ISAL
#include <isa-l/igzip_lib.h>
#else
struct inflate_state {};
#endif

namespace kxarchive {

#if KX_ARCHIVE_ISAL

FastMember::FastMember() : state_(new inflate_state) {}
FastMember::~FastMember() = default;

std::unique_ptr<FastMember> FastMember::Make() {
  if (kxhost::IsalLibrary() == nullptr) return nullptr;
  std::unique_ptr<FastMember> member(new FastMember);
  member->Reset();
  return member;
}

void FastMember::Reset() {
  kxhost::IsalLibrary()->init(state_.get());
  state_->crc_flag = ISAL_GZIP;  // the header parsed, the trailer checked
}

FastMember::Step FastMember::Inflate(const uint8_t** in, size_t* inCount,
                                     uint8_t* out, size_t capacity,
                                     size_t* made) {
  constexpr size_t kMost = std::numeric_limits<uint32_t>::max();
  inflate_state& state = *state_;
  const uint32_t given = static_cast<uint32_t>(std::min(*inCount, kMost));
  const uint32_t room = static_cast<uint32_t>(std::min(capacity, kMost));
  state.next_in = const_cast<uint8_t*>(*in);
  state.avail_in = given;
  state.next_out = out;
  state.avail_out = room;
  const int result = kxhost::IsalLibrary()->inflate(&state);
  const uint32_t taken = given - state.avail_in;
  *in += taken;
  *inCount -= taken;
  *made = room - state.avail_out;
  if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT &&
      result != ISAL_OUT_OVERFLOW) {
    return Step::Fault;
  }
  if (state.block_state == ISAL_BLOCK_FINISH) return Step::End;
  // Input left, room left, nothing done: it does not go on.
  if (*made == 0 && taken == 0 && state.avail_in > 0) return Step::Fault;
  return Step::More;
}

bool FastMember::InTrailer() const {
  return state_->block_state == ISAL_BLOCK_INPUT_DONE ||
         state_->block_state == ISAL_CHECKSUM_CHECK;
}

#else

FastMember::FastMember() = default;
bool FastMember::InTrailer() const { return false; }
FastMember::~FastMember() = default;
std::unique_ptr<FastMember> FastMember::Make() { return nullptr; }
void FastMember::Reset() {}
FastMember::Step FastMember::Inflate(const uint8_t**, size_t*, uint8_t*,
                                     size_t, size_t*) {
  return Step::Fault;
}

#endif

}  // namespace kxarchive
