// call_options.cpp: overlaying, checking and setting a call's options.
#include "textapi/call_options.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "kx_swf/host_abi.h"

namespace kxtext {

namespace {

constexpr uint32_t kKnownFlags = KX_SWF_TEXT_RAW_CODES | KX_SWF_TEXT_KEEP_EMPTY;
// The largest read buffer the filter takes (see its option 112).
constexpr uint32_t kMaxReadBufferKiB = 0x1FFFFF;
constexpr uint32_t kMaxOptionBytes = 256;

// Bit n is named kExtensionNames[n].
constexpr std::array<const char*, 3> kExtensionNames = {
    "definefont3", "word-spaces", "text-as-written"};
static_assert(KX_SWF_TEXT_EXT_ALL == (1u << kExtensionNames.size()) - 1);

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::optional<kx_swf_text_options> Resolve(const kx_swf_text_options& defaults,
                                           const kx_swf_text_options* given) {
  kx_swf_text_options options = defaults;
  if (given != nullptr) {
    if (given->size < sizeof given->size) return std::nullopt;
    // Only as far as both structs reach: an older caller's shorter struct
    // leaves the later fields at the defaults.
    const size_t reach = std::min<size_t>(given->size, sizeof options);
    std::memcpy(&options, given, reach);
    options.size = sizeof options;
  }
  if ((options.flags & ~kKnownFlags) != 0) return std::nullopt;
  if (options.extensions != KX_SWF_TEXT_EXT_FILTER_DEFAULT &&
      (options.extensions & ~uint32_t{KX_SWF_TEXT_EXT_ALL}) != 0) {
    return std::nullopt;
  }
  if (options.read_buffer_kib > kMaxReadBufferKiB) return std::nullopt;
  if (options.json > KX_SWF_TEXT_JSON_INDENTED) return std::nullopt;
  return options;
}

swftext::ReadSettings SettingsOf(const kx_swf_text_options& options) {
  swftext::ReadSettings settings;
  settings.rawCodes = (options.flags & KX_SWF_TEXT_RAW_CODES) != 0;
  settings.keepEmpty = (options.flags & KX_SWF_TEXT_KEEP_EMPTY) != 0;
  settings.stopEvery = options.stop_every;
  return settings;
}

ThreadOptions::~ThreadOptions() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->had) {
      UTSetThreadOption(it->id, it->value.data(),
                        static_cast<uint32_t>(it->value.size()));
    } else {
      UTClearThreadOption(it->id);
    }
  }
}

bool ThreadOptions::Set(uint32_t id, uint32_t value) {
  Saved saved;
  saved.id = id;
  saved.value.resize(kMaxOptionBytes);
  uint32_t size = 0;
  saved.had =
      UTGetThreadOption(id, saved.value.data(), &size, kMaxOptionBytes) == 0;
  saved.value.resize(saved.had ? size : 0);
  saved_.push_back(std::move(saved));
  return UTSetThreadOption(id, &value, sizeof value) == 0;
}

bool ThreadOptions::Apply(const kx_swf_text_options& options) {
  if (options.extensions != KX_SWF_TEXT_EXT_FILTER_DEFAULT &&
      !Set(KX_SWF_TEXT_OPTION_EXTENSIONS, options.extensions)) {
    return false;
  }
  if (options.read_buffer_kib != 0 &&
      !Set(UT_OPTION_READ_BUFFER_KIB, options.read_buffer_kib)) {
    return false;
  }
  return true;
}

std::optional<uint32_t> ExtensionsFromNames(const char* names) {
  if (names == nullptr) return std::nullopt;
  const std::string_view all = Trimmed(names);
  if (all == "all") return uint32_t{KX_SWF_TEXT_EXT_ALL};
  if (all == "none" || all.empty()) return uint32_t{0};
  uint32_t bits = 0;
  std::string_view rest = all;
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view name = Trimmed(rest.substr(0, comma));
    const auto found =
        std::find(kExtensionNames.begin(), kExtensionNames.end(), name);
    if (found == kExtensionNames.end()) return std::nullopt;
    bits |= 1u << (found - kExtensionNames.begin());
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return bits;
}

const char* ExtensionName(unsigned bit) {
  return bit < kExtensionNames.size() ? kExtensionNames[bit] : nullptr;
}

}  // namespace kxtext
