/* inflate_walk.c: the whole-process baseline for reading a movie.
 *
 *   inflate_walk zlib|isal MOVIE
 *
 * Reads the file, inflates the body of a CWS movie in one call (zlib's
 * uncompress, or ISA-L's isal_inflate over the whole buffer) into a block
 * of the size the header gives, then walks every tag header and prints
 * the count of tags. Nothing is decoded: this is the floor that start-up,
 * reading and one inflate pass set for a movie. */
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

static int Fail(const char* what) {
  fprintf(stderr, "inflate_walk: %s\n", what);
  return 1;
}

static int InflateIsal(uint8_t* out, size_t* outSize, const uint8_t* in,
                       size_t inSize) {
  struct inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_ZLIB;
  state.next_in = (uint8_t*)in;
  state.avail_in = (uint32_t)inSize;
  state.next_out = out;
  state.avail_out = (uint32_t)*outSize;
  const int result = isal_inflate(&state);
  *outSize = (size_t)(state.next_out - out);
  return result == ISAL_DECOMP_OK ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: inflate_walk zlib|isal MOVIE");
  const int useIsal = strcmp(argv[1], "isal") == 0;
  const int fd = open(argv[2], O_RDONLY);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return Fail("cannot open the movie");
  const size_t size = (size_t)status.st_size;
  uint8_t* file = malloc(size);
  if (file == NULL || read(fd, file, size) != (ssize_t)size || size < 8) {
    return Fail("cannot read the movie");
  }
  close(fd);
  const size_t length = (size_t)file[4] | (size_t)file[5] << 8 |
                        (size_t)file[6] << 16 | (size_t)file[7] << 24;
  const uint8_t* body = file + 8;
  size_t bodySize = size - 8;
  uint8_t* plain = NULL;
  if (file[0] == 'C') {
    if (length < 8) return Fail("bad FileLength");
    size_t plainSize = length - 8;
    plain = malloc(plainSize);
    if (plain == NULL) return Fail("no memory");
    if (useIsal) {
      if (InflateIsal(plain, &plainSize, body, bodySize) != 0) {
        return Fail("damaged body");
      }
    } else {
      uLongf got = plainSize;
      const int result = uncompress(plain, &got, body, bodySize);
      if (result != Z_OK && result != Z_BUF_ERROR) return Fail("damaged body");
      plainSize = got;
    }
    body = plain;
    bodySize = plainSize;
  } else if (file[0] != 'F') {
    return Fail("not a FWS or CWS movie");
  }
  /* RECT: 5 bits of width, then four fields of that width; frame rate and
   * count after it. */
  if (bodySize < 1) return Fail("no body");
  const size_t rectBits = 5 + 4 * (size_t)(body[0] >> 3);
  size_t at = (rectBits + 7) / 8 + 4;
  unsigned long tags = 0;
  while (at + 2 <= bodySize) {
    const unsigned code = (unsigned)body[at] | (unsigned)body[at + 1] << 8;
    at += 2;
    size_t tagLength = code & 0x3F;
    if (tagLength == 0x3F) {
      if (at + 4 > bodySize) break;
      tagLength = (size_t)body[at] | (size_t)body[at + 1] << 8 |
                  (size_t)body[at + 2] << 16 | (size_t)body[at + 3] << 24;
      at += 4;
    }
    ++tags;
    if ((code >> 6) == 0 || tagLength > bodySize - at) break;
    at += tagLength;
  }
  printf("%lu tags\n", tags);
  free(plain);
  free(file);
  return 0;
}
