// render.h: what swftext prints for a movie.
//
// Text: one paragraph a line, each link's text followed by " <target>";
// with headers, a "==> path <==" line first, and a blank line between
// movies. Line breaks inside a paragraph (codes 10 and 13 from a font or
// from HTML text, U+2028, U+2029, U+0085) become spaces there, so that a
// line is always a paragraph.
//
// JSON: one document per movie (see MovieJson), indented (--json) or on
// one line (--jsonl).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "swftext/movie_reader.h"

namespace swftext {

enum class OutputFormat { Text, Json, JsonLines };

struct RenderedMovie {
  std::string text;
  // A block of text output, which a blank line sets apart from the block
  // before it.
  bool block = false;
};

// What to print for a movie. A movie refused before the filter saw it
// prints nothing as text (its message goes to standard error).
RenderedMovie RenderMovie(const MovieResult& movie, OutputFormat format,
                          bool headers);

//   {"file": "a.swf", "status": "ok" | "no-text" | "error",
//    "message": null or what is wrong, "signature": "FWS" | "CWS" | "ZWS"
//    or null, "version": 8 or null, "extensions": ["definefont3"],
//    "paragraphs": ["..."],
//    "links": [{"id": 0, "target": "http://...", "text": "..."}],
//    "errors": [31], "counts": {"characters": 0, "paragraphs": 0,
//    "links": 0, "bytes": 0}}
nlohmann::ordered_json MovieJson(const MovieResult& movie);

// text with its line breaks turned into spaces.
std::string OneLine(std::string text);

}  // namespace swftext
