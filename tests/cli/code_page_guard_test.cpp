// Tests of the check that lets a detected code page replace Windows-1252.
#include "text/code_page_guard.h"

#include <gtest/gtest.h>

#include <string>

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
  // A cut double-byte code.
  EXPECT_EQ(swftext::ImplausibleWords("\xCE\xC4\xBC", 936), 1u);
}

}  // namespace
