// kx_bench: the filter through a no-op host, beside the limits of the
// machine, with Google Benchmark.
//
//   kx_bench [--movie=NAME=PATH]... [--buffers=KIB,...] [--glyph-tags=N,...]
//            [benchmark flags]
//
// For every movie: read/NAME/K (the file read in K KiB calls, no parsing)
// and filter/NAME/K (the whole document with a K KiB read buffer), and for
// a CWS movie also inflate-zlib/NAME, inflate-isal/NAME,
// inflate-libdeflate/NAME (the body inflated, no parsing) and stream/NAME
// (the host's inflating stream driven as the filter drives it, no parsing).
// glyphs/N runs a movie of N static texts over 50 fonts from memory.
// lookups/registrations/F (F fonts registered) and lookups/unregistered/R
// (F fonts, then R text records naming fonts that are not there; F 32500
// and 65000, R 75000 and 150000) run movies of font lookups from memory
// (kxhost/lookup_movies.h): their time grows with their length only while
// a lookup costs the same however many fonts the table holds. idle does
// nothing: the process's own resident size.
//
// Counters: bytes_per_second over the movie's plain bytes, chars (a rate),
// host file calls per document, memory calls per document, and
// peak_rss_kib (ru_maxrss so far: meaningful when the process ran one
// case, which bench/run.py arranges).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baselines.h"
#include "kx_swf/extensions.h"
#include "kxhost/host_stream.h"
#include "kxtest/linked_filter.h"
#include "kxtest/lookup_movies.h"
#include "kxhost/memory_file.h"
#include "kxtest/memory_instrument.h"
#include "kxhost/posix_file.h"
#include "movie_maker.h"
#include "noop_host.h"
#include "td_core/td_core.h"

// ---------------------------------------------------------------------------
// Counting every libc allocation of the process: the filter's own (its read
// buffer) go through malloc and calloc, the host blocks through SYSNative*.
// ---------------------------------------------------------------------------

extern "C" {
// These are glibc's own entry points behind the public names. The replacements below must forward
// to them, since calling malloc from inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
// Constant-initialised, so it is already valid when something allocates before main or during
// static construction.
std::atomic<uint64_t> gAllocations{0};
}

extern "C" {
// Defined in the executable, this replaces the library's malloc for the whole process. Relaxed
// order is enough because the counter guards no other data; the atomic add alone keeps counts from
// being lost between threads.
void* malloc(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
// Each call counts as one allocation, whether the block moves, grows in place or starts from null.
void* realloc(void* block, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
// Not counted, but it has to be replaced together with the others so that blocks from
// __libc_malloc go back to the same allocator.
void free(void* block) { __libc_free(block); }
}

namespace {

using kxbench::NoopState;
using kxhost::FileOp;
using kxhost::HostFilePtr;
using kxhost::StreamFamily;

// One --movie argument. The name and path come from the command line, the other fields from
// ReadHeader, and the benchmark lambdas each hold their own copy.
struct Movie {
  std::string name;
  std::string path;
  bool compressed = false;
  uint64_t plainBytes = 0;  // FileLength
  uint64_t fileBytes = 0;
};

// Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
// so a small case run after a large one still shows the large one's peak.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The option belongs to the process, not to one document, so each filter case sets it when it
// runs. Setting it at registration would leave the last size in force for all of them.
void SetBufferKiB(uint32_t kib) {
  if (UTSetGlobalOption(UT_OPTION_READ_BUFFER_KIB, &kib, sizeof kib) != 0) {
    std::fprintf(stderr, "kx_bench: cannot set the buffer option\n");
    std::exit(2);
  }
}

// Does not return on failure: a movie that cannot be opened ends the process with status 2. On
// success the caller owns the file through the HostFilePtr.
HostFilePtr OpenMovie(StreamFamily& family, const Movie& movie) {
  std::string error;
  HostFile* file = kxhost::PosixFile::Open(family, movie.path, &error);
  if (file == nullptr) {
    std::fprintf(stderr, "kx_bench: %s\n", error.c_str());
    std::exit(2);
  }
  return HostFilePtr(file);
}

// Fills in the sizes and the compressed flag from the eight-byte movie header. A file shorter than
// that makes it return false, and main then stops before any benchmark is registered.
bool ReadHeader(Movie& movie) {
  std::FILE* file = std::fopen(movie.path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t header[8] = {};
  const bool ok = std::fread(header, 1, 8, file) == 8;
  std::fseek(file, 0, SEEK_END);
  movie.fileBytes = static_cast<uint64_t>(std::ftell(file));
  std::fclose(file);
  movie.compressed = header[0] == 'C';
  // FileLength is little-endian and covers the inflated movie with its header: bytes 00 10 00 00
  // give 4096. Widening each byte to 64 bits before the shift keeps a top byte of 0x80 or more
  // from going through a signed int.
  movie.plainBytes = uint64_t{header[4]} | uint64_t{header[5]} << 8 |
                     uint64_t{header[6]} << 16 | uint64_t{header[7]} << 24;
  return ok;
}

void PeakCounter(benchmark::State& state) {
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKiB());
}

// What one document delivers, counted once per movie and buffer size.
struct Delivery {
  NoopState counts;
  uint64_t reads = 0;
  std::array<uint64_t, kxhost::kFileOpCount> calls{};
  uint64_t allocations = 0;
  uint64_t memoryCalls = 0;
};

// Runs one document outside the timed loop and collects its counters, so the instrument's cost
// stays out of the measured time. Taking an opener lets movies on disk and movies in memory share
// it.
Delivery Count(const std::function<HostFilePtr(StreamFamily&)>& open) {
  Delivery d;
  StreamFamily family;
  HostFilePtr file = open(family);
  // Taken after the open, so what opening the file allocates is left out. The difference below
  // covers the whole process, including any other thread that allocates meanwhile.
  const uint64_t allocationsBefore = gAllocations.load();
  kxhost::MemoryInstrument memory;
  const kxbench::DocumentRun run =
      kxbench::RunDocument(kxhost::LinkedFilter(), file.get(), d.counts, true);
  d.memoryCalls = memory.TotalCalls();
  d.allocations = gAllocations.load() - allocationsBefore;
  d.reads = run.reads;
  // Copied while the file is still open, so the calls made by closing it are not included. The
  // index is cast straight to FileOp, which needs the enumerators to run from 0 without gaps.
  for (size_t op = 0; op < kxhost::kFileOpCount; ++op) {
    d.calls[op] = family.Calls(static_cast<FileOp>(op));
  }
  return d;
}

// The timed loop supplies only the iteration count and the clock; every per-document figure comes
// from the separate counting run in d.
void Report(benchmark::State& state, const Delivery& d, uint64_t plainBytes) {
  const auto iterations = static_cast<int64_t>(state.iterations());
  state.SetBytesProcessed(iterations * static_cast<int64_t>(plainBytes));
  // The library multiplies this by the iterations and divides by the time: 1000 characters over 50
  // iterations in 2 seconds show as 25,000 per second. The plain chars_per_doc below stays 1000.
  state.counters["chars"] = benchmark::Counter(
      static_cast<double>(d.counts.chars), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["chars_per_doc"] = static_cast<double>(d.counts.chars);
  state.counters["breaks_per_doc"] = static_cast<double>(d.counts.breaks);
  state.counters["stream_reads"] = static_cast<double>(d.reads);
  auto calls = [&d](FileOp op) { return static_cast<double>(d.calls[static_cast<size_t>(op)]); };
  state.counters["host_read"] = calls(FileOp::Read);
  state.counters["host_query"] = calls(FileOp::Query);
  // The 32-bit and 64-bit forms are added up, so the figure does not change when a caller moves
  // from one to the other.
  state.counters["host_tell"] = calls(FileOp::Tell) + calls(FileOp::Tell64);
  state.counters["host_seek"] = calls(FileOp::Seek) + calls(FileOp::Seek64);
  state.counters["host_open_derived"] = calls(FileOp::OpenDerived);
  state.counters["mallocs_per_doc"] = static_cast<double>(d.allocations);
  state.counters["memory_calls_per_doc"] = static_cast<double>(d.memoryCalls);
  PeakCounter(state);
}

// Serves both as the tail of the benchmark name and as the cache key, as in "text/64". Two movies
// given the same name would share one cache entry, so names have to differ.
std::string Key(const Movie& movie, uint32_t kib) {
  return movie.name + "/" + std::to_string(kib);
}

// Google Benchmark calls a case function several times while it settles the iteration count.
// Keeping the counts for the life of the process means the counting run happens once per key.
std::map<std::string, Delivery>& Deliveries() {
  static std::map<std::string, Delivery> cache;
  return cache;
}

// The extensions option for a case's lifetime; none set when bits is 0.
class ExtensionsOption {
 public:
  explicit ExtensionsOption(uint32_t bits) : set_(bits != 0) {
    if (set_) UTSetGlobalOption(KX_SWF_OPTION_EXTENSIONS, &bits, sizeof bits);
  }
  ~ExtensionsOption() {
    if (set_) UTClearGlobalOption(KX_SWF_OPTION_EXTENSIONS);
  }
  ExtensionsOption(const ExtensionsOption&) = delete;
  ExtensionsOption& operator=(const ExtensionsOption&) = delete;

 private:
  bool set_;
};

void RegisterFilter(const Movie& movie, uint32_t kib, uint32_t extensions,
                    const std::string& suffix) {
  benchmark::RegisterBenchmark(
      ("filter/" + Key(movie, kib) + suffix).c_str(),
      [movie, kib, extensions, suffix](benchmark::State& state) {
        SetBufferKiB(kib);
        const ExtensionsOption option(extensions);
        auto open = [&movie](StreamFamily& family) {
          return OpenMovie(family, movie);
        };
        auto& cache = Deliveries();
        const std::string key = Key(movie, kib) + suffix;
        if (!cache.count(key)) cache[key] = Count(open);
        for (auto _ : state) {
          StreamFamily family;
          HostFilePtr file = OpenMovie(family, movie);
          NoopState noop;
          benchmark::DoNotOptimize(kxbench::RunDocument(
              kxhost::LinkedFilter(), file.get(), noop, false));
        }
        Report(state, cache[key], movie.plainBytes);
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void RegisterMovie(const Movie& movie, const std::vector<uint32_t>& buffers) {
  for (const uint32_t kib : buffers) {
    benchmark::RegisterBenchmark(
        ("read/" + Key(movie, kib)).c_str(),
        [movie, kib](benchmark::State& state) {
          StreamFamily family;
          HostFilePtr file = OpenMovie(family, movie);
          for (auto _ : state) {
            benchmark::DoNotOptimize(kxbench::ReadAll(file.get(), kib << 10));
          }
          state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                  static_cast<int64_t>(movie.fileBytes));
          state.counters["host_read"] =
              static_cast<double>(family.Calls(FileOp::Read)) /
              static_cast<double>(state.iterations());
          PeakCounter(state);
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    RegisterFilter(movie, kib, 0, "");
    // Word spaces on, side by side with the same movie read without them
    // (plain movies: inflating would hide the difference).
    if (!movie.compressed) {
      RegisterFilter(movie, kib, KX_SWF_EXT_WORD_SPACES, "/word-spaces");
      // Code pages likewise: the open's table and each font's codes
      // weighed once.
      RegisterFilter(movie, kib, KX_SWF_EXT_CODE_PAGES, "/code-pages");
    }
  }
  if (!movie.compressed) return;
  using Inflater = uint64_t (*)(HostFile*, const Movie&);
  const std::pair<const char*, Inflater> inflaters[] = {
      {"inflate-zlib", [](HostFile* f, const Movie&) { return kxbench::InflateWithZlib(f); }},
      {"inflate-isal", [](HostFile* f, const Movie&) { return kxbench::InflateWithIsal(f); }},
      {"inflate-libdeflate",
       [](HostFile* f, const Movie& m) {
         return kxbench::InflateWithLibdeflate(f, m.plainBytes - 8);
       }},
      // The host's stream as the filter drives it: the length from the end,
      // then in order from just past the movie header, nothing parsed.
      {"stream",
       [](HostFile* f, const Movie& m) {
         const HostRangeDescriptor range{f, 8, m.fileBytes};
         HostFile* ranged = nullptr;
         if (f->openDerived(&ranged, HOST_DERIVED_RANGE, &range, 1) != 0) return uint64_t{0};
         const HostFilterDescriptor filter{ranged, 0, 1, {}};
         HostFile* inflated = nullptr;
         if (ranged->openDerived(&inflated, HOST_DERIVED_INFLATE, &filter, 1) != 0) {
           ranged->close(ranged);
           return uint64_t{0};
         }
         uint8_t head[2048];
         uint32_t got = 0;
         (void)inflated->seek(inflated, HOST_SEEK_SET, 0);
         (void)inflated->read(inflated, head, sizeof head, &got);
         (void)inflated->seek(inflated, HOST_SEEK_END, 0);
         uint32_t length = 0;
         (void)inflated->tell(inflated, &length);
         (void)inflated->seek(inflated, HOST_SEEK_SET, 13);
         uint64_t total = 13;
         for (;;) {
           if (inflated->read(inflated, head, sizeof head, &got) != 0 || got == 0) break;
           total += got;
         }
         inflated->close(inflated);
         ranged->close(ranged);
         return total;
       }},
  };
  for (const auto& [name, inflate] : inflaters) {
    benchmark::RegisterBenchmark(
        (std::string(name) + "/" + movie.name).c_str(),
        [movie, inflate = inflate](benchmark::State& state) {
          StreamFamily family;
          HostFilePtr file = OpenMovie(family, movie);
          uint64_t produced = 0;
          for (auto _ : state) {
            produced = inflate(file.get(), movie);
            benchmark::DoNotOptimize(produced);
          }
          if (produced + 8 != movie.plainBytes) {
            state.SkipWithError("inflated a different length");
          }
          state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                  static_cast<int64_t>(movie.plainBytes));
          PeakCounter(state);
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

void RegisterGlyphs(uint32_t tags) {
  benchmark::RegisterBenchmark(
      ("glyphs/" + std::to_string(tags)).c_str(),
      [tags](benchmark::State& state) {
        kxbench::MovieRecipe recipe;
        recipe.kind = kxbench::MovieKind::Glyphs;
        recipe.count = tags;
        kxbench::MovieFacts facts;
        // Built before the timed loop, and facts is filled by the same call. Each open in the loop
        // then reads the same bytes from memory.
        auto content = kxhost::BytesContent(kxbench::MakeMovie(recipe, &facts));
        auto open = [&content](StreamFamily& family) {
          return HostFilePtr(kxhost::MemoryFile::Open(family, content));
        };
        const Delivery d = Count(open);
        // The maker's own glyph count is compared with what the filter delivered. On a mismatch
        // the error is set before the timed loop, which then runs no iterations.
        if (d.counts.chars != facts.glyphs) {
          state.SkipWithError("the filter delivered a different number of glyphs");
        }
        for (auto _ : state) {
          StreamFamily family;
          HostFilePtr file = open(family);
          NoopState noop;
          benchmark::DoNotOptimize(
              kxbench::RunDocument(kxhost::LinkedFilter(), file.get(), noop, false));
        }
        Report(state, d, facts.plainBytes);
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// A movie of font lookups, read from memory.
void RegisterLookups(const std::string& name, const kxhost::swf::Bytes& movie) {
  benchmark::RegisterBenchmark(
      ("lookups/" + name).c_str(),
      [movie](benchmark::State& state) {
        // The lambda owns the movie bytes, since the caller's temporary is gone when the case
        // runs.
        auto content = kxhost::BytesContent(movie);
        auto open = [&content](StreamFamily& family) {
          return HostFilePtr(kxhost::MemoryFile::Open(family, content));
        };
        const Delivery d = Count(open);
        for (auto _ : state) {
          StreamFamily family;
          HostFilePtr file = open(family);
          NoopState noop;
          benchmark::DoNotOptimize(kxbench::RunDocument(
              kxhost::LinkedFilter(), file.get(), noop, false));
        }
        // If time grows in step with length, bytes_per_second stays level between the short and
        // the long movie; a falling rate means lookups cost more as the table fills.
        Report(state, d, movie.size());
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// Reads decimal numbers separated by commas: "2,64" gives 2 and 64, and a trailing comma adds
// nothing. At any other character it stops with what it has, so "12x" gives 12.
std::vector<uint32_t> ParseList(const char* text) {
  std::vector<uint32_t> values;
  for (const char* p = text; *p != 0;) {
    char* end = nullptr;
    values.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 10)));
    p = *end == ',' ? end + 1 : end;
    if (end == p && *p != 0) break;
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Movie> movies;
  std::vector<uint32_t> buffers = {2};
  std::vector<uint32_t> glyphTags = {1000, 10000};
  // Arguments not recognised here are passed on to Google Benchmark, which expects the program
  // name in the first place.
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--movie=", 0) == 0) {
      const std::string given = arg.substr(8);
      const size_t eq = given.find('=');
      Movie movie;
      movie.name = given.substr(0, eq);
      // "a=/tmp/x.swf" gives name a and path /tmp/x.swf. Without an equals sign the whole argument
      // serves as both.
      movie.path = eq == std::string::npos ? given : given.substr(eq + 1);
      if (!ReadHeader(movie)) {
        std::fprintf(stderr, "kx_bench: cannot read %s\n", movie.path.c_str());
        return 2;
      }
      movies.push_back(movie);
    } else if (arg.rfind("--buffers=", 0) == 0) {
      // Replaces the default list instead of adding to it; 10 is the length of "--buffers=".
      buffers = ParseList(argv[i] + 10);
    } else if (arg.rfind("--glyph-tags=", 0) == 0) {
      glyphTags = ParseList(argv[i] + 13);
    } else {
      rest.push_back(argv[i]);
    }
  }
  // Gives the resident size to set against the other cases. The loop stays although it does no
  // work, because the library times a case by running its state loop.
  benchmark::RegisterBenchmark("idle", [](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
    PeakCounter(state);
  });
  // Registered before the movies, whose filter cases change the process-wide buffer option; the
  // glyph and lookup cases do not set it themselves.
  for (const uint32_t tags : glyphTags) RegisterGlyphs(tags);
  // Each at two lengths: time linear in the length doubles with it.
  for (const uint16_t fonts : {32500, 65000}) {
    // Thirty records for every 13 fonts. Both font counts divide evenly by 13, so dividing first
    // loses nothing: 32500 / 13 is 2500, times 30 is 75000.
    const uint32_t records = fonts / 13u * 30u;  // 75000, 150000
    // These movies are built on every start, whatever benchmark filter is given, and stay in the
    // registered lambdas. Their memory is thus part of the peak of every case, idle included.
    RegisterLookups("registrations/" + std::to_string(fonts),
                    kxhost::swf::FontInfoChain(fonts));
    RegisterLookups("unregistered/" + std::to_string(records),
                    kxhost::swf::UnregisteredLookups(fonts, records));
  }
  for (const Movie& movie : movies) RegisterMovie(movie, buffers);
  int count = static_cast<int>(rest.size());
  // Initialize removes the flags it knows and lowers count, so whatever is left after the program
  // name is an unknown argument.
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
