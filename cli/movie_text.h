// movie_text.h: collecting a movie's text from the output routines.
//
// TextCollector is the sink swftext reads a movie with. It keeps what is
// delivered, paragraph by paragraph, with the hyperlink runs inside each,
// and every error code. The open and the reads are kept apart: the first
// read delivers again what the open did, so a movie's text is that of the
// reads, unless none followed (an open that failed after it had delivered
// part of a field): then it is what the open delivered.
//
// A link still open when its paragraph ends (a field's text ended inside
// the anchor) is closed there.
//
// RenderText then turns the codes into UTF-8 (see unicode.h). A movie's
// text can also be taken a paragraph at a time as the reads deliver it
// (SetReadListener, TextRenderer), so that it is never held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kxhost/output_sink.h"

namespace swftext {

struct RawLink {
  uint32_t id = 0;        // the tag id the filter gave the run
  std::u16string target;  // as registered
  size_t begin = 0;       // units of the paragraph before the run
  size_t end = 0;         // ... and before its end
};

struct RawParagraph {
  std::u16string units;
  std::vector<RawLink> links;
};

class TextCollector final : public kxhost::OutputSink {
 public:
  // stopEvery: answer 1 (stop) at every stopEvery-th paragraph break of
  // the reads; 0 never stops.
  explicit TextCollector(uint64_t stopEvery = 0) : stopEvery_(stopEvery) {}

  void OnChar(uint16_t code) override;
  int32_t OnBreak(uint16_t kind) override;
  void OnError(uint32_t code) override;
  void OnTagBegin(uint32_t tagType, uint32_t tagId,
                  LinkRecord* record) override;
  void OnTagEnd(uint32_t tagType, uint32_t tagId) override;
  uint32_t OnLinkRegister(std::u16string_view target, uint32_t charSet,
                          uint32_t length) override;

  // From now on each paragraph the reads complete goes to listener instead
  // of being kept (the open's are kept: the first read delivers them
  // again, unless none follows).
  void SetReadListener(std::function<void(RawParagraph&&)> listener) {
    read_.listener = std::move(listener);
  }

  // What the phase delivered, empty paragraphs included, and the one it
  // left unfinished if that holds anything (with a read listener, the
  // reads' unfinished one only).
  std::vector<RawParagraph> Delivered(kxhost::Phase of) const;
  // Error codes in the order first reported, each once.
  const std::vector<uint32_t>& errors() const { return errors_; }
  // Stops asked for.
  uint64_t stops() const { return stops_; }

 private:
  // What one phase delivered.
  struct Track {
    RawParagraph current;
    bool linkOpen = false;
    RawLink link;
    std::u16string registered;  // the target of the last registration
    std::vector<RawParagraph> paragraphs;
    std::function<void(RawParagraph&&)> listener;

    void EndParagraph();
    void CloseLink();
  };
  Track& Now() { return phase == kxhost::Phase::Open ? open_ : read_; }

  uint64_t stopEvery_;
  uint64_t breaks_ = 0;
  uint64_t stops_ = 0;
  uint32_t nextHandle_ = 1;
  Track open_;
  Track read_;
  std::vector<uint32_t> errors_;
};

struct Link {
  uint32_t id = 0;
  std::string target;
  std::string text;
};

struct MovieText {
  std::vector<std::string> paragraphs;  // the text alone
  std::vector<std::string>
      annotated;  // each link's text followed by " <target>"
  std::vector<Link> links;
  uint64_t characters = 0;      // in paragraphs
  uint64_t paragraphCount = 0;  // kept, whether held here or passed on
};

struct TextOptions {
  bool decodeByteRuns = false;  // in the text; see unicode.h
  bool decodeTargets = true;    // in link targets, HTML text being UTF-8
  bool keepEmpty = false;       // keep paragraphs without characters
};

MovieText RenderText(const std::vector<RawParagraph>& paragraphs,
                     const TextOptions& options);

// One paragraph in UTF-8: the text alone and with its links annotated.
struct ParagraphText {
  std::string plain;
  std::string annotated;
};

// Renders paragraphs one at a time into text's counts and links, and
// hands each kept paragraph to emit rather than to text's lists.
class TextRenderer {
 public:
  TextRenderer(const TextOptions& options, MovieText& text,
               std::function<void(const ParagraphText&)> emit)
      : options_(options), text_(text), emit_(std::move(emit)) {}
  void Add(const RawParagraph& raw);

 private:
  TextOptions options_;
  MovieText& text_;
  std::function<void(const ParagraphText&)> emit_;
  ParagraphText scratch_;
};

}  // namespace swftext
