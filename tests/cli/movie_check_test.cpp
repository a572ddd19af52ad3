// movie_check_test.cpp: LZMA movies, and naming what is wrong with a movie.
#include "text/movie_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxhost/lzma_movie.h"
#include "kxtest/swf_writer.h"
#include "support/case_name.h"

namespace swftext {
namespace {

namespace w = kxhost::swf;
using w::Bytes;

// The text is long on purpose, 324 characters, so that later tests can cut, shorten or limit the
// movie and still land inside the field. Version 13 is the first that allows LZMA; the zlib cases
// pass 8 instead.
Bytes PlainMovie(uint8_t version = 13) {
  w::EditTextSpec field;
  field.text = std::string(300, 'x') + " and some words after it";
  w::MovieSpec movie;
  movie.version = version;
  return w::Movie({w::EditTextTag(field), w::Tag(w::OtherTag::ShowFrame, {})},
                  movie);
}

// Writes the value lowest byte first, as SWF headers store it: 100 at offset 4 becomes 64 00 00
// 00. The caller must leave four bytes from that offset on, since nothing checks the size.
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
  // Comparing all bytes covers the header too, so unpacking must also restore the signature and
  // FileLength of the plain form.
  EXPECT_EQ(*unpacked, plain);
}

// A FileLength that cannot be right leaves the end marker to decide.
TEST(LzmaMovie, TrustsTheEndMarkerOverAnImpossibleFileLength) {
  const Bytes plain = PlainMovie();
  // FileLength counts the whole unpacked movie with its 8-byte header, so 0 and 1 are too small
  // for any movie, while the other two promise more than the data unpacks to.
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
  // The field's text alone is longer than 100 bytes, so a reader that stopped at FileLength would
  // lose the end of it.
  PutU32At(packed, 4, 100);
  std::string error;
  const auto unpacked = kxhost::UnpackLzmaMovie(packed, &error);
  ASSERT_TRUE(unpacked) << error;
  EXPECT_EQ(*unpacked, plain);
}

// One way to spoil a packed movie: the damage edits the bytes in place, and the phrase must occur
// in the error that results.
struct BadLzma {
  const char* what;
  std::function<void(Bytes&)> damage;
  const char* phrase;
};

class DamagedLzma : public testing::TestWithParam<BadLzma> {};

// Each case packs its own movie before damaging it, so no case sees the damage of another.
// Matching a fragment of the error leaves the rest of its wording free.
TEST_P(DamagedLzma, IsRefusedWithAReason) {
  Bytes packed = kxhost::PackLzmaMovie(PlainMovie());
  GetParam().damage(packed);
  std::string error;
  EXPECT_FALSE(kxhost::UnpackLzmaMovie(packed, &error)) << GetParam().what;
  EXPECT_NE(error.find(GetParam().phrase), std::string::npos)
      << GetParam().what << ": " << error;
}

// In a ZWS movie the two lengths end at byte 12, the five property bytes follow, and the LZMA data
// starts at byte 17. A resize to 12 therefore drops the properties entirely, and 0xFF at byte 12
// exceeds 224, the largest valid first property byte.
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
                  // Starting at 20 leaves the header and properties intact, so the refusal has to
                  // come from decoding the data itself.
                  for (size_t i = 20; i < 40; ++i) b[i] ^= 0xA5;
                },
                "LZMA data"},
        BadLzma{"not ZWS", [](Bytes& b) { b[0] = 'X'; }, "no ZWS signature"}),
    kxtest::NameFromWhat());

TEST(LzmaMovie, RefusesToUnpackPastTheLimit) {
  Bytes packed = kxhost::PackLzmaMovie(PlainMovie());
  std::string error;
  kxhost::LzmaUnpackLimits limits;
  // The movie is undamaged and longer than 64 bytes, so the limit is the one reason left to refuse
  // it.
  limits.maxPlainBytes = 64;
  EXPECT_FALSE(kxhost::UnpackLzmaMovie(packed, &error, limits));
  EXPECT_NE(error.find("more than this host accepts"), std::string::npos)
      << error;
}

// --- naming the damage
// --------------------------------------------------------

using Finding = MovieCheck::Finding;

// A movie to build and the verdict expected on it. Holding a function rather than the bytes puts
// off building until the test runs, instead of while the cases are registered.
struct Layout {
  const char* what;
  std::function<Bytes()> movie;
  Finding finding;
  const char* phrase;  // "" when nothing is wrong
};

class TagLayout : public testing::TestWithParam<Layout> {};

TEST_P(TagLayout, NamesWhatIsWrong) {
  const MovieCheck found = CheckMovieBytes(GetParam().movie());
  EXPECT_EQ(found.finding, GetParam().finding) << found.cause;
  // An empty phrase needs its own branch: searching for an empty string succeeds in any text, so
  // the other check would let a whole movie carry a cause unnoticed.
  if (std::string(GetParam().phrase).empty()) {
    EXPECT_EQ(found.cause, "");
  } else {
    EXPECT_NE(found.cause.find(GetParam().phrase), std::string::npos)
        << found.cause;
  }
}

// Two ShowFrame tags and nothing after them, which gives the count in "ends after 2 tags".
Bytes WithoutEnd() {
  w::MovieSpec movie;
  movie.endTag = false;
  return w::Movie(
      {w::Tag(w::OtherTag::ShowFrame, {}), w::Tag(w::OtherTag::ShowFrame, {})},
      movie);
}

// Takes the movie by value, so the caller's copy keeps its length. Dropping more bytes than it has
// would wrap the unsigned subtraction to a huge size.
Bytes Cut(Bytes movie, size_t drop) {
  movie.resize(movie.size() - drop);
  return movie;
}

// A tag that claims far more than the movie holds: the walk passes over
// what is there and stops, holding no more than a chunk of it.
Bytes Claims2GiB() {
  Bytes movie = WithoutEnd();
  // The first two bytes read as 0x033F: the upper ten bits give tag code 12, and the low six, all
  // set, say that a 32-bit length follows. That length is 0x80000000, or 2147483648.
  const Bytes header = {0x3F, 0x03, 0x00, 0x00, 0x00, 0x80};  // 2 GiB, tag 12
  movie.insert(movie.end(), header.begin(), header.end());
  // These zero bytes are all the body the tag gets, hence "only 1000 are left" in the expected
  // cause.
  movie.resize(movie.size() + 1000);
  return movie;
}

// Compressed movies are judged by how much unpacks: BodyDamaged where part of the body can still
// be read, BodyUnreadable where none can. Of the plain cuts, dropping 50 bytes passes the short
// tags at the end and lands in the field's text, while keeping 12 bytes leaves four of the frame
// header, which runs from byte 8 to the first tag at byte 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagLayout,
    testing::Values(
        Layout{"a whole movie", [] { return PlainMovie(); }, Finding::Whole,
               ""},
        Layout{"a whole zlib movie",
               [] { return w::CompressMovie(PlainMovie(8)); }, Finding::Whole,
               ""},
        Layout{"a whole LZMA movie",
               [] { return kxhost::PackLzmaMovie(PlainMovie()); },
               Finding::Whole, ""},
        Layout{"no End tag", WithoutEnd, Finding::NoEndTag,
               "ends after 2 tags without an End tag"},
        Layout{"no End tag in a zlib movie",
               [] { return w::CompressMovie(WithoutEnd()); }, Finding::NoEndTag,
               "ends after 2 tags without an End tag"},
        Layout{"no tag at all",
               [] {
                 w::MovieSpec movie;
                 movie.endTag = false;
                 return w::Movie({}, movie);
               },
               Finding::NoEndTag, "ends before the first tag"},
        Layout{"cut inside a tag", [] { return Cut(PlainMovie(), 50); },
               Finding::Cut, "tag 37 at byte 21 needs"},
        Layout{"cut inside a tag header",
               [] {
                 Bytes movie = WithoutEnd();
                 // A tag header takes at least two bytes, so one byte leaves its code and length
                 // unknown, and the cause can name no tag number.
                 movie.push_back(0x3F);  // half a header
                 return movie;
               },
               Finding::Cut, "ends inside the header of the tag at byte"},
        Layout{"cut inside the frame header",
               [] { return Cut(PlainMovie(), PlainMovie().size() - 12); },
               Finding::Cut, "frame header is cut off"},
        Layout{"a tag claiming 2 GiB", Claims2GiB, Finding::Cut,
               "needs 2147483648 bytes, but only 1000 are left"},
        Layout{"a zlib body cut",
               [] { return Cut(w::CompressMovie(PlainMovie(8)), 12); },
               Finding::BodyDamaged, "the compressed data ends early"},
        Layout{"a zlib body damaged part way",
               [] {
                 Bytes movie = w::CompressMovie(PlainMovie(8));
                 // Overwriting the middle lets the first half inflate before the error, which is
                 // what separates this case from the next one.
                 for (size_t i = movie.size() / 2; i < movie.size() / 2 + 4;
                      ++i)
                   movie[i] = 0xFF;
                 return movie;
               },
               Finding::BodyDamaged, "the compressed data is damaged after"},
        Layout{"a zlib body that does not inflate at all",
               [] {
                 Bytes movie = w::CompressMovie(PlainMovie(8));
                 // The zlib stream starts at byte 8, after the uncompressed movie header. 0xFF
                 // there is no valid zlib header, so inflating fails before it yields a byte.
                 for (size_t i = 8; i < 16; ++i) movie[i] = 0xFF;
                 return movie;
               },
               Finding::BodyUnreadable,
               "the compressed data is damaged after 0 unpacked bytes"},
        Layout{"an LZMA body cut",
               [] { return Cut(kxhost::PackLzmaMovie(PlainMovie()), 30); },
               Finding::BodyDamaged, "the LZMA data ends early"},
        Layout{"LZMA properties that are not valid",
               [] {
                 Bytes movie = kxhost::PackLzmaMovie(PlainMovie());
                 // Without valid properties decoding cannot start, so this is BodyUnreadable,
                 // whereas the cut LZMA body above still gives up its beginning.
                 movie[12] = 0xFF;
                 return movie;
               },
               Finding::BodyUnreadable, "the LZMA properties are not valid"}),
    kxtest::NameFromWhat());

}  // namespace
}  // namespace swftext
