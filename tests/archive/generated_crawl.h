// generated_crawl.h: random crawls for the archive tests: every record
// type, HTTP codings (chunked, gzip, zlib and raw deflate), WARC 0.17, 1.0
// and 1.1 or ARC, plain, gzip per record or gzipped whole, each record
// with where it was written.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kxtest/warc_builder.h"

namespace kxtest {

enum class Framing { Plain, GzipEach, GzipWhole };

struct Generated {
  Bytes archive;
  struct Placed {
    std::string type;
    std::string uri;
    uint64_t offset;
    uint64_t length;
  };
  std::vector<Placed> records;
};

// The same random sequence gives the same crawl; arcVersion2 writes ARC
// records with the ten fields of version 2 (it draws no other numbers).
Generated Generate(std::mt19937& random, Framing framing, bool arc,
                   bool arcVersion2 = false);

}  // namespace kxtest
