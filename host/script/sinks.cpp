// sinks.cpp: the sink rules and the list of strings found.
#include "script/sinks.h"

#include "script/html_text.h"

namespace swfscript {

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
  if (IsAccessibilityOwner(owner)) {
    if (member == "name") return Sink::AccessibilityName;
    if (member == "description") return Sink::AccessibilityDescription;
    return std::nullopt;
  }
  if (member == "text") return Sink::Text;
  if (member == "htmlText") return Sink::HtmlText;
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
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

bool IsUtf8Text(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    size_t length = 1;
    uint32_t code = lead;
    if (lead >= 0x80) {
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
      } else {
        return false;
      }
      if (i + length > bytes.size()) return false;
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) return false;
        code = code << 6 | (next & 0x3F);
      }
      if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
          code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return false;
      }
    }
    i += length;
  }
  return true;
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
  std::string utf8 = latin1_ && !IsUtf8Text(text) ? Latin1ToUtf8(text)
                                                  : std::string(text);
  if (sink == Sink::HtmlText || IsTextFlowMarkup(utf8)) {
    utf8 = HtmlToText(utf8);
  } else {
    // Outer white space carries nothing a reader sees.
    const size_t begin = utf8.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return;
    utf8 = utf8.substr(begin, utf8.find_last_not_of(" \t\r\n") - begin + 1);
  }
  if (Wordless(utf8)) return;
  std::string key = utf8;
  key += '\0';
  key += SinkName(sink);
  if (!seen_.insert(std::move(key)).second) return;
  strings_.push_back({std::move(utf8), sink, as});
}

void ScriptTextList::Add(Sink sink, int as, const Value& value) {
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
