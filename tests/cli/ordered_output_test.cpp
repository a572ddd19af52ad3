// ordered_output_test.cpp: input order from any thread, with the output
// that waits held in memory or spilled (OrderedOutput), and a movie
// written as it is read (MovieWriter) giving what the whole result renders
// to.
#include "cli/ordered_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/movie_writer.h"
#include "cli/output.h"
#include "text/render.h"

namespace swftext {
namespace {

// An output whose bytes the test reads back.
class Captured {
 public:
  Captured() : file_(std::tmpfile()), output_(file_, "captured") {}
  ~Captured() { std::fclose(file_); }
  Output& output() { return output_; }
  std::string Text() {
    output_.Flush();
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      text.append(buffer, got);
    }
    return text;
  }

 private:
  std::FILE* file_;
  Output output_;
};

std::string Piece(int movie, int part) {
  return "movie " + std::to_string(movie) + " part " + std::to_string(part) +
         std::string(static_cast<size_t>(part * 7 % 23), 'x') + "\n";
}

// Movies opened, written and finished by several threads in a scrambled
// order come out in input order, each block set apart from the one
// before, every printed call in order; with tiny bounds everything that
// waits goes through the temporary files.
TEST(OrderedOutput, PrintsInInputOrderWhateverTheThreadsDo) {
  constexpr int kMovies = 60;
  for (const uint64_t hold : {uint64_t{0}, uint64_t{64}, uint64_t{1} << 20}) {
    Captured out;
    OrderedOutput output(out.output(), hold);
    std::vector<int> order(kMovies);
    for (int i = 0; i < kMovies; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<int> printed;
    std::string expected;
    bool blockBefore = false;
    for (int movie = 0; movie < kMovies; ++movie) {
      // Every third movie is refused before the filter: no block, nothing.
      if (movie % 3 == 2) continue;
      if (blockBefore) expected += '\n';
      blockBefore = true;
      for (int part = 0; part < 5; ++part) expected += Piece(movie, part);
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t at; (at = next++) < order.size();) {
        const int movie = order[at];
        OrderedOutput::Channel& channel =
            output.Open(static_cast<uint64_t>(movie));
        if (movie % 3 != 2) {
          output.BeginBlock(channel);
          for (int part = 0; part < 5; ++part) {
            output.Write(channel, Piece(movie, part));
            if (part == 2) std::this_thread::yield();
          }
        }
        output.Finish(channel, [&printed, movie] { printed.push_back(movie); });
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(output.ok());
    EXPECT_EQ(out.Text(), expected) << "hold " << hold;
    ASSERT_EQ(printed.size(), size_t{kMovies});
    for (int i = 0; i < kMovies; ++i)
      EXPECT_EQ(printed[static_cast<size_t>(i)], i);
  }
}

MovieResult Sample(const std::string& path, int paragraphs) {
  MovieResult movie;
  movie.path = path;
  movie.status = Status::Ok;
  movie.filterRan = true;
  movie.signature = "FWS";
  movie.version = 8;
  movie.bytes = 4711;
  movie.errors = {31};
  for (int i = 0; i < paragraphs; ++i) {
    std::string text = "line " + std::to_string(i) + " \"quoted\" caf\xC3\xA9";
    if (i == 1) text += " bad \xFF byte\nbreak \x1B[0m";
    movie.text.paragraphs.push_back(text);
    movie.text.annotated.push_back(text + (i == 0 ? " <http://a>" : ""));
  }
  movie.text.paragraphCount = static_cast<uint64_t>(paragraphs);
  if (paragraphs > 0) movie.text.links.push_back({3, "http://a", "line"});
  movie.text.linkCount = movie.text.links.size();
  movie.text.characters = paragraphs > 0 ? 40 : 0;
  return movie;
}

// Written paragraph by paragraph, through the head and held behind it,
// a movie gives byte for byte what RenderMovie gives for the whole of it.
TEST(MovieWriter, WritesWhatTheWholeResultRendersTo) {
  const OutputFormat formats[] = {OutputFormat::Text, OutputFormat::Json,
                                  OutputFormat::JsonLines};
  for (const OutputFormat format : formats) {
    for (const int paragraphs : {0, 1, 3}) {
      for (const bool headers : {false, true}) {
        const RenderOptions options{format, headers, paragraphs != 1};
        // A name holding the key's text must not move the paragraphs, nor
        // one with a control character in it.
        const std::string path = "odd \"paragraphs\": [] \xFE\n.swf";
        const MovieResult whole = Sample(path, paragraphs);
        std::string expected;
        for (int copy = 0; copy < 2; ++copy) {
          const RenderedMovie rendered = RenderMovie(whole, options);
          if (copy > 0 && rendered.block) expected += '\n';
          expected += rendered.text;
        }
        Captured out;
        OrderedOutput output(out.output(), 16);
        // Movie 1 is written first, held behind movie 0.
        for (const uint64_t index : {uint64_t{1}, uint64_t{0}}) {
          OrderedOutput::Channel& channel = output.Open(index);
          MovieWriter writer(output, channel, options, path, 16);
          for (size_t i = 0; i < whole.text.paragraphs.size(); ++i) {
            // The sample's one link lies in its first paragraph.
            writer.Add(
                Paragraph{whole.text.paragraphs[i], whole.text.annotated[i],
                          i == 0 ? whole.text.links : std::vector<Link>{}, 0});
          }
          MovieResult streamed = whole;
          streamed.text.paragraphs.clear();
          streamed.text.annotated.clear();
          streamed.text.links.clear();
          writer.Finish(streamed);
          output.Finish(channel, nullptr);
        }
        EXPECT_EQ(out.Text(), expected)
            << static_cast<int>(format) << " " << paragraphs << " " << headers;
      }
    }
  }
}

}  // namespace
}  // namespace swftext
