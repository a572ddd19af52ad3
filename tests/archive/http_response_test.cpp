// The HTTP layer fed in two pieces, split at every byte: the payload, the
// head and the warnings are those of one piece.
#include "archive/http_response.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/content_decoder.h"
#include "kxtest/warc_builder.h"

namespace {

class Collect final : public kxarchive::ByteSink {
 public:
  void Write(std::span<const uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string text;
};

struct Decoded {
  int status = 0;
  std::string payload;
  std::string error;
  size_t warnings = 0;
};

Decoded Decode(const std::string& message, size_t split) {
  Collect body;
  Decoded decoded;
  kxarchive::HttpResponseDecoder decoder(
      [&](const kxarchive::HttpHead&) { return &body; });
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  decoder.Write({bytes, split});
  decoder.Write({bytes + split, message.size() - split});
  decoder.Finish();
  decoded.status = decoder.head().status;
  decoded.payload = body.text;
  decoded.error = decoder.error();
  decoded.warnings = decoder.warnings().size();
  return decoded;
}

TEST(HttpResponseDecoder, EverySplitGivesWhatOnePieceGives) {
  const std::string movie = kxtest::FakeMovie(700);
  kxtest::HttpParts both;
  both.body = movie;
  both.chunked = true;
  both.chunkBytes = 50;
  both.encoding = "gzip";
  kxtest::HttpParts deChunked;
  deChunked.body = movie;
  deChunked.extraHeaders = {{"Transfer-Encoding", "chunked"}};
  std::string cut = kxtest::HttpResponse(both);
  cut.resize(cut.size() - 40);
  const std::string notHttp = "FWS\x08 no message";
  for (const std::string& message :
       {kxtest::HttpResponse(both), kxtest::HttpResponse(deChunked), cut,
        notHttp}) {
    const Decoded whole = Decode(message, message.size());
    for (size_t split = 0; split < message.size(); ++split) {
      const Decoded pieces = Decode(message, split);
      ASSERT_EQ(pieces.status, whole.status) << split;
      ASSERT_EQ(pieces.payload, whole.payload) << split;
      ASSERT_EQ(pieces.error, whole.error) << split;
      ASSERT_EQ(pieces.warnings, whole.warnings) << split;
    }
  }
  EXPECT_EQ(Decode(kxtest::HttpResponse(both), 0).payload, movie);
  EXPECT_EQ(Decode(kxtest::HttpResponse(deChunked), 0).payload, movie);
  EXPECT_NE(Decode(cut, 0).error, "");
  EXPECT_EQ(Decode(notHttp, 0).status, 0);
  EXPECT_EQ(Decode(notHttp, 0).payload, notHttp);
}

// Content codings as servers send them, at every split of the message:
// "deflate" as zlib or raw data told apart however short the first write
// is (once it was chosen from one byte: damaged), and a gzip body followed
// by stray bytes (once damaged although its text is whole).
TEST(HttpResponseDecoder, ContentCodingsAtEverySplit) {
  const std::string movie = kxtest::FakeMovie(300);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\n"
      "Content-Encoding: ";
  struct Case {
    const char* name;
    std::string message;
    size_t warnings;
  };
  kxtest::HttpParts oneByteChunks;
  oneByteChunks.body = movie;
  oneByteChunks.encoding = "deflate";
  oneByteChunks.chunked = true;
  oneByteChunks.chunkBytes = 1;
  const std::vector<Case> cases = {
      {"zlib", head + "deflate\r\n\r\n" + kxtest::Zlib(movie), 0},
      {"raw deflate", head + "deflate\r\n\r\n" + kxtest::RawDeflate(movie), 0},
      {"zlib in chunks of one byte", kxtest::HttpResponse(oneByteChunks), 0},
      {"gzip, then a newline", head + "gzip\r\n\r\n" + kxtest::Gzip(movie) + "\n",
       1},
      {"gzip, then zeros",
       head + "gzip\r\n\r\n" + kxtest::Gzip(movie) + std::string(9, '\0'), 1},
      {"gzip, then 1F", head + "gzip\r\n\r\n" + kxtest::Gzip(movie) + "\x1f", 1},
      {"two gzip members",
       head + "gzip\r\n\r\n" + kxtest::Gzip(movie.substr(0, 100)) +
           kxtest::Gzip(movie.substr(100)),
       0},
      {"zlib, then a newline", head + "deflate\r\n\r\n" + kxtest::Zlib(movie) + "\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t split = 0; split <= c.message.size(); ++split) {
      const Decoded pieces = Decode(c.message, split);
      ASSERT_EQ(pieces.error, "") << split;
      ASSERT_EQ(pieces.payload, movie) << split;
      ASSERT_EQ(pieces.warnings, c.warnings) << split;
    }
  }
}

}  // namespace

namespace {

// Takes a few bytes, then wants no more.
class Sip final : public kxarchive::ByteSink {
 public:
  void Write(std::span<const uint8_t> bytes) override { taken += bytes.size(); }
  bool Sated() const override { return taken > 0; }
  size_t taken = 0;
};

// A body that inflates to far more than anyone reads (a page of zeros, say,
// behind a gzip coding): inflation stops once the payload is known to be
// no movie, rather than running through all of it.
TEST(ContentDecoder, StopsWhenNoMoreIsWanted) {
  const std::string zeros(size_t{32} << 20, '\0');
  const std::string packed = kxtest::Gzip(zeros);
  Sip sip;
  kxarchive::ContentDecoder decoder(kxarchive::ContentCoding::Gzip, sip);
  decoder.Write(
      {reinterpret_cast<const uint8_t*>(packed.data()), packed.size()});
  decoder.Finish();
  EXPECT_LE(sip.taken, size_t{64} << 10);
  EXPECT_EQ(decoder.error(), "");
}

}  // namespace
