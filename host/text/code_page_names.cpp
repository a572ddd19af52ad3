// code_page_names.cpp: code page names, aliases and detection.
#include "text/code_page_names.h"

#include <uchardet/uchardet.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>

#include "kx_swf/extensions.h"
#include "kx_swf/host_abi.h"

namespace swftext {

namespace {

// CodePageName and the numeric path of ParseCodePage both accept only what this list holds. The
// alias tables below are not checked against it, so a page named there must stand here too, or it
// would parse by alias and then have no name.
constexpr uint32_t kPages[] = {874,  1250, 1251, 1252, 1253, 1254, 1255,
                               1256, 1257, 1258, 932,  936,  949,  950};

bool Known(uint32_t number) {
  for (uint32_t page : kPages) {
    if (page == number) return true;
  }
  return false;
}

// The cast to unsigned char matters: tolower is undefined for the negative values that bytes of
// 0x80 or more take where char is signed.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Lookups compare a lowercased input with name exactly, so an entry with a capital in it would
// never match.
struct Alias {
  const char* name;
  uint32_t page;
};

// Names users and the web give the double-byte pages.
constexpr Alias kAliases[] = {
    {"shift_jis", 932}, {"shift-jis", 932}, {"sjis", 932},   {"ms932", 932},
    {"windows-31j", 932}, {"gbk", 936},     {"gb2312", 936}, {"big5", 950},
    {"uhc", 949},       {"euc-kr", 949},    {"ks_c_5601-1987", 949},
    {"tis-620", 874},
};

// uchardet's charsets whose bytes a page the filter reads decodes alike
// (a superset, or the same letters where Flash-era text has them). An ISO
// charset is the detector's name for text that holds none of the bytes
// that tell it from the Windows page (0x80 to 0x9F): Flash authors wrote
// the Windows page. Others (KOI8-R, ISO-8859-5, EUC-JP) lay their letters
// out otherwise and are no answer.
constexpr Alias kDetected[] = {
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258},
    {"iso-8859-1", 1252},   {"iso-8859-15", 1252},  {"iso-8859-2", 1250},
    {"iso-8859-7", 1253},
    {"iso-8859-9", 1254},   {"iso-8859-8", 1255},   {"iso-8859-13", 1257},
    {"tis-620", 874},       {"iso-8859-11", 874},   {"windows-874", 874},
    {"shift_jis", 932},     {"gb18030", 936},       {"gb2312", 936},
    {"big5", 950},          {"euc-kr", 949},        {"uhc", 949},
};

// Lets a unique_ptr own the detector, so each early return of DetectCodePage frees it.
struct Detector {
  void operator()(uchardet_t d) const { uchardet_delete(d); }
};

}  // namespace

std::string CodePageName(uint32_t number) {
  return Known(number) ? "windows-" + std::to_string(number) : std::string();
}

std::optional<uint32_t> ParseCodePage(std::string_view text) {
  const std::string name = Lower(text);
  // A present 0, unlike the empty result of an unknown name: callers must test whether there is a
  // value, not whether it is zero.
  if (name == "auto") return 0;
  std::string_view digits = name;
  for (const char* prefix : {"windows-", "cp"}) {
    if (digits.substr(0, std::strlen(prefix)) == prefix) {
      digits.remove_prefix(std::strlen(prefix));
      break;
    }
  }
  uint32_t number = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The number must take up all that follows the prefix. "cp1254" leaves "1254" and passes;
  // "windows-31j" leaves "31j", where parsing stops at the "j", and so goes on to the aliases.
  if (error == std::errc() && end == digits.data() + digits.size() &&
      !digits.empty()) {
    // A plain number ends here either way: "cp437" is refused without a look at the aliases.
    if (Known(number)) return number;
    return std::nullopt;
  }
  for (const Alias& alias : kAliases) {
    // Compares the whole name, not digits, as an alias such as "windows-31j" includes the prefix
    // stripped above.
    if (name == alias.name) return alias.page;
  }
  return std::nullopt;
}

std::optional<uint32_t> ParseCodePageOption(std::string_view text,
                                            std::string* why) {
  const std::optional<uint32_t> page = ParseCodePage(text);
  // why is written only on failure and must not be null then; "auto" passes as a page of 0.
  if (!page) {
    *why = "no code page '" + std::string(text) +
           "' (874, 1250 to 1258, 932, 936, 949, 950, a name such as "
           "windows-1254 or shift_jis, or auto)";
  }
  return page;
}

const char* CodePageSourceName(uint32_t source) {
  switch (source) {
    case KX_SWF_CODE_PAGE_FROM_OPTION: return "option";
    case KX_SWF_CODE_PAGE_FROM_NAME: return "font name";
    case KX_SWF_CODE_PAGE_FROM_LANGUAGE: return "language code";
    case KX_SWF_CODE_PAGE_FROM_CODES: return "shift-jis codes";
    case KX_SWF_CODE_PAGE_DEFAULT: return "default";
    case KX_SWF_CODE_PAGE_FROM_RAW: return "raw";
    case kCodePageDetected: return "detected";
    default: return "";
  }
}

// Inverts CodePageSourceName by trying each source, so the wording stands in one place; a new
// source has to join this list as well as the switch. The match is case-sensitive.
uint32_t CodePageSourceOf(std::string_view name) {
  for (uint32_t source : {uint32_t{KX_SWF_CODE_PAGE_FROM_OPTION},
                          uint32_t{KX_SWF_CODE_PAGE_FROM_NAME},
                          uint32_t{KX_SWF_CODE_PAGE_FROM_LANGUAGE},
                          uint32_t{KX_SWF_CODE_PAGE_FROM_CODES},
                          uint32_t{KX_SWF_CODE_PAGE_DEFAULT},
                          uint32_t{KX_SWF_CODE_PAGE_FROM_RAW},
                          kCodePageDetected}) {
    if (name == CodePageSourceName(source)) return source;
  }
  return 0;
}

uint32_t DetectCodePage(std::string_view bytes) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, Detector> detector(
      uchardet_new());
  if (!detector || bytes.empty()) return 0;
  if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) {
    return 0;
  }
  // Ending the data makes uchardet settle its verdict, so it has to come before the charset is
  // asked for.
  uchardet_data_end(detector.get());
  const char* charset = uchardet_get_charset(detector.get());
  if (charset == nullptr) return 0;
  const std::string name = Lower(charset);
  for (const Alias& known : kDetected) {
    if (name == known.name) return known.page;
  }
  return 0;
}

void AppendRawBytes(std::string_view utf8, std::string& bytes) {
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // Where no branch below decodes the character (two or four bytes, a cut-off sequence, a stray
    // continuation byte), code keeps the lead byte, which is 0x80 or more but below the raw range,
    // and so ends as a space.
    uint32_t code = lead;
    size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
      if (i + 2 < utf8.size()) {
        // The raw characters all take three bytes in UTF-8, so only this form is decoded: EF 9F A9
        // gives U+F7E9, which becomes byte 0xE9.
        code = ((lead & 0x0Fu) << 12) |
               ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
               (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      }
    } else if (lead >= 0xC0) {
      length = 2;
    }
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code >= KX_SWF_RAW_BYTE_BASE + 0x80 &&
               code <= KX_SWF_RAW_BYTE_BASE + 0xFF) {
      bytes += static_cast<char>(code - KX_SWF_RAW_BYTE_BASE);
    } else if (bytes.empty() || bytes.back() != ' ') {
      // A run of other characters adds a single space, and none after a space already there.
      bytes += ' ';
    }
    i += length;
  }
  // Ends each non-empty buffer with one newline, so words of successive calls do not run together.
  if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
}

ThreadOptionScope::ThreadOptionScope(uint32_t id, uint32_t value) : id_(id) {
  // size_ goes in as the room in value_ and is later handed back as the length of the saved value.
  size_ = sizeof value_;
  had_ = UTGetThreadOption(id, value_, &size_, sizeof value_) == 0;
  (void)UTSetThreadOption(id, &value, sizeof value);
}

ThreadOptionScope::~ThreadOptionScope() {
  // An option the thread did not have is cleared rather than set to some value. Scopes for the
  // same id must end in reverse order, on the thread that made them, for the first value to
  // return.
  if (had_) {
    (void)UTSetThreadOption(id_, value_, size_);
  } else {
    (void)UTClearThreadOption(id_);
  }
}

}  // namespace swftext
