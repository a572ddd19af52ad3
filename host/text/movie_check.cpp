// movie_check.cpp: the body read in order, and its tag headers walked.
#include "text/movie_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kxhost/lzma_stream.h"
#include "kxhost/memory_file.h"

namespace swftext {

namespace {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kChunkBytes = 64u << 10;
// No plain movie is longer: FileLength has 32 bits.
constexpr uint64_t kMaxBodyBytes = uint64_t{UINT32_MAX} - kHeaderBytes;

class PlainFileBody final : public BodyReader {
 public:
  explicit PlainFileBody(ReadAtFn readAt) : readAt_(std::move(readAt)) {}
  size_t Read(uint8_t* out, size_t count) override {
    size_t done = 0;
    while (done < count && !ended_) {
      const ssize_t got = readAt_(kHeaderBytes + at_, out + done, count - done);
      if (got <= 0) {
        ended_ = true;
        if (got < 0)
          problem_ = std::string("cannot read: ") + std::strerror(errno);
        break;
      }
      at_ += static_cast<uint64_t>(got);
      done += static_cast<size_t>(got);
    }
    return done;
  }
  std::string Problem() const override { return problem_; }

 private:
  ReadAtFn readAt_;
  uint64_t at_ = 0;
  bool ended_ = false;
  std::string problem_;
};

class ZlibFileBody final : public BodyReader {
 public:
  explicit ZlibFileBody(ReadAtFn readAt)
      : readAt_(std::move(readAt)), input_(kChunkBytes) {
    ready_ = inflateInit(&zlib_) == Z_OK;
    if (!ready_) Stop("no memory for the inflater");
    uint8_t header[kHeaderBytes];
    if (readAt_(0, header, sizeof header) ==
        static_cast<ssize_t>(sizeof header)) {
      const uint32_t length = U32At(header + 4);
      expected_ = length > kHeaderBytes ? length - kHeaderBytes : 0;
    }
  }
  ~ZlibFileBody() override {
    if (ready_) inflateEnd(&zlib_);
  }

  size_t Read(uint8_t* out, size_t count) override {
    zlib_.next_out = out;
    zlib_.avail_out = static_cast<uInt>(count);
    while (zlib_.avail_out > 0 && !ended_) {
      if (zlib_.avail_in == 0 && !inputEnded_) {
        const ssize_t got = readAt_(inputAt_, input_.data(), input_.size());
        if (got < 0) {
          Stop(std::string("cannot read: ") + std::strerror(errno));
          break;
        }
        if (got == 0) inputEnded_ = true;
        inputAt_ += static_cast<uint64_t>(std::max<ssize_t>(got, 0));
        zlib_.next_in = input_.data();
        zlib_.avail_in = static_cast<uInt>(std::max<ssize_t>(got, 0));
      }
      const uInt before = zlib_.avail_out;
      const int status = inflate(&zlib_, Z_NO_FLUSH);
      produced_ += before - zlib_.avail_out;
      if (status == Z_STREAM_END) {
        Stop({});
      } else if (status == Z_DATA_ERROR || status == Z_NEED_DICT ||
                 status == Z_MEM_ERROR) {
        Stop("the compressed data is damaged after " +
             std::to_string(produced_) + " unpacked bytes (zlib: " +
             (zlib_.msg != nullptr ? zlib_.msg : "data error") + ")");
      } else if (inputEnded_ && zlib_.avail_in == 0 &&
                 zlib_.avail_out == before) {
        Stop("the compressed data ends early: " + std::to_string(produced_) +
             " of " + std::to_string(expected_) +
             " bytes unpacked (truncated movie?)");
      }
    }
    return count - zlib_.avail_out;
  }
  std::string Problem() const override { return problem_; }

 private:
  void Stop(std::string problem) {
    ended_ = true;
    problem_ = std::move(problem);
  }

  ReadAtFn readAt_;
  z_stream zlib_{};
  bool ready_ = false;
  std::vector<uint8_t> input_;
  uint64_t inputAt_ = kHeaderBytes;
  bool inputEnded_ = false;
  uint64_t produced_ = 0;
  uint64_t expected_ = 0;
  bool ended_ = false;
  std::string problem_;
};

// Read through the stream's own slots, from the body's first byte.
class LzmaStreamBody final : public BodyReader {
 public:
  explicit LzmaStreamBody(kxhost::LzmaStream& stream) : stream_(stream) {}
  size_t Read(uint8_t* out, size_t count) override {
    HostFile* file = stream_.file();
    if (!positioned_) {
      positioned_ = file->seek64(file, HOST_SEEK_SET, kHeaderBytes) == 0;
      if (!positioned_) return 0;
    }
    size_t done = 0;
    while (done < count) {
      uint32_t got = 0;
      const auto want =
          static_cast<uint32_t>(std::min<size_t>(count - done, UINT32_MAX));
      if (file->read(file, out + done, want, &got) != 0 || got == 0) break;
      done += got;
    }
    return done;
  }
  std::string Problem() const override { return stream_.problem(); }

 private:
  kxhost::LzmaStream& stream_;
  bool positioned_ = false;
};

// The body as the walk sees it: bytes taken, and skipping without keeping.
class Walker {
 public:
  explicit Walker(BodyReader& body) : body_(body) {}
  // Fills out; false when the body ends first (what came is in *got).
  bool Take(uint8_t* out, size_t count, size_t* got = nullptr) {
    const size_t n = body_.Read(out, count);
    at_ += n;
    if (got != nullptr) *got = n;
    return n == count;
  }
  // Passes over count bytes: how many were there.
  uint64_t Skip(uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
      const auto want = static_cast<size_t>(
          std::min<uint64_t>(sizeof scratch_, count - done));
      size_t got = 0;
      const bool all = Take(scratch_, want, &got);
      done += got;
      if (!all) break;
    }
    return done;
  }
  // Position in the plain movie, its header included.
  uint64_t at() const { return kHeaderBytes + at_; }
  uint64_t bodyBytes() const { return at_; }

 private:
  BodyReader& body_;
  uint64_t at_ = 0;
  uint8_t scratch_[kChunkBytes];
};

MovieCheck Found(MovieCheck::Finding finding, std::string cause) {
  return MovieCheck{finding, std::move(cause)};
}

}  // namespace

std::unique_ptr<BodyReader> PlainBody(ReadAtFn readAt) {
  return std::make_unique<PlainFileBody>(std::move(readAt));
}

std::unique_ptr<BodyReader> ZlibBody(ReadAtFn readAt) {
  return std::make_unique<ZlibFileBody>(std::move(readAt));
}

std::unique_ptr<BodyReader> LzmaBody(kxhost::LzmaStream& stream) {
  return std::make_unique<LzmaStreamBody>(stream);
}

MovieCheck CheckBody(BodyReader& body) {
  using Finding = MovieCheck::Finding;
  auto walker = std::make_unique<Walker>(body);
  // Where the data ended short: the body's own reason comes first, then
  // what the layout shows.
  auto ended = [&](Finding finding, std::string cause) {
    if (std::string problem = body.Problem(); !problem.empty()) {
      return Found(walker->bodyBytes() == 0 ? Finding::BodyUnreadable
                                            : Finding::BodyDamaged,
                   std::move(problem));
    }
    return Found(finding, std::move(cause));
  };
  uint8_t bytes[6];
  // RECT: 5 bits of field width, then four fields of that width.
  if (!walker->Take(bytes, 1)) {
    return ended(Finding::Cut, "the movie has no frame header");
  }
  const unsigned bits = bytes[0] >> 3;
  const size_t rest = (5 + 4 * bits + 7) / 8 - 1 + 4;  // FrameRate, FrameCount
  if (walker->Skip(rest) < rest) {
    return ended(Finding::Cut, "the frame header is cut off");
  }
  uint64_t tags = 0;
  for (;;) {
    const uint64_t at = walker->at();
    size_t got = 0;
    if (!walker->Take(bytes, 2, &got)) {
      if (got == 1) {
        return ended(Finding::Cut,
                     "the data ends inside the header of the tag at byte " +
                         std::to_string(at));
      }
      if (tags == 0)
        return ended(Finding::NoEndTag, "the data ends before the first tag");
      return ended(Finding::NoEndTag,
                   "the data ends after " + std::to_string(tags) +
                       (tags == 1 ? " tag" : " tags") + " without an End tag");
    }
    const uint32_t word = bytes[0] | uint32_t{bytes[1]} << 8;
    const uint32_t code = word >> 6;
    uint64_t length = word & 63;
    if (length == 63) {
      if (!walker->Take(bytes + 2, 4)) {
        return ended(Finding::Cut,
                     "the data ends inside the header of the tag at byte " +
                         std::to_string(at));
      }
      length = U32At(bytes + 2);
    }
    if (code == 0) return Found(Finding::Whole, {});
    if (walker->bodyBytes() + length > kMaxBodyBytes) {
      return Found(Finding::Cut, "tag " + std::to_string(code) + " at byte " +
                                     std::to_string(at) + " needs " +
                                     std::to_string(length) +
                                     " bytes, more than a movie can hold");
    }
    const uint64_t there = walker->Skip(length);
    if (there < length) {
      return ended(Finding::Cut, "tag " + std::to_string(code) + " at byte " +
                                     std::to_string(at) + " needs " +
                                     std::to_string(length) +
                                     " bytes, but only " +
                                     std::to_string(there) + " are left");
    }
    ++tags;
  }
}

MovieCheck CheckMovieBytes(std::span<const uint8_t> file) {
  if (file.size() < kHeaderBytes) {
    return Found(MovieCheck::Finding::Cut, "the movie header is cut off");
  }
  ReadAtFn readAt = [file](uint64_t offset, void* out, size_t count) {
    if (offset >= file.size()) return ssize_t{0};
    const size_t n = std::min<uint64_t>(count, file.size() - offset);
    std::memcpy(out, file.data() + offset, n);
    return static_cast<ssize_t>(n);
  };
  std::unique_ptr<BodyReader> body;
  kxhost::StreamFamily family;
  kxhost::HostFilePtr source;
  kxhost::HostFilePtr plain;
  switch (file[0]) {
    case 'C':
      body = ZlibBody(readAt);
      break;
    case 'Z': {
      source.reset(kxhost::MemoryFile::Open(
          family, std::vector<uint8_t>(file.begin(), file.end())));
      std::string error;
      auto* stream = kxhost::LzmaStream::Open(family, source.get(), &error);
      if (stream == nullptr) {
        return Found(MovieCheck::Finding::BodyUnreadable, error);
      }
      plain.reset(stream->file());
      body = LzmaBody(*stream);
      break;
    }
    default:
      body = PlainBody(readAt);
      break;
  }
  return CheckBody(*body);
}

}  // namespace swftext
