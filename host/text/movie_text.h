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
// Read as a stream, the reads' paragraphs go to a handler as each ends and
// are not kept, so memory stays flat whatever the movie's length; the
// open's are kept (they are one field at most) until a read makes them
// moot, or until Finish hands them on because no read followed.
//
// RenderText (RenderParagraph for one, RenderParagraphInto into a
// paragraph whose room is reused) then turns the codes into UTF-8 (see
// unicode.h).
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

// Takes a paragraph that has ended, which is cleared for the next one once
// it returns (a handler keeps what it needs by copying); answers false to
// end the reading.
using RawParagraphHandler = std::function<bool(const RawParagraph&)>;

class TextCollector final : public kxhost::OutputSink {
 public:
  // stopEvery: answer 1 (stop) at every stopEvery-th paragraph break of
  // the reads; 0 never stops.
  explicit TextCollector(uint64_t stopEvery = 0) : stopEvery_(stopEvery) {}

  // Hands the reads' paragraphs to handler as they end, instead of keeping
  // them. Once it answers false, no more are handed on and the next
  // paragraph break asks for a stop (see cancelled()).
  void StreamTo(RawParagraphHandler handler) { handler_ = std::move(handler); }
  // When streaming, hands on what is left: the reads' unfinished paragraph
  // (read is true), or every paragraph of the open (no read followed).
  void Finish(bool read);
  // The handler asked to end the reading.
  bool cancelled() const { return cancelled_; }

  void OnChar(uint16_t code) override { Now().current.units.push_back(code); }
  CharRoutine OwnCharRoutine() const override { return KeepChar; }
  int32_t OnBreak(uint16_t kind) override;
  void OnError(uint32_t code) override;
  void OnTagBegin(uint32_t tagType, uint32_t tagId,
                  LinkRecord* record) override;
  void OnTagEnd(uint32_t tagType, uint32_t tagId) override;
  uint32_t OnLinkRegister(std::u16string_view target, uint32_t charSet,
                          uint32_t length) override;

  // What the phase delivered, empty paragraphs included, and the one it
  // left unfinished if that holds anything.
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

    void EndParagraph();
    void CloseLink();
  };
  Track& Now() { return phase == kxhost::Phase::Open ? open_ : read_; }
  static void KeepChar(uint16_t code, VwUserWord user1, VwUserWord) noexcept;
  // Hands the reads' paragraph that just ended straight on and clears it,
  // keeping its room for the next: the common case of a streamed read
  // costs no allocation per paragraph.
  void HandCurrent();
  void Hand(const RawParagraph& paragraph);

  uint64_t stopEvery_;
  uint64_t breaks_ = 0;
  uint64_t stops_ = 0;
  uint32_t nextHandle_ = 1;
  Track open_;
  Track read_;
  std::vector<uint32_t> errors_;
  RawParagraphHandler handler_;
  bool cancelled_ = false;
};

struct Link {
  uint32_t id = 0;
  std::string target;
  std::string text;
};

// One paragraph as UTF-8.
struct Paragraph {
  std::string text;       // the text alone
  std::string annotated;  // each link's text followed by " <target>"
  std::vector<Link> links;
  uint64_t characters = 0;
};

struct MovieText {
  std::vector<std::string> paragraphs;  // the text alone
  std::vector<std::string>
      annotated;  // each link's text followed by " <target>"
  std::vector<Link> links;
  uint64_t characters = 0;  // in paragraphs
  // Paragraphs and links, also when they were streamed and not kept here.
  uint64_t paragraphCount = 0;
  uint64_t linkCount = 0;

  // Counts paragraph and, when keep, keeps it.
  void Add(Paragraph&& paragraph, bool keep);
  // Counts paragraph alone.
  void Count(const Paragraph& paragraph);
};

struct TextOptions {
  bool decodeByteRuns = false;  // in the text; see unicode.h
  bool decodeTargets = true;    // in link targets, HTML text being UTF-8
  bool keepEmpty = false;       // keep paragraphs without characters
};

// Whether a paragraph shows: it holds characters or links, or empty ones
// are kept.
bool Shown(const RawParagraph& raw, const TextOptions& options);

Paragraph RenderParagraph(const RawParagraph& raw, const TextOptions& options);
// The same into *out, replacing what it held.
void RenderParagraphInto(const RawParagraph& raw, const TextOptions& options,
                         Paragraph* out);

MovieText RenderText(const std::vector<RawParagraph>& paragraphs,
                     const TextOptions& options);

}  // namespace swftext
