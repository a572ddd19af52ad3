// HTML text: UTF-8, paragraph tags, hyperlink runs with every host call
// compared whole, cut tags and targets, and the end of input.
#include <gtest/gtest.h>

#include <cstring>

#include "support/harness.h"

namespace {

using namespace kxhost::swf;

constexpr const char* kLinkBegin = "Prep Act(128,1,0) Done";

// What one field of HTML text delivers, read once (the field follows a
// plain one, so the open's pre-scan ends before it).
std::string Html(const std::string& text, bool terminate = true) {
  const Bytes movie =
      Movie({EditTextTag({.text = "x"}),
             EditTextTag({.html = true, .text = text, .terminateText = terminate})});
  kxhost::StreamFamily family;
  kxhost::HostFilePtr file(kxhost::MemoryFile::Open(family, movie));
  kxhost::Transcript transcript;
  kxhost::ReadDocument(kxtest::Api(), file.get(), transcript);
  kxhost::Transcript read;
  std::string out = transcript.Text();
  // Drop what comes before the HTML field: the open, the section and the
  // plain field.
  const std::string before = "'x' B1 Sec(0,0,0) Cs(0x14B00000) 'x' B1 ";
  EXPECT_EQ(out.rfind(before, 0), 0u) << out;
  out = out.substr(before.size());
  const std::string after = " B2";
  EXPECT_EQ(out.substr(out.size() - after.size()), after) << out;
  return out.substr(0, out.size() - after.size());
}

TEST(HtmlText, Utf8) {
  struct Case {
    const char* bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"\xC3\xA9", "'\\u00E9' B1"},
      {"\xE4\xB8\xAD", "'\\u4E2D' B1"},
      {"\xEF\xBF\xBF", "B1"},                       // 0xFFFF is dropped
      {"a\x80" "b", "'ab' B1"},                      // stray continuation
      {"\xE0\x80\x80", "'\\u0000' B1"},              // the code 0
      {"\xF0\x9F\x98\x80", "'\\u07D8' B1"},          // three bytes, one stray
      {"\xFA\x81\x82", "'\\uA042' B1"},              // low four lead bits
      {"\xC3<p x>", "'\\u00FCp x>' B1"},             // '<' as continuation
      {"a&amp;b\r\n", "'a&amp;b\\u000D\\u000A' B1"},  // no entities, no breaks
  };
  for (const Case& c : cases) EXPECT_EQ(Html(c.bytes), c.expected) << c.bytes;
}

TEST(HtmlText, ParagraphTags) {
  EXPECT_EQ(Html("<P ALIGN=\"LEFT\">one</P><p x>two<p>three<P>four"),
            "B1 'one' B1 'twothreefour' B1");
}

TEST(HtmlText, ShortTagAfterALongOneSeesNoStaleBytes) {
  EXPECT_EQ(Html("<p x>a<p>b"), "B1 'ab' B1");
}

TEST(HtmlText, LinkRun) {
  EXPECT_EQ(Html("<a href=\"u\">t</a>after"),
            std::string("Reg(\"u\",1)=1 ") + kLinkBegin +
                " Begin(0) 't' End(0) 'after' B1");
}

TEST(HtmlText, TargetRule) {
  struct Case {
    const char* what;
    const char* html;
    const char* target;  // null: no link
  };
  const Case cases[] = {
      {"upper-case HREF takes the first lowercase h",
       "<A HREF=\"shop/home.txt\">x</A>", "me.txt"},
      {"a title before href lends its h",
       "<a title=\"hello\" href=\"u\">x</a>", " href="},
      {"empty target", "<a href=\"\">x</a>", nullptr},
      {"no lowercase h", "<a HREF=\"U\">x</a>", nullptr},
      {"h too near the end", "<a ah>x</a>", nullptr},
      {"target to the end of the tag", "<a href=\"abc>x</a>", "abc"},
  };
  for (const Case& c : cases) {
    const std::string out = Html(c.html);
    if (c.target == nullptr) {
      EXPECT_EQ(out, "'x' B1") << c.what;
    } else {
      const std::string target = c.target;
      EXPECT_EQ(out, "Reg(\"" + kxhost::RenderUnits(Utf16(target)) + "\"," +
                         std::to_string(target.size()) + ")=1 " + kLinkBegin +
                         " Begin(0) 'x' End(0) B1")
          << c.what;
    }
  }
}

TEST(HtmlText, LinkEnds) {
  // Before any link: nothing. A slash-abbr tag ends an open link, since
  // only its second byte counts.
  EXPECT_EQ(Html("</a>a<a href=\"u\">b</abbr>c</a>d"),
            std::string("'a' Reg(\"u\",1)=1 ") + kLinkBegin +
                " Begin(0) 'b' End(0) 'cd' B1");
}

TEST(HtmlText, AnchorWhileALinkIsOpenIsIgnored) {
  EXPECT_EQ(Html("<a href=\"u\">b<a href=\"v\">c</a>"),
            std::string("Reg(\"u\",1)=1 ") + kLinkBegin +
                " Begin(0) 'bc' End(0) B1");
}

TEST(HtmlText, LinkStillOpenAtTheEndKeepsItsId) {
  // No tag end, and the next link begins with the same id.
  const Bytes movie = Movie(
      {EditTextTag({.text = "x"}),
       EditTextTag({.html = true, .text = "<a href=\"u\">open"}),
       EditTextTag({.html = true, .text = "<a href=\"v\">w</a><a href=\"z\">y</a>"})});
  kxhost::StreamFamily family;
  kxhost::HostFilePtr file(kxhost::MemoryFile::Open(family, movie));
  kxhost::Transcript transcript;
  kxhost::ReadDocument(kxtest::Api(), file.get(), transcript);
  EXPECT_EQ(transcript.Text(),
            std::string("'x' B1 Sec(0,0,0) Cs(0x14B00000) 'x' B1 ") +
                "Reg(\"u\",1)=1 " + kLinkBegin + " Begin(0) 'open' B1 " +
                "Reg(\"v\",1)=2 Prep Act(128,2,0) Done Begin(0) 'w' End(0) " +
                "Reg(\"z\",1)=3 Prep Act(128,3,0) Done Begin(1) 'y' End(1) B1 B2");
}

TEST(HtmlText, LinkIdsSurviveASavedAndRestoredPosition) {
  const Bytes movie = Movie(
      {EditTextTag({.text = "x"}),
       EditTextTag({.html = true, .text = "<a href=\"a\">1</a>"}),
       EditTextTag({.html = true, .text = "<a href=\"b\">2</a>"})});
  kxhost::StreamFamily family;
  HostFile* file = kxhost::MemoryFile::Open(family, movie);
  kxhost::Transcript transcript;
  {
    kxhost::Document document(kxtest::Api(), file, transcript);
    document.Alloc();
    document.LocalUp();
    document.Open();
    transcript.SetBreakPolicy(kxhost::Transcript::StopAtEveryBreak());
    document.Read();  // 'x'
    document.Read();  // the first link, id 0
    const kxhost::SaveBytes save = document.Save();
    EXPECT_EQ(document.proc()->save.linkCounter, 1u);
    transcript.Clear();
    document.Read();  // the second link, id 1
    document.Restore(save);
    document.Seek();
    document.Read();  // the second link again, id 1 again
    EXPECT_EQ(transcript.Text(),
              "Reg(\"b\",1)=2 Prep Act(128,2,0) Done Begin(1) '2' End(1) B1! "
              "Reg(\"b\",1)=3 Prep Act(128,3,0) Done Begin(1) '2' End(1) B1!");
  }
  file->close(file);
}

TEST(HtmlText, TagsAndTargetsAreCut) {
  // 255 bytes exactly: acted on whole.
  const std::string p255 = "p " + std::string(253, 'x');
  EXPECT_EQ(Html("<" + p255 + ">t"), "B1 't' B1");
  // 256 and 300 bytes: acted on with the first 255, the rest up to '>'
  // dropped.
  for (size_t length : {256u, 300u}) {
    const std::string tag = "a href=\"" + std::string(length - 8, 'u');
    const std::string out = Html("<" + tag + ">t</a>");
    EXPECT_EQ(out, "Reg(\"" + std::string(247, 'u') + "\",247)=1 " + kLinkBegin +
                       " Begin(0) 't' End(0) B1")
        << length;
  }
}

TEST(HtmlText, ZeroInsideATagOrSequenceEndsTheText) {
  // The field's text ends there; the bytes after it (still in the tag) are
  // not read as text.
  for (const char* cut : {"ab<p x", "ab\xE4\xB8", "ab\xC3"}) {
    Bytes text(cut, cut + std::strlen(cut));
    text.push_back(0);
    const std::string more = "zz>";
    text.insert(text.end(), more.begin(), more.end());
    const std::string html(text.begin(), text.end());
    EXPECT_EQ(Html(html, true), "'ab' B1") << cut;
  }
}

TEST(HtmlText, EndOfInputIsReportedOnce) {
  // Two characters and two bytes of a three-byte sequence, then the end.
  const Bytes movie = Movie(
      {EditTextTag({.text = "x"}),
       EditTextTag({.html = true, .text = "ab\xE4\xB8", .terminateText = false})},
      {.endTag = false});
  const auto run = kxtest::ReadMovie(movie);
  EXPECT_EQ(run.text,
            "'x' B1 Sec(0,0,0) Cs(0x14B00000) 'x' B1 'ab' E9 B1 E9 E31 B2");
}

TEST(HtmlText, LongRunOfOpenTagsStaysLinear) {
  // 1 MB of '<' without '>': cut tags over and over, bounded by the tag.
  const std::string html(1 << 20, '<');
  kxhost::StreamFamily family;
  kxhost::HostFilePtr file(kxhost::MemoryFile::Open(
      family, Movie({EditTextTag({.text = "x"}),
                     EditTextTag({.html = true, .text = html})})));
  kxhost::Transcript transcript;
  const auto outcome = kxhost::ReadDocument(kxtest::Api(), file.get(), transcript);
  EXPECT_EQ(outcome.reads, 1u);
  EXPECT_LT(family.BytesRequested(), 8u << 20);
}

}  // namespace
