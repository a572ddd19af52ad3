// archive_index.cpp: CDX and CDXJ lines, the selection of entries.
#include "archive/archive_index.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kxarchive {

namespace {

// Reads an index of archive records line by line and decides which entries a run wants.
// IndexReader::Next settles the form from the first non-blank line, lets the filter drop lines
// before they are parsed, and hands the rest to ParseCdx or ParseCdxj, which fill an IndexEntry or
// say why they cannot. IndexSelection judges in two steps, MayMatch on the raw line and Selects on
// the parsed entry, and the first must let through whatever the second would take.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at == line.size()) break;
    const size_t end = std::min(line.find(' ', at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// The whole field must be decimal digits that fit 64 bits: "-", "12x", "-5", an empty field and an
// overflowing number all give nothing, not a partial value.
std::optional<uint64_t> Number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      text.empty()) {
    return std::nullopt;
  }
  return value;
}

// "-" stands for no value in CDX.
std::string Value(std::string_view field) {
  return field == "-" ? std::string() : std::string(field);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Takes both 1234 and "1234". A negative or fractional JSON number gives nothing, as a missing
// name does.
std::optional<uint64_t> JsonNumber(const nlohmann::json& object,
                                   const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<uint64_t>();
  if (found->is_string()) return Number(found->get<std::string>());
  return std::nullopt;
}

std::string JsonText(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return {};
  if (found->is_string()) return Value(found->get<std::string>());
  // A status written as the number 200 comes out as the text "200".
  if (found->is_number()) return found->dump();
  return {};
}

}  // namespace

// Nothing is returned both at the end and for a bad line when problem is given; only the text in
// *problem tells them apart. Next never clears that text, so the caller has to empty it before
// each call. Without problem, bad lines are skipped and reading goes on.
std::optional<IndexEntry> IndexReader::Next(std::string* problem) {
  std::string line;
  while (std::getline(in_, line)) {
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    // This runs before the line filter, so the form is settled even when the filter would drop the
    // first entry. A header line is looked for here only, not further down.
    if (!started_) {
      started_ = true;
      // " CDX N b a ..." (the leading space is optional in practice).
      std::vector<std::string_view> head = Fields(line);
      if (!head.empty() && head[0] == "CDX") {
        fields_.clear();
        for (size_t i = 1; i < head.size(); ++i) {
          // A name longer than one letter still takes a place as '?', which ParseCdx ignores;
          // without it the later letters would be matched to the wrong columns.
          fields_ += head[i].size() == 1 ? head[i][0] : '?';
        }
        continue;
      }
      const std::vector<std::string_view> parts = Fields(line);
      if (parts.size() >= 3 && parts[2].starts_with("{")) {
        form_ = IndexForm::Cdxj;
      }
    }
    if (keep_ != nullptr && !keep_(line, keepUser_)) continue;
    IndexEntry entry;
    entry.line = lineNumber_;
    const bool parsed = form_ == IndexForm::Cdxj
                            ? ParseCdxj(line, entry, problem)
                            : ParseCdx(line, entry, problem);
    if (parsed) return entry;
    if (problem != nullptr && !problem->empty()) {
      *problem = "line " + std::to_string(lineNumber_) + ": " + *problem;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool IndexReader::ParseCdx(const std::string& line, IndexEntry& entry,
                           std::string* problem) const {
  const std::vector<std::string_view> parts = Fields(line);
  // Letters and fields are paired by position alone, so one field too many or too few could shift
  // the values after it; such a line is refused whole.
  if (parts.size() != fields_.size()) {
    if (problem != nullptr) {
      *problem = "the entry has " + std::to_string(parts.size()) +
                 " fields, the index names " + std::to_string(fields_.size());
    }
    return false;
  }
  std::optional<uint64_t> plainOffset;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view field = parts[i];
    switch (fields_[i]) {
      case 'N':
        entry.urlKey = Value(field);
        break;
      case 'a':
        // wget names the original URL twice ("a b a"): the first holds.
        if (entry.url.empty()) entry.url = Value(field);
        break;
      case 'b':
        entry.timestamp = Value(field);
        break;
      case 'm':
        entry.mime = Value(field);
        break;
      case 's':
        entry.status = Value(field);
        break;
      case 'k':
        entry.digest = Value(field);
        break;
      case 'u':
        entry.recordId = Value(field);
        break;
      case 'g':
        entry.filename = Value(field);
        break;
      case 'V':
        entry.offset = Number(field);
        break;
      case 'v':
        plainOffset = Number(field);
        break;
      case 'S':
        entry.length = Number(field);
        break;
      default:
        break;
    }
  }
  // 'V' wins over 'v' whichever column comes first, which is why 'v' is held back until the loop
  // is done. With "-" under 'V' and 512 under 'v', the offset is 512.
  if (!entry.offset) entry.offset = plainOffset;
  if (entry.filename.empty() || !entry.offset) {
    if (problem != nullptr) *problem = "the entry names no file and offset";
    return false;
  }
  return true;
}

bool IndexReader::ParseCdxj(const std::string& line, IndexEntry& entry,
                            std::string* problem) const {
  const size_t brace = line.find('{');
  if (brace == std::string::npos) {
    if (problem != nullptr) *problem = "the entry is no CDXJ line";
    return false;
  }
  const std::vector<std::string_view> parts =
      Fields(std::string_view(line).substr(0, brace));
  // With exceptions turned off, malformed JSON gives a discarded value; is_object is false for it,
  // so it ends as a problem with the line and nothing is thrown.
  const nlohmann::json object =
      nlohmann::json::parse(line.begin() + static_cast<std::ptrdiff_t>(brace),
                            line.end(), nullptr, false);
  if (parts.size() < 2 || !object.is_object()) {
    if (problem != nullptr) *problem = "the entry is no CDXJ line";
    return false;
  }
  entry.urlKey = std::string(parts[0]);
  entry.timestamp = std::string(parts[1]);
  entry.url = JsonText(object, "url");
  entry.mime = JsonText(object, "mime");
  entry.status = JsonText(object, "status");
  entry.digest = JsonText(object, "digest");
  entry.filename = JsonText(object, "filename");
  entry.offset = JsonNumber(object, "offset");
  entry.length = JsonNumber(object, "length");
  // The length may be missing, but without a file and an offset the record cannot be found.
  if (entry.filename.empty() || !entry.offset) {
    if (problem != nullptr) *problem = "the entry names no file and offset";
    return false;
  }
  return true;
}

std::optional<IndexSelection> IndexSelection::Parse(const std::string& text,
                                                    std::string* error) {
  IndexSelection selection;
  if (text == "swf") {
    selection.kind_ = Kind::Swf;
  } else if (text == "all") {
    selection.kind_ = Kind::All;
  } else if (text.starts_with("mime:")) {
    selection.kind_ = Kind::Mime;
    // Lowered once here because Selects and MayMatch compare it with lowered text. The text after
    // "url:" keeps its case, and URLs are matched with case.
    selection.value_ = Lower(text.substr(5));
  } else if (text.starts_with("url:")) {
    selection.kind_ = Kind::Url;
    selection.value_ = text.substr(4);
  } else {
    *error = "'" + text + "' is none of swf, all, mime:PREFIX, url:TEXT";
    return std::nullopt;
  }
  return selection;
}

bool IndexSelection::Selects(const IndexEntry& entry) const {
  switch (kind_) {
    case Kind::All:
      return true;
    case Kind::Mime:
      return Lower(entry.mime).starts_with(value_);
    case Kind::Url:
      return entry.url.find(value_) != std::string::npos;
    case Kind::Swf:
      break;
  }
  const std::string mime = Lower(entry.mime);
  // application/x-shockwave-flash, application/vnd.adobe.flash.movie,
  // application/futuresplash
  if (mime.find("flash") != std::string::npos ||
      mime.find("futuresplash") != std::string::npos) {
    return true;
  }
  std::string_view path = entry.url;
  // find gives npos for a missing mark, so min picks the earlier mark or keeps the whole URL.
  // "/movie.SWF?v=2" is cut to "/movie.SWF" and selected, while "/page?f=a.swf" is cut to "/page"
  // and is not.
  path = path.substr(0, std::min(path.find('?'), path.find('#')));
  return Lower(std::string(path)).ends_with(".swf");
}

namespace {

// The line in lower case, in a buffer of the thread's: one pass over it,
// then plain searches (a search that folds case as it goes is several
// times slower, and the index's one reading thread runs them all).
std::string_view Folded(std::string_view line) {
  // The view returned points into this buffer, so it holds only until the next call on the same
  // thread.
  thread_local std::string folded;
  folded.resize(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return folded;
}

}  // namespace

// May say true for a line that Selects then refuses, but a false here loses the entry unparsed. A
// backslash keeps the line since JSON can write "application\/x" for "application/x", which a
// plain search for the prefix would miss.
bool IndexSelection::MayMatch(std::string_view line) const {
  if (kind_ == Kind::All || line.find('\\') != std::string_view::npos) {
    return true;
  }
  if (kind_ == Kind::Url) return line.find(value_) != std::string_view::npos;
  const std::string_view folded = Folded(line);
  if (kind_ == Kind::Mime) return folded.find(value_) != std::string_view::npos;
  // These searches cover each test Selects makes for Swf, anywhere in the line; a test added there
  // needs its counterpart here.
  return folded.find("flash") != std::string_view::npos ||
         folded.find("futuresplash") != std::string_view::npos ||
         folded.find(".swf") != std::string_view::npos;
}

// "abc2", "sha1:ABC2" and "SHA1:abc2 " all become "sha1:ABC2". The algorithm stays in the key, so
// equal values under different algorithms remain apart.
std::string DigestKey(const std::string& digest) {
  std::string value = digest;
  while (!value.empty() && value.back() == ' ') value.pop_back();
  if (value.empty() || value == "-") return {};
  std::string algorithm = "sha1";
  if (const size_t colon = value.find(':'); colon != std::string::npos) {
    algorithm = Lower(value.substr(0, colon));
    value = value.substr(colon + 1);
  }
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return algorithm + ":" + value;
}

}  // namespace kxarchive
