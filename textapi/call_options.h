// call_options.h: a call's options, checked, and what they set.
//
// The options of a call are laid over the context's defaults field by
// field as far as the caller's struct reaches (its size field), so that a
// caller built against an older, shorter struct keeps working. The filter
// reads its options from the option store at each open; ThreadOptions sets
// them in the calling thread's layer for one read and restores what was
// there before, so that calls on other threads never see them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kx_swf/text.h"
#include "text/movie_reader.h"

namespace kxtext {

// The options in effect: defaults overlaid with given (which may be null)
// into *options. KX_SWF_TEXT_DONE, or a negative result with why set when
// given is malformed or asks for what does not exist.
int Resolve(const kx_swf_text_options& defaults,
            const kx_swf_text_options* given, kx_swf_text_options* options,
            std::string* why);

// How the reader is to read under options.
swftext::ReadSettings SettingsOf(const kx_swf_text_options& options);

class ThreadOptions {
 public:
  ThreadOptions() = default;
  ~ThreadOptions();  // puts back what the thread's layer held
  ThreadOptions(const ThreadOptions&) = delete;
  ThreadOptions& operator=(const ThreadOptions&) = delete;

  // Sets the options of the filter that options name; false when the
  // store refuses one.
  bool Apply(const kx_swf_text_options& options);

 private:
  struct Saved {
    uint32_t id = 0;
    bool had = false;
    std::vector<uint8_t> value;
  };
  bool Set(uint32_t id, uint32_t value);

  std::vector<Saved> saved_;
};

// "all", "none" or names separated by commas, as swftext takes them;
// nothing for a name the filter does not know.
std::optional<uint32_t> ExtensionsFromNames(const char* names);
// The name of one extension bit, or null for one the filter does not know.
const char* ExtensionName(uint32_t bit);

}  // namespace kxtext
