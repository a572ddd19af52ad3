// library_reader.cpp: the streaming form's callbacks and the result.
#include "cli/library_reader.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>

#include "kxhost/spool_file.h"
#include "text/code_page_names.h"
#include "textapi/text_hooks.h"

namespace swftext {

namespace {

// Copies by length, so a NUL inside the string does not cut it short and the result outlives the
// library's memory.
std::string String(const kx_swf_text_string& s) { return {s.data, s.size}; }

// Where the library's paragraphs go: kept in text, or handed to onParagraph
// (and only counted in text).
struct ParagraphDestination {
  MovieText* text;
  // Both reading functions point this at settings.onParagraph, so the pointer is set even when the
  // function behind it is empty; KeepParagraph tests for both.
  const ParagraphHandler* onParagraph;
  // What is handed on, rebuilt in place for each paragraph so that its room
  // is reused.
  Paragraph scratch;
};

// Assigning in place lets the scratch paragraph keep its capacity from one paragraph to the next,
// which String could not do.
void Assign(std::string& to, const kx_swf_text_string& s) {
  to.assign(s.data, s.size);
}

// Runs once for each paragraph, inside the stream call. user is a ParagraphDestination on the
// reading function's stack; 0 goes on reading, 1 ends it.
int KeepParagraph(void* user, const kx_swf_text_paragraph* raw) {
  auto& destination = *static_cast<ParagraphDestination*>(user);
  Paragraph& paragraph = destination.scratch;
  Assign(paragraph.text, raw->text);
  Assign(paragraph.annotated, raw->annotated);
  paragraph.characters = raw->characters;
  // After a handler call scratch still holds the previous paragraph's links. The strings are
  // overwritten above, but links are appended, so they must be emptied first.
  paragraph.links.clear();
  for (size_t i = 0; i < raw->link_count; ++i) {
    const kx_swf_text_link& link = raw->links[i];
    paragraph.links.push_back(
        {link.id, String(link.target), String(link.text)});
  }
  const ParagraphHandler* handler = destination.onParagraph;
  if (handler == nullptr || !*handler) {
    destination.text->Add(std::move(paragraph), true);
    // The move leaves scratch in an unspecified state, so it starts afresh; reuse of its room pays
    // only when a handler is set.
    paragraph = Paragraph{};
    return 0;
  }
  // A handler that answers false ends the reading.
  const int result = (*handler)(paragraph) ? 0 : 1;
  // Counted whatever the handler answered: if it refuses the second paragraph, two are counted.
  destination.text->Count(paragraph);
  return result;
}

void WriteTraceLine(void* user, const char* line, size_t size) {
  (*static_cast<const std::function<void(std::string_view)>*>(user))(
      std::string_view(line, size));
}

// A status outside the listed ones leaves the switch and becomes Error, as KX_SWF_TEXT_ERROR does.
Status StatusOf(kx_swf_text_status status) {
  switch (status) {
    case KX_SWF_TEXT_OK:
      return Status::Ok;
    case KX_SWF_TEXT_NO_TEXT:
      return Status::NoText;
    case KX_SWF_TEXT_DAMAGED:
      return Status::Damaged;
    case KX_SWF_TEXT_REVISIT:
      return Status::Revisit;
    case KX_SWF_TEXT_ERROR:
      break;
  }
  return Status::Error;
}

}  // namespace

TextContext OpenTextContext(const std::string& path, std::string* error) {
  // Zeroed so that it reads as an empty string if nothing is written to it. *error is assigned
  // only on failure and is otherwise left alone.
  char why[1024] = {};
  TextContext context(
      kx_swf_text_context_new(path.c_str(), nullptr, why, sizeof why));
  if (!context) *error = why;
  return context;
}

namespace {

// The init call must come first, since the assignments replace what it set. stopEvery is clamped
// rather than cut: 2^32 + 5 becomes 4294967295, where a bare cast would give 5.
kx_swf_text_options OptionsOf(const ReadSettings& settings) {
  kx_swf_text_options options;
  kx_swf_text_options_init(&options, sizeof options);
  options.flags = (settings.rawCodes ? uint32_t{KX_SWF_TEXT_RAW_CODES} : 0u) |
                  (settings.keepEmpty ? uint32_t{KX_SWF_TEXT_KEEP_EMPTY} : 0u) |
                  (settings.scriptText ? uint32_t{KX_SWF_TEXT_SCRIPT_TEXT} : 0u);
  options.extensions = settings.extensions;
  options.code_page = settings.codePage;
  // Past 2^32 breaks a movie has long run out of reads anyway.
  options.stop_every = static_cast<uint32_t>(std::min<uint64_t>(
      settings.stopEvery, std::numeric_limits<uint32_t>::max()));
  return options;
}

// The trace hook's writer and its user, or nulls without a trace.
kx_swf_text_trace_fn TraceOf(const ReadSettings& settings, void** user) {
  // Both are needed: calling an empty std::function from WriteTraceLine would throw. The address
  // handed out is that of settings.traceLine, so settings must outlive the read.
  if (!settings.trace || !settings.traceLine) {
    *user = nullptr;
    return nullptr;
  }
  *user =
      const_cast<std::function<void(std::string_view)>*>(&settings.traceLine);
  return WriteTraceLine;
}

// What the library's movie says, into result (whose text the callbacks
// filled); the movie is freed.
// The script strings the library's movie holds.
std::vector<swfscript::ScriptString> ScriptTextOf(
    const kx_swf_text_movie& movie) {
  std::vector<swfscript::ScriptString> strings;
  // The count and the array are read only when the movie has these fields; otherwise the list is
  // empty.
  if (!KX_SWF_TEXT_HAS(&movie, script_text_count)) return strings;
  for (size_t i = 0; i < movie.script_text_count; ++i) {
    const kx_swf_text_script_string& given = movie.script_text[i];
    swfscript::ScriptString string;
    string.text = String(given.text);
    string.sink = swfscript::SinkNamed(given.sink);
    string.as = given.as;
    strings.push_back(std::move(string));
  }
  return strings;
}

// result arrives with its path, and with the text the callbacks put there; the rest is copied from
// movie, whose strings must not be used after the free at the end.
MovieResult Take(int done, kx_swf_text_movie* movie, MovieResult result,
                 bool scriptText) {
  // Turns the C return code back into the exception C++ callers expect for lack of memory.
  if (done == KX_SWF_TEXT_NO_MEMORY) throw std::bad_alloc();
  if (done != KX_SWF_TEXT_DONE || movie == nullptr) {
    result.message = "cannot be read here: the text library refused it";
    return result;
  }
  result.status = StatusOf(movie->status);
  if (movie->message != nullptr) result.message = movie->message;
  result.filterRan = movie->filter_ran != 0;
  if (movie->signature != nullptr) result.signature = movie->signature;
  result.version = movie->version;
  result.extensions = movie->extensions;
  if (KX_SWF_TEXT_HAS(movie, code_page_source) && movie->code_page != nullptr) {
    // A name ParseCodePage does not know gives 0, and the page still counts as used.
    result.codePage = ParseCodePage(movie->code_page).value_or(0);
    result.codePageSource = CodePageSourceOf(movie->code_page_source);
    result.codePageUsed = true;
  }
  result.bytes = movie->counts.bytes;
  result.errors.assign(movie->errors, movie->errors + movie->error_count);
  for (size_t i = 0; i < movie->warning_count; ++i) {
    result.warnings.push_back(String(movie->warnings[i]));
  }
  // Set only when asked for, so that MovieWriter::Finish can tell an empty list from none
  // requested.
  if (scriptText) result.scriptText = ScriptTextOf(*movie);
  kx_swf_text_movie_free(movie);
  return result;
}

int64_t ReadSpool(void* user, uint64_t offset, void* out, size_t count) {
  return static_cast<const kxhost::Spool*>(user)->ReadAt(offset, out, count);
}

}  // namespace

MovieResult ReadThroughLibrary(kx_swf_text_context* context,
                               const std::string& path,
                               const ReadSettings& settings) {
  const kx_swf_text_options options = OptionsOf(settings);
  MovieResult result;
  result.path = path;
  // Holds the address of result.text, so result may be moved only after the stream call has
  // returned and no callback can follow.
  ParagraphDestination destination{&result.text, &settings.onParagraph, {}};
  const kx_swf_text_handler handler{sizeof handler, 0, &destination,
                                    KeepParagraph, nullptr};
  void* traceUser = nullptr;
  const kx_swf_text_trace_fn trace = TraceOf(settings, &traceUser);
  kx_swf_text_movie* movie = nullptr;
  const int done = trace != nullptr
                       ? kx_swf_text_private_stream_path_traced(
                             context, path.c_str(), &options, &handler, trace,
                             traceUser, &movie)
                       : kx_swf_text_stream_path(context, path.c_str(),
                                                 &options, &handler, &movie);
  result = Take(done, movie, std::move(result), settings.scriptText);
  // An exact match on the message text is what recognises a folder, so the hint about -r depends
  // on the library's wording staying equal to kFolderMessage.
  if (result.status == Status::Error && result.message == kFolderMessage) {
    result.message = "is a directory (use -r to read the movies in it)";
  }
  return result;
}

MovieResult ReadSpooledThroughLibrary(kx_swf_text_context* context,
                                      const kxhost::Spool& spool,
                                      const ReadSettings& settings,
                                      MovieResult named) {
  const kx_swf_text_options options = OptionsOf(settings);
  ParagraphDestination destination{&named.text, &settings.onParagraph, {}};
  const kx_swf_text_handler handler{sizeof handler, 0, &destination,
                                    KeepParagraph, nullptr};
  void* traceUser = nullptr;
  const kx_swf_text_trace_fn trace = TraceOf(settings, &traceUser);
  kx_swf_text_movie* movie = nullptr;
  // One entry point serves with and without a trace, trace being null in the latter case.
  // named.path serves as the name, while the bytes come through ReadSpool, which restores the
  // const cast away here.
  const int done = kx_swf_text_private_stream_reader(
      context, named.path.c_str(), spool.size(), ReadSpool,
      const_cast<kxhost::Spool*>(&spool), &options, &handler, trace, traceUser,
      &movie);
  return Take(done, movie, std::move(named), settings.scriptText);
}

}  // namespace swftext
