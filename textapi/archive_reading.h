// archive_reading.h: the movies of a web archive, for
// kx_swf_text_read_archive.
//
// The archive is read as swftext reads it: one stream through
// archive/'s reader, each record turned into a result by
// text/archive_records.h, a movie read through the filter from its
// spooled payload as swftext's own reads go (the streaming form over the
// spool), and the same counts. One record is held at a time.
#pragma once

#include <string>

#include "kx_swf/text.h"
#include "text/archive_records.h"
#include "textapi/context.h"

namespace kxtext {

// Reads the archive at path under options (already resolved and set for
// the thread), handing every result and then the summary to handler.
// What the reading throws (no memory) leaves.
void ReadArchive(const kx_swf_text_context& context, const std::string& path,
                 const kx_swf_text_options& options,
                 const kx_swf_text_archive_handler& handler);

// Hands the counts of a reading to handler's summary callback, with
// swftext's closing JSON line when options ask for one and withLine says
// swftext would print it.
void HandSummary(const swftext::ArchiveTally& tally, bool withLine,
                 bool stopped, const kx_swf_text_options& options,
                 const kx_swf_text_archive_handler& handler);

}  // namespace kxtext
