// harness.h: running movies through the linked filter in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kxhost/document.h"
#include "kxhost/filter_api.h"
#include "kxhost/host_stream.h"
#include "kxhost/memory_file.h"
#include "kxtest/swf_writer.h"
#include "kxtest/transcript.h"

namespace kxtest {

using kxhost::swf::Bytes;

// The filter linked into the test binary, reached through its entry table
// as a host reaches it.
const kxhost::FilterApi& Api();

// A family whose trace lines are kept.
struct TracedFamily {
  TracedFamily();
  kxhost::StreamFamily family;
  std::vector<std::string> lines;
  std::string Joined() const;  // lines joined with "\n"
};

struct MovieRun {
  int32_t openResult = -1;
  std::string text;  // the transcript of every routine call
  kxhost::DocumentOutcome outcome;
};

struct RunSettings {
  kxhost::Transcript::BreakPolicy breaks;  // null: never stop
  bool saveRestoreAtStops = false;
  bool markOpen = false;
  kxhost::MemoryFileOptions file{};
};

// Reads the movie from a MemoryFile, start to end.
MovieRun ReadMovie(const Bytes& movie, const RunSettings& settings = {});

// The characters the filter delivers for the movie read start to end, in
// order, without the breaks between them.
std::u16string DeliveredChars(const Bytes& movie);

// Runs the movie once unbroken and once with a stop at every honoured
// break, and answers both transcripts with the answers left out.
struct ChunkedComparison {
  std::string unbroken;
  std::string chunked;
  uint64_t chunkedReads = 0;
};
ChunkedComparison CompareChunked(const Bytes& movie,
                                 bool saveRestoreAtStops = false);

// A 100-glyph font: glyph i is code 'A' + i when i < 26, ... through the
// SimpleFont helper; most tests use the alphabet below.
inline const char16_t* kAlphabet =
    u" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,!?";

kxhost::swf::SimpleFont TestFont();

// Sets a global option for the object's lifetime and clears it after, so
// that no test leaves an option behind for the next one.
class ScopedOption {
 public:
  ScopedOption(uint32_t id, const Bytes& value);
  ~ScopedOption();
  ScopedOption(const ScopedOption&) = delete;
  ScopedOption& operator=(const ScopedOption&) = delete;

 private:
  uint32_t id_;
};

// The extensions option set to bits, as four little-endian bytes.
Bytes ExtensionValue(uint32_t bits);

// A DefineText tag (version 1) of records, each one line of text at its
// y in font 1.
struct Line {
  std::u16string text;
  std::optional<int16_t> y;
  std::optional<uint16_t> font = 1;
};
Bytes TextOfLines(const std::vector<Line>& lines, int version = 1);
Bytes FontTag(uint16_t fontId = 1);

}  // namespace kxtest
