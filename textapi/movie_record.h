// movie_record.h: a movie's result as the plain C data of text.h.
//
// The kx_swf_text_movie handed out is the first member of a record that
// also points to the C++ objects its strings and arrays live in; the free
// function finds the record from it and deletes both.
#pragma once

#include "kx_swf/text.h"
#include "text/movie_reader.h"

namespace kxtext {

// jsonForm is a KX_SWF_TEXT_JSON_* value.
kx_swf_text_movie* NewMovie(swftext::MovieResult result, uint32_t jsonForm);
void FreeMovie(kx_swf_text_movie* movie);

// The C view of a link; valid while link lives.
kx_swf_text_link LinkView(const swftext::Link& link);
kx_swf_text_string StringView(const std::string& text);

}  // namespace kxtext
