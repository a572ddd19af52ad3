// code_page_names.h: the code pages of the code-pages extension by name,
// and the statistical detection of a movie's page from its raw bytes
// (uchardet), which the filter leaves to its host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace swftext {

// "windows-1254" for 1254; empty for a number the filter does not read.
std::string CodePageName(uint32_t number);

// A code page as a user names it: its number, "windows-1254", "cp1254",
// or an alias of a double-byte page (shift_jis, sjis, gbk, gb2312, big5,
// uhc, euc-kr); "auto" is 0. Nothing when the filter does not read it.
std::optional<uint32_t> ParseCodePage(std::string_view text);
// The same for a page a user asks for (swftext --code-page, the server's
// X-Kx-Code-Page), with what to tell them when it names none.
std::optional<uint32_t> ParseCodePageOption(std::string_view text,
                                            std::string* why);

// What JSON and the trace call a source (KX_SWF_CODE_PAGE_FROM_* and the
// others; "detected" is the host's own).
const char* CodePageSourceName(uint32_t source);
inline constexpr uint32_t kCodePageDetected = 100;
// The source of that name; 0 for none.
uint32_t CodePageSourceOf(std::string_view name);

// The Windows code page uchardet finds in bytes, when it finds one the
// filter reads (a charset whose bytes that page decodes alike); 0 none.
uint32_t DetectCodePage(std::string_view bytes);

// The bytes a raw reading delivered, out of its UTF-8 text: each
// character U+F780 to U+F7FF is its byte, ASCII stays, anything else is a
// space.
void AppendRawBytes(std::string_view utf8, std::string& bytes);

// Sets option id on this thread for the object's lifetime, then puts back
// what the thread had.
class ThreadOptionScope {
 public:
  ThreadOptionScope(uint32_t id, uint32_t value);
  ~ThreadOptionScope();
  ThreadOptionScope(const ThreadOptionScope&) = delete;
  ThreadOptionScope& operator=(const ThreadOptionScope&) = delete;

 private:
  uint32_t id_;
  bool had_ = false;
  uint8_t value_[256];
  uint32_t size_ = 0;
};

}  // namespace swftext
