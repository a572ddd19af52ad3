// movie_reader.cpp: checks, unpacking, the lifecycle and the verdict.
#include "text/movie_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "archive/archive_format.h"
#include "kx_swf/extensions.h"
#include "kx_swf/host_abi.h"
#include "text/code_page_guard.h"
#include "text/code_page_names.h"
#include "kxhost/document.h"
#include "kxhost/host_stream.h"
#include "kxhost/inflate_stream.h"
#include "kxhost/lzma_stream.h"
#include "kxhost/memory_file.h"
#include "kxhost/posix_file.h"
#include "kxhost/range_stream.h"
#include "kxhost/spool_file.h"
#include "kxhost/tracing_sink.h"
#include "text/host_trace.h"
#include "text/movie_check.h"

namespace swftext {

namespace {

constexpr size_t kHeaderBytes = 8;
// A movie that never ends its text is given up after this many reads; each
// stop costs one, so this is far above any real movie's paragraph count.
constexpr uint64_t kMaxReads = uint64_t{1} << 26;
// A body that its header says inflates to less than kFastInflateFrom is
// inflated with zlib, which is linked in: loading ISA-L (about 0.1 ms)
// would cost more than its speed saves on one such body, and most
// compressed movies are that small. Once ISA-L is loaded, or once a
// process has read kSmallBodiesBeforeFast of them (a batch, a host that
// stays up), where loading it pays, every body gets ISA-L. The choice
// changes nothing but the time: the two agree on every intact body, and
// zlib has the last word on a damaged one.
constexpr uint32_t kFastInflateFrom = 96u << 10;
constexpr uint32_t kSmallBodiesBeforeFast = 16;

bool InflateFast(uint32_t fileLength) {
  if (fileLength >= kFastInflateFrom || kxhost::InflateStream::FastLoaded()) {
    return true;
  }
  static std::atomic<uint32_t> smallBodies{0};
  return smallBodies.fetch_add(1, std::memory_order_relaxed) >=
         kSmallBodiesBeforeFast;
}
// A stream is spooled up to what a movie can hold: FileLength has 32 bits,
// and a compressed movie is smaller than its plain form.
constexpr uint64_t kMaxSpooledBytes = UINT32_MAX;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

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

// cause, and the filter's codes after it when it reported any.
std::string WithCodes(const std::string& cause,
                      const std::vector<uint32_t>& codes) {
  if (codes.empty()) return cause;
  if (cause.empty()) return FilterErrorsText(codes, false);
  return cause + " (" + FilterErrorsText(codes, true) + ")";
}

MovieResult Refuse(MovieResult result, std::string message) {
  result.status = Status::Error;
  result.message = std::move(message);
  return result;
}

// What the run of a document comes to, beyond the text.
struct Verdict {
  bool fine = true;  // ok or no-text, by the text
  Status status = Status::Ok;
  std::string message;
  std::string warning;
};

Verdict Bad(Status status, std::string message) {
  return Verdict{false, status, std::move(message), {}};
}

// Whether every code is one the filter gives for data that ends early.
bool OnlyEndCodes(const std::vector<uint32_t>& codes) {
  return std::all_of(codes.begin(), codes.end(), [](uint32_t code) {
    return code == VW_ERROR_BAD_INPUT || code == VW_ERROR_TAG_OVERRUN;
  });
}

// What the document's run comes to. check looks at the movie again; it is
// asked only when the filter reported a problem or the movie is shorter
// than its header says.
template <typename CheckFn>
Verdict Judge(const kxhost::DocumentOutcome& outcome,
              const std::vector<uint32_t>& errors, bool shorter,
              CheckFn check) {
  switch (outcome.stage) {
    case kxhost::DocumentOutcome::Stage::NoProc:
      return Bad(Status::Error,
                 "the filter could not allocate its instance block");
    case kxhost::DocumentOutcome::Stage::NoReader:
      return Bad(Status::Error, "the filter could not set up its reader");
    case kxhost::DocumentOutcome::Stage::TooManyReads:
      return Bad(Status::Damaged, "the filter did not end the text after " +
                                      std::to_string(outcome.reads) + " reads");
    case kxhost::DocumentOutcome::Stage::Done:
      break;
  }
  if (!outcome.fileReturned) {
    return Bad(Status::Error,
               "the filter handed back another file than it was given");
  }
  const bool openFailed = outcome.openResult == VW_OPEN_FAILED;
  if (errors.empty() && !openFailed && !shorter) return {};
  const MovieCheck found = check();
  using Finding = MovieCheck::Finding;
  // The open answers "failed" also when an error came before any text (a
  // movie without text that lacks its End tag): what the file shows
  // decides, and a failed open counts only where it shows nothing.
  switch (found.finding) {
    case Finding::BodyUnreadable:
      return Bad(Status::Error, WithCodes(found.cause, errors));
    case Finding::Whole:
      if (openFailed) {
        return Bad(Status::Error, errors.empty()
                                      ? "the filter could not open the movie"
                                      : FilterErrorsText(errors, false));
      }
      // Tags that end with an End tag: a FileLength merely wrong is fine;
      // the filter's own finding (a malformed font) is damage.
      if (errors.empty()) return {};
      return Bad(Status::Damaged, FilterErrorsText(errors, false));
    case Finding::NoEndTag:
      if (OnlyEndCodes(errors)) {
        Verdict verdict;
        verdict.warning = WithCodes(found.cause, errors);
        return verdict;
      }
      return Bad(Status::Damaged, WithCodes(found.cause, errors));
    default:
      return Bad(Status::Damaged, WithCodes(found.cause, errors));
  }
}

// The plain body of a CWS movie through the host's inflating stream, which
// inflates with ISA-L where the filter's did: the script pass's second
// inflation of the body is its largest cost. Nothing of it is kept past
// what a read needs.
class InflatedBody final : public BodyReader {
 public:
  InflatedBody(kxhost::StreamFamily& family, HostFile* file, uint64_t size) {
    range_ = kxhost::RangeStream::Open(family,
                                       HostRangeDescriptor{file, 8, size});
    if (range_ != nullptr) {
      kxhost::InflateSettings settings;
      settings.keepBytes = 0;
      settings.fast = family.inflateFast;
      inflate_ = kxhost::InflateStream::Open(family, range_->file(), settings);
    }
  }
  ~InflatedBody() override {
    if (inflate_ != nullptr) inflate_->file()->close(inflate_->file());
    if (range_ != nullptr) range_->file()->close(range_->file());
  }
  bool ok() const { return inflate_ != nullptr; }

  size_t Read(uint8_t* out, size_t count) override {
    size_t done = 0;
    HostFile* file = inflate_->file();
    while (done < count) {
      const auto want =
          static_cast<uint32_t>(std::min<size_t>(count - done, 1u << 30));
      uint32_t got = 0;
      if (file->read(file, out + done, want, &got) != 0 || got == 0) break;
      done += got;
    }
    return done;
  }
  std::string Problem() const override { return {}; }

 private:
  kxhost::RangeStream* range_ = nullptr;
  kxhost::InflateStream* inflate_ = nullptr;
};

// Where a movie's bytes are: a regular file, or a stream spooled.
struct MovieBytes {
  Descriptor file;
  std::optional<kxhost::Spool> spool;
  const kxhost::Spool* held = nullptr;  // a spool its owner keeps
  // The caller's memory, or what its readAt gives.
  const MovieInput* given = nullptr;

  const kxhost::Spool* Spooled() const {
    return held != nullptr ? held : spool ? &*spool : nullptr;
  }
  ssize_t ReadAt(uint64_t offset, void* out, size_t count) const {
    if (given != nullptr && given->readAt) {
      return given->readAt(offset, out, count);
    }
    if (given != nullptr) {
      const std::span<const uint8_t> memory = given->bytes;
      if (offset >= memory.size()) return 0;
      const size_t n = std::min<uint64_t>(count, memory.size() - offset);
      std::memcpy(out, memory.data() + offset, n);
      return static_cast<ssize_t>(n);
    }
    return Spooled() != nullptr
               ? Spooled()->ReadAt(offset, out, count)
               : kxhost::ReadFullyAt(file.fd, out, count,
                                     static_cast<off_t>(offset));
  }
  HostFile* Open(kxhost::StreamFamily& family) const {
    if (given != nullptr) {
      return kxhost::MemoryFile::Open(
          family, given->readAt
                      ? kxhost::ReaderContent(given->size, given->readAt)
                      : kxhost::ViewContent(given->bytes));
    }
    if (Spooled() != nullptr) return Spooled()->OpenFile(family);
    const int copy = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? nullptr : kxhost::PosixFile::Adopt(family, copy);
  }
};

// Takes what path names in: "-" standard input. Empty, or why not.
std::string TakeIn(const std::string& path, MovieBytes& bytes, uint64_t* size) {
  int fd = STDIN_FILENO;
  if (path != "-") {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
    if (S_ISDIR(status.st_mode)) {
      return std::string(kFolderMessage);
    }
    bytes.file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (bytes.file.fd < 0) return std::strerror(errno);
    fd = bytes.file.fd;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::strerror(errno);
  // A regular file on standard input is read in place when nothing of it
  // was read before (as with "swftext - < a.swf").
  if (S_ISREG(status.st_mode) && fd == STDIN_FILENO &&
      ::lseek(fd, 0, SEEK_CUR) == 0) {
    bytes.file.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (bytes.file.fd < 0) return std::strerror(errno);
    fd = bytes.file.fd;
  }
  if (S_ISREG(status.st_mode) && fd != STDIN_FILENO) {
    *size = static_cast<uint64_t>(status.st_size);
    return {};
  }
  if (S_ISDIR(status.st_mode)) return std::string(kFolderMessage);
  // A pipe, a terminal, a device: read once, so kept to be read again.
  bytes.spool.emplace();
  std::string error;
  bool tooLong = false;
  if (!bytes.spool->AppendFrom(fd, &error, kMaxSpooledBytes, &tooLong)) {
    return error;
  }
  if (tooLong) {
    return "more than " + std::to_string(kMaxSpooledBytes) +
           " bytes, longer than a SWF movie can be";
  }
  *size = bytes.spool->size();
  return {};
}

MovieResult ReadBytes(const kxhost::FilterApi& api, const MovieBytes& bytes,
                      const ReadSettings& settings, MovieResult result,
                      const ParagraphHandler& onParagraph);
MovieResult ReadBytesOnce(const kxhost::FilterApi& api, const MovieBytes& bytes,
                          const ReadSettings& settings, MovieResult result,
                          const ParagraphHandler& onParagraph);

}  // namespace

const char* StatusName(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::NoText:
      return "no-text";
    case Status::Damaged:
      return "damaged";
    case Status::Revisit:
      return "revisit";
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
  return ReadMovie(api, MovieInput{path, {}, false, {}, 0}, settings, nullptr);
}

MovieResult ReadMovie(const kxhost::FilterApi& api, const MovieInput& input,
                      const ReadSettings& settings,
                      const ParagraphHandler& onParagraph) {
  MovieResult result;
  result.path = input.path;

  MovieBytes bytes;
  if (input.inMemory || input.readAt) {
    bytes.given = &input;
    result.bytes = input.readAt ? input.size : input.bytes.size();
  } else if (std::string refusal = TakeIn(input.path, bytes, &result.bytes);
             !refusal.empty()) {
    return Refuse(std::move(result), std::move(refusal));
  }
  return ReadBytes(api, bytes, settings, std::move(result), onParagraph);
}

MovieResult ReadSpooledMovie(const kxhost::FilterApi& api,
                             const kxhost::Spool& spool,
                             const ReadSettings& settings, MovieResult result) {
  MovieBytes bytes;
  bytes.held = &spool;
  result.bytes = spool.size();
  return ReadBytes(api, bytes, settings, std::move(result), nullptr);
}

namespace {

// Whether the movie's code page is left to detection: the extension on,
// detection wanted, and the option not set to a page (or to raw bytes).
bool DetectionApplies(const ReadSettings& settings) {
  if ((settings.extensions & KX_SWF_EXT_CODE_PAGES) == 0 ||
      !settings.detectCodePage) {
    return false;
  }
  uint8_t value[16] = {};
  uint32_t size = sizeof value;
  if (UTGetGlobalOption(KX_SWF_OPTION_CODE_PAGE, value, &size, sizeof value) !=
      0) {
    return true;
  }
  uint32_t word;
  std::memcpy(&word, value, sizeof word);
  return word == 0;
}

// With detection, a first reading asks the filter for raw bytes where the
// movie says nothing of its page. When the filter found the page itself,
// or read no 8-bit text, that reading is the result. Otherwise uchardet's
// page over the raw bytes is forced for a second reading. Streamed, the
// paragraphs go on to the handler as they come until the first with a raw
// byte (those before it read the same either way); the second reading
// hands on only the paragraphs after them, so that the handler sees each
// once, memory stays flat (the detector keeps at most kDetectorBytes) and
// a handler that ends the reading ends it in the first.
constexpr size_t kDetectorBytes = 1 << 16;

bool HasRawByte(std::string_view utf8) {
  // U+F780 to U+F7FF: EF 9E 80 to EF 9F BF.
  for (size_t i = 0; i + 2 < utf8.size(); ++i) {
    if (static_cast<unsigned char>(utf8[i]) == 0xEF &&
        (static_cast<unsigned char>(utf8[i + 1]) & 0xFE) == 0x9E) {
      return true;
    }
  }
  return false;
}

MovieResult ReadBytes(const kxhost::FilterApi& api, const MovieBytes& bytes,
                      const ReadSettings& settings, MovieResult result,
                      const ParagraphHandler& onParagraph) {
  if (!DetectionApplies(settings)) {
    return ReadBytesOnce(api, bytes, settings, std::move(result), onParagraph);
  }
  std::string raw;
  uint64_t handed = 0;  // paragraphs the handler has had
  bool holding = false;
  ParagraphHandler first;
  if (onParagraph) {
    first = [&](const Paragraph& paragraph) {
      holding = holding || HasRawByte(paragraph.annotated);
      if (holding) {
        if (raw.size() < kDetectorBytes) AppendRawBytes(paragraph.annotated, raw);
        return true;
      }
      ++handed;
      return onParagraph(paragraph);
    };
  }
  MovieResult once;
  {
    const ThreadOptionScope rawBytes(KX_SWF_OPTION_CODE_PAGE,
                                     KX_SWF_CODE_PAGE_RAW);
    once = ReadBytesOnce(api, bytes, settings, result, first);
  }
  if (once.codePageSource != KX_SWF_CODE_PAGE_FROM_RAW ||
      !once.codePageUsed || once.cancelled) {
    return once;
  }
  for (const std::string& paragraph : once.text.annotated) {
    if (raw.size() < kDetectorBytes) AppendRawBytes(paragraph, raw);
  }
  // Windows-1252 is what such movies read in without detection; a page
  // found must read the bytes clearly better to replace it. Where uchardet
  // finds none that does, a single-byte page still may, by the same test.
  const uint32_t found = DetectCodePage(raw);
  uint32_t chosen = GuardDetectedPage(raw, found);
  bool detected = found != 0 && chosen == found;
  if (!detected) {
    if (const uint32_t guess = GuessCodePage(raw); guess != 0) {
      chosen = guess;
      detected = true;
    }
  }
  const ThreadOptionScope page(KX_SWF_OPTION_CODE_PAGE, chosen);
  uint64_t skipped = 0;
  ParagraphHandler second;
  if (onParagraph) {
    second = [&](const Paragraph& paragraph) {
      if (skipped < handed) {
        ++skipped;
        return true;
      }
      return onParagraph(paragraph);
    };
  }
  MovieResult again =
      ReadBytesOnce(api, bytes, settings, std::move(result), second);
  if (again.codePageSource == KX_SWF_CODE_PAGE_FROM_OPTION) {
    again.codePageSource =
        detected ? kCodePageDetected : uint32_t{KX_SWF_CODE_PAGE_DEFAULT};
  }
  return again;
}

// The checks after the bytes are in hand, the lifecycle and the verdict.
MovieResult ReadBytesOnce(const kxhost::FilterApi& api, const MovieBytes& bytes,
                          const ReadSettings& settings, MovieResult result,
                          const ParagraphHandler& onParagraph) {
  const std::string& path = result.path;
  uint8_t header[kHeaderBytes] = {};
  const ssize_t got = bytes.ReadAt(0, header, sizeof header);
  if (got < 0) return Refuse(std::move(result), std::strerror(errno));
  if (got == 0) return Refuse(std::move(result), "empty file, not a SWF movie");

  const std::string signature(reinterpret_cast<const char*>(header),
                              static_cast<size_t>(std::min<ssize_t>(got, 3)));
  if (signature != "FWS" && signature != "CWS" && signature != "ZWS") {
    // A web archive on a pipe is not told by its content before it is
    // read (its bytes would be gone): say how to read it.
    std::vector<uint8_t> start(4096);
    const ssize_t probed = bytes.ReadAt(0, start.data(), start.size());
    if (probed > 0 && kxarchive::DetectArchiveFormat(
                          start.data(), static_cast<size_t>(probed)) !=
                          kxarchive::ArchiveFormat::None) {
      return Refuse(std::move(result),
                    "a web archive, not a SWF movie: name it with --warc to "
                    "read the movies inside");
    }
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
  if (signature == "CWS") family.inflateFast = InflateFast(fileLength);
  // The length of a zlib body as it inflates, measured when the filter
  // has the stream built (it seeks to the end at once anyway): shorter
  // than FileLength says, the body may be damaged or cut off, which the
  // filter cannot tell from a movie that ends there.
  std::optional<uint64_t> inflated;
  // The body the filter's inflating stream made, kept for the script pass
  // when it held all of it, so that no body is inflated twice.
  kxhost::InflatedBytes keptBody;
  const bool keepBody = settings.scriptText;
  family.SetDerivedFactory([&inflated, &keptBody, keepBody](
                               kxhost::StreamFamily& owner, uint32_t type,
                               const void* descriptor) {
    kxhost::HostStream* made =
        kxhost::MakeDerivedStream(owner, type, descriptor);
    if (made != nullptr && type == HOST_DERIVED_INFLATE) {
      if (keepBody) {
        if (auto* stream = dynamic_cast<kxhost::InflateStream*>(made)) {
          stream->HandOverOnClose(&keptBody);
        }
      }
      inflated = StreamLength(made->file());
    }
    return made;
  });
  kxhost::HostFilePtr file(bytes.Open(family));
  if (!file) return Refuse(std::move(result), std::strerror(errno));
  // An LZMA movie is unpacked as the filter reads it.
  kxhost::HostFilePtr unpacked;
  kxhost::LzmaStream* lzma = nullptr;
  if (signature == "ZWS") {
    std::string error;
    lzma = kxhost::LzmaStream::Open(family, file.get(), &error);
    if (lzma == nullptr) return Refuse(std::move(result), error);
    unpacked.reset(lzma->file());
  }
  HostFile* root = unpacked ? unpacked.get() : file.get();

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
  // Rendered into the same paragraph each time, which keeps its room.
  Paragraph rendered;
  if (onParagraph) {
    collector.StreamTo([&](const RawParagraph& raw) {
      if (!Shown(raw, textOptions)) return true;
      RenderParagraphInto(raw, textOptions, &rendered);
      const bool more = onParagraph(rendered);
      result.text.Count(rendered);
      return more;
    });
  }
  kxhost::ReadOptions options;
  options.askCodePage = (settings.extensions & KX_SWF_EXT_CODE_PAGES) != 0;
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
  result.codePage = outcome.codePage.codePage;
  result.codePageSource = outcome.codePage.source;
  result.codePageUsed = outcome.codePage.used != 0;

  if (onParagraph) {
    collector.Finish(outcome.reads > 0);
    result.cancelled = collector.cancelled();
  } else {
    result.text = RenderText(
        collector.Delivered(outcome.reads > 0 ? kxhost::Phase::Read
                                              : kxhost::Phase::Open),
        textOptions);
  }

  // Shorter than its header says: cut off, or only a wrong FileLength.
  const uint64_t expected =
      fileLength > kHeaderBytes ? fileLength - kHeaderBytes : 0;
  const bool shorter =
      (signature == "FWS" && result.bytes < fileLength) ||
      (signature == "CWS" && inflated && *inflated < expected) ||
      (lzma != nullptr && !lzma->problem().empty());
  auto readAt = [&bytes](uint64_t offset, void* out, size_t count) {
    return bytes.ReadAt(offset, out, count);
  };
  // The body again from its start, in its plain form.
  auto body = [&]() -> std::unique_ptr<BodyReader> {
    if (lzma != nullptr) return LzmaBody(*lzma);
    if (signature == "CWS") return ZlibBody(readAt);
    return PlainBody(readAt);
  };
  const Verdict verdict = Judge(outcome, result.errors, shorter,
                                [&] { return CheckBody(*body()); });
  // The scripts are read apart from the filter's reading, whatever its
  // verdict: what they show never changes the text.
  if (settings.scriptText && keptBody.size > 0) {
    result.scriptText = swfscript::ReadScriptText(
        std::span<const uint8_t>(keptBody.bytes.get(), keptBody.size),
        result.version);
    keptBody = {};
  } else if (settings.scriptText) {
    std::unique_ptr<BodyReader> scripts;
    if (signature == "CWS") {
      auto fast =
          std::make_unique<InflatedBody>(family, file.get(), result.bytes);
      if (fast->ok()) scripts = std::move(fast);
    }
    if (!scripts) scripts = body();
    result.scriptText = swfscript::ReadScriptText(*scripts, result.version);
  }
  if (!verdict.fine) {
    result.status = verdict.status;
    result.message = verdict.message;
    return result;
  }
  if (!verdict.warning.empty()) result.warnings.push_back(verdict.warning);
  result.status = result.text.characters > 0 ? Status::Ok : Status::NoText;
  if (result.status == Status::NoText)
    result.message = "the movie holds no text";
  return result;
}

}  // namespace

}  // namespace swftext
