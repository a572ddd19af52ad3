// movie_check.h: saying what is wrong with a movie the filter stumbled on.
//
// Used only after the filter reported a problem, or when a movie is
// shorter than its header says: the movie is read again, in order, to name
// the cause in terms a user can act on (a damaged or cut-off compressed
// body, a tag that runs past the end of the data, data that ends without
// an End tag). The walk holds a tag header at a time and inflates as it
// goes, so its memory stays small however large the movie or its claims.
// The filter's own reading is unchanged by any of this.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "kxhost/movie_body.h"

namespace swftext {

using kxhost::BodyReader;
using kxhost::LzmaBody;
using kxhost::PlainBody;
using kxhost::ReadAtFn;
using kxhost::U32At;
using kxhost::ZlibBody;

struct MovieCheck {
  enum class Finding {
    Whole,           // the tags run to an End tag
    NoEndTag,        // every tag is whole, and the data ends after the last
    Cut,             // the data ends inside a tag or a header
    BodyDamaged,     // the compressed body stops unpacking part way
    BodyUnreadable,  // the compressed body unpacks to nothing at all
  };
  Finding finding = Finding::Whole;
  std::string cause;  // empty for Whole
};

// Walks the tag headers of a movie's body.
MovieCheck CheckBody(BodyReader& body);

// The same for a whole movie file in memory (FWS, CWS or ZWS).
MovieCheck CheckMovieBytes(std::span<const uint8_t> file);

}  // namespace swftext
