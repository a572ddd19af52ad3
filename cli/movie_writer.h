// movie_writer.h: one movie's output, written while the movie is read.
//
// Text goes out a line at a time as the filter completes each paragraph,
// after the "==> path <==" header when there is one. A JSON document names
// the movie's status before its paragraphs, and the status is known only
// at the end, so its paragraphs are kept (rendered, in a Spool that moves
// to a temporary file past its bound) and the document is written whole
// at the end: byte for byte what RenderMovie gives for the whole result.
#pragma once

#include <string>

#include "cli/movie_reader.h"
#include "cli/ordered_output.h"
#include "cli/render.h"
#include "cli/spool.h"

namespace swftext {

class MovieWriter {
 public:
  MovieWriter(OrderedOutput& output, OrderedOutput::Channel& channel,
              const RenderOptions& options, std::string path, size_t holdBytes);

  // Each paragraph of the movie, in order (ReadMovie's onParagraph).
  void Paragraph(const ParagraphText& paragraph);
  // The rest of the movie's output, once result is known (its text holding
  // the counts and links, not the paragraphs, which came one by one).
  void Finish(const MovieResult& result);

 private:
  void BeginText();

  OrderedOutput& output_;
  OrderedOutput::Channel& channel_;
  RenderOptions options_;
  std::string path_;
  bool begun_ = false;
  Spool paragraphs_;  // JSON only: the array's items, separators between
  uint64_t items_ = 0;
  std::string line_;
};

}  // namespace swftext
