// Edit text and HTML text as their author wrote them (the text-as-written
// extension): every case's calls with the extension on and, from the same
// table, the calls it gives without it, which must stay what the classic
// reading gives; link ids across fields and the open; the version byte and
// the open's host calls; reading in chunks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kx_swf/extensions.h"
#include "support/harness.h"

namespace {

using namespace kxhost::swf;
using kxtest::ExtensionValue;
using kxtest::ScopedOption;

// The calls that open every read. The trailing space lets it be joined directly to the first call
// that follows.
constexpr const char* kPrelude = "Sec(0,0,0) Cs(0x14B00000) ";

// The extension on for the object's lifetime, or left off.
struct Extension {
  // With the extension off the optional stays empty and no option is set at all, so the classic
  // column is read under the default setting rather than under an explicit zero.
  explicit Extension(bool on) {
    if (on) {
      option.emplace(KX_SWF_OPTION_EXTENSIONS,
                     ExtensionValue(KX_SWF_EXT_TEXT_AS_WRITTEN));
    }
  }
  std::optional<ScopedOption> option;
};

// What the read delivers for the field, after a plain field "x" that ends
// the open's pre-scan (so the open delivers nothing of the field itself).
std::string ReadField(const EditTextSpec& field, uint8_t version, bool on) {
  // The option has to be a named local: it must outlive ReadMovie, and a temporary would be gone
  // before the movie is read.
  const Extension option(on);
  const auto run = kxtest::ReadMovie(Movie(
      {EditTextTag({.text = "x"}), EditTextTag(field)}, {.version = version}));
  // The plain field shows up twice, once from the open's pre-scan and once from the read after the
  // prelude. Only what follows the second one belongs to the field under test.
  const std::string before = std::string("'x' B1 ") + kPrelude + "'x' B1 ";
  std::string out = run.text;
  // rfind with position 0 matches at the start only. It is an EXPECT because ASSERT cannot be used
  // in a function that returns a value, so the code goes on after a mismatch; the min on the next
  // line then keeps substr from throwing on a short transcript.
  EXPECT_EQ(out.rfind(before, 0), 0u) << out;
  out = out.substr(std::min(before.size(), out.size()));
  const std::string after = " B2";
  // The size check keeps the unsigned subtraction from wrapping. A transcript that does not end in
  // the closing break is left whole, so the odd ending shows up in the caller's comparison. "'t'
  // B1 B2" becomes "'t' B1".
  if (out.size() >= after.size() &&
      out.compare(out.size() - after.size(), after.size(), after) == 0) {
    out.resize(out.size() - after.size());
  }
  return out;
}

// The expected calls of one link. Link("u", 0, 1, "t") gives Reg("u",1)=1 Prep Act(128,1,0) Done
// Begin(0) 't' End(0). The length is counted in UTF-16 units, not in bytes of target. The text
// goes in as it stands, so it must already be escaped the way the transcript escapes it.
std::string Link(const std::string& target, int id, int handle,
                 const std::string& text) {
  // The id names the link in Begin and End, while the handle is what Reg answered and Act takes.
  // They run apart as soon as the open has registered a target too.
  const std::string ids = std::to_string(id);
  const std::string handles = std::to_string(handle);
  return "Reg(\"" + kxhost::RenderUnits(Utf16(target)) + "\"," +
         std::to_string(Utf16(target).size()) + ")=" + handles +
         " Prep Act(128," + handles + ",0) Done Begin(" + ids + ") '" + text +
         "' End(" + ids + ")";
}

// Both expectations hold the field's own calls only, since ReadField cuts off everything before it
// and the final B2.
struct Case {
  const char* what;
  std::string text;
  std::string asWritten;  // with the extension
  std::string classic;    // without it: what the classic reading gives
};

// One table shares one html flag and one version, so cases for another version or for plain text
// need a call of their own. Each field is read twice, and the option of the first read ends with
// that call.
void Check(const std::vector<Case>& cases, bool html, uint8_t version) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EditTextSpec field{.html = html, .text = c.text};
    EXPECT_EQ(ReadField(field, version, true), c.asWritten);
    EXPECT_EQ(ReadField(field, version, false), c.classic);
  }
}

// The classic column fits a target that starts six bytes after the tag's first lower-case h and
// runs to the next double quote or >. In href='u' that leaves u', and in title="the longer one" it
// leaves "ger one". Keep this in mind when adding a case: the position of the first h decides the
// classic result.
TEST(TextAsWritten, HtmlTags) {
  // Shared by the cases whose link is read correctly: target u, text t, then the closing break of
  // the field.
  const std::string t = Link("u", 0, 1, "t") + " B1";
  // With the extension a <p> or <li> breaks only once something has been delivered, so the first
  // one in a field gives nothing. A <br> always breaks and counts as delivered, which is why
  // <br><p>a starts with two breaks.
  Check(
      {
          {"upper-case tag and attribute",
           "<A HREF=\"http://www.albinoblacksheep.com/\">t</A>",
           Link("http://www.albinoblacksheep.com/", 0, 1, "t") + " B1",
           Link("/www.albinoblacksheep.com/", 0, 1, "t") + " B1"},
          {"single quotes", "<a href='u'>t</a>", t,
           Link("u'", 0, 1, "t") + " B1"},
          {"unquoted, then another attribute", "<a href=u target=_blank>t</a>",
           t, Link(" target=_blank", 0, 1, "t") + " B1"},
          {"spaces around =", "<a href = \"u\">t</a>", t,
           Link(" ", 0, 1, "t") + " B1"},
          {"href after another attribute with an h",
           "<a target=\"h\" hReF=\"u\">t</a>", t,
           Link("F=", 0, 1, "t") + " B1"},
          {"no href: no link", "<a title=\"the longer one\">t</a>", "'t' B1",
           Link("ger one", 0, 1, "t") + " B1"},
          {"empty href: no link", "<a href=\"\">t</a>", "'t' B1", "'t' B1"},
          {"href without a value: no link", "<a href>t</a>", "'t' B1",
           "'t' B1"},
          {"a stray = before href", "<a = href=\"u\">t</a>", t, t},
          {"valueless attribute before href", "<a download href=\"u\">t</a>", t,
           Link("u", 0, 1, "t") + " B1"},
          {"an abbr does not end a link", "<a href=\"u\">t</abbr>u</a>",
           Link("u", 0, 1, "tu") + " B1", Link("u", 0, 1, "t") + " 'u' B1"},
          {"paragraphs", "<p>line 1</p><p>line 2</p>",
           "'line 1' B1 'line 2' B1", "'line 1line 2' B1"},
          {"paragraph with attributes first", "<P ALIGN=\"LEFT\">a</P>",
           "'a' B1", "B1 'a' B1"},
          {"line breaks", "a<br>b<BR/>c<br />d", "'a' B1 'b' B1 'c' B1 'd' B1",
           "'abcd' B1"},
          {"list items", "<li>one</li><LI>two</li>", "'one' B1 'two' B1",
           "'onetwo' B1"},
          {"a break first counts as delivered", "<br><p>a", "B1 B1 'a' B1",
           "'a' B1"},
          {"other tags dropped", "<pre>a</pre><b>b</b><p-x>c<font x>d",
           "'abcd' B1", "'abcd' B1"},
          {"open link ended with the field", "<a href=\"u\">open",
           Link("u", 0, 1, "open") + " B1",
           "Reg(\"u\",1)=1 Prep Act(128,1,0) Done Begin(0) 'open' B1"},
      },
      true, 6);
}

TEST(TextAsWritten, HtmlEntities) {
  // With its & and ; this makes 32 bytes, so it is still within reach and stays as written only
  // because the name is unknown.
  const std::string name30(30, 'a');
  // 26 zeros and 233 are 29 digits; &# and ; bring the entity to exactly 32 bytes. The leading
  // zeros do not change the value, U+00E9. One more zero makes 33 bytes.
  const std::string digits29 = std::string(26, '0') + "233";
  // A well-formed number that names no character (zero, a surrogate, past U+10FFFF, too large to
  // hold) becomes U+FFFD, while a malformed entity stays as written. The x of a hexadecimal number
  // may have either case, but names are case-sensitive: &AMP; is left alone.
  Check(
      {
          {"named", "&lt;&gt;&amp;&quot;&apos;&nbsp;",
           "'<>&\\u0022\\u0027\\u00A0' B1",
           "'&lt;&gt;&amp;&quot;&apos;&nbsp;' B1"},
          {"numeric", "&#233;&#xE9;&#XE9;&#x1F600;",
           "'\\u00E9\\u00E9\\u00E9\\uD83D\\uDE00' B1",
           "'&#233;&#xE9;&#XE9;&#x1F600;' B1"},
          {"replaced", "&#0;&#xD800;&#x110000;&#99999999999999999999;",
           "'\\uFFFD\\uFFFD\\uFFFD\\uFFFD' B1",
           "'&#0;&#xD800;&#x110000;&#99999999999999999999;' B1"},
          {"as written", "&foo; &amp &#; &#x; &#12a; &AMP;",
           "'&foo; &amp &#; &#x; &#12a; &AMP;' B1",
           "'&foo; &amp &#; &#x; &#12a; &AMP;' B1"},
          {"32 bytes are looked at", "&#" + digits29 + ";", "'\\u00E9' B1",
           "'&#" + digits29 + ";' B1"},
          {"33 are not", "&#0" + digits29 + ";", "'&#0" + digits29 + ";' B1",
           "'&#0" + digits29 + ";' B1"},
          {"unknown name of 30 bytes", "&" + name30 + ";x",
           "'&" + name30 + ";x' B1", "'&" + name30 + ";x' B1"},
          {"a tag right after an unended entity", "&amp<p x>y",
           "'&amp' B1 'y' B1", "'&amp' B1 'y' B1"},
          {"the text's end right after an entity's start", "a&amp",
           "'a&amp' B1", "'a&amp' B1"},
          {"target with &amp;", "<a href=\"a?b=1&amp;c=&#x4E2D;\">t</a>",
           Link("a?b=1&c=\xE4\xB8\xAD", 0, 1, "t") + " B1",
           Link("a?b=1&amp;c=&#x4E2D;", 0, 1, "t") + " B1"},
          {"target with a bad sequence and an unended entity",
           "<a href=\"caf\xC3x&amp=1\">t</a>",
           Link("caf\xEF\xBF\xBDx&amp=1", 0, 1, "t") + " B1",
           "Reg(\"caf\\u00C3x&amp=1\",11)=1 Prep Act(128,1,0) Done Begin(0) "
           "'t' End(0) B1"},
      },
      true, 6);
}

TEST(TextAsWritten, HtmlUtf8) {
  // The classic results come from taking any lead byte from E0 up as the start of three bytes,
  // without checks: F0 9F 98 gives 0x7C0 + 0x18 = U+07D8 and the last byte is dropped. A C3 before
  // <p swallows the <, 0xC0 | 0x3C = U+00FC, and the tag turns into text. The stray continuation
  // is written as two literals because b would otherwise extend the hex escape.
  Check(
      {
          {"two and three bytes", "\xC3\xA9\xE4\xB8\xAD", "'\\u00E9\\u4E2D' B1",
           "'\\u00E9\\u4E2D' B1"},
          {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80",
           "'\\uD83D\\uDE00' B1", "'\\u07D8' B1"},
          {"U+FFFF is a character", "\xEF\xBF\xBF", "'\\uFFFF' B1", "B1"},
          {"overlong", "\xE0\x80\x80", "'\\uFFFD\\uFFFD\\uFFFD' B1",
           "'\\u0000' B1"},
          {"C0 lead", "\xC0\xAF", "'\\uFFFD\\uFFFD' B1", "'/' B1"},
          {"surrogate", "\xED\xA0\x80", "'\\uFFFD\\uFFFD\\uFFFD' B1",
           "'\\uD800' B1"},
          {"past U+10FFFF", "\xF4\x90\x80\x80",
           "'\\uFFFD\\uFFFD\\uFFFD\\uFFFD' B1", "'\\u4400' B1"},
          {"cut short: one U+FFFD for its maximal subpart", "\xF0\x9F\x98z",
           "'\\uFFFDz' B1", "'\\u07D8z' B1"},
          {"stray continuation",
           "a\x80"
           "b",
           "'a\\uFFFDb' B1", "'ab' B1"},
          {"a tag after a lead byte", "\xC3<p x>y", "'\\uFFFD' B1 'y' B1",
           "'\\u00FCp x>y' B1"},
      },
      true, 6);
}

TEST(TextAsWritten, SingleByteTextBeforeVersion6) {
  // Classic HTML reading decodes UTF-8 whatever the version, so a lone E9 vanishes and C3 A9 is
  // one character. With the extension each byte is one Windows-1252 character, and 81, which has
  // no mapping there, stays U+0081.
  Check(
      {
          {"Latin-1", "caf\xE9", "'caf\\u00E9' B1", "'caf' B1"},
          {"Windows-1252", "\x80\x93q\x94\x81",
           "'\\u20AC\\u201Cq\\u201D\\u0081' B1", "'q' B1"},
          {"UTF-8 bytes are two characters", "\xC3\xA9", "'\\u00C3\\u00A9' B1",
           "'\\u00E9' B1"},
          {"entities", "&eacute;&#233;", "'&eacute;\\u00E9' B1",
           "'&eacute;&#233;' B1"},
      },
      true, 5);
  // Classic plain text takes each byte as the code unit of the same value, so only bytes 80 to 9F
  // can differ from Windows-1252.
  Check(
      {
          {"Windows-1252 in plain text", "\x80 caf\xE9",
           "'\\u20AC caf\\u00E9' B1", "'\\u0080 caf\\u00E9' B1"},
      },
      false, 5);
}

TEST(TextAsWritten, PlainTextIsOnlyDecoded) {
  // In the last case each E9 lacks its continuation bytes and gives a single U+FFFD; the t and the
  // line end after it survive. CR and LF break once each, and the third B1 closes the field.
  Check(
      {
          {"UTF-8", "caf\xC3\xA9 \xF0\x9F\x98\x80",
           "'caf\\u00E9 \\uD83D\\uDE00' B1",
           "'caf\\u00C3\\u00A9 \\u00F0\\u009F\\u0098\\u0080' B1"},
          {"no markup, no entities", "<p>&amp;", "'<p>&amp;' B1",
           "'<p>&amp;' B1"},
          {"bad bytes", "\xE9t\xE9\r\n", "'\\uFFFDt\\uFFFD' B1 B1 B1",
           "'\\u00E9t\\u00E9' B1 B1 B1"},
      },
      false, 6);
}

TEST(TextAsWritten, FontClassIsSteppedOver) {
  struct FontCase {
    const char* what;
    EditTextSpec field;
  };
  const FontCase cases[] = {
      {"with HasFont",
       {.font = std::pair<uint16_t, uint16_t>{3, 240},
        .fontClass = "Fonts.Body",
        .maxLength = 40,
        .text = "text"}},
      {"without HasFont", {.fontClass = "Fonts.Body", .text = "text"}},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadField(c.field, 6, true), "'text' B1");
    // Only the difference is pinned down here, not what the classic reading makes of the name's
    // bytes.
    EXPECT_NE(ReadField(c.field, 6, false), "'text' B1");
  }
}

// The movie's links take ids from 0 in reading order, whether the open
// delivered the first field or not, and a link left open in one field does
// not share its id with the next field's.
TEST(TextAsWritten, LinkIdsAcrossFieldsAndTheOpen) {
  // The second field leaves its link open on purpose: the third must still get id 2.
  const Bytes movie = Movie({
      EditTextTag({.html = true, .text = "<a href=\"a\">1</a>"}),
      EditTextTag({.html = true, .text = "<a href=\"b\">open"}),
      EditTextTag({.html = true, .text = "<a href=\"c\">3</a>"}),
  });
  const Extension option(true);
  kxtest::RunSettings settings;
  settings.markOpen = true;
  // Ids and handles part here. The open already registered "a" as handle 1, so the read's links
  // have ids 0, 1, 2 but handles 2, 3, 4.
  const auto run = kxtest::ReadMovie(movie, settings);
  // The open's delivery (marked ^) takes no id: the read gives the same
  // link id 0 again.
  EXPECT_EQ(run.text,
            "^Reg(\"a\",1)=1 ^Prep ^Act(128,1,0) ^Done ^Begin(0) ^'1' ^End(0) "
            "^B1 " +
                std::string(kPrelude) + Link("a", 0, 2, "1") + " B1 " +
                Link("b", 1, 3, "open") + " B1 " + Link("c", 2, 4, "3") +
                " B1 B2");
}

TEST(TextAsWritten, ReadInChunksAsInOneRead) {
  const Bytes movie = Movie(
      {EditTextTag({.html = true,
                    .text = "<p>one &amp; <a href='u'>two</a></p><p>three"}),
       EditTextTag({.text = "caf\xC3\xA9\rnext"}),
       EditTextTag({.html = true, .text = "<li><a href=\"v\">open"}),
       EditTextTag({.html = true, .text = "<a href=w>\xF0\x9F\x98\x80</a>"})});
  const Extension option(true);
  for (const bool saveRestore : {false, true}) {
    SCOPED_TRACE(saveRestore);
    const auto comparison = kxtest::CompareChunked(movie, saveRestore);
    EXPECT_EQ(comparison.chunked, comparison.unbroken);
    // Equal transcripts could both have lost text. The third link, in the last field, must be
    // there, with ids counted on past the link left open before it.
    EXPECT_NE(comparison.unbroken.find("Begin(2)"), std::string::npos);
    EXPECT_GT(comparison.chunkedReads, 3u);
  }
}

// The version byte is read only with the extension. A file that delivers a
// byte per read shows every step: without the extension the open reads byte
// 0 and goes straight on (to byte 8, or to the streams of a compressed
// movie); with it, byte 3 is read between the two.
TEST(TextAsWritten, TheOpenReadsTheVersionOnlyWithTheExtension) {
  // Each step of the open asks for 2048 bytes and gets one, so the byte just read is all the
  // buffer holds.
  const std::vector<std::string> signature = {"query(file#1, 24, 0) -> 0",
                                              "tell64(file#1) -> 0 at=0",
                                              "read(file#1, 2048) -> 0 got=1"};
  const std::vector<std::string> version = {
      "seek(file#1, 0, 3) -> 0", "query(file#1, 24, 0) -> 0",
      "tell64(file#1) -> 0 at=3", "read(file#1, 2048) -> 0 got=1"};
  for (const bool compressed : {false, true}) {
    for (const bool on : {false, true}) {
      SCOPED_TRACE(std::string(compressed ? "compressed" : "plain") +
                   (on ? ", on" : ", off"));
      Bytes movie = Movie({EditTextTag({.text = "x"})}, {.version = 7});
      if (compressed) movie = CompressMovie(movie);
      const Extension option(on);
      kxtest::TracedFamily traced;
      HostFile* file =
          kxhost::MemoryFile::Open(traced.family, movie, {.maxPerRead = 1});
      kxhost::Transcript transcript;
      {
        // The inner block ends the document before its file is closed.
        kxhost::Document document(kxtest::Api(), file, transcript);
        ASSERT_TRUE(document.Alloc());
        ASSERT_TRUE(document.LocalUp());
        // Drops the calls made while the document was set up, so that the trace starts with the
        // open.
        traced.lines.clear();
        ASSERT_EQ(document.Open(), VW_OPEN_TEXT);
        // Off, the field stays 0 although the movie says 7, because the byte is not read.
        EXPECT_EQ(document.proc()->swfVersion, on ? 7 : 0);
        document.Close();
      }
      file->close(file);
      std::vector<std::string> expected = signature;
      if (on) expected.insert(expected.end(), version.begin(), version.end());
      expected.push_back(compressed ? "seek(file#1, 2, 0) -> 0"
                                    : "seek(file#1, 0, 8) -> 0");
      // Must stop the test when the trace is too short, or the iterator below would run past its
      // end. Only the first steps are compared; later calls are left free.
      ASSERT_GE(traced.lines.size(), expected.size());
      EXPECT_EQ(std::vector<std::string>(
                    traced.lines.begin(),
                    traced.lines.begin() + static_cast<long>(expected.size())),
                expected);
    }
  }
}

}  // namespace
