// html_text.cpp: tags, entities and lines of an HTML string.
#include "script/html_text.h"

#include <cstdint>

#include "kxhost/utf8.h"

namespace swfscript {

namespace {

bool Entity(std::string_view name, uint32_t* code) {
  static constexpr struct {
    std::string_view name;
    uint32_t code;
  } kNamed[] = {{"amp", '&'},   {"lt", '<'},    {"gt", '>'},
                {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
  for (const auto& entity : kNamed) {
    if (entity.name == name) {
      *code = entity.code;
      return true;
    }
  }
  if (name.size() < 2 || name[0] != '#') return false;
  uint32_t base = 10;
  size_t at = 1;
  if (name[1] == 'x' || name[1] == 'X') {
    base = 16;
    at = 2;
  }
  if (at == name.size()) return false;
  uint32_t value = 0;
  for (; at < name.size(); ++at) {
    const char c = name[at];
    uint32_t digit = 99;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    if (digit >= base) return false;
    if (value <= 0x10FFFF) value = value * base + digit;
  }
  const bool bad =
      value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
  *code = bad ? 0xFFFD : value;
  return true;
}

// The element name of a tag's inside ("/p", "br/", "p align='x'"),
// lowercased, without the slash.
std::string TagName(std::string_view inside, bool* closing) {
  *closing = !inside.empty() && inside[0] == '/';
  if (*closing) inside.remove_prefix(1);
  std::string name;
  for (const char c : inside) {
    if (c == ' ' || c == '/' || c == '\t' || c == '\n' || c == '\r') break;
    name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return name;
}

class Lines {
 public:
  void Char(std::string_view utf8) {
    if (utf8 == " " || utf8 == "\t" || utf8 == "\n" || utf8 == "\r") {
      space_ = !line_.empty();
      return;
    }
    if (space_) line_ += ' ';
    space_ = false;
    line_ += utf8;
  }
  void End() {
    if (!line_.empty()) {
      if (!out_.empty()) out_ += '\n';
      out_ += line_;
    }
    line_.clear();
    space_ = false;
  }
  std::string Take() {
    End();
    return std::move(out_);
  }

 private:
  std::string out_;
  std::string line_;
  bool space_ = false;
};

}  // namespace

std::string HtmlToText(std::string_view html) {
  Lines lines;
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      const size_t end = html.find('>', i + 1);
      if (end == std::string_view::npos) break;  // a tag cut off ends it
      bool closing = false;
      const std::string name = TagName(html.substr(i + 1, end - i - 1), &closing);
      if ((closing && (name == "p" || name == "li" || name == "div")) ||
          name == "br" || name == "textflow") {
        lines.End();
      }
      i = end + 1;
      continue;
    }
    if (c == '&') {
      const size_t end = html.find(';', i + 1);
      uint32_t code = 0;
      if (end != std::string_view::npos && end - i <= 31 &&
          Entity(html.substr(i + 1, end - i - 1), &code)) {
        std::string utf8;
        kxhost::AppendCodePoint(utf8, code == 0xA0 ? ' ' : code);
        lines.Char(utf8);
        i = end + 1;
        continue;
      }
    }
    // A UTF-8 sequence goes whole.
    size_t length = 1;
    const auto lead = static_cast<uint8_t>(c);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    lines.Char(html.substr(i, length));
    i += length;
  }
  return lines.Take();
}

bool IsTextFlowMarkup(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  if (text.starts_with("<?xml")) {
    const size_t end = text.find("?>");
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + 2);
    const size_t next = text.find_first_not_of(" \t\r\n");
    if (next == std::string_view::npos) return false;
    text.remove_prefix(next);
  }
  return text.starts_with("<TextFlow") || text.starts_with("<flow:TextFlow");
}

}  // namespace swfscript
