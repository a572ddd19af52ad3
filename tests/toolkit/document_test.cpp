// document_test.cpp: ReadDocument's part in a document's life that the
// filter's tests do not cover: memory running out in an output routine.
#include "kxhost/document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "kxtest/linked_filter.h"
#include "kxhost/memory_file.h"
#include "kxtest/swf_writer.h"
#include "pm_ut/pm_ut.h"

namespace {

// Keeps characters until the given one, which runs out of memory; counts
// what reaches it after that.
class RunsOutOfMemory final : public kxhost::OutputSink {
 public:
  explicit RunsOutOfMemory(uint64_t failingChar) : failingChar_(failingChar) {}

  void OnChar(uint16_t) override {
    Reached();
    if (chars_ == failingChar_) {
      failed_ = true;
      throw std::bad_alloc();
    }
    ++chars_;
  }
  int32_t OnBreak(uint16_t) override {
    Reached();
    return 0;
  }
  void OnSectionInfo(uint32_t, uint32_t, uint32_t) override { Reached(); }

  uint64_t chars() const { return chars_; }
  uint64_t lateCalls() const { return lateCalls_; }

 private:
  void Reached() {
    if (failed_) ++lateCalls_;
  }

  uint64_t failingChar_;
  uint64_t chars_ = 0;
  bool failed_ = false;
  uint64_t lateCalls_ = 0;
};

// An exception may not pass through the filter, which calls the routines
// through C: the routine returns, nothing more reaches the sink, the
// document is closed and freed, and then ReadDocument throws. In the open
// (the first field is delivered there) and in the reads alike.
TEST(ReadDocument, MemoryRunningOutInARoutineIsThrownAfterTheFilterLetGo) {
  using namespace kxhost::swf;
  const Bytes movie =
      Movie({EditTextTag({.text = "first"}), Tag(OtherTag::ShowFrame, {}),
             EditTextTag({.text = "second"}), Tag(OtherTag::ShowFrame, {})});
  for (const uint64_t failing : {0u, 3u, 7u, 12u}) {
    SCOPED_TRACE(failing);
    SYSNativeStats before{};
    SYSNativeGetStats(&before);
    kxhost::StreamFamily family;
    {
      kxhost::HostFilePtr file(kxhost::MemoryFile::Open(family, movie));
      RunsOutOfMemory sink(failing);
      EXPECT_THROW(
          kxhost::ReadDocument(kxhost::LinkedFilter(), file.get(), sink),
          std::bad_alloc);
      EXPECT_TRUE(sink.outOfMemory);
      EXPECT_EQ(sink.chars(), failing);
      EXPECT_EQ(sink.lateCalls(), 0u);
    }
    EXPECT_EQ(family.OpenStreams(), 0);
    SYSNativeStats after{};
    SYSNativeGetStats(&after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);  // the filter freed all
  }
}

}  // namespace
