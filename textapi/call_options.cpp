// call_options.cpp: overlaying, checking and setting a call's options.
#include "textapi/call_options.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kx_swf/extensions.h"
#include "kx_swf/host_abi.h"
#include "text/code_page_names.h"
#include "text/extension_list.h"
#include "textapi/abi_layout.h"
#include "textapi/struct_reach.h"

namespace kxtext {

namespace {

constexpr uint32_t kKnownFlags =
    KX_SWF_TEXT_RAW_CODES | KX_SWF_TEXT_KEEP_EMPTY | KX_SWF_TEXT_SCRIPT_TEXT;
// The largest read buffer the filter takes (see its option 112).
constexpr uint32_t kMaxReadBufferKiB = 0x1FFFFF;
constexpr uint32_t kMaxOptionBytes = 256;

// The bits a caller may set: those extensions.h defines (the filter
// ignores the ones it does not know yet).
constexpr uint32_t kDefinedExtensions = KX_SWF_EXT_DEFINEFONT3 |
                                        KX_SWF_EXT_WORD_SPACES |
                                        KX_SWF_EXT_TEXT_AS_WRITTEN |
                                        KX_SWF_EXT_CODE_PAGES;
static_assert((KX_SWF_EXT_KNOWN & ~kDefinedExtensions) == 0);

// Whether option id holds a value for this thread, its own or the global.
bool Visible(uint32_t id) {
  uint8_t value[kMaxOptionBytes];
  uint32_t size = 0;
  return UTGetGlobalOption(id, value, &size, sizeof value) == 0;
}

}  // namespace

int Resolve(const kx_swf_text_options& defaults,
            const kx_swf_text_options* given, kx_swf_text_options* options,
            std::string* why) {
  *options = defaults;
  if (given != nullptr) {
    const int reach = Overlay(options, sizeof *options, given,
                              kOptionsFieldEnds, "kx_swf_text_options", why);
    if (reach != KX_SWF_TEXT_DONE) return reach;
  }
  const auto refuse = [why](const std::string& text) {
    *why = "kx_swf_text_options: " + text;
    return KX_SWF_TEXT_BAD_ARGUMENT;
  };
  if ((options->flags & ~kKnownFlags) != 0) {
    return refuse("flags " + std::to_string(options->flags) +
                  " holds a flag this library does not know");
  }
  if ((options->extensions & ~kDefinedExtensions) != 0) {
    return refuse("extensions " + std::to_string(options->extensions) +
                  " holds a bit kx_swf/extensions.h does not define");
  }
  if (options->read_buffer_kib > kMaxReadBufferKiB) {
    return refuse("read_buffer_kib " + std::to_string(options->read_buffer_kib) +
                  " is more than " + std::to_string(kMaxReadBufferKiB));
  }
  if (options->json > KX_SWF_TEXT_JSON_INDENTED) {
    return refuse("json " + std::to_string(options->json) +
                  " is no KX_SWF_TEXT_JSON_* value");
  }
  if (options->code_page != 0 &&
      swftext::CodePageName(options->code_page).empty()) {
    return refuse("code_page " + std::to_string(options->code_page) +
                  " is no code page the filter reads");
  }
  return KX_SWF_TEXT_DONE;
}

swftext::ReadSettings SettingsOf(const kx_swf_text_options& options) {
  swftext::ReadSettings settings;
  settings.rawCodes = (options.flags & KX_SWF_TEXT_RAW_CODES) != 0;
  settings.keepEmpty = (options.flags & KX_SWF_TEXT_KEEP_EMPTY) != 0;
  settings.scriptText = (options.flags & KX_SWF_TEXT_SCRIPT_TEXT) != 0;
  settings.stopEvery = options.stop_every;
  settings.extensions = options.extensions;
  settings.codePage = options.code_page;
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
  // No extension is what an unset option means too; leaving it unset
  // then keeps the filter's lookups as a host without extensions sees
  // them, unless a value elsewhere must be overridden.
  if ((options.extensions != 0 || Visible(KX_SWF_OPTION_EXTENSIONS)) &&
      !Set(KX_SWF_OPTION_EXTENSIONS, options.extensions)) {
    return false;
  }
  // Likewise the code page: unset is automatic.
  if ((options.code_page != 0 || Visible(KX_SWF_OPTION_CODE_PAGE)) &&
      !Set(KX_SWF_OPTION_CODE_PAGE, options.code_page)) {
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
  std::string ignored;
  return swftext::ParseExtensionList(names, &ignored);
}

const char* ExtensionName(uint32_t bit) {
  for (const swftext::ExtensionInfo& known : swftext::KnownExtensions()) {
    if (known.bit == bit) return known.name;
  }
  return nullptr;
}

}  // namespace kxtext
