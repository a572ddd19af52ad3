// code_page_guard.cpp: plausibility of a movie's bytes in a code page.
#include "text/code_page_guard.h"

#include <string>
#include <vector>

#include "swf/code_page.h"

namespace swftext {

namespace {

enum class Script : uint8_t { kNone, kLatin, kGreek, kCyrillic, kHebrew,
                              kArabic, kThai, kCjk };

struct Char {
  char32_t code;
  Script script = Script::kNone;  // kNone: not a letter
  bool upper = false;
  bool lower = false;
  bool mark = false;      // combining, joins the letter before
  bool invalid = false;   // unmapped byte or C1 control
  bool separator = false; // ends a word
};

// Small letters of U+0100 to U+017F (Latin Extended-A): pairs capital
// first, except the runs that start at U+0139 and U+0179.
bool ExtendedALower(char32_t c) {
  if (c == 0x138 || c == 0x149 || c == 0x17F) return true;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
    return c % 2 == 0;
  }
  return c % 2 == 1;
}

Char Classify(char32_t c) {
  Char ch{c};
  auto letter = [&](Script s, bool upper, bool lower) {
    ch.script = s;
    ch.upper = upper;
    ch.lower = lower;
  };
  if (c < 0x80) {
    if (c >= 'A' && c <= 'Z') {
      letter(Script::kLatin, true, false);
    } else if (c >= 'a' && c <= 'z') {
      letter(Script::kLatin, false, true);
    } else if (c != '\'') {
      ch.separator = true;
    }
  } else if (c < 0xA0 || c == 0xFFFD) {
    ch.invalid = true;
  } else if (c == 0xA0 || c == 0x3000 || c == 0x5BE) {  // 0x5BE: maqaf
    ch.separator = true;
  } else if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) {
    letter(Script::kLatin, c <= 0xDE, c >= 0xDF);
  } else if (c >= 0x100 && c <= 0x17F) {
    const bool lower = ExtendedALower(c);
    letter(Script::kLatin, !lower, lower);
  } else if (c == 0x192 || (c >= 0x180 && c <= 0x24F) ||
             (c >= 0x1E00 && c <= 0x1EFF)) {
    letter(Script::kLatin, false, false);
  } else if ((c >= 0x300 && c <= 0x36F) || (c >= 0x200C && c <= 0x200F) ||
             (c >= 0x591 && c <= 0x5C7) || (c >= 0x64B && c <= 0x652) ||
             c == 0x670 || c == 0xE31 || (c >= 0xE34 && c <= 0xE3A) ||
             (c >= 0xE47 && c <= 0xE4E)) {
    ch.mark = true;
  } else if (c >= 0x386 && c <= 0x3CE && c != 0x387) {
    const bool lower = c >= 0x3AC;
    letter(Script::kGreek, !lower, lower);
  } else if (c >= 0x400 && c <= 0x4FF) {
    const bool lower = (c >= 0x430 && c <= 0x45F) ||
                       (c >= 0x460 && c % 2 == 1);
    letter(Script::kCyrillic, !lower, lower);
  } else if (c >= 0x5D0 && c <= 0x5F2) {
    letter(Script::kHebrew, false, false);
  } else if ((c >= 0x620 && c <= 0x64A) || (c >= 0x671 && c <= 0x6D3)) {
    letter(Script::kArabic, false, false);
  } else if (c >= 0xE01 && c <= 0xE46) {
    letter(Script::kThai, false, false);
  } else if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) ||
             (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3130 && c <= 0x318F) ||
             (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F)) {
    letter(Script::kCjk, false, false);
  }
  return ch;
}

bool IsApostrophe(char32_t c) {
  return c == 0x2019 || c == 0x2BC || c == 0xB7 || c == 0xB4;
}

// A spacing accent (caron, breve, ogonek, double acute, dot, macron,
// diaeresis, cedilla) written beside a letter: a letter of another page.
bool IsSpacingAccent(char32_t c) {
  return c == 0x2C7 || (c >= 0x2D8 && c <= 0x2DD) || c == 0xA8 || c == 0xB8 ||
         c == 0xAF;
}

char32_t Lower(const Char& ch) {
  const char32_t c = ch.code;
  if (!ch.upper || ch.script != Script::kLatin) return c;
  if (c < 0x80 || (c >= 0xC0 && c <= 0xDE)) return c + 0x20;
  if (c == 0x130) return 'i';
  if (c == 0x178) return 0xFF;
  return c + 1;
}

// The non-ASCII letters (small) of the languages written in each
// Latin-script page.
// Some letters keep to one place in a word, which tells the language
// from another page read as it: Icelandic "þ" begins words and "ð" never
// does, where Turkish "ş ğ" and Baltic "š ž" (the same bytes) fall
// anywhere.
struct Alphabet {
  uint32_t page;
  std::u32string letters;
  std::u32string initialOnly = {};
  std::u32string neverInitial = {};
};

const std::vector<Alphabet>& Alphabets() {
  static const std::vector<Alphabet> alphabets = {
      {1252, U"àâæçéèêëîïôœùûüÿ"},   // French
      {1252, U"äöüß"},               // German
      {1252, U"áéíñóúü"},            // Spanish, Galician
      {1252, U"áâãàçéêíóôõú"},       // Portuguese
      {1252, U"àèéìíîòóù"},          // Italian
      {1252, U"àçèéíïòóúü"},         // Catalan
      {1252, U"áéíóúëïöüèà"},        // Dutch
      {1252, U"æøåéèóòô"},           // Danish, Norwegian
      {1252, U"åäöéü"},              // Swedish
      {1252, U"åäöšž"},              // Finnish
      {1252, U"áðéíóúýþæö", U"þ", U"ð"},  // Icelandic
      {1252, U"çë"},                 // Albanian
      {1250, U"ąćęłńóśźż"},          // Polish
      {1250, U"áčďéěíňóřšťúůýž"},    // Czech
      {1250, U"áäčďéíĺľňóôŕšťúýž"},  // Slovak
      {1250, U"áéíóöőúüű"},          // Hungarian
      {1250, U"čćđšž"},              // Slovene, Croatian, Bosnian
      {1250, U"ăâîşţ"},              // Romanian
      {1250, U"äöüß"},               // German
      {1250, U"çë"},                 // Albanian
      {1254, U"çğıöşüâîû"},          // Turkish
      {1254, U"àâæçéèêëîïôœùûüÿ"},   // French
      {1254, U"äöüß"},               // German
      {1254, U"áéíñóúü"},            // Spanish
      {1257, U"ąčęėįšųūž"},          // Lithuanian
      {1257, U"āčēģīķļņšūž"},        // Latvian
      {1257, U"äõöüšž"},             // Estonian
      {1257, U"äöüß"},               // German
      {1258, U"àáâãèéêìíòóôõùúýăđơư"},  // Vietnamese (tones combine)
  };
  return alphabets;
}

std::u32string Decode(std::string_view bytes, uint32_t number) {
  struct Reader {
    std::string_view text;
    size_t at = 0;
    int Next() {
      return at < text.size() ? static_cast<unsigned char>(text[at++]) : -1;
    }
    void Unread(int byte) {
      if (byte >= 0) --at;
    }
  } reader{bytes};
  const uint8_t page = kx::CodePageIndex(number);
  std::u32string out;
  out.reserve(bytes.size());
  for (int byte = reader.Next(); byte >= 0; byte = reader.Next()) {
    // A page the filter does not read reads no byte of 0x80 or more.
    out += byte < 0x80  ? static_cast<char32_t>(byte)
           : page == 0 ? char32_t{0xFFFD}
                       : static_cast<char32_t>(kx::PageChar(reader, byte, page));
  }
  return out;
}

// Signs that Western text never puts right after a letter, and that
// Central European letters read as in Windows-1252 (Polish "są" as "s¹").
bool NeverAfterLetter(char32_t c) {
  return c == 0xBF || c == 0xA1 || c == 0xB9 || c == 0xAC || c == 0xA6 ||
         c == 0xA4;
}

bool LeadingThaiVowel(char32_t c) { return c >= 0xE40 && c <= 0xE44; }

// A mark that joins no letter of its script: Arabic vowels or Hebrew
// points after a Latin letter or first in a word, a joiner between Latin
// letters (Dutch "Plužine" read in Windows-1256).
bool MisplacedMark(const std::vector<Char>& word, size_t at,
                   const Char* before) {
  const char32_t c = word[at].code;
  if (c >= 0x200C && c <= 0x200F) {
    if (before == nullptr || before->script != Script::kLatin) return false;
    for (size_t j = at + 1; j < word.size(); ++j) {
      if (!word[j].mark) return word[j].script == Script::kLatin;
    }
    return false;
  }
  if (before == nullptr) return true;
  const Script base = before->script;
  if (c >= 0x300 && c <= 0x36F) {
    return base != Script::kLatin && base != Script::kGreek &&
           base != Script::kCyrillic;
  }
  if (c >= 0x591 && c <= 0x5C7) return base != Script::kHebrew;
  if (c >= 0xE31 && c <= 0xE4E) {
    return base != Script::kThai || LeadingThaiVowel(before->code);
  }
  return base != Script::kArabic;
}

// A word's defect apart from its alphabet.
bool BadShape(const std::vector<Char>& word, bool western) {
  Script first = Script::kNone;
  bool mixed = false;
  const Char* before = nullptr;  // the letter or symbol before, marks skipped
  int accentedRun = 0;  // Latin letters outside ASCII in a row
  for (size_t i = 0; i < word.size(); ++i) {
    const Char& ch = word[i];
    if (ch.invalid) return true;
    if (ch.mark) {
      if (MisplacedMark(word, i, before)) return true;
      continue;
    }
    // Western words hold a few accented letters among plain ones; three
    // in a row is another script read as Latin (Hebrew "תבנית" as
    // "úáðéú"), where Turkish "sağlığı" is common.
    accentedRun = ch.script == Script::kLatin && ch.code >= 0x80
                      ? accentedRun + 1
                      : 0;
    if (western && accentedRun >= 3) return true;
    // A Thai vowel written before its consonant has one after it.
    if (before != nullptr && LeadingThaiVowel(before->code) &&
        !(ch.code >= 0xE01 && ch.code <= 0xE2E)) {
      return true;
    }
    if (before != nullptr && before->script != Script::kNone &&
        NeverAfterLetter(ch.code)) {
      return true;
    }
    if (ch.script != Script::kNone) {
      if (first == Script::kNone) first = ch.script;
      mixed = mixed || ch.script != first;
      if (before != nullptr && before->lower && ch.upper &&
          (before->code >= 0x80 || ch.code >= 0x80)) {
        return true;
      }
    } else if (IsSpacingAccent(ch.code) &&
               ((before != nullptr && before->script != Script::kNone) ||
                (i + 1 < word.size() && word[i + 1].script != Script::kNone))) {
      return true;
    } else if (!IsApostrophe(ch.code) && before != nullptr &&
               before->script == Script::kLatin) {
      // A symbol (or a run of them) between Latin letters.
      for (size_t j = i + 1; j < word.size(); ++j) {
        if (word[j].mark || word[j].script == Script::kNone) continue;
        if (word[j].script == Script::kLatin) return true;
        break;
      }
    }
    before = &ch;
  }
  if (before != nullptr && LeadingThaiVowel(before->code)) return true;
  if (!mixed) return false;
  // Chinese and Japanese run ASCII words into their own ("USB设备"); a
  // lone ideograph inside or after small Latin letters is not that.
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i].script == Script::kNone) continue;
    if (word[i].script != Script::kLatin && word[i].script != Script::kCjk) {
      return true;
    }
  }
  for (size_t i = 1; i < word.size(); ++i) {
    if (word[i].script != Script::kCjk || !word[i - 1].lower) continue;
    if (i + 1 == word.size() || word[i + 1].script != Script::kCjk) return true;
  }
  return false;
}

}  // namespace

namespace {

struct Misread {
  uint32_t words = 0;      // implausible in all
  uint32_t misshapen = 0;  // of those, for their shape, not their alphabet
};

Misread CountMisread(std::string_view bytes, uint32_t page) {
  const std::u32string text = Decode(bytes, page);
  std::vector<std::vector<Char>> words;
  std::vector<Char> word;
  bool high = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    const Char ch = i < text.size() ? Classify(text[i]) : Char{' ', {}, false,
                                                               false, false,
                                                               false, true};
    if (!ch.separator) {
      high = high || ch.code >= 0x80;
      word.push_back(ch);
      continue;
    }
    if (high) words.push_back(word);
    word.clear();
    high = false;
  }
  std::vector<bool> bad(words.size());
  for (size_t i = 0; i < words.size(); ++i) bad[i] = BadShape(words[i], page == 1252);
  // The alphabet of the page that fits most words; the others are bad.
  std::vector<bool> best;
  size_t bestFits = 0;
  bool latinPage = false;
  for (const Alphabet& alphabet : Alphabets()) {
    if (alphabet.page != page) continue;
    latinPage = true;
    std::vector<bool> misfit(words.size());
    size_t fits = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      bool initial = true;
      for (const Char& ch : words[i]) {
        if (ch.script == Script::kNone) continue;
        const char32_t small = Lower(ch);
        const bool first = initial;
        initial = false;
        if (ch.script != Script::kLatin || small < 0x80) continue;
        if (alphabet.letters.find(small) == std::u32string::npos ||
            (!first && alphabet.initialOnly.find(small) != std::u32string::npos) ||
            (first && alphabet.neverInitial.find(small) != std::u32string::npos)) {
          misfit[i] = true;
          break;
        }
      }
      fits += misfit[i] ? 0 : 1;
    }
    if (best.empty() || fits > bestFits) {
      best = misfit;
      bestFits = fits;
    }
  }
  Misread count;
  for (size_t i = 0; i < words.size(); ++i) {
    count.words += (bad[i] || (latinPage && best[i])) ? 1 : 0;
    count.misshapen += bad[i] ? 1 : 0;
  }
  return count;
}

}  // namespace

uint32_t ImplausibleWords(std::string_view bytes, uint32_t page) {
  return CountMisread(bytes, page).words;
}

uint32_t GuardDetectedPage(std::string_view bytes, uint32_t detected) {
  if (detected == 0 || detected == 1252 || kx::CodePageIndex(detected) == 0) {
    return 1252;
  }
  const std::u32string found = Decode(bytes, detected);
  const std::u32string western = Decode(bytes, 1252);
  if (found == western) return 1252;
  const uint32_t badFound = ImplausibleWords(bytes, detected);
  const uint32_t badWestern = ImplausibleWords(bytes, 1252);
  // Clearly better: Windows-1252 misreads some words, and the page found
  // misreads under a third as many.
  if (badWestern > 0) return 3 * badFound < badWestern ? detected : 1252;
  // Both read as words: the detection holds only where each letter that
  // Windows-1252 reads otherwise is one that Western languages hardly use
  // (Latvian "FESTIVĀLS" is not French "FESTIVÂLS"; Spanish "ñ" stays).
  if (badFound > 0 || found.size() != western.size()) return 1252;
  for (size_t i = 0; i < western.size(); ++i) {
    if (western[i] == found[i]) continue;
    const Char ch = Classify(western[i]);
    if (ch.script != Script::kLatin ||
        std::u32string_view(U"âîûìÿœ").find(Lower(ch)) ==
            std::u32string_view::npos) {
      return 1252;
    }
  }
  return detected;
}

namespace {

// The words of the bytes that read otherwise in the page than in
// Windows-1252, a space between: only they tell the two apart (a Slovene
// place name among Italian words fits neither page's alphabet better).
std::string WordsReadOtherwise(std::string_view bytes, uint32_t page) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    const auto byte = i < bytes.size() ? static_cast<unsigned char>(bytes[i])
                                       : uint8_t{' '};
    const bool letter = (byte >= 'A' && byte <= 'Z') ||
                        (byte >= 'a' && byte <= 'z') || byte == '\'';
    if ((byte >= 0x80 && byte != 0xA0) || letter) continue;
    const std::string_view word = bytes.substr(start, i - start);
    start = i + 1;
    if (word.empty() || Decode(word, page) == Decode(word, 1252)) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

uint32_t GuessCodePage(std::string_view bytes) {
  // The first words tell as well as all: reading each page over every byte
  // the detector keeps would double the time of a long movie.
  constexpr size_t kGuessBytes = 16 << 10;
  if (bytes.size() > kGuessBytes) {
    const size_t space = bytes.rfind(' ', kGuessBytes);
    bytes = bytes.substr(0, space == std::string_view::npos ? kGuessBytes
                                                            : space);
  }
  // Without a detector's word behind it, only words that read otherwise
  // in the page count, and the page must mend them as a detection must:
  // text that reads as words in Windows-1252 stays there (French "sûr" is
  // also Latvian "sūr").
  const uint32_t badWestern = ImplausibleWords(bytes, 1252);
  if (badWestern == 0) return 0;
  const std::u32string western = Decode(bytes, 1252);
  uint32_t best = 0;
  uint32_t bestBad = 0;
  std::u32string bestText;
  bool tied = false;
  for (const uint32_t page : {1250u, 1251u, 1253u, 1254u, 1255u, 1256u,
                              1257u, 1258u, 874u}) {
    // Pages are ranked on the whole text.
    const uint32_t bad = ImplausibleWords(bytes, page);
    if (bad >= badWestern || (best != 0 && bad > bestBad)) continue;
    std::u32string text = Decode(bytes, page);
    if (text == western) continue;
    // One word whose letters only fit no single Western language is no
    // evidence (an Icelandic place name in Dutch text).
    const std::string differing = WordsReadOtherwise(bytes, page);
    const Misread misread = CountMisread(differing, 1252);
    if ((misread.words < 2 && misread.misshapen == 0) ||
        3 * ImplausibleWords(differing, page) >= misread.words) {
      continue;
    }
    if (best == 0 || bad < bestBad) {
      best = page;
      bestBad = bad;
      bestText = std::move(text);
      tied = false;
    } else if (text != bestText) {
      tied = true;
    }
  }
  return tied ? 0 : best;
}

}  // namespace swftext
