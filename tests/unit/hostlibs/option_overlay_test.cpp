// The option store's per-thread layer: what a thread sets wins there, and
// only there; the filter sees it through the same lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "host/host_options.h"
#include "kx_swf/host_abi.h"
#include "td_core/td_core.h"

namespace {

// Checks that UTGetGlobalOption tries the calling thread's value first and falls back to the one
// all threads share. The tests fill one or both layers, then read them back directly, through an
// observer or through kx::ReadBufferBytes. What they set on the main thread they clear again,
// because the tests share kId and the values outlive a single test.
constexpr uint32_t kId = 0x4B58FFF0;  // an id no other test sets

// Turns every failure into 0, so a caller that must tell an unset option from a stored 0 passes
// result.
uint32_t Get(uint32_t id, int32_t* result = nullptr) {
  uint32_t value = 0;
  uint32_t size = sizeof value;
  const int32_t got = UTGetGlobalOption(id, &value, &size, sizeof value);
  if (result != nullptr) *result = got;
  return got == 0 ? value : 0;
}

void SetGlobal(uint32_t id, uint32_t value) {
  ASSERT_EQ(UTSetGlobalOption(id, &value, sizeof value), 0);
}

void SetThread(uint32_t id, uint32_t value) {
  ASSERT_EQ(UTSetThreadOption(id, &value, sizeof value), 0);
}

TEST(OptionOverlay, ThreadValueWinsOnItsThreadOnly) {
  SetGlobal(kId, 1);
  SetThread(kId, 2);
  EXPECT_EQ(Get(kId), 2u);
  uint32_t seenElsewhere = 0;
  std::thread([&] { seenElsewhere = Get(kId); }).join();
  EXPECT_EQ(seenElsewhere, 1u);

  uint32_t value = 0;
  uint32_t size = 0;
  EXPECT_EQ(UTGetThreadOption(kId, &value, &size, sizeof value), 0);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(UTClearThreadOption(kId), 0);
  EXPECT_EQ(UTClearThreadOption(kId), 1) << "cleared twice";
  EXPECT_EQ(Get(kId), 1u) << "the global value shows again";
  EXPECT_NE(UTGetThreadOption(kId, &value, &size, sizeof value), 0);
  // The overlay went with its last option; a new one comes with the next.
  SetThread(kId, 3);
  EXPECT_EQ(Get(kId), 3u);
  EXPECT_EQ(UTClearThreadOption(kId), 0);
  EXPECT_EQ(UTClearGlobalOption(kId), 0);
}

TEST(OptionOverlay, ThreadValueAloneAndTooLargeForTheBuffer) {
  int32_t result = 0;
  Get(kId, &result);
  EXPECT_EQ(result, 1) << "set nowhere";
  const uint8_t big[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(UTSetThreadOption(kId, big, sizeof big), 0);
  uint32_t small = 0;
  uint32_t size = sizeof small;
  // Status 2 means found but too large, as against 1 for set nowhere; size goes in as 4 and comes
  // out as 8.
  EXPECT_EQ(UTGetGlobalOption(kId, &small, &size, sizeof small), 2);
  EXPECT_EQ(size, 8u) << "the option's size is told even when it does not fit";
  const uint8_t huge[257] = {};
  EXPECT_NE(UTSetThreadOption(kId, huge, sizeof huge), 0);
  EXPECT_NE(UTSetThreadOption(kId, nullptr, 4), 0);
  // The two refused calls left the 8-byte value in place, so there is still something to clear.
  EXPECT_EQ(UTClearThreadOption(kId), 0);
}

TEST(OptionOverlay, ObserverSeesTheThreadValue) {
  struct Seen {
    int32_t result = -1;
    uint32_t size = 0;
  } seen;
  const UTOptionObserver observer{
      &seen, [](void* context, uint32_t, uint32_t, int32_t result,
                uint32_t optionSize, const void*) {
        auto* s = static_cast<Seen*>(context);
        s->result = result;
        s->size = optionSize;
      }};
  SetThread(kId, 7);
  const UTOptionObserver* previous = UTSetThreadOptionObserver(&observer);
  EXPECT_EQ(Get(kId), 7u);
  // The observer points into this test's locals, so it must be unhooked before they go out of
  // scope.
  UTSetThreadOptionObserver(previous);
  EXPECT_EQ(seen.result, 0);
  EXPECT_EQ(seen.size, 4u);
  UTClearThreadOption(kId);
}

// The filter's read buffer follows the thread that opens, so that two
// documents read at once with different settings each get their own.
TEST(OptionOverlay, FilterReadsTheOpeningThreadsValue) {
  SetGlobal(UT_OPTION_READ_BUFFER_KIB, 4);
  uint32_t other = 0;
  std::thread([&] {
    // Set and read on the same new thread, 16 KiB gives 16384 bytes there, while the main thread
    // still gets 4096.
    SetThread(UT_OPTION_READ_BUFFER_KIB, 16);
    other = kx::ReadBufferBytes();
  }).join();
  EXPECT_EQ(other, 16u << 10);
  EXPECT_EQ(kx::ReadBufferBytes(), 4u << 10);
  EXPECT_EQ(UTClearGlobalOption(UT_OPTION_READ_BUFFER_KIB), 0);
  EXPECT_EQ(kx::ReadBufferBytes(), 2048u);
}

}  // namespace
