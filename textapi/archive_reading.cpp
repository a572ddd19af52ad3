// archive_reading.cpp: records to movies, counts to the summary.
#include "textapi/archive_reading.h"

#include <exception>
#include <memory>
#include <utility>

#include "archive/archive_reader.h"
#include "kxhost/spool_file.h"
#include "text/archive_records.h"
#include "textapi/call_options.h"
#include "textapi/movie_record.h"

namespace kxtext {

namespace {

struct MovieFree {
  void operator()(kx_swf_text_movie* movie) const { FreeMovie(movie); }
};

// A spooled payload through the filter, as the library's streaming form
// over a reader reads it for swftext; the paragraphs are kept.
swftext::MovieResult ReadSpooled(const kxhost::FilterApi& api,
                                 const kxhost::Spool& spool,
                                 const swftext::ReadSettings& settings,
                                 swftext::MovieResult named) {
  swftext::MovieInput input;
  input.path = named.path;
  input.size = spool.size();
  input.readAt = [&spool](uint64_t offset, void* out, size_t count) {
    return static_cast<ssize_t>(spool.ReadAt(offset, out, count));
  };
  swftext::MovieResult result =
      swftext::ReadMovie(api, input, settings, nullptr);
  result.warc = std::move(named.warc);
  return result;
}

}  // namespace

void ReadArchive(const kx_swf_text_context& context, const std::string& path,
                 const kx_swf_text_options& options,
                 const kx_swf_text_archive_handler& handler) {
  const swftext::ReadSettings settings = SettingsOf(options);
  const kxhost::FilterApi& api = context.filter.api;
  swftext::ArchiveTally tally;
  tally.file = path;
  bool stopped = false;
  // Counts a result and hands it on; false when the caller says stop.
  auto give = [&](swftext::MovieResult result) {
    swftext::CountResult(tally, result);
    const std::unique_ptr<kx_swf_text_movie, MovieFree> movie(
        NewMovie(std::move(result), options.json));
    stopped = handler.record != nullptr &&
              handler.record(handler.user, movie.get()) != 0;
    return !stopped;
  };

  std::string error;
  const auto reader = kxarchive::ArchiveReader::Open(path, {}, &error);
  if (!reader) {
    swftext::MovieResult refused;
    refused.path = path;
    refused.message = error;
    give(std::move(refused));
    tally.error = error;
  } else {
    const swftext::SpooledReaderFn readSpooled =
        [&api](const kxhost::Spool& spool, const swftext::ReadSettings& read,
               swftext::MovieResult named) {
          return ReadSpooled(api, spool, read, std::move(named));
        };
    while (auto record = reader->Next()) {
      if (!swftext::CountListed(tally, *record)) continue;
      swftext::MovieResult result;
      try {
        result =
            swftext::ReadArchiveRecord(readSpooled, path, *record, settings);
      } catch (const std::exception& e) {
        // No memory for a huge text, say: this record fails, not the
        // archive (as in swftext).
        result = swftext::MovieResult{};
        result.path = path;
        result.message = std::string("cannot be read here: ") + e.what();
      }
      if (!give(std::move(result))) break;
    }
    tally.error = reader->readError();
    if (reader->notArchive()) {
      // As for a file that cannot be opened: an error, not a record.
      tally.error = "not a web archive (no WARC or ARC record in it)";
      swftext::MovieResult refused;
      refused.path = path;
      refused.message = tally.error;
      give(std::move(refused));
    }
  }

  // swftext prints no closing line for an archive it could not open, or
  // for a file that is none.
  HandSummary(tally, reader && !reader->notArchive(), stopped, options,
              handler);
}

void HandSummary(const swftext::ArchiveTally& tally, bool withLine,
                 bool stopped, const kx_swf_text_options& options,
                 const kx_swf_text_archive_handler& handler) {
  if (handler.summary == nullptr) return;
  std::string json;
  if (options.json != KX_SWF_TEXT_JSON_NONE && withLine) {
    json = swftext::ArchiveSummaryJson(tally).dump(
        options.json == KX_SWF_TEXT_JSON_INDENTED ? 2 : -1, ' ', false,
        nlohmann::ordered_json::error_handler_t::replace);
  }
  kx_swf_text_archive_summary summary{};
  summary.size = sizeof summary;
  summary.file = StringView(tally.file);
  summary.records = tally.records;
  summary.movies = tally.movies;
  summary.skipped = tally.skipped;
  summary.revisits = tally.revisits;
  summary.damaged = tally.damaged;
  summary.error = StringView(tally.error);
  if (!json.empty()) summary.json = StringView(json);
  summary.stopped = stopped ? 1 : 0;
  handler.summary(handler.user, &summary);
}

}  // namespace kxtext
