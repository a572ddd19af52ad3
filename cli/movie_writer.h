// movie_writer.h: one movie's output, written while the movie is read.
//
// Text goes out a line at a time as the filter completes each paragraph,
// after the "==> path <==" header when there is one. A JSON document names
// the movie's status before its paragraphs, and the status is known only
// at the end, so its paragraphs are kept (rendered, in a kxhost::Spool that
// moves to a temporary file past kDocumentBytes) and the document is
// written whole at the end: byte for byte what RenderMovie gives for the
// whole result.
#pragma once

#include <string>
#include <vector>

#include "cli/ordered_output.h"
#include "kxhost/spool_file.h"
#include "text/movie_reader.h"
#include "text/render.h"

namespace swftext {

class MovieWriter {
 public:
  static constexpr uint64_t kDocumentBytes = uint64_t{1} << 20;

  MovieWriter(OrderedOutput& output, OrderedOutput::Channel& channel,
              const RenderOptions& options, std::string path,
              uint64_t documentBytes = kDocumentBytes);

  // Each paragraph of the movie, in order (ReadSettings::onParagraph).
  void Add(const Paragraph& paragraph);
  // The rest of the movie's output, once result is known (its text holding
  // the counts and links, not the paragraphs, which came one by one).
  void Finish(const MovieResult& result);

 private:
  void BeginText();
  void Keep(std::string_view item);

  OrderedOutput& output_;
  OrderedOutput::Channel& channel_;
  RenderOptions options_;
  std::string path_;
  bool begun_ = false;
  kxhost::Spool
      paragraphs_;  // JSON only: the array's items, separators between
  uint64_t items_ = 0;
  std::vector<Link> links_;  // JSON only: the links, which follow the items
  std::string line_;
};

}  // namespace swftext
