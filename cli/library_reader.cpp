// library_reader.cpp: the streaming form's callbacks and the result.
#include "cli/library_reader.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>

#include "textapi/text_hooks.h"

namespace swftext {

namespace {

std::string String(const kx_swf_text_string& s) { return {s.data, s.size}; }

int KeepParagraph(void* user, const kx_swf_text_paragraph* raw) {
  Paragraph paragraph;
  paragraph.text = String(raw->text);
  paragraph.annotated = String(raw->annotated);
  paragraph.characters = raw->characters;
  for (size_t i = 0; i < raw->link_count; ++i) {
    const kx_swf_text_link& link = raw->links[i];
    paragraph.links.push_back(
        {link.id, String(link.target), String(link.text)});
  }
  static_cast<MovieText*>(user)->Add(std::move(paragraph), true);
  return 0;
}

void WriteTraceLine(void* user, const char* line, size_t size) {
  (*static_cast<const std::function<void(std::string_view)>*>(user))(
      std::string_view(line, size));
}

Status StatusOf(kx_swf_text_status status) {
  switch (status) {
    case KX_SWF_TEXT_OK:
      return Status::Ok;
    case KX_SWF_TEXT_NO_TEXT:
      return Status::NoText;
    case KX_SWF_TEXT_DAMAGED:
      return Status::Damaged;
    case KX_SWF_TEXT_ERROR:
      break;
  }
  return Status::Error;
}

}  // namespace

TextContext OpenTextContext(const std::string& path, std::string* error) {
  char why[1024] = {};
  TextContext context(
      kx_swf_text_context_new(path.c_str(), nullptr, why, sizeof why));
  if (!context) *error = why;
  return context;
}

MovieResult ReadThroughLibrary(kx_swf_text_context* context,
                               const std::string& path,
                               const ReadSettings& settings) {
  kx_swf_text_options options;
  kx_swf_text_options_init(&options);
  options.flags = (settings.rawCodes ? uint32_t{KX_SWF_TEXT_RAW_CODES} : 0u) |
                  (settings.keepEmpty ? uint32_t{KX_SWF_TEXT_KEEP_EMPTY} : 0u);
  options.extensions = settings.extensions;
  // Past 2^32 breaks a movie has long run out of reads anyway.
  options.stop_every = static_cast<uint32_t>(std::min<uint64_t>(
      settings.stopEvery, std::numeric_limits<uint32_t>::max()));

  MovieResult result;
  const kx_swf_text_handler handler{&result.text, KeepParagraph, nullptr};
  kx_swf_text_movie* movie = nullptr;
  const int done =
      settings.trace && settings.traceLine
          ? kx_swf_text_private_stream_path_traced(
                context, path.c_str(), &options, &handler, WriteTraceLine,
                const_cast<std::function<void(std::string_view)>*>(
                    &settings.traceLine),
                &movie)
          : kx_swf_text_stream_path(context, path.c_str(), &options, &handler,
                                    &movie);
  if (done == KX_SWF_TEXT_NO_MEMORY) throw std::bad_alloc();
  result.path = path;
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
  result.bytes = movie->counts.bytes;
  result.errors.assign(movie->errors, movie->errors + movie->error_count);
  for (size_t i = 0; i < movie->warning_count; ++i) {
    result.warnings.push_back(String(movie->warnings[i]));
  }
  kx_swf_text_movie_free(movie);
  return result;
}

}  // namespace swftext
