// fuzz_code_page_guard: the code-page guard and guess over any bytes
// (libFuzzer).
//
// The first byte picks the page a detector is taken to have named (also
// pages the filter does not read, and none); the rest is a movie's raw
// 8-bit text. The guard keeps Windows-1252 or takes the detected page,
// nothing else; a guess is a single-byte page other than 1252, or none,
// and the same for the same bytes; every page's word count reads within
// the bytes (the sanitizers say so).
#include <cstdint>
#include <string_view>

#include "text/code_page_guard.h"

namespace {

constexpr uint32_t kPages[] = {0,    874,  1250, 1251, 1252, 1253, 1254, 1255,
                               1256, 1257, 1258, 932,  936,  949,  950,  437};

bool IsGuessable(uint32_t page) {
  return page == 0 || page == 874 ||
         (page >= 1250 && page <= 1258 && page != 1252);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t detected =
      kPages[data[0] % (sizeof kPages / sizeof kPages[0])];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1),
                               size - 1);
  const uint32_t chosen = swftext::GuardDetectedPage(bytes, detected);
  if (chosen != 1252 && chosen != detected) __builtin_trap();
  const uint32_t guess = swftext::GuessCodePage(bytes);
  if (!IsGuessable(guess) || guess != swftext::GuessCodePage(bytes)) {
    __builtin_trap();
  }
  for (const uint32_t page : kPages)
    (void)swftext::ImplausibleWords(bytes, page);
  return 0;
}
