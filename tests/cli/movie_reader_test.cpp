// movie_reader_test.cpp: what swftext makes of every prefix of a movie.
#include "text/movie_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kxtest/linked_filter.h"
#include "kxtest/swf_writer.h"
#include "script/script_text.h"
#include "text/movie_check.h"

namespace swftext {
namespace {

std::vector<char> ReadSample(const std::string& name) {
  std::ifstream in(std::string(KX_SWF_SAMPLES_DIR) + "/" + name,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A movie cut at every byte is never taken for whole without a word: a
// status other than ok or no-text says why, ok without a warning means all
// the text was read, and a warning is only ever the missing End tag.
TEST(ReadMovie, EveryPrefixGetsAStatusThatTellsTheTruth) {
  char folder[] = "/tmp/kx_prefix_test.XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/cut.swf";
  for (const char* name : {"brochure.swf", "compressed.swf", "lzma.swf",
                           "html_links.swf", "font_info.swf"}) {
    SCOPED_TRACE(name);
    const std::vector<char> movie = ReadSample(name);
    ASSERT_GT(movie.size(), 20u);
    const MovieResult whole =
        ReadMovie(kxhost::LinkedFilter(),
                  std::string(KX_SWF_SAMPLES_DIR) + "/" + name, {});
    ASSERT_EQ(whole.status, Status::Ok) << whole.message;
    for (size_t size = 0; size < movie.size(); ++size) {
      SCOPED_TRACE("cut at " + std::to_string(size));
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(movie.data(), static_cast<std::streamsize>(size));
      const MovieResult cut = ReadMovie(kxhost::LinkedFilter(), path, {});
      for (uint32_t code : cut.errors) {
        EXPECT_TRUE(code == 9 || code == 31 || code == 461) << code;
      }
      switch (cut.status) {
        case Status::Damaged:
        case Status::Error:
          EXPECT_FALSE(cut.message.empty());
          EXPECT_TRUE(cut.warnings.empty());
          break;
        case Status::Ok:
        case Status::NoText:
          if (cut.warnings.empty()) {
            EXPECT_EQ(cut.text.paragraphs, whole.text.paragraphs);
          } else {
            ASSERT_EQ(cut.warnings.size(), 1u);
            EXPECT_NE(cut.warnings[0].find("the data ends "), std::string::npos)
                << cut.warnings[0];
          }
          break;
        case Status::Revisit:  // archive records only
          ADD_FAILURE() << "a movie file read as a revisit";
          break;
      }
    }
  }
  ::unlink(path.c_str());
  ::rmdir(folder);
}

// The script pass reads a CWS body from what the filter's inflating stream
// made, when it made all of it: the same strings as a fresh reading of the
// plain body, for every prefix of the compressed movie (a body cut short
// inflates to less) and of its plain form.
TEST(ReadMovie, ScriptTextFromTheFiltersInflationIsAFreshReading) {
  const std::vector<char> sample = ReadSample("scripted.swf");
  const kxhost::swf::Bytes plain(sample.begin(), sample.end());
  const kxhost::swf::Bytes compressed = kxhost::swf::CompressMovie(plain);
  ReadSettings settings;
  settings.scriptText = true;
  struct Form {
    const char* name;
    kxhost::swf::Bytes bytes;
  };
  const Form forms[] = {{"plain", plain}, {"zlib", compressed}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    // The plain form of each prefix, read apart from the filter.
    auto fresh = [&](size_t size) {
      const kxhost::swf::Bytes cut(form.bytes.begin(),
                                   form.bytes.begin() + size);
      MovieInput input;
      input.path = "m";
      input.bytes = cut;
      input.inMemory = true;
      const MovieResult read =
          ReadMovie(kxhost::LinkedFilter(), input, settings, nullptr);
      return std::make_pair(read.scriptText, cut);
    };
    const auto whole = fresh(form.bytes.size()).first;
    ASSERT_TRUE(whole.has_value());
    EXPECT_FALSE(whole->empty());
    for (size_t size = 0; size <= form.bytes.size(); ++size) {
      SCOPED_TRACE("cut at " + std::to_string(size));
      const auto [got, cut] = fresh(size);
      if (size < 8 || !got) continue;  // refused before the filter
      const kxhost::swf::Bytes body =
          form.bytes[0] == 'C' ? kxhost::swf::DecompressMovie(cut) : cut;
      auto reader = PlainBody(
          [&body](uint64_t offset, void* out, size_t count) -> ssize_t {
            offset += 8;
            if (offset >= body.size()) return 0;
            const size_t n = std::min<size_t>(count, body.size() - offset);
            std::memcpy(out, body.data() + offset, n);
            return static_cast<ssize_t>(n);
          });
      EXPECT_EQ(*got, swfscript::ReadScriptText(*reader, body[3]));
    }
  }
}

}  // namespace
}  // namespace swftext
