// movie_body.cpp: a movie's body read in order from a plain file, a zlib
// movie inflated as it is read, or an LZMA movie's stream.
#include "kxhost/movie_body.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kxhost/lzma_stream.h"

namespace kxhost {

namespace {

// Three readers hand out the bytes after a movie's 8-byte header, in order and without stepping
// back. The plain one copies from its ReadAtFn, the zlib one inflates input fetched in pieces of
// up to 64 KiB, and the third reads an LzmaStream that is already open. A caller picks one through
// PlainBody, ZlibBody or LzmaBody, calls Read until it delivers less than was asked, then looks at
// Problem(). The position lives in the reader or its stream, so a second pass needs a new reader.
constexpr size_t kHeaderBytes = 8;
constexpr size_t kChunkBytes = 64u << 10;

class PlainFileBody final : public BodyReader {
 public:
  explicit PlainFileBody(ReadAtFn readAt) : readAt_(std::move(readAt)) {}
  size_t Read(uint8_t* out, size_t count) override {
    size_t done = 0;
    // A short read is followed by another. Once ended_ is set, later calls deliver nothing and
    // leave readAt_ alone.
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
    // When this fails, Stop sets ended_, so Read never hands inflate an unprepared state, and the
    // destructor skips inflateEnd.
    ready_ = inflateInit(&zlib_) == Z_OK;
    if (!ready_) Stop("no memory for the inflater");
    uint8_t header[kHeaderBytes];
    if (readAt_(0, header, sizeof header) ==
        static_cast<ssize_t>(sizeof header)) {
      const uint32_t length = U32At(header + 4);
      // Serves the message about a truncated movie: a FileLength of 5678 means 5670 body bytes,
      // and one of 8 or less gives 0 instead of wrapping around.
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
      // Unused input stays in zlib_ between calls as a pointer into input_, so the buffer may be
      // overwritten only when avail_in is 0.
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
        // The zlib stream marks its own end, so FileLength has no say here.
        Stop({});
      } else if (status == Z_DATA_ERROR || status == Z_NEED_DICT ||
                 status == Z_MEM_ERROR) {
        Stop("the compressed data is damaged after " +
             std::to_string(produced_) + " unpacked bytes (zlib: " +
             (zlib_.msg != nullptr ? zlib_.msg : "data error") + ")");
      } else if (inputEnded_ && zlib_.avail_in == 0 &&
                 zlib_.avail_out == before) {
        // Running out of input is not enough to stop, as inflate may still hold output that found
        // no room before. The data counts as cut off once a round with no input left also adds no
        // output.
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
  explicit LzmaStreamBody(LzmaStream& stream) : stream_(stream) {}
  size_t Read(uint8_t* out, size_t count) override {
    HostFile* file = stream_.file();
    if (!positioned_) {
      // Done once, at the first Read. Later reads go on from the stream's own position, so nothing
      // else may seek or read the stream in between.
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
  LzmaStream& stream_;
  bool positioned_ = false;
};

}  // namespace

std::unique_ptr<BodyReader> PlainBody(ReadAtFn readAt) {
  return std::make_unique<PlainFileBody>(std::move(readAt));
}

// The zlib reader fetches the movie's header while it is built, so readAt must already work here;
// the plain reader first calls it in Read.
std::unique_ptr<BodyReader> ZlibBody(ReadAtFn readAt) {
  return std::make_unique<ZlibFileBody>(std::move(readAt));
}

std::unique_ptr<BodyReader> LzmaBody(LzmaStream& stream) {
  return std::make_unique<LzmaStreamBody>(stream);
}

}  // namespace kxhost
