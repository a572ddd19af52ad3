// render.h: what swftext prints for a movie.
//
// Text: a line for each paragraph of a field and each line of a static
// text block, each link's text followed by " <target>" (unless link
// targets are left out); with headers, a "==> path <==" line first, and a
// blank line between movies. Line breaks inside a paragraph (codes 10 and
// 13 from a font or from HTML text, U+2028, U+2029, U+0085, and vertical
// tab and form feed) become spaces there, so that a line is always one.
// Every other C0 and C1 control character but tab becomes U+FFFD: a code
// 0 that a font gives a ligature would make the output binary to grep, and
// an escape sequence in a movie must not reach a terminal.
//
// JSON: one document per movie (see MovieJson), indented (--json) or on
// one line (--jsonl). JSON keeps every code, escaped as JSON requires.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "text/movie_reader.h"

namespace swftext {

enum class OutputFormat { Text, Json, JsonLines };

struct RenderOptions {
  OutputFormat format = OutputFormat::Text;
  bool headers = false;     // "==> path <==" before each movie's text
  bool linkTargets = true;  // "text <target>"; false: the text alone
};

struct RenderedMovie {
  std::string text;
  // A block of text output, which a blank line sets apart from the block
  // before it.
  bool block = false;
};

// What to print for a movie. A movie refused before the filter saw it
// prints nothing as text (its message goes to standard error).
RenderedMovie RenderMovie(const MovieResult& movie,
                          const RenderOptions& options);

// The JSON form; its fields are documented in docs/swftext.md. kSchema
// stays while fields are only added, and goes up when a meaning changes.
inline constexpr int kSchema = 1;
nlohmann::ordered_json MovieJson(const MovieResult& movie);

// A paragraph as one line of text: line breaks turned into spaces, other
// control characters into U+FFFD.
std::string OneLine(std::string_view text);
// The same, appended to out.
void AppendOneLine(std::string& out, std::string_view text);

// A path fit for one line: newlines and the other C0 controls and DEL as
// backslash escapes ("\n", "\r", "\x1B"), and so every byte that is not
// part of a UTF-8 character ("\xE9") and the bytes of the C1 controls
// ("\xC2\x9B"), so that the line stays text.
std::string PathLine(std::string_view path);

}  // namespace swftext
