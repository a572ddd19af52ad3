// entry_points.cpp: every function libkx_swf_text.so exports.
//
// Each is noexcept, checks its arguments and calls C++ code; nothing
// thrown below leaves: no memory becomes KX_SWF_TEXT_NO_MEMORY, anything
// else KX_SWF_TEXT_FAILED.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "kx_swf/text.h"
#include "archive/archive_format.h"
#include "archive/archive_index.h"
#include "text/host_trace.h"
#include "textapi/abi_layout.h"
#include "textapi/archive_reading.h"
#include "textapi/call_options.h"
#include "textapi/context.h"
#include "textapi/index_reading.h"
#include "textapi/movie_record.h"
#include "textapi/struct_reach.h"
#include "textapi/text_hooks.h"

// C entry points turn plain pointers and sizes into the C++ inputs of the readers and turn the
// outcome into a status code, a pointer or null. Single movies pass from ReadPath, ReadMemory or
// the reader callback into Read, which resolves options, sets the thread's filter options, reads,
// and builds the movie handed back. Archives and indexes go through ReadArchiveCall, which makes
// the same preparations but delivers its results through a handler. A context has to be made
// before any read and must outlive the reads that use it, since they borrow its filter and default
// options.
#define KX_SWF_TEXT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Copies text into the caller's buffer, cut to fit and always ended with a zero byte: with size 8,
// "out of memory" becomes "out of ". A null buffer or a size of 0 means the caller wants no text.
void WriteError(char* error, size_t size, const std::string& text) {
  if (error == nullptr || size == 0) return;
  std::snprintf(error, size, "%s", text.c_str());
}

// The base that a caller's options are laid over. Value initialization zeroes every field not set
// here, so flags are clear, the code page is automatic and the read buffer stays at the filter's
// own setting; the known extensions are on.
kx_swf_text_options Defaults() {
  kx_swf_text_options options{};
  options.size = sizeof options;
  options.extensions = KX_SWF_EXT_KNOWN;
  return options;
}

// Hands each paragraph, then its links, to the C callbacks.
swftext::ParagraphHandler Forward(const kx_swf_text_handler& handler) {
  // The handler is captured by reference, so it must outlive the returned function; Read keeps its
  // local copy alive until ReadMovie returns. The running index lives inside the lambda, which is
  // why the lambda is mutable.
  return [&handler,
          index = uint64_t{0}](const swftext::Paragraph& paragraph) mutable {
    std::vector<kx_swf_text_link> links;
    links.reserve(paragraph.links.size());
    for (const swftext::Link& link : paragraph.links) {
      links.push_back(kxtext::LinkView(link));
    }
    // Taken once per paragraph, before either callback, so that links carry their paragraph's
    // number even when no paragraph callback is set. The third paragraph gets 2, and so do all its
    // links.
    const uint64_t at = index++;
    if (handler.paragraph != nullptr) {
      // The view points into the local links vector and is filled by position, so its order must
      // follow the struct's fields. The link array is gone once this lambda returns; a callback
      // that wants to keep it has to copy it.
      const kx_swf_text_paragraph view{sizeof(kx_swf_text_paragraph),
                                       0,
                                       at,
                                       kxtext::StringView(paragraph.text),
                                       kxtext::StringView(paragraph.annotated),
                                       links.data(),
                                       links.size(),
                                       paragraph.characters};
      // A nonzero answer ends the reading: false goes back to the reader and this paragraph's
      // links are not handed over.
      if (handler.paragraph(handler.user, &view) != 0) return false;
    }
    if (handler.link != nullptr) {
      for (const kx_swf_text_link& link : links) {
        if (handler.link(handler.user, &link, at) != 0) return false;
      }
    }
    return true;
  };
}

// An archive call (of an archive or an index): the options and handler
// checked, the thread's filter options set for the reading, then read.
template <typename ReadFn>
int ReadArchiveCall(const kx_swf_text_context& context,
                    const kx_swf_text_options* given,
                    const kx_swf_text_archive_handler* given_handler,
                    ReadFn read) noexcept {
  // Both checks come before the thread's options are touched, so a malformed struct returns its
  // own code with nothing to undo. The text in why is dropped, because these calls have no error
  // buffer.
  try {
    std::string why;
    kx_swf_text_options options;
    int resolved = kxtext::Resolve(context.defaults, given, &options, &why);
    if (resolved != KX_SWF_TEXT_DONE) return resolved;
    kx_swf_text_archive_handler handler{};
    resolved = kxtext::ReadHandler(given_handler, &handler, &why);
    if (resolved != KX_SWF_TEXT_DONE) return resolved;
    // Its destructor puts the thread's earlier options back on every way out, including a throw
    // from read or an Apply that set some options before failing. The reading must therefore
    // finish inside this scope.
    kxtext::ThreadOptions overlay;
    if (!overlay.Apply(options)) return KX_SWF_TEXT_FAILED;
    read(options, handler);
    return KX_SWF_TEXT_DONE;
  } catch (const std::bad_alloc&) {
    return KX_SWF_TEXT_NO_MEMORY;
  } catch (...) {
    return KX_SWF_TEXT_FAILED;
  }
}

// A null write means an untraced read, which is what the default argument of Read and ReadPath
// gives.
struct Trace {
  kx_swf_text_trace_fn write = nullptr;
  void* user = nullptr;
};

// The common path of every single-movie read. Callers must pass a non-null context and movie, with
// *movie already null, because it is assigned only after the whole read succeeds. A null
// given_handler asks for the text to be kept in the movie; otherwise paragraphs go to the
// callbacks as they are read.
int Read(kx_swf_text_context* context, const swftext::MovieInput& input,
         const kx_swf_text_options* given,
         const kx_swf_text_handler* given_handler, kx_swf_text_movie** movie,
         const Trace& trace = {}) noexcept {
  try {
    std::string why;
    kx_swf_text_options options;
    int resolved = kxtext::Resolve(context->defaults, given, &options, &why);
    if (resolved != KX_SWF_TEXT_DONE) return resolved;
    kx_swf_text_handler handler{};
    // The caller's struct is copied into a zeroed local one, so callbacks it leaves out stay null
    // and Forward can test for them.
    if (given_handler != nullptr) {
      resolved = kxtext::ReadHandler(given_handler, &handler, &why);
      if (resolved != KX_SWF_TEXT_DONE) return resolved;
    }
    kxtext::ThreadOptions overlay;
    if (!overlay.Apply(options)) return KX_SWF_TEXT_FAILED;
    swftext::ReadSettings settings = kxtext::SettingsOf(options);
    const kxhost::FilterApi* api = &context->filter.api;
    // Tracing needs both halves: the settings say where lines go, and the traced entry points
    // produce them for each filter call. The lambda copies trace, so it does not depend on the
    // parameter's lifetime. Lines are passed with a length and need not end in a zero byte.
    if (trace.write != nullptr) {
      settings.trace = true;
      settings.traceLine = [trace](std::string_view line) {
        trace.write(trace.user, line.data(), line.size());
      };
      api = &context->traced;
    }
    swftext::MovieResult result =
        given_handler != nullptr
            ? swftext::ReadMovie(*api, input, settings, Forward(handler))
            : swftext::ReadMovie(*api, input, settings, nullptr);
    // A streamed read builds its movie without JSON, whatever options.json asks for.
    const uint32_t json = given_handler != nullptr
                              ? uint32_t{KX_SWF_TEXT_JSON_NONE}
                              : options.json;
    *movie = kxtext::NewMovie(std::move(result), json);
    return KX_SWF_TEXT_DONE;
  } catch (const std::bad_alloc&) {
    return KX_SWF_TEXT_NO_MEMORY;
  } catch (...) {
    return KX_SWF_TEXT_FAILED;
  }
}

int ReadPath(kx_swf_text_context* context, const char* path,
             const kx_swf_text_options* options,
             const kx_swf_text_handler* handler, kx_swf_text_movie** movie,
             const Trace& trace = {}) noexcept {
  // The output pointer is checked first and cleared before the other arguments are looked at, so
  // after any later failure the caller finds null there and not an old value.
  if (movie == nullptr) return KX_SWF_TEXT_BAD_ARGUMENT;
  *movie = nullptr;
  if (context == nullptr || path == nullptr) return KX_SWF_TEXT_BAD_ARGUMENT;
  try {
    return Read(context, swftext::MovieInput{path, {}, false, {}, 0}, options, handler,
                movie, trace);
  } catch (...) {
    return KX_SWF_TEXT_NO_MEMORY;  // the path's copy
  }
}

int ReadMemory(kx_swf_text_context* context, const void* data, size_t size,
               const char* name, const kx_swf_text_options* options,
               const kx_swf_text_handler* handler,
               kx_swf_text_movie** movie) noexcept {
  if (movie == nullptr) return KX_SWF_TEXT_BAD_ARGUMENT;
  *movie = nullptr;
  // Null data is accepted when size is 0, which makes an empty input rather than a bad argument.
  if (context == nullptr || (data == nullptr && size != 0)) {
    return KX_SWF_TEXT_BAD_ARGUMENT;
  }
  try {
    swftext::MovieInput input;
    input.path = name != nullptr ? name : "";
    input.bytes = {static_cast<const uint8_t*>(data), size};
    // Tells the reader to take the bytes; path holds only the caller's name for them here, or an
    // empty string when name is null.
    input.inMemory = true;
    return Read(context, input, options, handler, movie);
  } catch (...) {
    return KX_SWF_TEXT_NO_MEMORY;
  }
}

}  // namespace

// Fills a struct whose length is the caller's idea of it, which may be shorter or longer than this
// library's. A size too small for the size field, or above the limit, leaves the struct untouched.
KX_SWF_TEXT_EXPORT void kx_swf_text_options_init(kx_swf_text_options* options,
                                                 size_t size) noexcept {
  if (options == nullptr || size < sizeof options->size ||
      size > kxtext::kMaxCallerStructSize) {
    return;
  }
  const kx_swf_text_options defaults = Defaults();
  // Clearing the full caller size first zeroes any tail this library has no fields for; the copy
  // then stops at the shorter of the two. If the caller's struct is 8 bytes longer, those 8 bytes
  // stay zero.
  std::memset(options, 0, size);
  std::memcpy(options, &defaults, std::min(size, sizeof defaults));
  // The copy brought in this library's own size, so the caller's is written back; Resolve later
  // goes by it to see how far the struct reaches.
  options->size = static_cast<uint32_t>(size);
}

KX_SWF_TEXT_EXPORT int kx_swf_text_options_check(
    const kx_swf_text_options* options, char* error,
    size_t errorSize) noexcept {
  try {
    kx_swf_text_options resolved;
    std::string why;
    // Checks against the built-in defaults, not those of a context. Null options count as the
    // defaults themselves.
    const int result = kxtext::Resolve(Defaults(), options, &resolved, &why);
    WriteError(error, errorSize, why);
    return result;
  } catch (...) {
    WriteError(error, errorSize, "out of memory");
    return KX_SWF_TEXT_NO_MEMORY;
  }
}

KX_SWF_TEXT_EXPORT int kx_swf_text_extensions_from_names(
    const char* names, uint32_t* bits) noexcept {
  if (bits == nullptr) return KX_SWF_TEXT_BAD_ARGUMENT;
  // The optional keeps a valid result of no bits apart from a failure. On null or unknown names,
  // *bits is left as it was.
  const auto parsed = kxtext::ExtensionsFromNames(names);
  if (!parsed) return KX_SWF_TEXT_BAD_ARGUMENT;
  *bits = *parsed;
  return KX_SWF_TEXT_DONE;
}

KX_SWF_TEXT_EXPORT const char* kx_swf_text_extension_name(
    uint32_t bit) noexcept {
  // Takes exactly one bit: a mask of several matches no entry and gives null.
  return kxtext::ExtensionName(bit);
}

KX_SWF_TEXT_EXPORT kx_swf_text_context* kx_swf_text_context_new(
    const char* filterPath, const kx_swf_text_options* defaults, char* error,
    size_t errorSize) noexcept {
  try {
    kx_swf_text_options options;
    std::string why;
    // The defaults are resolved in full once, so each later call can overlay its own options on a
    // complete, checked set.
    if (kxtext::Resolve(Defaults(), defaults, &options, &why) !=
        KX_SWF_TEXT_DONE) {
      WriteError(error, errorSize, "the default options: " + why);
      return nullptr;
    }
    std::string path =
        filterPath != nullptr ? filterPath : kxtext::FilterBesideLibrary();
    if (path.empty()) {
      WriteError(error, errorSize, "cannot tell where this library lies");
      return nullptr;
    }
    auto filter = swftext::LoadFilter(path, &why);
    if (!filter) {
      WriteError(error, errorSize, why);
      return nullptr;
    }
    auto* context = new kx_swf_text_context{std::move(*filter), options, {}};
    // Made from the filter after it has moved into the context, so the traced entry points are
    // built on the copy the context keeps.
    context->traced = swftext::TracedApi(context->filter.api);
    return context;
  } catch (...) {
    WriteError(error, errorSize, "out of memory");
    return nullptr;
  }
}

KX_SWF_TEXT_EXPORT void kx_swf_text_context_free(
    kx_swf_text_context* context) noexcept {
  delete context;
}

KX_SWF_TEXT_EXPORT const char* kx_swf_text_filter_path(
    const kx_swf_text_context* context) noexcept {
  // The string belongs to the context and ends with it.
  return context != nullptr ? context->filter.path.c_str() : nullptr;
}

KX_SWF_TEXT_EXPORT int kx_swf_text_read_path(
    kx_swf_text_context* context, const char* path,
    const kx_swf_text_options* options, kx_swf_text_movie** movie) noexcept {
  return ReadPath(context, path, options, nullptr, movie);
}

KX_SWF_TEXT_EXPORT int kx_swf_text_read_memory(
    kx_swf_text_context* context, const void* data, size_t size,
    const char* name, const kx_swf_text_options* options,
    kx_swf_text_movie** movie) noexcept {
  return ReadMemory(context, data, size, name, options, nullptr, movie);
}

KX_SWF_TEXT_EXPORT int kx_swf_text_stream_path(
    kx_swf_text_context* context, const char* path,
    const kx_swf_text_options* options, const kx_swf_text_handler* handler,
    kx_swf_text_movie** movie) noexcept {
  // This return comes before ReadPath could clear *movie, so it is cleared here. The handler must
  // be refused here too, since a null one would turn the call into a read that keeps its text.
  if (handler == nullptr) {
    if (movie != nullptr) *movie = nullptr;
    return KX_SWF_TEXT_BAD_ARGUMENT;
  }
  return ReadPath(context, path, options, handler, movie);
}

KX_SWF_TEXT_EXPORT int kx_swf_text_stream_memory(
    kx_swf_text_context* context, const void* data, size_t size,
    const char* name, const kx_swf_text_options* options,
    const kx_swf_text_handler* handler, kx_swf_text_movie** movie) noexcept {
  if (handler == nullptr) {
    if (movie != nullptr) *movie = nullptr;
    return KX_SWF_TEXT_BAD_ARGUMENT;
  }
  return ReadMemory(context, data, size, name, options, handler, movie);
}

KX_SWF_TEXT_EXPORT int kx_swf_text_private_stream_path_traced(
    kx_swf_text_context* context, const char* path,
    const kx_swf_text_options* options, const kx_swf_text_handler* handler,
    kx_swf_text_trace_fn trace, void* traceUser,
    kx_swf_text_movie** movie) noexcept {
  if (handler == nullptr || trace == nullptr) {
    if (movie != nullptr) *movie = nullptr;
    return KX_SWF_TEXT_BAD_ARGUMENT;
  }
  return ReadPath(context, path, options, handler, movie, {trace, traceUser});
}

KX_SWF_TEXT_EXPORT int kx_swf_text_private_stream_reader(
    kx_swf_text_context* context, const char* name, uint64_t size,
    kx_swf_text_read_at_fn readAt, void* readUser,
    const kx_swf_text_options* options, const kx_swf_text_handler* handler,
    kx_swf_text_trace_fn trace, void* traceUser,
    kx_swf_text_movie** movie) noexcept {
  if (movie == nullptr) return KX_SWF_TEXT_BAD_ARGUMENT;
  *movie = nullptr;
  // A null trace is allowed here and gives an untraced read, while a missing handler or read
  // callback is refused.
  if (context == nullptr || readAt == nullptr || handler == nullptr) {
    return KX_SWF_TEXT_BAD_ARGUMENT;
  }
  try {
    swftext::MovieInput input;
    input.path = name != nullptr ? name : "";
    input.size = size;
    // Wraps the C callback with its user pointer, both captured by value. The callback's result is
    // passed through as a signed count, so a negative value stays negative.
    input.readAt = [readAt, readUser](uint64_t offset, void* out,
                                      size_t count) {
      return static_cast<ssize_t>(readAt(readUser, offset, out, count));
    };
    return Read(context, input, options, handler, movie, {trace, traceUser});
  } catch (...) {
    return KX_SWF_TEXT_NO_MEMORY;
  }
}

KX_SWF_TEXT_EXPORT int kx_swf_text_read_archive(
    kx_swf_text_context* context, const char* path,
    const kx_swf_text_options* given,
    const kx_swf_text_archive_handler* given_handler) noexcept {
  if (context == nullptr || path == nullptr || given_handler == nullptr) {
    return KX_SWF_TEXT_BAD_ARGUMENT;
  }
  return ReadArchiveCall(
      *context, given, given_handler,
      [&](const kx_swf_text_options& options,
          const kx_swf_text_archive_handler& handler) {
        kxtext::ReadArchive(*context, path, options, handler);
      });
}

KX_SWF_TEXT_EXPORT int kx_swf_text_read_index(
    kx_swf_text_context* context, const char* index, const char* select,
    const char* archives, uint64_t first_line, uint64_t end_line,
    const kx_swf_text_options* given,
    const kx_swf_text_archive_handler* given_handler) noexcept {
  if (context == nullptr || index == nullptr || given_handler == nullptr) {
    return KX_SWF_TEXT_BAD_ARGUMENT;
  }
  try {
    swftext::IndexInputs inputs;
    inputs.index = index;
    if (select != nullptr) inputs.select = select;
    if (archives != nullptr) inputs.archivesDir = archives;
    inputs.firstLine = first_line;
    // An end line of 0 means no upper limit and becomes UINT64_MAX; any other value, such as 500,
    // is passed as it is.
    inputs.endLine = end_line == 0 ? UINT64_MAX : end_line;
    std::string why;
    // Parsed only to refuse a bad selection as a bad argument before any reading starts; the
    // parsed form is dropped and the text itself goes on in inputs.
    if (!kxarchive::IndexSelection::Parse(inputs.select, &why)) {
      return KX_SWF_TEXT_BAD_ARGUMENT;
    }
    return ReadArchiveCall(
        *context, given, given_handler,
        [&](const kx_swf_text_options& options,
            const kx_swf_text_archive_handler& handler) {
          kxtext::ReadIndex(*context, inputs, options, handler);
        });
  } catch (const std::bad_alloc&) {
    return KX_SWF_TEXT_NO_MEMORY;
  } catch (...) {
    return KX_SWF_TEXT_FAILED;
  }
}

KX_SWF_TEXT_EXPORT const char* kx_swf_text_archive_format(
    const char* path) noexcept {
  if (path == nullptr) return nullptr;
  try {
    // The names are string literals, so the caller never frees them. A file of neither format and
    // a failed detection both fall through to null.
    switch (kxarchive::DetectArchiveFormat(std::string(path))) {
      case kxarchive::ArchiveFormat::Warc:
        return "WARC";
      case kxarchive::ArchiveFormat::Arc:
        return "ARC";
      case kxarchive::ArchiveFormat::None:
        break;
    }
  } catch (...) {
  }
  return nullptr;
}

KX_SWF_TEXT_EXPORT void kx_swf_text_movie_free(
    kx_swf_text_movie* movie) noexcept {
  kxtext::FreeMovie(movie);
}

KX_SWF_TEXT_EXPORT const char* kx_swf_text_version(void) noexcept {
  return KX_SWF_TEXT_VERSION;
}
