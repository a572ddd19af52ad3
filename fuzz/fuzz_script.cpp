// fuzz_script: the readers of a movie's scripts over any bytes (libFuzzer).
//
// The first byte steers: 0 reads the rest as a whole movie (FWS or CWS,
// through the tag walk, the action walker and the ABC parser and walker),
// 1 walks the rest as action bytes alone, 2 parses and walks it as an ABC
// file alone; the last two reach deep into the walkers without a movie
// around them. They must end, within their work bound, and never fail.
// Built with KX_FUZZ_REPLAY_MAIN (the default build's fuzz.script test), a
// main replays movies and files given on its command line, each as mode 0.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "script/abc_file.h"
#include "script/abc_walker.h"
#include "script/action_walker.h"
#include "script/script_text.h"
#include "script/walk_context.h"
#include "text/movie_check.h"

namespace {

void ReadMovie(const uint8_t* data, size_t size) {
  if (size < 8) return;
  auto readAt = [data, size](uint64_t offset, void* out, size_t count) {
    if (offset >= size) return ssize_t{0};
    const size_t n = std::min<uint64_t>(count, size - offset);
    std::memcpy(out, data + offset, n);
    return static_cast<ssize_t>(n);
  };
  auto body = data[0] == 'C' ? swftext::ZlibBody(readAt)
                             : swftext::PlainBody(readAt);
  const auto strings = swfscript::ReadScriptText(*body, data[3]);
  for (const swfscript::ScriptString& s : strings) {
    if (s.text.empty() || (s.as != 2 && s.as != 3)) __builtin_trap();
  }
  // A plain body read in memory (as a CWS body from the filter's own
  // inflation is) gives the same strings as one read in steps.
  if (data[0] != 'C' &&
      swfscript::ReadScriptText(std::span<const uint8_t>(data + 8, size - 8),
                                data[3]) != strings) {
    __builtin_trap();
  }
}

void Walk(bool abc, const uint8_t* data, size_t size) {
  const std::unordered_set<std::string> fields = {"intro", "status"};
  swfscript::ScriptTextList list(false);
  swfscript::Budget budget(size);
  swfscript::WalkContext context{fields, list, budget};
  if (abc) {
    const swfscript::AbcFile file = swfscript::ParseAbc({data, size});
    for (const swfscript::AbcBody& b : file.bodies) {
      if (b.offset + b.size > size) __builtin_trap();
    }
    swfscript::WalkAbc(file, {data, size}, context);
  } else {
    swfscript::WalkActions(data, size, context);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0:
      ReadMovie(data + 1, size - 1);
      break;
    case 1:
      Walk(false, data + 1, size - 1);
      break;
    default:
      Walk(true, data + 1, size - 1);
      break;
  }
  return 0;
}

#ifdef KX_FUZZ_REPLAY_MAIN
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

// Each file, or each file under each folder, as a movie (mode 0) and as it
// is (the mode its first byte names).
int main(int argc, char** argv) {
  size_t count = 0;
  auto replay = [&count](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    bytes.insert(bytes.begin(), 0);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
  };
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path given(argv[i]);
    if (std::filesystem::is_directory(given)) {
      for (const auto& entry :
           std::filesystem::recursive_directory_iterator(given)) {
        if (entry.is_regular_file()) replay(entry.path());
      }
    } else if (std::filesystem::exists(given)) {
      replay(given);
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return 0;
}
#endif
