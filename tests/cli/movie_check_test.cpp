// movie_check_test.cpp: LZMA movies, and naming what is wrong with a movie.
#include "swftext/movie_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxhost/lzma_movie.h"
#include "kxhost/swf_writer.h"

namespace swftext {
namespace {

namespace w = kxhost::swf;
using w::Bytes;

Bytes PlainMovie(uint8_t version = 13) {
  w::EditTextSpec field;
  field.text = std::string(300, 'x') + " and some words after it";
  w::MovieSpec movie;
  movie.version = version;
  return w::Movie({w::EditTextTag(field), w::Tag(w::OtherTag::ShowFrame, {})},
                  movie);
}

void PutU32At(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(LzmaMovie, UnpacksToThePlainMovie) {
  const Bytes plain = PlainMovie();
  const Bytes packed = kxhost::PackLzmaMovie(plain);
  ASSERT_EQ(std::string(packed.begin(), packed.begin() + 3), "ZWS");
  EXPECT_EQ(packed[3], 13);
  std::string error;
  const auto unpacked = kxhost::UnpackLzmaMovie(packed, &error);
  ASSERT_TRUE(unpacked) << error;
  EXPECT_EQ(*unpacked, plain);
}

// A FileLength that cannot be right leaves the end marker to decide.
TEST(LzmaMovie, TrustsTheEndMarkerOverAnImpossibleFileLength) {
  const Bytes plain = PlainMovie();
  for (uint32_t length :
       {0u, 1u, 0xFFFFFFFFu, static_cast<uint32_t>(plain.size() + 500)}) {
    Bytes packed = kxhost::PackLzmaMovie(plain);
    PutU32At(packed, 4, length);
    std::string error;
    const auto unpacked = kxhost::UnpackLzmaMovie(packed, &error);
    ASSERT_TRUE(unpacked) << "FileLength " << length << ": " << error;
    EXPECT_EQ(*unpacked, plain) << "FileLength " << length;
  }
}

// A FileLength shorter than the data, which ends with its end marker:
// the marker is believed, so no text is lost.
TEST(LzmaMovie, ReadsOnToTheEndMarkerPastAShortFileLength) {
  const Bytes plain = PlainMovie();
  Bytes packed = kxhost::PackLzmaMovie(plain);
  PutU32At(packed, 4, 100);
  std::string error;
  const auto unpacked = kxhost::UnpackLzmaMovie(packed, &error);
  ASSERT_TRUE(unpacked) << error;
  EXPECT_EQ(*unpacked, plain);
}

struct BadLzma {
  const char* what;
  std::function<void(Bytes&)> damage;
  const char* phrase;
};

class DamagedLzma : public testing::TestWithParam<BadLzma> {};

TEST_P(DamagedLzma, IsRefusedWithAReason) {
  Bytes packed = kxhost::PackLzmaMovie(PlainMovie());
  GetParam().damage(packed);
  std::string error;
  EXPECT_FALSE(kxhost::UnpackLzmaMovie(packed, &error)) << GetParam().what;
  EXPECT_NE(error.find(GetParam().phrase), std::string::npos)
      << GetParam().what << ": " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedLzma,
    testing::Values(
        BadLzma{"cut", [](Bytes& b) { b.resize(b.size() - 10); }, "ends early"},
        BadLzma{"cut into the header", [](Bytes& b) { b.resize(12); },
                "header is cut off"},
        BadLzma{"bad properties", [](Bytes& b) { b[12] = 0xFF; },
                "properties are not valid"},
        BadLzma{"damaged data",
                [](Bytes& b) {
                  for (size_t i = 20; i < 40; ++i) b[i] ^= 0xA5;
                },
                "LZMA data"},
        BadLzma{"not ZWS", [](Bytes& b) { b[0] = 'X'; }, "no ZWS signature"}));

TEST(LzmaMovie, RefusesToUnpackPastTheLimit) {
  Bytes packed = kxhost::PackLzmaMovie(PlainMovie());
  std::string error;
  kxhost::LzmaUnpackLimits limits;
  limits.maxPlainBytes = 64;
  EXPECT_FALSE(kxhost::UnpackLzmaMovie(packed, &error, limits));
  EXPECT_NE(error.find("more than this host accepts"), std::string::npos)
      << error;
}

// --- naming the damage
// --------------------------------------------------------

struct Layout {
  const char* what;
  std::function<Bytes()> movie;
  const char* phrase;  // "" when nothing is wrong
};

class TagLayout : public testing::TestWithParam<Layout> {};

TEST_P(TagLayout, NamesWhatIsWrong) {
  const std::string said = DescribeTagLayout(GetParam().movie());
  if (std::string(GetParam().phrase).empty()) {
    EXPECT_EQ(said, "") << GetParam().what;
  } else {
    EXPECT_NE(said.find(GetParam().phrase), std::string::npos)
        << GetParam().what << ": " << said;
  }
}

Bytes WithoutEnd() {
  w::MovieSpec movie;
  movie.endTag = false;
  return w::Movie(
      {w::Tag(w::OtherTag::ShowFrame, {}), w::Tag(w::OtherTag::ShowFrame, {})},
      movie);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagLayout,
    testing::Values(Layout{"a whole movie", [] { return PlainMovie(); }, ""},
                    Layout{"no End tag", WithoutEnd,
                           "ends after 2 tags without an End tag"},
                    Layout{"no tag at all",
                           [] {
                             w::MovieSpec movie;
                             movie.endTag = false;
                             return w::Movie({}, movie);
                           },
                           "ends before the first tag"},
                    Layout{"cut inside a tag",
                           [] {
                             Bytes movie = PlainMovie();
                             movie.resize(movie.size() - 50);
                             return movie;
                           },
                           "tag 37 at byte 21 needs"},
                    Layout{"cut inside a tag header",
                           [] {
                             Bytes movie = WithoutEnd();
                             movie.push_back(0x3F);  // half a header
                             return movie;
                           },
                           "ends inside the header of the tag at byte"},
                    Layout{"cut inside the frame header",
                           [] {
                             Bytes movie = PlainMovie();
                             movie.resize(12);
                             return movie;
                           },
                           "frame header is cut off"}));

TEST(UnpackForCheck, SaysWhyAZlibBodyIsNotWhole) {
  const Bytes compressed = w::CompressMovie(PlainMovie(8));
  Bytes plain;
  EXPECT_EQ(UnpackForCheck(compressed, &plain), "");
  EXPECT_EQ(plain, PlainMovie(8));

  const Bytes cut(compressed.begin(), compressed.end() - 12);
  EXPECT_NE(UnpackForCheck(cut, &plain).find("the compressed data ends early"),
            std::string::npos);

  Bytes damaged = compressed;
  for (size_t i = 12; i < 20; ++i) damaged[i] = 0xFF;
  EXPECT_NE(
      UnpackForCheck(damaged, &plain).find("the compressed data is damaged"),
      std::string::npos)
      << UnpackForCheck(damaged, &plain);
}

}  // namespace
}  // namespace swftext
