// extension_list.cpp: extension names and lists.
#include "text/extension_list.h"

#include <cstring>

#include "kx_swf/extensions.h"

namespace swftext {

namespace {

// What each extension does, by bit; an extension of the header that has no
// line here is shown by its name alone.
const char* Description(uint32_t bit) {
  // The answer is never null, so callers can print it without a test; an extension without a case
  // gets an empty text.
  switch (bit) {
    case KX_SWF_EXT_DEFINEFONT3:
      return "static text in DefineFont3 fonts (Flash 8 and later)";
    case KX_SWF_EXT_WORD_SPACES:
      return "spaces that exist only as gaps between glyphs";
    case KX_SWF_EXT_TEXT_AS_WRITTEN:
      return "edit and HTML text as written: entities, paragraphs, "
             "encodings";
    case KX_SWF_EXT_CODE_PAGES:
      return "text of Flash 5 and earlier in its author's code page";
    default:
      return "";
  }
}

}  // namespace

// Built on the first call and kept until the program ends, so references to it stay valid. The
// language makes this first initialization happen once even when threads race for it.
const std::vector<ExtensionInfo>& KnownExtensions() {
  static const std::vector<ExtensionInfo> known = [] {
    static const KxSwfExtensionName names[] = KX_SWF_EXTENSION_NAMES;
    std::vector<ExtensionInfo> list;
    for (const KxSwfExtensionName& name : names) {
      list.push_back({name.bit, name.name, Description(name.bit)});
    }
    return list;
  }();
  return known;
}

std::optional<uint32_t> ParseExtensionList(const std::string& list,
                                           std::string* error) {
  // "all" and "none" count only as the whole list; within a longer list they are looked up like
  // other names.
  if (list == "all") return uint32_t{KX_SWF_EXT_KNOWN};
  if (list == "none") return uint32_t{0};
  uint32_t bits = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    // In "definefont3,word-spaces" the comma is at 11: the first item is characters 0 to 10 and
    // the next search starts at 12.
    const std::string item = list.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    bool found = false;
    for (const ExtensionInfo& known : KnownExtensions()) {
      if (item == known.name) {
        // Bits are joined with OR, so naming an extension twice does no harm.
        bits |= known.bit;
        found = true;
      }
    }
    // One bad item fails the whole list; bits gathered before it are dropped.
    if (!found) {
      std::string names;
      for (const ExtensionInfo& known : KnownExtensions()) {
        names += names.empty() ? "" : ", ";
        names += known.name;
      }
      *error = item.empty() ? "an empty name in the extension list '" + list +
                                  "'"
                            : "unknown extension '" + item + "' (known: " +
                                  names + "; or all, none)";
      return std::nullopt;
    }
    if (comma == std::string::npos) return bits;
    // After a trailing comma start equals the list's length, for which substr gives an empty
    // string; that item is then refused as an empty name, as an empty list is.
    start = comma + 1;
  }
}

std::vector<std::string> ExtensionNames(uint32_t bits) {
  std::vector<std::string> names;
  for (const ExtensionInfo& known : KnownExtensions()) {
    // Bits without a known name are left out silently.
    if ((bits & known.bit) != 0) names.emplace_back(known.name);
  }
  return names;
}

}  // namespace swftext
