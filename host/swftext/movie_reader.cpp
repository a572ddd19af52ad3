// movie_reader.cpp: checks, unpacking, the lifecycle and the verdict.
#include "swftext/movie_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "kx_swf/extensions.h"
#include "kxhost/document.h"
#include "kxhost/host_stream.h"
#include "kxhost/lzma_movie.h"
#include "kxhost/memory_file.h"
#include "kxhost/posix_file.h"
#include "kxhost/tracing_sink.h"
#include "swftext/host_trace.h"
#include "swftext/movie_check.h"

namespace swftext {

namespace {

constexpr size_t kHeaderBytes = 8;
// A movie that never ends its text is given up after this many reads; each
// stop costs one, so this is far above any real movie's paragraph count.
constexpr uint64_t kMaxReads = uint64_t{1} << 26;
// Files up to this size are looked at again to explain a problem.
constexpr uint64_t kMaxCheckBytes = uint64_t{1} << 30;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to size bytes at offset: the count read, or -1 with errno set.
ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, static_cast<uint8_t*>(buffer) + done,
                                size - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

std::string HexPreview(const uint8_t* bytes, size_t count) {
  std::string hex;
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%s%02X", i == 0 ? "" : " ", bytes[i]);
    hex += pair;
    text +=
        bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  }
  return hex + " \"" + text + "\"";
}

// The length of a stream, which is left at its start; nothing when it
// cannot say. Called inside openDerived, so the family passes the calls
// straight through: no trace, no count.
std::optional<uint64_t> StreamLength(HostFile* file) {
  uint64_t length = 0;
  if (file->seek64 == nullptr || file->tell64 == nullptr ||
      file->seek64(file, HOST_SEEK_END, 0) != 0 ||
      file->tell64(file, &length) != 0 ||
      file->seek64(file, HOST_SEEK_SET, 0) != 0) {
    return std::nullopt;
  }
  return length;
}

// The whole file, when it is not too large to look at again.
bool ReadWhole(int fd, uint64_t size, std::vector<uint8_t>* bytes) {
  if (size > kMaxCheckBytes) return false;
  bytes->resize(static_cast<size_t>(size));
  const ssize_t got = ReadAt(fd, bytes->data(), bytes->size(), 0);
  if (got < 0) return false;
  bytes->resize(static_cast<size_t>(got));
  return true;
}

// Why the filter stumbled, when the file shows it; nothing otherwise.
std::string FindCause(std::span<const uint8_t> file) {
  std::vector<uint8_t> plain;
  std::string cause = UnpackForCheck(file, &plain);
  if (cause.empty()) cause = DescribeTagLayout(plain);
  return cause;
}

// "the filter reported error 31 (a tag that does not fit ...)"; briefly,
// "filter error 31", when a cause is given before it.
std::string FilterErrorsText(const std::vector<uint32_t>& codes, bool brief) {
  std::string text = brief ? "filter error" : "the filter reported error";
  text += codes.size() == 1 ? " " : "s ";
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(codes[i]);
    if (!brief) text += std::string(" (") + FilterErrorMeaning(codes[i]) + ")";
  }
  return text;
}

MovieResult Refuse(MovieResult result, std::string message) {
  result.status = Status::Error;
  result.message = std::move(message);
  return result;
}

// What went wrong in the document's run, or nothing. findCause looks at
// the file again; it is asked only when the filter reported a problem or
// the movie is shorter than its header says.
template <typename FindCauseFn>
std::string Problem(const kxhost::DocumentOutcome& outcome,
                    const std::vector<uint32_t>& errors, bool shorter,
                    FindCauseFn findCause) {
  switch (outcome.stage) {
    case kxhost::DocumentOutcome::Stage::NoProc:
      return "the filter could not allocate its instance block";
    case kxhost::DocumentOutcome::Stage::NoReader:
      return "the filter could not set up its reader";
    case kxhost::DocumentOutcome::Stage::TooManyReads:
      return "the filter did not end the text after " +
             std::to_string(outcome.reads) + " reads";
    case kxhost::DocumentOutcome::Stage::Done:
      break;
  }
  if (!outcome.fileReturned) {
    return "the filter handed back another file than it was given";
  }
  const bool filterFailed =
      !errors.empty() || outcome.openResult == VW_OPEN_FAILED;
  if (!filterFailed && !shorter) return {};
  // Say why, when the file shows it, with the filter's codes after.
  const std::string cause = findCause();
  if (!filterFailed) return cause;  // nothing when the tags end before the end
  if (cause.empty()) {
    return errors.empty() ? "the filter could not open the movie"
                          : FilterErrorsText(errors, false);
  }
  return errors.empty() ? cause
                        : cause + " (" + FilterErrorsText(errors, true) + ")";
}

}  // namespace

const char* StatusName(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::NoText:
      return "no-text";
    case Status::Error:
      return "error";
  }
  return "error";
}

const char* FilterErrorMeaning(uint32_t code) {
  switch (code) {
    case VW_ERROR_BAD_INPUT:
      return "a tag longer than the movie, or HTML text cut off";
    case VW_ERROR_TAG_OVERRUN:
      return "a tag that does not fit in the movie";
    case VW_ERROR_FONT_FAILED:
      return "a malformed font";
    default:
      return "unknown error";
  }
}

MovieResult ReadMovie(const kxhost::FilterApi& api, const std::string& path,
                      const ReadSettings& settings) {
  return ReadMovie(api, MovieInput{path, {}, false}, settings, nullptr);
}

MovieResult ReadMovie(const kxhost::FilterApi& api, const MovieInput& input,
                      const ReadSettings& settings,
                      const ParagraphHandler& onParagraph) {
  MovieResult result;
  result.path = input.path;
  const std::string& path = input.path;

  Descriptor file;
  uint8_t header[kHeaderBytes] = {};
  ssize_t got = 0;
  if (input.inMemory) {
    result.bytes = input.bytes.size();
    got = static_cast<ssize_t>(std::min(input.bytes.size(), kHeaderBytes));
    if (got > 0)
      std::memcpy(header, input.bytes.data(), static_cast<size_t>(got));
  } else {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
      return Refuse(std::move(result), std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
      return Refuse(std::move(result),
                    "is a directory (use -r to read the movies in it)");
    }
    if (!S_ISREG(status.st_mode)) {
      return Refuse(std::move(result), "not a regular file");
    }
    result.bytes = static_cast<uint64_t>(status.st_size);
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) return Refuse(std::move(result), std::strerror(errno));
    got = ReadAt(file.fd, header, sizeof header, 0);
    if (got < 0) return Refuse(std::move(result), std::strerror(errno));
  }
  if (got == 0) return Refuse(std::move(result), "empty file, not a SWF movie");

  const std::string signature(reinterpret_cast<const char*>(header),
                              static_cast<size_t>(std::min<ssize_t>(got, 3)));
  if (signature != "FWS" && signature != "CWS" && signature != "ZWS") {
    return Refuse(
        std::move(result),
        "not a SWF movie (it begins " +
            HexPreview(header, static_cast<size_t>(std::min<ssize_t>(got, 4))) +
            ")");
  }
  result.signature = signature;
  result.extensions = settings.extensions;
  if (got < static_cast<ssize_t>(kHeaderBytes)) {
    return Refuse(std::move(result), "the movie header is cut off (" +
                                         std::to_string(got) + " of 8 bytes)");
  }
  result.version = header[3];
  const uint32_t fileLength = U32At(header + 4);

  kxhost::StreamFamily family;
  // The length of a zlib body as it inflates, measured when the filter
  // has the stream built (it seeks to the end at once anyway): shorter
  // than FileLength says, the body may be damaged or cut off, which the
  // filter cannot tell from a movie that ends there.
  std::optional<uint64_t> inflated;
  family.SetDerivedFactory([&inflated](kxhost::StreamFamily& owner,
                                       uint32_t type, const void* descriptor) {
    kxhost::HostStream* made =
        kxhost::MakeDerivedStream(owner, type, descriptor);
    if (made != nullptr && type == HOST_DERIVED_INFLATE) {
      inflated = StreamLength(made->file());
    }
    return made;
  });
  HostFile* root = nullptr;
  if (signature == "ZWS") {
    std::vector<uint8_t> packed;
    std::span<const uint8_t> movie = input.bytes;
    if (!input.inMemory) {
      packed.resize(result.bytes);
      const ssize_t all = ReadAt(file.fd, packed.data(), packed.size(), 0);
      if (all < 0) return Refuse(std::move(result), std::strerror(errno));
      packed.resize(static_cast<size_t>(all));
      movie = packed;
    }
    std::string error;
    auto plain = kxhost::UnpackLzmaMovie(movie, &error);
    if (!plain) return Refuse(std::move(result), error);
    root = kxhost::MemoryFile::Open(family, std::move(*plain));
  } else if (input.inMemory) {
    root = kxhost::MemoryFile::Open(family, kxhost::ViewContent(input.bytes));
  } else {
    std::string error;
    root = kxhost::PosixFile::Open(family, path, &error);
    if (root == nullptr) return Refuse(std::move(result), error);
  }
  kxhost::HostFilePtr rootOwner(root);

  TextOptions textOptions;
  // Reading text as written, the filter decodes edit text, HTML text and
  // link targets itself; UTF-8 runs are guessed only in its classic reading.
  const bool filterDecodes =
      (settings.extensions & KX_SWF_EXT_TEXT_AS_WRITTEN) != 0;
  textOptions.decodeByteRuns =
      !settings.rawCodes && !filterDecodes && result.version >= 6;
  textOptions.decodeTargets = !settings.rawCodes && !filterDecodes;
  textOptions.keepEmpty = settings.keepEmpty;

  TextCollector collector(settings.stopEvery);
  if (onParagraph) {
    collector.StreamTo([&](RawParagraph&& raw) {
      if (!Shown(raw, textOptions)) return true;
      Paragraph paragraph = RenderParagraph(raw, textOptions);
      const bool more = onParagraph(paragraph);
      result.text.Add(std::move(paragraph), false);
      return more;
    });
  }
  kxhost::ReadOptions options;
  options.saveRestoreAtStops = settings.stopEvery != 0;
  options.maxReads = kMaxReads;
  options.keepReading = [&collector] { return !collector.cancelled(); };
  kxhost::DocumentOutcome outcome;
  if (settings.trace && settings.traceLine) {
    HostTrace trace(settings.traceLine, path);
    family.SetTrace(trace.Writer("file"));
    kxhost::TracingSink sink(collector, trace.Writer("out"));
    outcome = kxhost::ReadDocument(api, root, sink, options);
    family.SetTrace(nullptr);
  } else {
    outcome = kxhost::ReadDocument(api, root, collector, options);
  }
  result.filterRan = true;
  result.errors = collector.errors();
  if (onParagraph) {
    collector.Finish(outcome.reads > 0);
    result.cancelled = collector.cancelled();
  } else {
    result.text =
        RenderText(collector.Delivered(outcome.reads > 0 ? kxhost::Phase::Read
                                                         : kxhost::Phase::Open),
                   textOptions);
  }

  // Shorter than its header says: cut off, or only a wrong FileLength.
  const uint64_t expected =
      fileLength > kHeaderBytes ? fileLength - kHeaderBytes : 0;
  const bool shorter = (signature == "FWS" && result.bytes < fileLength) ||
                       (signature == "CWS" && inflated && *inflated < expected);
  std::string problem = Problem(outcome, result.errors, shorter, [&] {
    if (input.inMemory) return FindCause(input.bytes);
    std::vector<uint8_t> whole;
    if (!ReadWhole(file.fd, result.bytes, &whole)) return std::string();
    return FindCause(whole);
  });
  if (!problem.empty()) {
    result.status = Status::Error;
    result.message = std::move(problem);
    return result;
  }
  result.status = result.text.characters > 0 ? Status::Ok : Status::NoText;
  return result;
}

}  // namespace swftext
