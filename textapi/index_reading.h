// index_reading.h: the records a part of a CDX or CDXJ index names, for
// kx_swf_text_read_index.
//
// Each selected entry's record is read alone where the entry says, as
// swftext --index --no-dedup reads it (text/collection.h), and handed on
// with its "index" fields; the summary counts the part.
#pragma once

#include <string>

#include "kx_swf/text.h"
#include "text/collection.h"
#include "textapi/context.h"

namespace kxtext {

// Reads the entries of inputs (their lines, selection and archives) under
// options (already resolved and set for the thread), handing every result
// and then the summary to handler. An index that cannot be read gives one
// movie of status error and a summary with the error.
void ReadIndex(const kx_swf_text_context& context,
               const swftext::IndexInputs& inputs,
               const kx_swf_text_options& options,
               const kx_swf_text_archive_handler& handler);

}  // namespace kxtext
