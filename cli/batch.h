// batch.h: reading many movies, several at once, printed in input order.
//
// Inputs are paths: given on the command line, read from a list (one path a
// line, "-" for standard input), and, with recursion, the files under a
// folder whose names end in ".swf" (in any case), in name order. The list
// is consumed as it is read, so paths arriving on a pipe are read while
// more arrive; results wait only as long as earlier ones are still being
// read.
//
// One thread enumerates, `jobs` threads read (each movie with its own Proc,
// the filter sharing nothing between them), and one writes the results in
// the order of the inputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "swftext/movie_reader.h"
#include "swftext/render.h"

namespace swftext {

class Console;

struct BatchInputs {
  std::vector<std::string> paths;
  bool recursive = false;
  std::string filesFrom;  // empty: none; "-": standard input
};

struct BatchSettings {
  unsigned jobs = 1;
  OutputFormat format = OutputFormat::Text;
  bool headers = false;   // "==> path <==" before each movie's text
  bool progress = false;  // draw a progress line on the console
  ReadSettings read;
};

struct BatchTotals {
  uint64_t files = 0;
  uint64_t withText = 0;
  uint64_t noText = 0;
  uint64_t failed = 0;
  uint64_t bytes = 0;
  double seconds = 0;
  bool inputFailed = false;  // the list of paths could not be read
};

// Reads one movie; called from several threads at once.
using MovieReaderFn =
    std::function<MovieResult(const std::string& path, const ReadSettings&)>;

BatchTotals RunBatch(const MovieReaderFn& readMovie, const BatchInputs& inputs,
                     const BatchSettings& settings, std::FILE* out,
                     Console& console);

// "828 files, 24.1 MB in 2.4 s: 410 with text, 372 no text, 46 failed"
std::string SummaryLine(const BatchTotals& totals);

// Whether name ends in ".swf", in any case.
bool HasMovieExtension(const std::string& name);

}  // namespace swftext
