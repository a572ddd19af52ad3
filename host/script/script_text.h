// script_text.h: the words a movie's scripts put on screen.
//
// Scripts write much of what a visitor reads into text fields at run time
// (`t.text = "..."`, `t.htmlText = "<p>...</p>"`), set the variable of an
// edit field, fill list components and name buttons for screen readers.
// ReadScriptText walks the movie's ActionScript (AS1/AS2 actions, AS3 ABC
// bytecode) and keeps the string literals that reach such a sink; every
// other script string (traces, errors, comparisons, option values, names)
// stays out. The reading is on the host's side, after the filter: it never
// changes the visible text.
//
// Damaged or hostile bytecode ends a walk early, never more: the work is
// bounded in proportion to the movie's size (see budget.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace swftext {
class BodyReader;
}

namespace swfscript {

enum class Sink : uint8_t {
  Text,                      // a field's text
  HtmlText,                  // a field's HTML text, read as HTML
  AccessibilityName,         // a screen reader's name of an object
  AccessibilityDescription,  // ... and its description
  FieldVariable,             // the variable an edit field shows
  ListItem,                  // the label of a list component's item
};

// "text", "htmlText", "accessibility name", "accessibility description",
// "field variable", "list item".
const char* SinkName(Sink sink);
// The sink of a name SinkName gives; Text for any other.
Sink SinkNamed(std::string_view name);

struct ScriptString {
  std::string text;  // UTF-8
  Sink sink = Sink::Text;
  int as = 2;  // 2 for AS1/AS2 actions, 3 for ABC
  bool operator==(const ScriptString&) const = default;
};

// The script strings of a movie in the order its scripts hold them, each
// text and sink once. body is the movie after its 8-byte header, in its
// plain form; version the SWF version (strings of movies before 6 are not
// UTF-8).
std::vector<ScriptString> ReadScriptText(swftext::BodyReader& body,
                                         int version);
// The same over the whole plain body in memory.
std::vector<ScriptString> ReadScriptText(std::span<const uint8_t> body,
                                         int version);

}  // namespace swfscript
