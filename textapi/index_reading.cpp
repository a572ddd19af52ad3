// index_reading.cpp: entries to records to movies, counted.
#include "textapi/index_reading.h"

#include <exception>
#include <memory>
#include <utility>

#include "text/archive_records.h"
#include "textapi/archive_reading.h"
#include "textapi/call_options.h"
#include "textapi/movie_record.h"

namespace kxtext {

namespace {

// Lets a unique_ptr release a movie through FreeMovie, so each one is freed after its callback,
// even on a throw.
struct MovieFree {
  void operator()(kx_swf_text_movie* movie) const { FreeMovie(movie); }
};

}  // namespace

// ListIndex drives the loop: each entry is read, counted and passed to give, whose false answer
// asks it to stop. The summary follows in every case that does not throw.
void ReadIndex(const kx_swf_text_context& context,
               const swftext::IndexInputs& inputs,
               const kx_swf_text_options& options,
               const kx_swf_text_archive_handler& handler) {
  const swftext::ReadSettings settings = SettingsOf(options);
  const kxhost::FilterApi& api = context.filter.api;
  swftext::ArchiveTally tally;
  tally.file = inputs.index;
  bool stopped = false;
  // Counts before the result is moved into the movie. The callback only borrows the movie, which
  // is freed when give returns.
  auto give = [&](swftext::MovieResult result) {
    swftext::CountResult(tally, result);
    const std::unique_ptr<kx_swf_text_movie, MovieFree> movie(
        NewMovie(std::move(result), options.json));
    stopped = handler.record != nullptr &&
              handler.record(handler.user, movie.get()) != 0;
    return !stopped;
  };

  std::string error;
  const bool listed = swftext::ListIndex(
      inputs,
      [&](swftext::IndexedRecord indexed) {
        std::string missing;
        const kxarchive::ArchiveRecord record =
            swftext::ReadIndexed(indexed, &missing);
        if (!missing.empty()) {
          // CountListed is not reached on this path, so the record is counted by hand.
          ++tally.records;
          return give(swftext::MissingArchiveResult(indexed, missing));
        }
        // A record it turns down gets no callback, and the listing goes on.
        if (!swftext::CountListed(tally, record)) return true;
        swftext::MovieResult result;
        try {
          result = swftext::ReadArchiveRecord(api, indexed.archive, record,
                                              settings);
        } catch (const std::exception& e) {
          // Starts afresh so that nothing half-filled remains; one unreadable record does not end
          // the listing.
          result = swftext::MovieResult{};
          result.path = indexed.archive;
          result.message = std::string("cannot be read here: ") + e.what();
        }
        if (result.warc) result.warc->index = swftext::IndexFieldsOf(indexed);
        return give(std::move(result));
      },
      [](const std::string&) {}, &error);
  if (!listed) {
    swftext::MovieResult refused;
    refused.path = inputs.index;
    refused.message = error;
    give(std::move(refused));
    tally.error = error;
  }

  // Passing listed as withLine leaves out the closing JSON line for a refused index.
  HandSummary(tally, listed, stopped, options, handler);
}

}  // namespace kxtext
