// library_reader.h: swftext reads each movie through libkx_swf_text.
//
// The library's streaming form hands every paragraph on as it is read;
// swftext keeps them with the rest of the movie's result and prints them
// as it always has. So the bytes go to printed text by one path, the one
// every other user of the library takes, and the two cannot drift apart.
#pragma once

#include <memory>
#include <string>

#include "kx_swf/text.h"
#include "text/movie_reader.h"

namespace kxhost {
class Spool;
}

namespace swftext {

struct TextContextFree {
  void operator()(kx_swf_text_context* context) const {
    kx_swf_text_context_free(context);
  }
};
using TextContext = std::unique_ptr<kx_swf_text_context, TextContextFree>;

// The library's context over the filter at path; null with *error set
// when it cannot load it.
TextContext OpenTextContext(const std::string& path, std::string* error);

// One movie, as ReadMovie would give it (the trace included, through the
// library's trace hook).
MovieResult ReadThroughLibrary(kx_swf_text_context* context,
                               const std::string& path,
                               const ReadSettings& settings);

// The movie of a web archive record, spooled, as ReadSpooledMovie would
// give it; named carries the name and origin it goes by.
MovieResult ReadSpooledThroughLibrary(kx_swf_text_context* context,
                                      const kxhost::Spool& spool,
                                      const ReadSettings& settings,
                                      MovieResult named);

}  // namespace swftext
