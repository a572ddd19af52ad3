// The HTTP layer fed in two pieces, split at every byte: the payload, the
// head and the warnings are those of one piece.
#include "archive/http_response.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/content_decoder.h"
#include "archive/warc_builder.h"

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
