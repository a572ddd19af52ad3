// html_text.cpp: HTML text with paragraph tags and hyperlinks.
//
// Only what a text extractor needs is read: characters, <p ...> as a
// paragraph break and <a ... href="..."> ... </a> as a hyperlink run. The
// target is found the way the original reader found it: the first lowercase
// h anywhere in the anchor's text, the value starting six bytes after it
// (past `href="`).
//
// With the text-as-written extension the same reader reads the text as an
// author wrote it instead: entities, tags and attributes as HTML has them
// (html_tag.h), characters by the movie's encoding (written_chars.h), and a
// link still open when the text ends is ended there.
#include "swf/html_text.h"

#include <cstdint>
#include <cstring>

#include "host/host_routines.h"
#include "swf/code_page_choice.h"
#include "swf/extension_bits.h"
#include "swf/html_entity.h"
#include "swf/html_tag.h"
#include "swf/tag_codes.h"
#include "swf/written_chars.h"

namespace kx {

namespace {

constexpr uint32_t kMaxTagBytes = 255;
constexpr uint32_t kMaxTargetUnits = 1023;
constexpr uint32_t kTargetAfterH = 6;  // h, r, e, f, =, "

enum class Collected { Tag, CutTag, EndOfText, EndOfInput };

bool IsP(uint8_t b) { return b == 'P' || b == 'p'; }
bool IsA(uint8_t b) { return b == 'A' || b == 'a'; }

class HtmlReader {
 public:
  HtmlReader(BoundedBytes& bytes, Proc& proc)
      : bytes_(bytes),
        proc_(proc),
        asWritten_(ExtensionOn(proc, KX_SWF_EXT_TEXT_AS_WRITTEN)),
        utf8_(WrittenInUtf8(proc)),
        page_(TextPage(proc)) {
    std::memset(tagText_, 0, sizeof tagText_);
    std::memset(linkText_, 0, sizeof linkText_);
  }

  // Read as written, a 0 byte ends the text wherever it comes (a decoder or
  // an entity that meets one puts it back, and it is read here next), and
  // a link still open then is ended, so that no two fields share an id.
  void Run() {
    for (;;) {
      const int byte = bytes_.Next();
      if (byte < 0) {
        EndOfInput();
        break;
      }
      if (byte == 0) break;
      if (byte == '<') {
        if (!ReadTag()) break;
      } else if (asWritten_) {
        ReadCharAsWritten(byte);
      } else if (byte < 0x80) {
        CallChar(proc_, static_cast<uint16_t>(byte));
      } else if (page_ != 0) {
        DeliverCodePoint(proc_, PageCharUsed(bytes_, byte));
      } else if (byte < 0xC0) {
        // A stray continuation byte is dropped.
      } else if (!ReadSequence(byte)) {
        break;
      }
    }
    if (asWritten_) EndLink();
  }

 private:
  void EndOfInput() { CallError(proc_, kErrorBadInput); }

  void ReadCharAsWritten(int byte) {
    if (byte == '&') {
      ReadEntity(bytes_, [this](uint32_t code) { Deliver(code); });
    } else if (byte < 0x80) {
      Deliver(static_cast<uint32_t>(byte));
    } else if (page_ != 0) {
      Deliver(PageCharUsed(bytes_, byte));
    } else {
      Deliver(WrittenChar(bytes_, byte, utf8_));
    }
  }

  // A character of the movie's code page (code pages, before Flash 6).
  template <typename Bytes>
  uint32_t PageCharUsed(Bytes& bytes, int byte) {
    NoteCodePageUsed(proc_);
    return PageChar(bytes, byte, page_);
  }

  void Deliver(uint32_t code) {
    DeliverCodePoint(proc_, code);
    delivered_ = true;
  }

  // A two-byte (lead C0 to DF) or three-byte (E0 to FF) sequence. The top
  // bits of continuation bytes are not tested, and only the low four bits
  // of a three-byte lead count; 0xFFFF is dropped. false when the text
  // ends inside the sequence.
  bool ReadSequence(int lead) {
    const int b1 = bytes_.Next();
    if (b1 <= 0) return EndOfTextIn(b1);
    if (lead < 0xE0) {
      CallChar(proc_, static_cast<uint16_t>(((lead & 0x1F) << 6) | (b1 & 0x3F)));
      return true;
    }
    const int b2 = bytes_.Next();
    if (b2 <= 0) return EndOfTextIn(b2);
    const auto code = static_cast<uint16_t>((lead << 12) | ((b1 & 0x3F) << 6) |
                                            (b2 & 0x3F));
    if (code != 0xFFFF) CallChar(proc_, code);
    return true;
  }

  // A zero inside a tag or sequence ends the text like the terminating
  // zero; the end of input is reported. The unfinished part is dropped.
  bool EndOfTextIn(int byte) {
    if (byte < 0) EndOfInput();
    return false;
  }

  // Collects a tag after its '<' and acts on it. false when the text ended.
  bool ReadTag() {
    uint32_t length = 0;
    const Collected collected = CollectTag(length);
    if (collected == Collected::EndOfText) return false;
    if (collected == Collected::EndOfInput) return EndOfTextIn(-1);
    ActOnTag(length);
    if (collected == Collected::CutTag) {
      // The rest of an overlong tag, up to its '>', is dropped.
      for (;;) {
        const int byte = bytes_.Next();
        if (byte <= 0) return EndOfTextIn(byte);
        if (byte == '>') break;
      }
    }
    return true;
  }

  Collected CollectTag(uint32_t& length) {
    for (;;) {
      const int byte = bytes_.Next();
      if (byte < 0) return Collected::EndOfInput;
      if (byte == 0) return Collected::EndOfText;
      if (byte == '>') break;
      if (length == kMaxTagBytes) {
        tagText_[length] = 0;
        return Collected::CutTag;  // the 256th byte is dropped
      }
      tagText_[length++] = static_cast<uint8_t>(byte);
    }
    tagText_[length] = 0;
    return Collected::Tag;
  }

  // Every test is bounded by this tag's length: bytes beyond it belong to
  // an earlier, longer tag.
  void ActOnTag(uint32_t length) {
    if (asWritten_) return ActOnTagAsWritten(length);
    const uint8_t* text = tagText_;
    if (length >= 2 && IsP(text[0]) && text[1] == ' ') {
      (void)CallBreak(proc_, VW_BREAK_PARAGRAPH);
    } else if (length >= 2 && text[0] == '/' && IsA(text[1])) {
      EndLink();
    } else if (length >= 1 && IsA(text[0])) {
      BeginLink(length);
    }
  }

  // A paragraph's break comes before it, unless it is the field's first
  // output: a text that opens with <p> has no empty line above it.
  void ActOnTagAsWritten(uint32_t length) {
    uint32_t afterName;
    switch (ClassifyTag(tagText_, length, afterName)) {
      case TagKind::Paragraph:
        if (delivered_) (void)CallBreak(proc_, VW_BREAK_PARAGRAPH);
        break;
      case TagKind::LineBreak:
        (void)CallBreak(proc_, VW_BREAK_PARAGRAPH);
        delivered_ = true;
        break;
      case TagKind::Anchor:
        BeginLinkAsWritten(afterName, length);
        break;
      case TagKind::AnchorEnd:
        EndLink();
        break;
      case TagKind::Other:
        break;
    }
  }

  // The target is the href value, decoded like the text around it.
  void BeginLinkAsWritten(uint32_t afterName, uint32_t length) {
    if (linkLength_ > 0) return;
    uint32_t begin;
    uint32_t end;
    if (!FindHref(tagText_, afterName, length, begin, end)) return;
    SpanBytes value(tagText_ + begin, end - begin);
    uint32_t units = 0;
    bool full = false;
    auto put = [&](uint32_t code) {
      if (!full) full = !AppendCodePoint(linkText_, units, kMaxTargetUnits, code);
    };
    for (;;) {
      const int byte = value.Next();
      if (byte < 0 || full) break;
      if (byte == '&') {
        ReadEntity(value, put);
      } else if (byte < 0x80) {
        put(static_cast<uint32_t>(byte));
      } else if (page_ != 0) {
        put(PageCharUsed(value, byte));
      } else {
        put(WrittenChar(value, byte, utf8_));
      }
    }
    OpenLink(units);
  }

  // An anchor while a link is open is ignored: one begin per link id.
  void BeginLink(uint32_t length) {
    if (linkLength_ > 0) return;
    const void* h = std::memchr(tagText_, 'h', length);
    if (h == nullptr) return;
    uint32_t at = static_cast<uint32_t>(static_cast<const uint8_t*>(h) -
                                        tagText_) + kTargetAfterH;
    if (at >= length) return;
    uint32_t units = 0;
    if (page_ != 0) {
      // In the movie's code page (code pages, before Flash 6).
      uint32_t end = at;
      while (end < length && tagText_[end] != '"') ++end;
      SpanBytes value(tagText_ + at, end - at);
      for (int byte = value.Next(); byte >= 0; byte = value.Next()) {
        const uint32_t code =
            byte < 0x80 ? static_cast<uint32_t>(byte) : PageCharUsed(value, byte);
        if (!AppendCodePoint(linkText_, units, kMaxTargetUnits, code)) break;
      }
      OpenLink(units);
      return;
    }
    while (at < length && tagText_[at] != '"' && units < kMaxTargetUnits) {
      linkText_[units++] = tagText_[at++];  // widened, not decoded
    }
    OpenLink(units);
  }

  // Begins a link whose target is the first units of linkText_, when there
  // are any.
  void OpenLink(uint32_t units) {
    linkText_[units] = 0;
    linkLength_ = units;
    if (units == 0) return;
    std::memset(&record_, 0, sizeof record_);
    linkHandle_ = 0;  // what a routine that fills nothing passes on
    CallLinkRegister(proc_, linkText_, linkLength_, &linkHandle_);
    CallTagPrepare(proc_, reinterpret_cast<uint8_t*>(&record_) + 4);
    CallLinkAction(proc_, linkHandle_);
    CallLinkDone(proc_);
    CallTagBegin(proc_, proc_.save.linkCounter, &record_);
  }

  // A link end with no open link does nothing.
  void EndLink() {
    if (linkLength_ == 0) return;
    CallTagEnd(proc_, proc_.save.linkCounter);
    ++proc_.save.linkCounter;
    linkLength_ = 0;
  }

  TextBytes bytes_;
  Proc& proc_;
  const bool asWritten_;
  const bool utf8_;
  const uint8_t page_;  // code pages: the movie's page before Flash 6; 0
  bool delivered_ = false;  // a character or a break, as written
  uint8_t tagText_[kMaxTagBytes + 1];
  uint16_t linkText_[kMaxTargetUnits + 1];
  uint32_t linkLength_ = 0;  // a link is open while this is above 0
  uint32_t linkHandle_ = 0;
  LinkRecord record_{};
};

}  // namespace

void DoHtmlText(BoundedBytes& bytes, Proc& proc) {
  HtmlReader reader(bytes, proc);
  reader.Run();
}

}  // namespace kx
