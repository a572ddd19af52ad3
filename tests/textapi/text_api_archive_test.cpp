// kx_swf_text_read_archive over web archives the tests write: each movie
// record gives what its movie read alone gives, with its record's place
// and fields; revisits and damaged records are handed on, the rest only
// counted.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kxtest/warc_builder.h"
#include "kx_swf/text.h"
#include "text_api_support.h"

namespace {

using namespace kxtexttest;

// The name comes without its extension: "lzma" gives the path of lzma.swf under KX_SAMPLES.
std::string SamplePath(const std::string& name) {
  return std::string(KX_SAMPLES) + "/" + name + ".swf";
}

// What a movie holds that an archive's reading must give as its file does.
std::string TextOf(const kx_swf_text_movie& movie) {
  // A movie with no known signature holds a null pointer here, which must not reach std::string,
  // so "-" takes its place. The message and the JSON are left out of the comparison.
  std::string all = std::string(movie.status_name) + "|" +
                    (movie.signature ? movie.signature : "-") + "\n";
  // paragraphs and annotated run in parallel: paragraph_count is the length of both.
  for (size_t i = 0; i < movie.paragraph_count; ++i) {
    all += S(movie.paragraphs[i]) + " | " + S(movie.annotated[i]) + "\n";
  }
  for (size_t i = 0; i < movie.link_count; ++i) {
    all += std::to_string(movie.links[i].id) + " " + S(movie.links[i].target) +
           " " + S(movie.links[i].text) + "\n";
  }
  // The byte count closes the text, so a movie taken out of chunks or gzip must report the size
  // its own file has, not the size it had in the archive.
  return all + std::to_string(movie.counts.bytes);
}

// A copy of one handed-on movie that can be checked after the callback has returned. Of warc
// itself the tests read only the numbers; its strings are read through the std::string members.
struct Handed {
  std::string status;
  std::string text;    // TextOf
  std::string json;
  bool hasWarc = false;
  kx_swf_text_warc warc{};  // its strings copied below
  std::string file, recordId, targetUri, date, digest, refersTo;
};

// Both callbacks get this as their user pointer. ReadArchive sets stopAfter before the call, and
// the callbacks fill in the rest.
struct Collected {
  std::vector<Handed> records;
  int summaries = 0;
  kx_swf_text_archive_summary summary{};  // its strings copied below
  std::string summaryFile, summaryError, summaryJson;
  size_t stopAfter = 0;  // 0: never
};

// Copies all that the tests look at before returning, since the movie belongs to the library. A
// nonzero return ends the reading.
int OnRecord(void* user, const kx_swf_text_movie* movie) {
  auto* c = static_cast<Collected*>(user);
  Handed h;
  h.status = movie->status_name;
  h.text = TextOf(*movie);
  h.json = S(movie->json);
  // warc is null when there is no record to point at, as for a missing file; hasWarc then stays
  // false and the strings stay empty.
  if (movie->warc != nullptr) {
    h.hasWarc = true;
    h.warc = *movie->warc;
    h.file = S(movie->warc->file);
    h.recordId = S(movie->warc->record_id);
    h.targetUri = S(movie->warc->target_uri);
    h.date = S(movie->warc->date);
    h.digest = S(movie->warc->payload_digest);
    h.refersTo = S(movie->warc->refers_to_target_uri);
  }
  c->records.push_back(std::move(h));
  // The record is stored before this test, so stopAfter = 1 leaves exactly one record: the size is
  // 1 when first compared, and 1 is returned.
  return c->stopAfter != 0 && c->records.size() >= c->stopAfter ? 1 : 0;
}

// The calls are counted because a second summary would overwrite the first unnoticed; ReadArchive
// requires exactly one.
void OnSummary(void* user, const kx_swf_text_archive_summary* summary) {
  auto* c = static_cast<Collected*>(user);
  ++c->summaries;
  c->summary = *summary;
  c->summaryFile = S(summary->file);
  c->summaryError = S(summary->error);
  c->summaryJson = S(summary->json);
}

// Holds each reading to KX_SWF_TEXT_DONE and one summary, even when the file is missing or the
// callback stops it. What went wrong is told by the records and the summary, not by the return
// value, so bad arguments have to be tested without this helper.
Collected ReadArchive(kx_swf_text_context* context, const std::string& path,
                      const kx_swf_text_options* options = nullptr,
                      size_t stopAfter = 0) {
  Collected collected;
  collected.stopAfter = stopAfter;
  // Initialised by position: size, reserved, user, then the two callbacks. The reserved field has
  // to be zero, or the call is refused.
  const kx_swf_text_archive_handler handler{sizeof handler, 0, &collected,
                                            OnRecord, OnSummary};
  EXPECT_EQ(kx_swf_text_read_archive(context, path.c_str(), options, &handler),
            KX_SWF_TEXT_DONE);
  EXPECT_EQ(collected.summaries, 1);
  return collected;
}

// Reads with the default options, as ReadArchive does when given none, so the two texts can be
// compared. The text is copied out before the movie is freed.
std::string ReadAlone(kx_swf_text_context* context, const std::string& path) {
  kx_swf_text_movie* movie = nullptr;
  EXPECT_EQ(kx_swf_text_read_path(context, path.c_str(), nullptr, &movie),
            KX_SWF_TEXT_DONE);
  std::string text = TextOf(*movie);
  kx_swf_text_movie_free(movie);
  return text;
}

// The names are fixed, so each test needs one of its own. "missing.warc.gz" must never be written,
// as a test relies on its absence.
std::string TempPath(const std::string& name) {
  return testing::TempDir() + "/textapi_" + name;
}

// Takes a single digit: the last group has eleven zeros here, and n makes it the twelve digits a
// UUID needs.
std::string RecordId(int n) {
  return "<urn:uuid:00000000-0000-4000-8000-00000000000" + std::to_string(n) +
         ">";
}

// One archive with every kind of record, gzip per record; where each
// member lies is noted as it is written.
struct Built {
  kxtest::Bytes bytes;
  std::vector<std::pair<uint64_t, uint64_t>> members;  // offset, length

  // Each record becomes a gzip member of its own, so its offset and length in the file can be
  // compared with what the library reports.
  void Add(const kxtest::WarcRecordParts& parts) {
    const kxtest::Bytes member = kxtest::Gzip(kxtest::WarcRecord(parts));
    // Noted before the bytes are appended, while bytes.size() is still the offset at which this
    // member will start.
    members.emplace_back(bytes.size(), member.size());
    bytes += member;
  }
};

// Sets only the id, the URI and the block; the other parts keep the defaults of WarcRecordParts,
// and callers change them afterwards.
kxtest::WarcRecordParts Response(int n, const std::string& uri,
                                 const kxtest::HttpParts& http) {
  kxtest::WarcRecordParts parts;
  parts.recordId = RecordId(n);
  parts.targetUri = uri;
  parts.block = kxtest::HttpResponse(http);
  return parts;
}

TEST(TextApiArchive, EachMovieRecordGivesWhatItsFileGives) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  Built built;
  // A warcinfo record holds no movie: it is counted among the records and the skipped, but never
  // handed on.
  kxtest::WarcRecordParts info;
  info.type = "warcinfo";
  info.targetUri = "";
  info.recordId = RecordId(1);
  info.contentType = "application/warc-fields";
  info.block = "software: text_api_archive_test\r\n";
  built.Add(info);

  // The chunk framing has to be taken off before the movie is read, or the text and the byte count
  // would differ from those of the file.
  kxtest::HttpParts chunked;
  chunked.body = Slurp(SamplePath("html_links"));
  chunked.chunked = true;
  built.Add(Response(2, "http://a.test/links.swf", chunked));

  // Two layers of gzip, the body's own encoding inside the record's member, around a movie that is
  // itself compressed.
  kxtest::HttpParts encoded;
  encoded.body = Slurp(SamplePath("compressed"));
  encoded.encoding = "gzip";
  kxtest::WarcRecordParts digested =
      Response(3, "http://a.test/compressed.swf", encoded);
  // The one record with a digest; the first movie's record, which has none, must give an empty
  // string.
  digested.extraFields = {{"WARC-Payload-Digest", "sha1:ABCDEF"}};
  built.Add(digested);

  kxtest::HttpParts page;  // no movie: skipped
  page.contentType = "text/html";
  page.body = "<html>index</html>";
  built.Add(Response(4, "http://a.test/", page));

  kxtest::HttpParts missing;  // a movie's signature, but a 404: skipped
  missing.status = 404;
  missing.body = Slurp(SamplePath("brochure"));
  built.Add(Response(5, "http://a.test/gone.swf", missing));

  // A revisit repeats the headers without a body, so there is no text to compare, only the status
  // and the fields that point to the earlier capture.
  kxtest::WarcRecordParts revisit;
  revisit.type = "revisit";
  revisit.recordId = RecordId(6);
  revisit.targetUri = "http://a.test/links.swf";
  revisit.extraFields = {
      {"WARC-Refers-To-Target-URI", "http://a.test/links.swf"},
      {"WARC-Refers-To-Date", "2009-03-01T12:00:00Z"}};
  revisit.block = "HTTP/1.1 200 OK\r\n\r\n";
  built.Add(revisit);

  kxtest::WarcRecordParts resource;  // the movie itself, no HTTP
  resource.type = "resource";
  resource.recordId = RecordId(7);
  resource.targetUri = "file:///lzma.swf";
  resource.contentType = "application/x-shockwave-flash";
  resource.block = Slurp(SamplePath("lzma"));
  built.Add(resource);

  kxtest::HttpParts cut;  // its gzip member cut off by the end of the file
  cut.body = Slurp(SamplePath("brochure"));
  built.Add(Response(8, "http://a.test/cut.swf", cut));
  // This shortens the end of the whole file, so the record to be cut must be the last one added.
  built.bytes.resize(built.bytes.size() - 40);
  // The noted length shrinks too: the library is expected to report the bytes that are there, up
  // to the end of the file.
  built.members.back().second -= 40;

  const std::string path = TempPath("kinds.warc.gz");
  kxtest::WriteFile(path, built.bytes);
  ASSERT_STREQ(kx_swf_text_archive_format(path.c_str()), "WARC");

  const Collected got = ReadArchive(context.get(), path);
  // An assertion, because the loop below indexes five records.
  ASSERT_EQ(got.records.size(), 5u);
  // The members not listed are 0 (warcinfo), 3 (the HTML page) and 4 (the 404).
  const struct {
    size_t member;  // of built.members
    const char* status;
    const char* sample;  // read alone, the same text; null: none
  } want[] = {{1, "ok", "html_links"},
              {2, "ok", "compressed"},
              {5, "revisit", nullptr},
              {6, "ok", "lzma"},
              {7, "damaged", nullptr}};
  for (size_t i = 0; i < std::size(want); ++i) {
    const Handed& h = got.records[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(h.status, want[i].status);
    if (want[i].sample != nullptr) {
      EXPECT_EQ(h.text, ReadAlone(context.get(), SamplePath(want[i].sample)));
    }
    ASSERT_TRUE(h.hasWarc);
    EXPECT_EQ(h.file, path);
    EXPECT_EQ(h.warc.addressable, 1);
    EXPECT_EQ(h.warc.offset, built.members[want[i].member].first);
    EXPECT_EQ(h.warc.length, built.members[want[i].member].second);
    EXPECT_EQ(h.recordId, RecordId(static_cast<int>(want[i].member) + 1));
    EXPECT_EQ(h.date, "2009-03-01T12:00:00Z");
    EXPECT_TRUE(h.json.empty()) << "JSON only when asked";
  }
  EXPECT_EQ(got.records[0].targetUri, "http://a.test/links.swf");
  EXPECT_EQ(got.records[1].digest, "sha1:ABCDEF");
  EXPECT_EQ(got.records[0].digest, "");
  EXPECT_EQ(got.records[2].refersTo, "http://a.test/links.swf");
  EXPECT_EQ(got.records[3].targetUri, "file:///lzma.swf");

  const kx_swf_text_archive_summary& s = got.summary;
  EXPECT_EQ(got.summaryFile, path);
  // Movies, skipped and revisits add up to the records: 4 + 3 + 1 = 8. The cut movie counts both
  // as a movie and as damaged, so damaged is not a further term.
  EXPECT_EQ(s.records, 8u);
  EXPECT_EQ(s.movies, 4u);
  EXPECT_EQ(s.skipped, 3u);
  EXPECT_EQ(s.revisits, 1u);
  EXPECT_EQ(s.damaged, 1u);
  EXPECT_EQ(got.summaryError, "");
  EXPECT_EQ(s.stopped, 0);
  EXPECT_EQ(got.summaryJson, "");
}

// A plain WARC 1.0, with JSON asked for, and the reading ended by the
// callback after the first movie.
TEST(TextApiArchive, JsonAndAStopByTheCallback) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  kxtest::Bytes bytes;
  for (int n = 1; n <= 3; ++n) {
    kxtest::HttpParts http;
    http.body = Slurp(SamplePath("brochure"));
    kxtest::WarcRecordParts parts =
        Response(n, "http://a.test/" + std::to_string(n) + ".swf", http);
    parts.version = "WARC/1.0";
    // Written without gzip, one record straight after the other, so offsets and lengths count
    // plain bytes.
    bytes += kxtest::WarcRecord(parts);
  }
  const std::string path = TempPath("plain.warc");
  kxtest::WriteFile(path, bytes);

  kx_swf_text_options options;
  kx_swf_text_options_init(&options, sizeof options);
  options.json = KX_SWF_TEXT_JSON_LINE;
  const Collected all = ReadArchive(context.get(), path, &options);
  ASSERT_EQ(all.records.size(), 3u);
  // Offset and length come from the same record's struct, so this checks that the JSON and the
  // struct agree. A digest the record lacks is null in the JSON.
  EXPECT_NE(all.records[1].json.find(
                "\"warc\":{\"file\":\"" + path + "\",\"offset\":" +
                std::to_string(all.records[1].warc.offset) + ",\"length\":" +
                std::to_string(all.records[1].warc.length) +
                ",\"record_id\":\"" + RecordId(2) +
                "\",\"target_uri\":\"http://a.test/2.swf\",\"date\":"
                "\"2009-03-01T12:00:00Z\",\"payload_digest\":null}"),
            std::string::npos)
      << all.records[1].json;
  // A record's length reaches to the start of the next one, with no bytes between them left out.
  EXPECT_EQ(all.records[1].warc.offset,
            all.records[0].warc.offset + all.records[0].warc.length);
  EXPECT_EQ(all.summaryJson, "{\"warc_summary\":{\"file\":\"" + path +
                                 "\",\"records\":3,\"movies\":3,\"skipped\":0,"
                                 "\"revisits\":0,\"damaged\":0}}");

  const Collected first = ReadArchive(context.get(), path, &options, 1);
  ASSERT_EQ(first.records.size(), 1u);
  EXPECT_EQ(first.records[0].json, all.records[0].json);
  EXPECT_EQ(first.summary.stopped, 1);
  // Counting ends with the stop: 1 record, though the file holds 3.
  EXPECT_EQ(first.summary.records, 1u);
}

TEST(TextApiArchive, WhatIsNoArchiveAndBadArguments) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  const std::string missing = TempPath("missing.warc.gz");
  // An unreadable archive is still a completed call: one movie with status error and no record
  // place, and a summary that carries the error.
  const Collected got = ReadArchive(context.get(), missing);
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].status, "error");
  EXPECT_FALSE(got.records[0].hasWarc);
  EXPECT_NE(got.summaryError, "");
  EXPECT_EQ(got.summary.records, 0u);

  // A movie read as an archive is none: an error, as for a missing file
  // (once one damaged stretch).
  const Collected movie = ReadArchive(context.get(), SamplePath("brochure"));
  ASSERT_EQ(movie.records.size(), 1u);
  EXPECT_EQ(movie.records[0].status, "error");
  EXPECT_FALSE(movie.records[0].hasWarc);
  // Only the first 17 characters, the length of "not a web archive", are compared; what follows
  // them is left open.
  EXPECT_EQ(movie.summaryError.substr(0, 17), "not a web archive");

  EXPECT_EQ(kx_swf_text_archive_format(SamplePath("brochure").c_str()),
            nullptr);
  EXPECT_EQ(kx_swf_text_archive_format(missing.c_str()), nullptr);
  EXPECT_EQ(kx_swf_text_archive_format(nullptr), nullptr);

  // A handler without callbacks is valid, so each refusal below is due to the one argument that is
  // wrong. Since a missing file gives KX_SWF_TEXT_DONE, a refusal cannot come from "a.warc" not
  // being there either.
  const kx_swf_text_archive_handler none{sizeof none, 0, nullptr, nullptr,
                                         nullptr};
  EXPECT_EQ(kx_swf_text_read_archive(nullptr, "a.warc", nullptr, &none),
            KX_SWF_TEXT_BAD_ARGUMENT);
  EXPECT_EQ(kx_swf_text_read_archive(context.get(), nullptr, nullptr, &none),
            KX_SWF_TEXT_BAD_ARGUMENT);
  EXPECT_EQ(kx_swf_text_read_archive(context.get(), "a.warc", nullptr,
                                     nullptr),
            KX_SWF_TEXT_BAD_ARGUMENT);
  kx_swf_text_options bad;
  kx_swf_text_options_init(&bad, sizeof bad);
  // Three bytes do not even cover the four-byte size field itself.
  bad.size = 3;
  EXPECT_EQ(kx_swf_text_read_archive(context.get(), "a.warc", &bad, &none),
            KX_SWF_TEXT_BAD_ARGUMENT);
  // No callbacks at all: read and counted all the same.
  EXPECT_EQ(kx_swf_text_read_archive(context.get(), SamplePath("lzma").c_str(),
                                     nullptr, &none),
            KX_SWF_TEXT_DONE);
}

}  // namespace
