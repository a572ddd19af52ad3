// movie_reader.h: one movie, from its path or its bytes to its text.
//
// ReadMovie checks what the path names before the filter sees it (not a
// folder, readable, with the signature of a SWF movie) and runs the whole
// document lifecycle through the filter's entry table: a PosixFile for
// plain and zlib-compressed movies (whose range and inflating streams the
// toolkit builds when the filter asks for them), an LzmaStream over it for
// LZMA ones. "-" is standard input; it, and anything else that is no
// regular file (a pipe, /dev/stdin, a process substitution), is spooled
// first, as the filter seeks. Bytes in memory are read in place through a
// MemoryFile (an LzmaStream over it for LZMA).
//
// With a paragraph handler the paragraphs go to it as they are read and are
// not kept, so that memory stays flat (libkx_swf_text's streaming form,
// which swftext reads through).
//
// When the filter reports a problem, the movie is looked at again to say
// what is wrong in terms a user can act on, and to tell a movie that is
// damaged from one that only lacks its End tag:
//
//   ok, no-text  read to its end; or every tag whole but no End tag (the
//                filter's 9 or 31 at the very end), which `warnings` says
//   damaged      the data stops inside a tag, a compressed body stops
//                unpacking, or the filter found a malformed part: the text
//                up to there is kept
//   error        not read at all: missing, unreadable, a folder, not a SWF,
//                a compressed body that unpacks to nothing, or the
//                filter's open failed
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kxhost/filter_api.h"
#include "script/script_text.h"
#include "text/movie_text.h"
#include "text/warc_origin.h"

namespace kxhost {
class Spool;
}

namespace swftext {

// Revisit: a web archive record that refers to an earlier capture,
// reported and not read.
enum class Status { Ok, NoText, Damaged, Revisit, Error };
// "ok", "no-text", "damaged", "revisit", "error"
const char* StatusName(Status status);

struct MovieResult {
  std::string path;
  Status status = Status::Error;
  std::string message;  // why the status is not Ok; empty for Ok
  // What is odd about a movie read whole (no End tag).
  std::vector<std::string> warnings;
  bool filterRan = false;   // false: refused before the filter saw it
  std::string signature;    // "FWS", "CWS" or "ZWS"; empty when not a movie
  int version = -1;         // SWF version from the header; -1 unknown
  uint32_t extensions = 0;  // the filter's extension bits in force
  uint64_t bytes = 0;       // size of the file
  std::vector<uint32_t> errors;    // codes the filter reported
  MovieText text;                  // streamed: the counts alone
  bool cancelled = false;          // the paragraph handler ended the reading
  std::optional<WarcOrigin> warc;  // the web archive record it came from
  // The strings its scripts show (script_text.h), when asked for.
  std::optional<std::vector<swfscript::ScriptString>> scriptText;
  // The code-pages extension: the page the 8-bit text was read in (0 none
  // or unknown), how it was chosen (KX_SWF_CODE_PAGE_FROM_* and the others,
  // kCodePageDetected; 0 without the extension), whether any 8-bit text
  // was read through it.
  uint32_t codePage = 0;
  uint32_t codePageSource = 0;
  bool codePageUsed = false;
};

// Up to count bytes at offset into out: how many, or -1 with errno set.
using ReadAtFn =
    std::function<ssize_t(uint64_t offset, void* out, size_t count)>;

// A movie by its path, or bytes in memory, or size bytes that readAt
// gives (a payload spooled elsewhere); path names the last two only.
struct MovieInput {
  std::string path;
  std::span<const uint8_t> bytes;  // kept alive by the caller
  bool inMemory = false;
  ReadAtFn readAt;
  uint64_t size = 0;
};

// The message of a path that names a folder (swftext adds how to read the
// movies in it).
inline constexpr std::string_view kFolderMessage =
    "is a directory, not a movie";

// Takes each paragraph as it is read; answers false to end the reading.
using ParagraphHandler = std::function<bool(const Paragraph&)>;

struct ReadSettings {
  bool rawCodes = false;    // no UTF-8 decoding of byte codes or targets
  uint32_t extensions = 0;  // the extension bits the option holds
  bool keepEmpty = false;   // keep empty paragraphs
  uint64_t stopEvery = 0;   // ask for a stop at every nth paragraph break
  bool trace = false;       // --trace-host
  // With code pages and no page forced by the option: a movie whose 8-bit
  // text says nothing of its page is read once for its raw bytes and once
  // in the page uchardet finds in them, or where it finds none the page
  // the guard's count places them in (Windows-1252 when neither).
  bool detectCodePage = true;
  // The page a caller forces (the text API's option, swftext --code-page);
  // 0 automatic. The option store holds it for the filter.
  uint32_t codePage = 0;
  std::function<void(std::string_view)> traceLine;  // where traces go
  // Where the text library's readers (swftext's) hand each paragraph as it
  // is read, instead of keeping it in the result; empty: kept.
  ParagraphHandler onParagraph;
  bool scriptText = false;  // read the strings the scripts show, too
};

MovieResult ReadMovie(const kxhost::FilterApi& api, const std::string& path,
                      const ReadSettings& settings);
// The same for either kind of input; with a handler, the paragraphs go to
// it as they are read and result.text holds only their counts.
MovieResult ReadMovie(const kxhost::FilterApi& api, const MovieInput& input,
                      const ReadSettings& settings,
                      const ParagraphHandler& onParagraph);

// ReadMovie's checks and lifecycle over bytes already spooled (the payload
// of a web archive record); result carries the name the movie goes by.
MovieResult ReadSpooledMovie(const kxhost::FilterApi& api,
                             const kxhost::Spool& spool,
                             const ReadSettings& settings, MovieResult result);

// What an error code of the filter means, in a few words.
const char* FilterErrorMeaning(uint32_t code);

}  // namespace swftext
