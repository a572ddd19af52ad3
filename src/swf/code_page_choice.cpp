// code_page_choice.cpp: the movie's code page and the fonts' codes.
#include "swf/code_page_choice.h"

#include <algorithm>
#include <cstring>

#include "input/step_count.h"
#include "swf/code_page.h"
#include "swf/extension_bits.h"
#include "swf/font_table.h"
#include "swf/written_chars.h"

namespace kx {

namespace {

// The word before the table's entries.
struct ChoiceWord {
  uint8_t page;    // the movie's page (code_page.h); 0 not chosen
  uint8_t source;  // KX_SWF_CODE_PAGE_FROM_* and the others
  uint8_t state;   // kDecided, kUsed, kRawWanted
  uint8_t reserved[5];
};
static_assert(sizeof(ChoiceWord) == 8);

constexpr uint8_t kDecided = 0x01;
constexpr uint8_t kUsed = 0x02;
constexpr uint8_t kRawWanted = 0x04;

// FontEntry::codeKind.
constexpr uint8_t kCodesUnicode = 0;   // nothing to decode
constexpr uint8_t kCodesByte = 1;      // 8-bit codes of the movie's page
constexpr uint8_t kCodesWideByte = 2;  // 8-bit codes in a wide Flash 6 font
constexpr uint8_t kCodesDouble = 3;    // double-byte codes of its own page
constexpr uint8_t kKindBits = 0x03;
constexpr uint8_t kDecodedBit = 0x80;
// Bits 4-6: the source of ownPage.
constexpr uint8_t kSourceShift = 4;

uint8_t OwnSource(const FontEntry& entry) {
  return static_cast<uint8_t>((entry.codeKind >> kSourceShift) & 0x7);
}

constexpr uint8_t kFirstUnicodeVersion = 6;

ChoiceWord* Word(const Proc& proc) {
  if (!ExtensionOn(proc, KX_SWF_EXT_CODE_PAGES) || proc.fontTable == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<ChoiceWord*>(
      reinterpret_cast<uint8_t*>(proc.fontTable) - sizeof(ChoiceWord));
}

uint8_t Page1252() {
  static_assert(kCodePageCount > 3);
  return CodePageIndex(1252);
}

char Lower(uint8_t byte) {
  return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
}

bool EqualsLower(const uint8_t* text, uint32_t length, const char* word) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(word));
  if (n != length) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (Lower(text[i]) != word[i]) return false;
  }
  return true;
}

bool StartsLower(const uint8_t* text, uint32_t length, const char* word) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(word));
  if (n > length) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (Lower(text[i]) != word[i]) return false;
  }
  return true;
}

// The charset suffixes of the Windows font names ("Arial Tur", "Times New
// Roman CYR", "Courier New (Hebrew)").
struct Suffix {
  const char* word;
  uint16_t page;
};
constexpr Suffix kSuffixes[] = {
    {"ce", 1250},        {"cyr", 1251},       {"cyrillic", 1251},
    {"greek", 1253},     {"tur", 1254},       {"turkish", 1254},
    {"hebrew", 1255},    {"arabic", 1256},    {"baltic", 1257},
    {"vietnamese", 1258}, {"viet", 1258},     {"thai", 874},
};

// Windows fonts of one script, named by their first letters.
constexpr Suffix kScriptFonts[] = {
    {"ms gothic", 932}, {"ms pgothic", 932}, {"ms ui gothic", 932},
    {"ms mincho", 932}, {"ms pmincho", 932}, {"simsun", 936},
    {"nsimsun", 936},   {"simhei", 936},     {"kaiti", 936},
    {"fangsong", 936},  {"mingliu", 950},    {"pmingliu", 950},
    {"dfkai-sb", 950},  {"gulim", 949},      {"batang", 949},
    {"dotum", 949},     {"gungsuh", 949},
};

uint32_t LanguageCodePage(uint8_t language) {
  switch (language) {
    case 2: return 932;  // Japanese
    case 3: return 949;  // Korean
    case 4: return 936;  // Simplified Chinese
    case 5: return 950;  // Traditional Chinese
    default: return 0;
  }
}

bool Usable(uint16_t code) { return code != kNone16; }

// Every code is a character of the double-byte page, and at least one is
// a double-byte code. A code of the page's user-defined area (private use)
// is no evidence: symbol fonts put their glyphs at U+F020 to U+F0FF, which
// Shift-JIS would read as its user-defined F040 to F9FC.
bool CodesOfPage(const uint16_t* codes, uint32_t count, uint8_t page) {
  bool pair = false;
  CountSteps(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t code = codes[i];
    if (!Usable(code) || code < 0x80) continue;
    const uint16_t character = FontCodeChar(page, code);
    if (character == kUnmapped ||
        (character >= 0xE000 && character <= 0xF8FF)) {
      return false;
    }
    pair = pair || code >= 0x100;
  }
  return pair;
}

void DecodeFont(Proc& proc, FontEntry& entry, ChoiceWord& word) {
  const uint8_t kind = entry.codeKind & kKindBits;
  if (kind == kCodesUnicode || (entry.codeKind & kDecodedBit) != 0) return;
  entry.codeKind = static_cast<uint8_t>(entry.codeKind | kDecodedBit);
  uint8_t page = entry.ownPage;
  if (page == 0 && kind == kCodesByte) page = word.page;
  if (page == 0 && kind == kCodesWideByte) {
    // A Flash 6 font's codes below 0x100 are Unicode as often as they are
    // the author's page: only the host's page, or raw bytes for its
    // detector, overrides Windows-1252.
    const bool host = word.source == KX_SWF_CODE_PAGE_FROM_OPTION ||
                      word.page == kRawPage;
    page = host ? word.page : Page1252();
  }
  if (page == 0 || entry.codes == nullptr) return;
  CountSteps(entry.decodable);
  for (uint32_t i = 0; i < entry.decodable; ++i) {
    const uint16_t code = entry.codes[i];
    if (code >= 0x80 && Usable(code)) {
      entry.codes[i] = FontCodeChar(page, code);
    }
  }
  word.state |= kUsed;
  (void)proc;
}

}  // namespace

uint32_t NameCodePage(const uint8_t* name, uint32_t length) {
  // Flash 6 names end with a zero byte; some with spaces.
  while (length > 0 && (name[length - 1] == 0 || name[length - 1] == ' ')) {
    --length;
  }
  // A Japanese name in Shift-JIS: "ＭＳ" (MS) in full-width letters.
  if (length >= 4 && name[0] == 0x82 && name[1] == 0x6C && name[2] == 0x82 &&
      name[3] == 0x72) {
    return 932;
  }
  for (const Suffix& font : kScriptFonts) {
    if (StartsLower(name, length, font.word)) return font.page;
  }
  // The last word, also in parentheses.
  uint32_t end = length;
  if (end > 0 && name[end - 1] == ')') --end;
  uint32_t begin = end;
  while (begin > 0 && name[begin - 1] != ' ' && name[begin - 1] != '(' &&
         name[begin - 1] != '_' && name[begin - 1] != '-') {
    --begin;
  }
  if (begin == 0) return 0;  // a name of one word has no suffix
  for (const Suffix& suffix : kSuffixes) {
    if (EqualsLower(name + begin, end - begin, suffix.word)) return suffix.page;
  }
  return 0;
}

uint32_t CodePageWordBytes(const Proc& proc) {
  return ExtensionOn(proc, KX_SWF_EXT_CODE_PAGES) ? sizeof(ChoiceWord) : 0;
}

void BeginCodePages(Proc& proc, uint32_t option) {
  if (!EnsureFontTable(proc)) {
    // Without its word the choice cannot be kept: the movie is read as
    // without the extension, and the refusal reported as a font's.
    proc.extensions = static_cast<uint8_t>(proc.extensions & ~kCodePagesFlag);
    proc.errorCode = kErrorFontFailed;
    return;
  }
  ChoiceWord& word = *Word(proc);
  const uint8_t page = CodePageIndex(option);
  if (page != 0) {
    word.page = page;
    word.source = KX_SWF_CODE_PAGE_FROM_OPTION;
  } else if (option == KX_SWF_CODE_PAGE_RAW) {
    word.state |= kRawWanted;
  }
}

void NoteFontCodes(Proc& proc, FontEntry& entry, bool wide, uint8_t language,
                   uint32_t read) {
  ChoiceWord* word = Word(proc);
  if (word == nullptr) return;
  entry.codeKind = kCodesUnicode;
  entry.ownPage = 0;
  uint32_t number = NameCodePage(entry.fontName, entry.nameLen);
  uint8_t source = KX_SWF_CODE_PAGE_FROM_NAME;
  if (number == 0) {
    number = LanguageCodePage(language);
    source = KX_SWF_CODE_PAGE_FROM_LANGUAGE;
  }
  const uint32_t count = std::min<uint32_t>(read, entry.codeCount);
  entry.decodable = static_cast<uint16_t>(count);
  uint16_t highest = 0;
  CountSteps(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t code = entry.codes[i];
    if (Usable(code) && code > highest) highest = code;
  }
  uint8_t own = static_cast<uint8_t>(CodePageIndex(number));
  if (highest >= 0x100) {
    // Wide codes beyond one byte: Unicode, unless every one is a character
    // of a double-byte page the font names, or of Shift-JIS. Unicode text
    // that passes for Shift-JIS would hold no kana and no ideograph below
    // U+8140, so the codes decide and the flags do not: DefineFontInfo's
    // Shift-JIS bit (0x10) is on 45 of the 49 DefineFontInfo fonts of the
    // shared corpus, every one a Latin font with 8-bit codes (Tahoma,
    // Arial, Verdana, ...), and no DefineFont2 there sets its 0x40.
    if (IsDoubleBytePage(own) &&
        CodesOfPage(entry.codes, count, own)) {
      entry.codeKind = kCodesDouble;
    } else if (CodesOfPage(entry.codes, count, CodePageIndex(932))) {
      entry.codeKind = kCodesDouble;
      if (CodePageNumber(own) != 932) {
        own = CodePageIndex(932);
        source = KX_SWF_CODE_PAGE_FROM_CODES;
      }
    }
  } else if (highest >= 0x80) {
    entry.codeKind = !wide || proc.swfVersion < kFirstUnicodeVersion
                         ? kCodesByte
                         : kCodesWideByte;
  }
  if (own != 0) {
    entry.ownPage = own;
    entry.codeKind =
        static_cast<uint8_t>(entry.codeKind | (source << kSourceShift));
  }
  if ((word->state & kDecided) != 0) DecodeFont(proc, entry, *word);
}

void DecideCodePage(Proc& proc) {
  ChoiceWord* word = Word(proc);
  if (word == nullptr || (word->state & kDecided) != 0) return;
  if (word->page == 0) {
    CountSteps(proc.fontCount);
    for (uint32_t i = 0; i < proc.fontCount; ++i) {
      const FontEntry& entry = proc.fontTable[i];
      if (entry.ownPage != 0) {
        word->page = entry.ownPage;
        word->source = OwnSource(entry);
        break;
      }
    }
  }
  if (word->page == 0) {
    const bool raw = (word->state & kRawWanted) != 0;
    word->page = raw ? kRawPage : Page1252();
    word->source = raw ? KX_SWF_CODE_PAGE_FROM_RAW : KX_SWF_CODE_PAGE_DEFAULT;
  }
  word->state |= kDecided;
  for (uint32_t i = 0; i < proc.fontCount; ++i) {
    DecodeFont(proc, proc.fontTable[i], *word);
  }
}

uint8_t TextPage(Proc& proc) {
  if (proc.swfVersion >= kFirstUnicodeVersion) return 0;
  ChoiceWord* word = Word(proc);
  if (word == nullptr) return 0;
  DecideCodePage(proc);
  return word->page;
}

void NoteCodePageUsed(Proc& proc) {
  ChoiceWord* word = Word(proc);
  if (word != nullptr) word->state |= kUsed;
}

int32_t CodePageInfo(const Proc& proc, KxSwfCodePageInfo& info) {
  if (!ExtensionOn(proc, KX_SWF_EXT_CODE_PAGES)) return 0;
  const ChoiceWord* word = Word(proc);
  info.codePage = word != nullptr ? CodePageNumber(word->page) : 0;
  info.source = word != nullptr ? word->source : 0;
  info.used = word != nullptr && (word->state & kUsed) != 0 ? 1 : 0;
  return 1;
}

}  // namespace kx
