// movie_text.cpp: paragraphs, links and errors out of the routine calls.
#include "text/movie_text.h"

#include <algorithm>

#include "text/unicode.h"

namespace swftext {

using kxhost::Phase;

// Gathers character codes, breaks, link tags and error codes into raw paragraphs, then renders
// these as UTF-8. Characters, breaks and link tags go to the track of the current phase, so what
// the open delivers never mixes with the reads. A link takes the target registered last, so its
// registration has to come before its begin tag. With a handler set, Finish has to follow the last
// read, or the unfinished paragraph is not handed on.
void TextCollector::KeepChar(uint16_t code, VwUserWord user1,
                             VwUserWord) noexcept {
  // user1 is the sink whose OwnCharRoutine this is: a TextCollector, whose
  // class is final, so the call below is direct.
  auto* sink =
      reinterpret_cast<kxhost::OutputSink*>(static_cast<uintptr_t>(user1));
  kxhost::Guarded(sink,
                  [&] { static_cast<TextCollector*>(sink)->OnChar(code); });
}

int32_t TextCollector::OnBreak(uint16_t kind) {
  // A cancelled stream still comes through here: Hand then skips the handler, but the paragraph is
  // cleared all the same.
  if (phase == Phase::Read && handler_) {
    HandCurrent();
  } else {
    Now().EndParagraph();
  }
  // The open's breaks are never stops: only the reads can resume.
  if (phase == Phase::Open || kind != VW_BREAK_PARAGRAPH) return 0;
  // Tested before stopEvery_, whose 0 would otherwise hide the cancellation. These stops are not
  // counted in stops_.
  if (cancelled_) return 1;
  if (stopEvery_ == 0) return 0;
  // With stopEvery_ 3, paragraph breaks 3, 6 and 9 answer 1. The test above keeps the divisor from
  // being 0.
  if (++breaks_ % stopEvery_ != 0) return 0;
  ++stops_;
  return 1;
}

void TextCollector::OnError(uint32_t code) {
  if (std::find(errors_.begin(), errors_.end(), code) == errors_.end()) {
    errors_.push_back(code);
  }
}

uint32_t TextCollector::OnLinkRegister(std::u16string_view target, uint32_t,
                                       uint32_t) {
  Now().registered = std::u16string(target);
  return nextHandle_++;
}

void TextCollector::OnTagBegin(uint32_t tagType, uint32_t tagId, LinkRecord*) {
  if (tagType != VW_LINK_TAG_TYPE) return;
  Track& track = Now();
  // A begin while a link is open ends that link here, which keeps links in order and without
  // overlap, as RenderParagraphInto needs.
  track.CloseLink();
  track.linkOpen = true;
  track.link = RawLink{tagId, track.registered, track.current.units.size(), 0};
}

void TextCollector::OnTagEnd(uint32_t tagType, uint32_t tagId) {
  if (tagType != VW_LINK_TAG_TYPE) return;
  Track& track = Now();
  // The id has to match: a late end tag, for a link that a break or a newer begin has closed
  // already, must not cut off the one now open.
  if (track.linkOpen && track.link.id == tagId) track.CloseLink();
}

void TextCollector::Hand(const RawParagraph& paragraph) {
  if (!cancelled_ && !handler_(paragraph)) cancelled_ = true;
}

void TextCollector::HandCurrent() {
  read_.CloseLink();
  Hand(read_.current);
  read_.current.units.clear();
  read_.current.links.clear();
}

void TextCollector::Finish(bool read) {
  if (!handler_) return;
  for (const RawParagraph& paragraph :
       Delivered(read ? Phase::Read : Phase::Open)) {
    Hand(paragraph);
  }
  // Delivered worked on a copy, so both tracks still hold their paragraphs until they are reset
  // here.
  read_ = Track{};
  open_ = Track{};
}

std::vector<RawParagraph> TextCollector::Delivered(Phase of) const {
  // Closing the unfinished paragraph on a copy leaves the collector as it was, so collecting can
  // go on afterwards.
  Track track = of == Phase::Open ? open_ : read_;
  if (!track.current.units.empty() || track.linkOpen) track.EndParagraph();
  // A member of a local is not moved implicitly on return; without std::move the whole vector
  // would be copied.
  return std::move(track.paragraphs);
}

void TextCollector::Track::CloseLink() {
  if (!linkOpen) return;
  // The run is half-open: begun after 4 units and closed after 8, it covers units 4 to 7.
  link.end = current.units.size();
  current.links.push_back(std::move(link));
  linkOpen = false;
}

void TextCollector::Track::EndParagraph() {
  CloseLink();
  paragraphs.push_back(std::move(current));
  current = RawParagraph{};
}

void MovieText::Count(const Paragraph& paragraph) {
  characters += paragraph.characters;
  ++paragraphCount;
  linkCount += paragraph.links.size();
}

void MovieText::Add(Paragraph&& paragraph, bool keep) {
  // Counted before the early return, so that the totals include paragraphs that are not kept.
  Count(paragraph);
  if (!keep) return;
  paragraphs.push_back(std::move(paragraph.text));
  annotated.push_back(std::move(paragraph.annotated));
  for (Link& link : paragraph.links) links.push_back(std::move(link));
}

bool Shown(const RawParagraph& raw, const TextOptions& options) {
  return !raw.units.empty() || !raw.links.empty() || options.keepEmpty;
}

Paragraph RenderParagraph(const RawParagraph& raw, const TextOptions& options) {
  Paragraph out;
  RenderParagraphInto(raw, options, &out);
  return out;
}

void RenderParagraphInto(const RawParagraph& raw, const TextOptions& options,
                         Paragraph* out) {
  out->text.clear();
  out->annotated.clear();
  out->links.clear();
  out->characters = 0;
  const std::u16string_view units(raw.units);
  size_t at = 0;
  // Decoded piecewise, so that a link's bounds fall between characters:
  // each piece is decoded onto the text, and copied from there.
  auto decode = [&](size_t end, std::string* linkText) {
    // An offset, not a pointer, because the append may move the text's storage.
    const size_t start = out->text.size();
    // Needs at <= end, so link bounds may never decrease; otherwise the unsigned length would
    // wrap.
    out->characters += AppendUnits(out->text, units.substr(at, end - at),
                                   options.decodeByteRuns);
    const std::string_view piece = std::string_view(out->text).substr(start);
    out->annotated += piece;
    if (linkText != nullptr) linkText->assign(piece);
    at = end;
  };
  for (const RawLink& rawLink : raw.links) {
    // For "see here now" with a link over units 4 to 8, this adds "see ", the next decode "here"
    // and the last one " now"; annotated becomes "see here <target> now".
    decode(rawLink.begin, nullptr);
    Link link;
    link.id = rawLink.id;
    // A target is the anchor's bytes widened one by one.
    link.target = Utf8(rawLink.target, options.decodeTargets);
    decode(rawLink.end, &link.text);
    out->annotated += " <";
    out->annotated += link.target;
    out->annotated += '>';
    out->links.push_back(std::move(link));
  }
  decode(units.size(), nullptr);
}

MovieText RenderText(const std::vector<RawParagraph>& paragraphs,
                     const TextOptions& options) {
  MovieText text;
  for (const RawParagraph& raw : paragraphs) {
    if (Shown(raw, options)) text.Add(RenderParagraph(raw, options), true);
  }
  return text;
}

}  // namespace swftext
