// archive_index.h: the entries of a CDX or CDXJ index of web archives.
//
// A collection's index names every record: its URL, date, MIME type,
// payload digest, the archive file and where the record lies in it.
// Two forms are read, told by their first line:
//   CDX   a " CDX a b m s k ..." line names the fields by letter (as wget's
//         --warc-cdx and the Internet Archive's tools write it); without
//         that line the eleven fields "N b a m s k r M S V g" are assumed;
//   CDXJ  "urlkey timestamp {json}" a line (pywb, warcio.js).
// Lines are read one at a time, so an index of any size costs one line.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxarchive {

struct IndexEntry {
  uint64_t line = 0;       // the entry's line in the index, from 1
  std::string urlKey;      // the SURT form, when the index has it
  std::string url;         // the original URL
  std::string timestamp;   // 14 digits (or fewer)
  std::string mime;        // the payload's MIME type, "warc/revisit", ...
  std::string status;      // the HTTP status, as written
  std::string digest;      // the payload digest, as written
  std::string recordId;    // WARC-Record-ID, when the index has it (wget)
  std::string filename;    // the archive, as the index names it
  std::optional<uint64_t> offset;
  std::optional<uint64_t> length;  // wget writes none: the member's own
};

enum class IndexForm { Cdx, Cdxj };

class IndexReader {
 public:
  explicit IndexReader(std::istream& in) : in_(in) {}

  // The next entry; nothing at the end. A line that is no entry is passed
  // over with its words in *problem (one problem per call, when given).
  std::optional<IndexEntry> Next(std::string* problem = nullptr);
  // Lines that keep answers false for are passed over unparsed (and
  // unchecked): an index of millions of entries of which few are wanted
  // costs a search of each line, not a JSON parse.
  void SetLineFilter(bool (*keep)(std::string_view line, const void* user),
                     const void* user) {
    keep_ = keep;
    keepUser_ = user;
  }
  IndexForm form() const { return form_; }
  // Whether reading the index failed (not its end).
  bool failed() const { return in_.bad(); }

 private:
  bool ParseCdx(const std::string& line, IndexEntry& entry,
                std::string* problem) const;
  bool ParseCdxj(const std::string& line, IndexEntry& entry,
                 std::string* problem) const;

  std::istream& in_;
  uint64_t lineNumber_ = 0;
  bool started_ = false;
  IndexForm form_ = IndexForm::Cdx;
  std::string fields_ = "NbamskrMSVg";
  bool (*keep_)(std::string_view, const void*) = nullptr;
  const void* keepUser_ = nullptr;
};

// Which entries a run reads: "swf" (the MIME type or the URL's path says
// Flash), "all", "mime:PREFIX", "url:TEXT" (the URL holds it).
class IndexSelection {
 public:
  // Null with *error set for an unknown expression.
  static std::optional<IndexSelection> Parse(const std::string& text,
                                             std::string* error);
  bool Selects(const IndexEntry& entry) const;
  // False when no entry written on line can be selected (a JSON escape
  // in it keeps it: what it stands for is not known before the parse).
  bool MayMatch(std::string_view line) const;

 private:
  enum class Kind { Swf, All, Mime, Url };
  Kind kind_ = Kind::Swf;
  std::string value_;
};

// A digest as a key: "sha1:ABC..." and "ABC..." (sha1 is the default of
// both CDX and WARC) come out the same, upper case; empty for "-" or none.
std::string DigestKey(const std::string& digest);

}  // namespace kxarchive
