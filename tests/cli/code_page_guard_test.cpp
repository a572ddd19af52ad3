// Tests of the check that lets a detected code page replace Windows-1252.
#include "text/code_page_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "kx_swf/extensions.h"
#include "kxtest/linked_filter.h"
#include "kxtest/swf_writer.h"
#include "text/code_page_names.h"
#include "text/movie_reader.h"

namespace {

struct Case {
  const char* bytes;
  uint32_t detected;  // what uchardet might say
  uint32_t expected;
};

// Short texts, as a banner or a button holds: Western text in its page
// stays in Windows-1252 whatever the detector says, and other text takes
// the detected page where the Windows-1252 reading is not words.
TEST(CodePageGuard, DecidesShortTexts) {
  const Case cases[] = {
      {"Espa\xF1ol", 1250, 1252},  // Spanish n-tilde is not Polish n-acute
      {"\xBF" "Desea continuar? \xA1S\xED!", 1250, 1252},  // inverted marks are no carons
      {"non \xE8 possibile", 1250, 1252},  // Italian e-grave is no c-caron
      {"\xE9" "chec \xE0 trouver", 1250, 1252},  // French a-grave is no r-acute
      {"ge\xEFnstalleerd", 1250, 1252},  // Dutch i-diaeresis is no d-caron
      {"Su\xF0urskautslandi\xF0", 1257, 1252},  // Icelandic eth is no s-caron
      {"L\xFD\xF0veldi\xF0", 1254, 1252},  // Icelandic, not Turkish
      {"Gr\xF6\xDF" "e", 1250, 1252},  // the same letters in both pages
      {"Einstellungen f\xFCr", 936, 1252},  // a lone ideograph after Latin letters
      {"\xDC" "bersicht", 932, 1252},  // half-width katakana before Latin letters
      {"l\x92\xE9t\xE9", 1251, 1252},  // Cyrillic inside Latin words
      {"Usu\xF1", 1250, 1252},  // too short to tell from Spanish: the default holds
      {"B\xB3\xB9" "d zapisu", 1250, 1250},  // l-stroke would be a superscript three
      {"P\xF8" "e\xE8t\xECte si", 1250, 1250},  // no Western language has o-slash and e-grave
      {"ge\xE7" "ersiz i\xFElem", 1254, 1254},  // s-cedilla is no thorn inside a word
      {"zmiany te\xBF", 1250, 1250},  // no inverted question mark ends a word
      {"\xFA\xE1\xF0\xE9\xFA Word", 1255, 1255},  // Hebrew is no run of accents
      {"\xF0" "altinis", 1257, 1257},  // Icelandic eth never begins a word
      {"TUKUMA MODES FESTIV\xC2LS", 1257, 1257},  // A-circumflex is rare in Western text
      {"\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0", 1251, 1251},  // Cyrillic
      {"\xC1\xF1\xF7\xE5\xDF\xEF", 1253, 1253},  // Greek
      {"\xEE\xF1\xEE\xEA \xE7\xE3\xF9", 1255, 1255},  // Hebrew
      {"\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA", 936, 936},  // GBK
      {"\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8AJ\x82\xAD", 932, 932},  // Shift-JIS
  };
  for (const Case& c : cases) {
    EXPECT_EQ(swftext::GuardDetectedPage(c.bytes, c.detected), c.expected)
        << c.bytes << " detected as " << c.detected;
  }
}

TEST(CodePageGuard, KeepsTheDefaultWithoutADetection) {
  EXPECT_EQ(swftext::GuardDetectedPage("Espa\xF1ol", 0), 1252u);
  EXPECT_EQ(swftext::GuardDetectedPage("Espa\xF1ol", 1252), 1252u);
  EXPECT_EQ(swftext::GuardDetectedPage("", 1250), 1252u);
  EXPECT_EQ(swftext::GuardDetectedPage("B\xB3\xB9" "d", 437), 1252u);
}

// Windows-1252 is weak where it reads C1 controls or unmapped bytes.
TEST(CodePageGuard, CountsImplausibleWords) {
  EXPECT_EQ(swftext::ImplausibleWords("plain ASCII", 1252), 0u);
  EXPECT_EQ(swftext::ImplausibleWords("a\x81" "b caf\xE9", 1252), 1u);
  EXPECT_EQ(swftext::ImplausibleWords("\xCF\xF0\xE8\xE2\xE5\xF2", 1252), 1u);
  EXPECT_EQ(swftext::ImplausibleWords("\xCF\xF0\xE8\xE2\xE5\xF2", 1251), 0u);
  // A page the filter does not read reads no 8-bit word.
  EXPECT_EQ(swftext::ImplausibleWords("caf\xE9 \xE0", 437), 2u);
  EXPECT_EQ(swftext::ImplausibleWords("caf\xE9", 0), 1u);
  // A cut double-byte code.
  EXPECT_EQ(swftext::ImplausibleWords("\xCE\xC4\xBC", 936), 1u);
}

// Where uchardet names no page, or one the guard refuses, a single-byte
// page is taken when it mends the words Windows-1252 misreads as a
// detection must. Western words, one word whose letters only fit no
// single Western language, and pages that read alike well keep 1252.
TEST(CodePageGuard, GuessesWhereTheDetectorFindsNothing) {
  struct Guess {
    const char* bytes;
    uint32_t expected;  // 0: none, Windows-1252 stays
  };
  const Guess cases[] = {
      {"\xC7\xE1\xE4\xD5", 1256},               // Arabic
      {"\xE3\xD3\xCA\xE4\xCF DjVu", 1256},     // Arabic beside Latin
      {"\xE2\xD7\xE0\xE5\xE5\xE4", 1255},     // Hebrew with a geresh
      {"\xFA\xEB\xF0\xE4 \xEC\xCEUNIX", 1255},  // a maqaf before Latin
      {"Republika Tad\xBFykistanu", 1250},      // z-dot is no inverted mark
      {"\xC4\xEB\xFF \xEF\xB3\xE4\xEB\xB3\xF2\xEA\xB3\xE2", 1251},  // Ukrainian
      {"(HEAD \xEE\xF2\xE4\xE5\xEB\xB8\xED \xED\xE0 )", 1251},  // uchardet: Hebrew
      {"\xA1\xD3\xE1\xBE\xA7\xE0\xBE\xAA\xC3", 874},  // Thai; uchardet: Greek
      {"\xB7\xD9\xA1\xC3\xD4\xA4", 874},      // Thai; uchardet: Arabic
      {"izv\xE7\xEF\xF2joslas \xE7nu", 1257},   // Latvian
      {"Espa\xF1ol", 0},
      {"Ma\xF1" "ana", 0},
      {"fa\xE7" "ade na\xEFve", 0},
      {"\xC7" "a va", 0},
      {"Usu\xF1 plik", 0},  // Polish that reads as Spanish
      {"Hvalfjar\xF0" "arsveit echo\xEBn", 0},  // Icelandic among Dutch
  };
  for (const Guess& c : cases) {
    const uint32_t detected = swftext::DetectCodePage(c.bytes);
    EXPECT_EQ(swftext::GuardDetectedPage(c.bytes, detected), 1252u)
        << c.bytes << ": uchardet finds " << detected << ", the guess never runs";
    EXPECT_EQ(swftext::GuessCodePage(c.bytes), c.expected) << c.bytes;
  }
  // Where uchardet's page holds, the guess alone would not take these:
  // one word of no Western alphabet (Czech), Cyrillic that reads as Greek
  // words as well.
  EXPECT_EQ(swftext::GuessCodePage("P\xF8" "e\xE8t\xECte si"), 0u);
  EXPECT_EQ(swftext::GuessCodePage("\xEC\xE8\xF0 \xEA\xEE\xF2"), 0u);
  // Long text is judged on its first words, cut at a space or, without
  // one, inside the word (one letter over and over reads as a word in
  // several scripts: a tie).
  std::string arabic;
  while (arabic.size() < 40000) arabic += "\xC7\xE1\xE4\xD5 ";
  EXPECT_EQ(swftext::GuessCodePage(arabic), 1256u);
  std::string western(40000, 'a');
  western += " \xC7\xE1\xE4\xD5";
  EXPECT_EQ(swftext::GuessCodePage(western), 0u);
  EXPECT_EQ(swftext::GuessCodePage(std::string(40000, '\xE4')), 0u);
}

// End to end: a Flash 5 field of Arabic bytes, which uchardet places
// nowhere, reads in Windows-1256 and says it was detected, whole and
// streamed with a stop at every paragraph; without code pages it reads as
// it always did.
TEST(CodePageGuard, ReadsAGuessedMovieInThatPage) {
  namespace swf = kxhost::swf;
  swf::EditTextSpec field;
  field.text = "\xC7\xE1\xE4\xD5";
  swf::EditTextSpec latin;
  latin.characterId = 2;
  latin.text = "DjVu";
  swf::MovieSpec header;
  header.version = 5;
  const swf::Bytes movie =
      swf::Movie({swf::EditTextTag(latin), swf::EditTextTag(field)}, header);
  swftext::MovieInput input;
  input.path = "arabic.swf";
  input.bytes = std::span<const uint8_t>(movie);
  input.inMemory = true;
  swftext::ReadSettings settings;
  settings.extensions = KX_SWF_EXT_CODE_PAGES;
  std::optional<swftext::ThreadOptionScope> on;
  on.emplace(KX_SWF_OPTION_EXTENSIONS, KX_SWF_EXT_CODE_PAGES);
  const swftext::MovieResult whole =
      swftext::ReadMovie(kxhost::LinkedFilter(), input, settings, nullptr);
  ASSERT_EQ(whole.status, swftext::Status::Ok) << whole.message;
  EXPECT_EQ(whole.codePage, 1256u);
  EXPECT_EQ(whole.codePageSource, swftext::kCodePageDetected);
  EXPECT_EQ(whole.text.paragraphs,
            (std::vector<std::string>{"DjVu", "\u0627\u0644\u0646\u0635"}));

  settings.stopEvery = 1;
  std::vector<std::string> streamed;
  const swftext::MovieResult handed = swftext::ReadMovie(
      kxhost::LinkedFilter(), input, settings,
      [&](const swftext::Paragraph& paragraph) {
        streamed.push_back(paragraph.text);
        return true;
      });
  EXPECT_EQ(handed.codePage, 1256u);
  EXPECT_EQ(streamed, whole.text.paragraphs);

  settings = {};
  on.reset();
  const swftext::MovieResult plain =
      swftext::ReadMovie(kxhost::LinkedFilter(), input, settings, nullptr);
  EXPECT_EQ(plain.codePageSource, 0u);
  EXPECT_NE(plain.text.paragraphs, whole.text.paragraphs);
}

}  // namespace
