// arc_line.cpp: fields counted from the end of the line.
#include "archive/arc_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "archive/header_fields.h"

namespace kxarchive {

namespace {

constexpr std::string_view kArcVersionPrefix = "filedesc://";
// The schemes crawlers wrote ARC records of; the version block's.
constexpr std::array<std::string_view, 5> kKnownSchemes = {
    "https", "http", "ftp", "filedesc", "dns"};
constexpr std::array<std::string_view, 5> kCrawledStarts = {
    "http://", "https://", "ftp://", "dns:", "filedesc://"};

struct ArcFields {
  std::string_view url;
  std::string_view date;
  std::string_view type;
  uint64_t length = 0;
};

bool IsArcDate(std::string_view field) {
  return field.size() >= 8 && field.size() <= 14 &&
         std::all_of(field.begin(), field.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The fields, split at spaces from the end (runs of spaces are one).
bool SplitArcFields(std::string_view line, ArcFields* fields) {
  const std::string_view text = WithoutLineEnd(line);
  // Most lines that are no record's are told by their last byte: the
  // length ends the line (a block looked back into has many lines).
  const size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos || text[last] < '0' || text[last] > '9') {
    return false;
  }
  // The last ten fields, last first; n counts them all, up to one more.
  std::array<std::string_view, 10> tail;
  size_t n = 0;
  size_t end = text.size();
  while (n <= tail.size()) {
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end == 0) break;
    const size_t space = text.rfind(' ', end - 1);
    const size_t begin = space == std::string_view::npos ? 0 : space + 1;
    if (n < tail.size()) tail[n] = text.substr(begin, end - begin);
    ++n;
    end = begin;
  }
  if (n < 5 || !ParseDecimal(tail[0], &fields->length)) return false;
  size_t date = 0;
  if (n >= 10 && IsArcDate(tail[7])) {
    date = 7;
  } else if (IsArcDate(tail[2])) {
    date = 2;
  } else {
    return false;
  }
  const std::string_view address = tail[date + 1];
  fields->url = Trim(
      text.substr(0, static_cast<size_t>(address.data() - text.data())));
  fields->date = tail[date];
  fields->type = tail[date - 1];
  return true;
}

// Where a URL begins in text: the first "scheme://" (or "dns:", which has
// no slashes), or npos. A crawler's URL begins there; stray bytes before a
// record's line, run on into it, come before it.
size_t ArcUrlStart(std::string_view text) {
  const auto schemeChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' ||
           c == '-' || c == '.';
  };
  for (size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    size_t begin = colon;
    while (begin > 0 && schemeChar(text[begin - 1])) --begin;
    while (begin < colon &&
           std::isalpha(static_cast<unsigned char>(text[begin])) == 0) {
      ++begin;
    }
    if (begin == colon) continue;
    const std::string_view scheme = text.substr(begin, colon - begin);
    // Stray letters right before a scheme crawlers write are not its own.
    for (const std::string_view known : kKnownSchemes) {
      if (scheme.size() > known.size() &&
          EqualsIgnoringCase(scheme.substr(scheme.size() - known.size()),
                             known)) {
        begin = colon - known.size();
        break;
      }
    }
    if (text.substr(colon).starts_with("://") || scheme.ends_with("dns")) {
      return begin;
    }
  }
  return std::string_view::npos;
}

// Where a second URL begins inside a record's URL, run on after stray
// bytes: the head of a record line cut short, the next record's line after
// it ("http://example.org/a.swf 192.0.2http://example.org/b.swf"); npos
// when none does. The signs of a cut: spaces before it (the cut line's
// fields), a version block's URL (it names a file), or a scheme run on
// after a letter, a digit or a dot. A URL that holds another after a
// slash, an equals sign, a percent escape ("%20") or the like (a replay
// address, a redirect's query) is one URL.
size_t InnerUrlStart(std::string_view url) {
  const bool fileName = url.starts_with(kArcVersionPrefix);
  for (size_t colon = url.find(':', 1); colon != std::string_view::npos;
       colon = url.find(':', colon + 1)) {
    const bool slashes = url.substr(colon).starts_with("://");
    for (const std::string_view known : kKnownSchemes) {
      if (colon <= known.size() || (!slashes && known != "dns")) continue;
      const size_t begin = colon - known.size();
      if (!EqualsIgnoringCase(url.substr(begin, known.size()), known)) {
        continue;
      }
      const unsigned char before = static_cast<unsigned char>(url[begin - 1]);
      const bool escaped =
          begin >= 3 && url[begin - 3] == '%' &&
          std::isxdigit(static_cast<unsigned char>(url[begin - 2])) != 0 &&
          std::isxdigit(before) != 0;
      const bool runOn = slashes && !escaped &&
                         (std::isalnum(before) != 0 || before == '.' ||
                          before == '-' || before == '+');
      if (fileName || runOn ||
          url.substr(0, begin).find_first_of(" \t") != std::string_view::npos) {
        return begin;
      }
      break;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool ParseArcFields(std::string_view line, ArchiveRecord& record,
                    uint64_t* blockLength) {
  ArcFields fields;
  if (!SplitArcFields(line, &fields)) return false;
  *blockLength = fields.length;
  record.format = "ARC";
  record.targetUri = std::string(fields.url);
  record.date = std::string(fields.date);
  record.contentType = std::string(fields.type);
  record.type =
      record.targetUri.starts_with(kArcVersionPrefix) ? "filedesc" : "arc";
  return true;
}

bool ParseArcHeader(std::string_view line, ArchiveRecord& record,
                    uint64_t* blockLength) {
  return ParseArcFields(line, record, blockLength) &&
         ArcUrlStart(record.targetUri) == 0 &&
         InnerUrlStart(record.targetUri) == std::string_view::npos;
}

bool IsArcRecordLine(std::string_view line, uint64_t* blockLength) {
  // Most lines are told by their first byte: a URL's scheme begins with a
  // letter (spaces before it are trimmed).
  const size_t lead = line.find_first_not_of(" \t");
  if (lead == std::string_view::npos ||
      std::isalpha(static_cast<unsigned char>(line[lead])) == 0) {
    return false;
  }
  ArcFields fields;
  if (!SplitArcFields(line, &fields)) return false;
  *blockLength = fields.length;
  return ArcUrlStart(fields.url) == 0 &&
         InnerUrlStart(fields.url) == std::string_view::npos;
}

bool LooksLikeArcRecordLine(std::string_view line) {
  const std::string_view text = Trim(WithoutLineEnd(line));
  bool crawled = false;
  for (const std::string_view scheme : kCrawledStarts) {
    crawled = crawled ||
              (text.size() >= scheme.size() &&
               EqualsIgnoringCase(text.substr(0, scheme.size()), scheme));
  }
  if (!crawled) return false;
  const size_t space = text.rfind(' ');
  uint64_t length = 0;
  return space != std::string_view::npos &&
         ParseDecimal(text.substr(space + 1), &length);
}

size_t ArcStartInside(std::string_view line) {
  ArcFields fields;
  if (!SplitArcFields(line, &fields)) return std::string_view::npos;
  size_t url = ArcUrlStart(fields.url);
  if (url == 0) url = InnerUrlStart(fields.url);
  if (url == 0 || url == std::string_view::npos) return std::string_view::npos;
  const size_t lead = line.find_first_not_of(" \t");
  return lead + url;
}

}  // namespace kxarchive
