// sinks.cpp: the sink rules and the list of strings found.
#include "script/sinks.h"

#include "kxhost/utf8.h"
#include "script/html_text.h"

namespace swfscript {

// AddString puts these names into its key and SinkNamed searches by them, so two sinks must not
// share one.
const char* SinkName(Sink sink) {
  switch (sink) {
    case Sink::Text:
      return "text";
    case Sink::HtmlText:
      return "htmlText";
    case Sink::AccessibilityName:
      return "accessibility name";
    case Sink::AccessibilityDescription:
      return "accessibility description";
    case Sink::FieldVariable:
      return "field variable";
    case Sink::ListItem:
      return "list item";
  }
  return "text";
}

Sink SinkNamed(std::string_view name) {
  // Written out by hand: a sink left out of this list would have its name read back as Text.
  for (const Sink sink :
       {Sink::Text, Sink::HtmlText, Sink::AccessibilityName,
        Sink::AccessibilityDescription, Sink::FieldVariable, Sink::ListItem}) {
    if (name == SinkName(sink)) return sink;
  }
  return Sink::Text;
}

bool IsAccessibilityOwner(std::string_view owner) {
  return owner == "_accProps" || owner == "accessibilityProperties" ||
         owner == "AccessibilityProperties";
}

std::optional<Sink> MemberSink(std::string_view owner, std::string_view member,
                               const std::unordered_set<std::string>& fields) {
  // Such an owner settles the matter alone: its `text` member is no sink, even when an edit field
  // has a variable of that name.
  if (IsAccessibilityOwner(owner)) {
    if (member == "name") return Sink::AccessibilityName;
    if (member == "description") return Sink::AccessibilityDescription;
    return std::nullopt;
  }
  if (member == "text") return Sink::Text;
  if (member == "htmlText") return Sink::HtmlText;
  // The set holds last parts only, so the owner is not compared: with a field variable
  // "_root.intro", a store to `intro` of another object counts too.
  if (!member.empty() && fields.contains(std::string(member))) {
    return Sink::FieldVariable;
  }
  return std::nullopt;
}

int ListItemArgument(std::string_view method) {
  if (method == "addItem") return 0;
  if (method == "addItemAt") return 1;
  return -1;
}

namespace {

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  // A Latin-1 byte is its own code point: 0xE9 becomes the two bytes C3 A9. The cast keeps bytes
  // from 0x80 up from turning negative where char is signed.
  for (const char c : bytes) kxhost::AppendCodePoint(out, static_cast<uint8_t>(c));
  return out;
}

// Pieces without a letter ("?", ": ", "/") carry no words: a separator
// between run-time parts, or a number. Any character past ASCII counts as
// a letter.
bool Wordless(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x80 || (byte >= 'a' && byte <= 'z') ||
        (byte >= 'A' && byte <= 'Z')) {
      return false;
    }
  }
  return true;
}

}  // namespace

void ScriptTextList::AddString(Sink sink, int as, std::string_view text) {
  // An old movie's string that is already valid UTF-8 is kept as it is, since converting it would
  // encode it twice.
  std::string utf8 = latin1_ && !kxhost::IsUtf8(text) ? Latin1ToUtf8(text)
                                                  : std::string(text);
  if (sink == Sink::HtmlText || IsTextFlowMarkup(utf8)) {
    utf8 = HtmlToText(utf8);
  } else {
    // Outer white space carries nothing a reader sees.
    const size_t begin = utf8.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return;
    utf8 = utf8.substr(begin, utf8.find_last_not_of(" \t\r\n") - begin + 1);
  }
  // This also drops markup that held no text, as an empty string has no letter.
  if (Wordless(utf8)) return;
  // The same text in two sinks is listed twice. The key leaves out `as`, so a text found in both
  // AS2 and AS3 is listed once, with the `as` of the first.
  std::string key = utf8;
  key += '\0';
  key += SinkName(sink);
  if (!seen_.insert(std::move(key)).second) return;
  strings_.push_back({std::move(utf8), sink, as});
}

void ScriptTextList::Add(Sink sink, int as, const Value& value) {
  // Pieces are listed apart: "Hello " + name + "!" holds "Hello " and "!", of which "Hello" is
  // kept and "!" dropped as wordless.
  if (value.HasStrings()) {
    for (const std::string& piece : *value.strings) AddString(sink, as, piece);
    return;
  }
  // A list item given as an object: {label: "...", data: ...}.
  if (sink == Sink::ListItem && value.container) {
    if (const Value* label = MemberOf(*value.container, "label")) {
      if (label->HasStrings()) {
        for (const std::string& piece : *label->strings) {
          AddString(sink, as, piece);
        }
      }
    }
  }
}

}  // namespace swfscript
