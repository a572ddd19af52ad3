// movie_reader.h: one movie, from its path to its text.
//
// ReadMovie checks what the path names before the filter sees it (a
// regular file, readable, with the signature of a SWF movie), turns an
// LZMA movie into its plain form in memory, and runs the whole document
// lifecycle through the filter's entry table: a PosixFile for plain and
// zlib-compressed movies (whose range and inflating streams the toolkit
// builds when the filter asks for them), a MemoryFile for unpacked LZMA
// ones.
//
// When the filter reports a problem, the movie is looked at again to say
// what is wrong in terms a user can act on: a file shorter than its header
// says, or a compressed body that is damaged or cut off.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kxhost/filter_api.h"
#include "swftext/movie_text.h"

namespace swftext {

enum class Status { Ok, NoText, Error };
const char* StatusName(Status status);  // "ok", "no-text", "error"

struct MovieResult {
  std::string path;
  Status status = Status::Error;
  std::string message;      // what is wrong, for Status::Error
  bool filterRan = false;   // false: refused before the filter saw it
  std::string signature;    // "FWS", "CWS" or "ZWS"; empty when not a movie
  int version = -1;         // SWF version from the header; -1 unknown
  uint32_t extensions = 0;  // the filter's extension bits in force
  uint64_t bytes = 0;       // size of the file
  std::vector<uint32_t> errors;  // codes the filter reported
  MovieText text;                // streamed: the counts alone
  bool cancelled = false;        // the paragraph handler ended the reading
};

// A movie by its path, or bytes in memory that path only names.
struct MovieInput {
  std::string path;
  std::span<const uint8_t> bytes;  // kept alive by the caller
  bool inMemory = false;
};

// Takes each paragraph as it is read; answers false to end the reading.
using ParagraphHandler = std::function<bool(const Paragraph&)>;

struct ReadSettings {
  bool rawCodes = false;    // no UTF-8 decoding of byte codes or targets
  uint32_t extensions = 0;  // the extension bits the option holds
  bool keepEmpty = false;   // keep empty paragraphs
  uint64_t stopEvery = 0;   // ask for a stop at every nth paragraph break
  bool trace = false;       // --trace-host
  std::function<void(std::string_view)> traceLine;  // where traces go
};

MovieResult ReadMovie(const kxhost::FilterApi& api, const std::string& path,
                      const ReadSettings& settings);
// The same for either kind of input; with a handler, the paragraphs go to
// it as they are read and result.text holds only their counts.
MovieResult ReadMovie(const kxhost::FilterApi& api, const MovieInput& input,
                      const ReadSettings& settings,
                      const ParagraphHandler& onParagraph);

// What an error code of the filter means, in a few words.
const char* FilterErrorMeaning(uint32_t code);

}  // namespace swftext
