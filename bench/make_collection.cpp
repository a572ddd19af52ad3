// make_collection: a web archive collection as crawls leave it, for the
// collection benchmarks (bench/collection_bench.sh). Never in the tree:
// it writes under the folder it is given (/tmp, say).
//
//   make_collection OUT --movies DIR [--files 24] [--megabytes 2200]
//                   [--swf-share 0.004] [--repeat-share 0.25] [--threads 4]
//                   [--seed 1]
//
// OUT/crawl-NNNNN.warc.gz: a warcinfo record, then a request and a
// response record for each capture, one gzip member per record (as wget
// and Heritrix write them), until the file holds its share of the bytes.
// The payloads: HTML pages, images (JPEG-like, incompressible), scripts
// and style sheets, a few redirects and 404s, and movies: the .swf files
// under DIR, in swf-share of the responses. repeat-share of the responses
// repeat a payload captured before under another URL (a query string, a
// mirror host), the same digest. Every response has WARC-Payload-Digest.
// OUT/collection.cdx is the index wget --warc-cdx writes (CDX with its
// field line, no length), OUT/collection.cdxj the one warcio.js and pywb
// write (sorted by URL key, with lengths).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kxtest/warc_builder.h"

namespace {

namespace fs = std::filesystem;

// A xorshift generator: the same starting state gives the same sequence of draws on every run. The
// state must not start at zero, because shifting and xoring zero yields zero forever.
struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd, so the
  // result is at least 0 and below 1.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  // Sizes spread as on the web: most small, a long tail.
  size_t Size(size_t low, size_t high) {
    const double u = Unit();
    // The cube pulls the draws towards low: for 2000 to 90000, u = 0.5 gives 2000 + 88000 * 0.125
    // = 13000, so about half of such sizes are below 13000.
    return low + static_cast<size_t>(static_cast<double>(high - low) * u * u * u);
  }
};

// Lower-case letters only, so the words can go into URLs and the JSON of the index without
// escaping.
const char* const kWords[] = {
    "the",    "festival", "harbour", "lights", "news",    "contact",
    "about",  "gallery",  "archive", "press",  "summer",  "programme",
    "ticket", "city",     "music",   "night",  "council", "museum",
    "open",   "family",   "events",  "map",    "home",    "search",
    "flash",  "intro",    "skip",    "enter",  "site",    "best",
    "viewed", "with",     "version", "player", "download", "free"};

std::string Words(Random& random, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[random.Below(std::size(kWords))];
  }
  return text;
}

// bytes is a floor, not an exact size: pieces are appended until the page reaches it, so the last
// piece and the closing tags may go past it.
std::string Html(Random& random, size_t bytes) {
  std::string page =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
      "<html><head><title>" + Words(random, 4) +
      "</title><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=iso-8859-1\"><link rel=\"stylesheet\" href=\"/css/site.css\">"
      "<script src=\"/js/menu.js\"></script></head>\n<body bgcolor=\"#ffffff\">\n";
  while (page.size() < bytes) {
    switch (random.Below(4)) {
      case 0:
        page += "<p class=\"body\">" + Words(random, 20 + random.Below(60)) +
                "</p>\n";
        break;
      case 1:
        page += "<a href=\"/" + Words(random, 1) + "/" +
                std::to_string(random.Below(9999)) + ".html\">" +
                Words(random, 3) + "</a> |\n";
        break;
      case 2:
        page += "<table width=\"100%\"><tr><td><img src=\"/img/" +
                std::to_string(random.Below(9999)) +
                ".jpg\" width=\"120\" height=\"90\" border=\"0\"></td><td>" +
                Words(random, 12) + "</td></tr></table>\n";
        break;
      default:
        page += "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" "
                "width=\"550\" height=\"400\"><param name=\"movie\" "
                "value=\"/flash/intro.swf\"><embed src=\"/flash/intro.swf\" "
                "width=\"550\" height=\"400\"></embed></object>\n";
    }
  }
  return page + "</body></html>\n";
}

// As in Html(), the loop stops at the first function that reaches bytes. WriteFile() also uses
// this text for style sheets, where just the type and the path differ.
std::string Script(Random& random, size_t bytes) {
  std::string code = "// menu.js\n";
  while (code.size() < bytes) {
    code += "function " + std::string(kWords[random.Below(std::size(kWords))]) +
            std::to_string(random.Below(999)) +
            "(a, b) {\n  var x = document.getElementById('" +
            Words(random, 1) + "');\n  if (x && a > " +
            std::to_string(random.Below(100)) +
            ") { x.style.display = 'block'; }\n  return b + '" +
            Words(random, 3) + "';\n}\n";
  }
  return code;
}

std::string Image(Random& random, size_t bytes) {
  std::string image = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01";
  image.reserve(bytes);
  // Whole 8-byte words are added while they fit. Random bytes barely compress, so the gzip member
  // of an image stays about as large as the image.
  while (image.size() + 8 <= bytes) {
    const uint64_t word = random.Next();
    image.append(reinterpret_cast<const char*>(&word), 8);
  }
  return image + "\xFF\xD9";
}

// A body with all that has to stay with it when it is captured again: the digest is computed once
// and copied along, so a repeat carries the same digest as the first capture.
struct Payload {
  std::string mime;
  int status = 200;
  std::string body;
  std::string digest;  // base32 SHA-1
  std::string path;    // where it was first captured
};

// One line per response record; request and warcinfo records get none.
struct IndexLine {
  std::string urlKey;
  std::string timestamp;
  std::string url;
  std::string mime;
  int status;
  std::string digest;
  // Offset and length both count compressed bytes in file: where the record's gzip member starts
  // and how long it is.
  uint64_t offset;
  uint64_t length;
  std::string file;
  std::string recordId;
};

// "http://www.site12.example/a/b?q" -> "example,site12)/a/b?q"
std::string UrlKey(const std::string& url) {
  std::string rest = url.substr(url.find("://") + 3);
  const size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  if (host.starts_with("www.")) host = host.substr(4);
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t dot = host.find('.', at);
    parts.push_back(host.substr(at, dot - at));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  std::string key;
  for (size_t i = parts.size(); i-- > 0;) {
    key += parts[i];
    if (i > 0) key += ',';
  }
  return key + ")" + path;
}

// Reads n as seconds. The day stays within 1 to 28, so it exists in every month. For n = 40001, 11
// hours, 6 minutes and 41 seconds give 20090101110641.
std::string Timestamp(uint64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "2009%02u%02u%02u%02u%02u",
                static_cast<unsigned>(1 + n / 2678400 % 12),
                static_cast<unsigned>(1 + n / 86400 % 28),
                static_cast<unsigned>(n / 3600 % 24),
                static_cast<unsigned>(n / 60 % 60),
                static_cast<unsigned>(n % 60));
  return text;
}

// Needs the 14 digits of Timestamp(): 20090101110641 becomes 2009-01-01T11:06:41Z.
std::string WarcDate(const std::string& t) {
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "T" +
         t.substr(8, 2) + ":" + t.substr(10, 2) + ":" + t.substr(12, 2) + "Z";
}

// A WARC/1.0 record, as wget writes them.
std::string Record(const std::string& type, const std::string& uri,
                   const std::string& date, const std::string& id,
                   const std::string& contentType, std::string block,
                   const std::string& digest = {}) {
  kxtest::WarcRecordParts parts;
  parts.version = "WARC/1.0";
  parts.type = type;
  parts.targetUri = uri;
  parts.date = date;
  parts.recordId = id;
  parts.contentType = contentType;
  parts.block = std::move(block);
  if (!digest.empty()) {
    parts.extraFields.emplace_back("WARC-Payload-Digest", "sha1:" + digest);
  }
  return kxtest::WarcRecord(parts);
}

// Filled by main() before the workers start and only read afterwards, so the threads share it
// without a lock.
struct Plan {
  fs::path out;
  uint64_t bytesPerFile;
  double swfShare;
  double repeatShare;
  uint64_t seed;
  std::vector<std::string> movies;  // their bytes
};

struct FileResult {
  std::vector<IndexLine> lines;
  uint64_t records = 0;
  uint64_t responses = 0;
  uint64_t swfResponses = 0;
  uint64_t swfBytes = 0;  // of the records holding movies, on disk
  uint64_t repeated = 0;
  uint64_t bytes = 0;
};

// Runs on a worker thread. What it changes in memory is local and its result is returned, so the
// files can be made in any order and side by side.
FileResult WriteFile(const Plan& plan, size_t number,
                     const std::vector<Payload>& popular) {
  // Each file draws from its own sequence, fixed by the seed and its number, so its contents do
  // not depend on the thread count. The 1 keeps the state from being zero for seed 0 and file 0.
  Random random{plan.seed * 7919 + number * 104729 + 1};
  char name[32];
  std::snprintf(name, sizeof name, "crawl-%05zu.warc.gz", number);
  std::ofstream file(plan.out / name, std::ios::binary);
  FileResult result;
  uint64_t ids = 0;
  // Every byte of the file goes through here, so result.bytes is also the current offset. With 500
  // bytes written, a member of 300 returns offset 500 and length 300.
  auto put = [&](const std::string& record) {
    const std::string member = kxtest::Gzip(record);
    file.write(member.data(), static_cast<std::streamsize>(member.size()));
    ++result.records;
    result.bytes += member.size();
    return std::pair<uint64_t, uint64_t>(result.bytes - member.size(),
                                         member.size());
  };
  auto newId = [&] {
    char id[80];
    std::snprintf(id, sizeof id, "<urn:uuid:%08zx-0000-4000-8000-%012llx>",
                  number, static_cast<unsigned long long>(++ids));
    return std::string(id);
  };
  put(Record("warcinfo", "", "2009-01-01T00:00:00Z", newId(),
             "application/warc-fields",
             "software: make_collection\r\nformat: WARC File Format 1.0\r\n"));
  std::vector<Payload> local;  // this crawl's own payloads, to repeat
  // Each file starts 40000 seconds after the one before, and each capture moves the clock on by
  // one second.
  uint64_t clock = number * 40000;
  // The size is looked at once per capture, so a file ends with a complete request and response
  // pair and may pass its share by that much.
  while (result.bytes < plan.bytesPerFile) {
    ++clock;
    const size_t site = random.Below(200);
    Payload payload;
    std::string path;
    bool repeat = random.Unit() < plan.repeatShare;
    // False for lack of movies too, which keeps Below() further down from being called with zero.
    const bool swf = random.Unit() < plan.swfShare && !plan.movies.empty();
    if (repeat && (!local.empty() || !popular.empty())) {
      // An empty local list forces the popular one; otherwise each is taken about half the time.
      // main() passes 400 popular payloads, so there is something to draw from either way.
      const bool global = local.empty() || random.Below(2) == 0;
      const std::vector<Payload>& from = global ? popular : local;
      // Movies repeat as the others do, no more often: a few popular
      // players stand among the popular payloads.
      payload = from[random.Below(from.size())];
      // One redraw, not a loop: the list may hold no payload of the wanted sort, and a loop would
      // then not end. The second draw can miss as well, so the counts below go by payload.mime,
      // not by swf.
      if ((payload.mime == "application/x-shockwave-flash") != swf) {
        payload = from[random.Below(from.size())];
      }
      // A repeat is not added to local, and payload.path keeps the first path, so query strings do
      // not pile up over several repeats.
      path = payload.path + "?v=" + std::to_string(random.Below(100000));
      ++result.repeated;
    } else {
      repeat = false;
      if (swf) {
        payload.mime = "application/x-shockwave-flash";
        payload.body = plan.movies[random.Below(plan.movies.size())];
        path = "/flash/movie" + std::to_string(random.Below(100000)) + ".swf";
      } else {
        // Of 100 draws about 38 give pages, 40 images, 10 scripts, 6 style sheets, 3 missing pages
        // and 3 redirects.
        const size_t kind = random.Below(100);
        if (kind < 38) {
          payload.mime = "text/html";
          payload.body = Html(random, random.Size(2000, 90000));
          path = "/" + Words(random, 1) + "/" +
                 std::to_string(random.Below(99999)) + ".html";
        } else if (kind < 78) {
          payload.mime = "image/jpeg";
          payload.body = Image(random, random.Size(1500, 300000));
          path = "/img/" + std::to_string(random.Below(99999)) + ".jpg";
        } else if (kind < 94) {
          payload.mime = kind < 88 ? "application/x-javascript" : "text/css";
          payload.body = Script(random, random.Size(800, 60000));
          path = (kind < 88 ? "/js/" : "/css/") +
                 std::to_string(random.Below(9999)) +
                 (kind < 88 ? ".js" : ".css");
        } else if (kind < 97) {
          payload.mime = "text/html";
          payload.status = 404;
          // One fixed body, so fresh 404 responses share a digest without counting as repeated;
          // the redirects below do likewise.
          payload.body = "<html><body><h1>Not Found</h1></body></html>\n";
          path = "/missing/" + std::to_string(random.Below(99999)) + ".html";
        } else {
          payload.mime = "text/html";
          payload.status = 301;
          payload.body = "<html><body>Moved</body></html>\n";
          path = "/old/" + std::to_string(random.Below(99999));
        }
      }
      payload.digest = kxtest::Sha1Base32(payload.body);
      payload.path = path;
      // At most 512 payloads are kept per file, which bounds a worker's memory; after that a new
      // one takes the place of one picked at random.
      if (local.size() < 512) {
        local.push_back(payload);
      } else {
        local[random.Below(local.size())] = payload;
      }
    }
    const std::string host =
        "www.site" + std::to_string(site) + ".example";
    const std::string url = "http://" + host + path;
    const std::string timestamp = Timestamp(clock);
    const std::string date = WarcDate(timestamp);
    put(Record("request", url, date, newId(),
               "application/http; msgtype=request",
               "GET " + path + " HTTP/1.0\r\nUser-Agent: Wget/1.11\r\nHost: " +
                   host + "\r\n\r\n"));
    kxtest::HttpParts http;
    http.status = payload.status;
    // Covers the three statuses a payload can have here; a further one needs its own reason, or it
    // would go out as Moved Permanently.
    http.reason = payload.status == 200   ? "OK"
                  : payload.status == 404 ? "Not Found"
                                          : "Moved Permanently";
    http.contentType = payload.mime;
    http.body = payload.body;
    http.extraHeaders.emplace_back("Server", "Apache/2.2.3");
    if (payload.status == 301) {
      http.extraHeaders.emplace_back("Location", "http://" + host + "/");
    }
    const std::string id = newId();
    const auto place =
        put(Record("response", url, date, id,
                   "application/http; msgtype=response",
                   kxtest::HttpResponse(http), payload.digest));
    ++result.responses;
    if (payload.mime == "application/x-shockwave-flash") {
      ++result.swfResponses;
      // place.second is the gzipped size of the response record alone, without its request.
      result.swfBytes += place.second;
    }
    result.lines.push_back({UrlKey(url), timestamp, url, payload.mime,
                            payload.status, payload.digest, place.first,
                            place.second, name, id});
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("make_collection: a web archive collection, for benchmarks");
  std::string out;
  std::vector<std::string> movieDirs;
  size_t files = 24;
  double megabytes = 2200;
  double swfShare = 0.004;
  double repeatShare = 0.25;
  unsigned threads = 4;
  uint64_t seed = 1;
  app.add_option("OUT", out)->required();
  app.add_option("--movies", movieDirs)->required();
  app.add_option("--files", files);
  app.add_option("--megabytes", megabytes);
  app.add_option("--swf-share", swfShare);
  app.add_option("--repeat-share", repeatShare);
  app.add_option("--threads", threads);
  app.add_option("--seed", seed);
  CLI11_PARSE(app, argc, argv);

  Plan plan;
  plan.out = out;
  // The defaults give 2200 * 1e6 / 24 = 91666666 bytes per file, counted after compression.
  plan.bytesPerFile = static_cast<uint64_t>(megabytes * 1e6 / static_cast<double>(files));
  plan.swfShare = swfShare;
  plan.repeatShare = repeatShare;
  plan.seed = seed;
  for (const std::string& dir : movieDirs) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      if (!entry.is_regular_file() || extension != ".swf") continue;
      std::ifstream movie(entry.path(), std::ios::binary);
      std::string bytes{std::istreambuf_iterator<char>(movie), {}};
      // A SWF header takes 8 bytes, so a shorter file cannot be a movie. The list may stay empty;
      // the collection then has no movies.
      if (bytes.size() >= 8) plan.movies.push_back(std::move(bytes));
    }
  }
  fs::create_directories(plan.out);

  // Popular payloads, shared by every crawl: the site furniture and a few
  // players that every crawl captures again.
  std::vector<Payload> popular;
  Random random{seed};
  for (int i = 0; i < 400; ++i) {
    Payload payload;
    // About 2 in 100 are movies, 8 of the 400; without movies to draw from, those numbers fall to
    // the images.
    const size_t kind = random.Below(100);
    if (kind < 2 && !plan.movies.empty()) {
      payload.mime = "application/x-shockwave-flash";
      payload.body = plan.movies[random.Below(plan.movies.size())];
      payload.path = "/flash/player" + std::to_string(i) + ".swf";
    } else if (kind < 50) {
      payload.mime = "image/gif";
      payload.body = Image(random, random.Size(200, 20000));
      payload.path = "/img/logo" + std::to_string(i) + ".gif";
    } else if (kind < 80) {
      payload.mime = "application/x-javascript";
      payload.body = Script(random, random.Size(800, 40000));
      payload.path = "/js/lib" + std::to_string(i) + ".js";
    } else {
      payload.mime = "text/html";
      payload.body = Html(random, random.Size(2000, 30000));
      payload.path = "/index" + std::to_string(i) + ".html";
    }
    payload.digest = kxtest::Sha1Base32(payload.body);
    popular.push_back(std::move(payload));
  }

  // Sized before the threads start, so each worker stores into an element of its own and the
  // vector never moves.
  std::vector<FileResult> results(files);
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, threads); ++t) {
    workers.emplace_back([&] {
      // next++ gives each number out once; a worker ends at the first number past the last file.
      for (size_t n; (n = next++) < files;) {
        results[n] = WriteFile(plan, n, popular);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  FileResult all;
  std::ofstream cdx(plan.out / "collection.cdx");
  // Eleven field letters for the eleven columns written below; r and M are the two dashes.
  cdx << " CDX a b a m s k r M V g u\n";
  std::vector<const IndexLine*> sorted;
  for (const FileResult& result : results) {
    for (const IndexLine& line : result.lines) {
      cdx << line.url << ' ' << line.timestamp << ' ' << line.url << ' '
          << line.mime << ' ' << line.status << ' ' << line.digest << " - - "
          << line.offset << ' ' << line.file << ' ' << line.recordId << '\n';
      // Points into results, which must stay unchanged until the cdxj file is written.
      sorted.push_back(&line);
    }
    all.records += result.records;
    all.responses += result.responses;
    all.swfResponses += result.swfResponses;
    all.swfBytes += result.swfBytes;
    all.repeated += result.repeated;
    all.bytes += result.bytes;
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const IndexLine* a, const IndexLine* b) {
                     // Timestamps all have 14 digits, so comparing them as text compares them by
                     // time. Captures equal in both keep the order of the cdx file.
                     return a->urlKey < b->urlKey ||
                            (a->urlKey == b->urlKey && a->timestamp < b->timestamp);
                   });
  std::ofstream cdxj(plan.out / "collection.cdxj");
  for (const IndexLine* line : sorted) {
    // No escaping is needed: the URLs, types and names are built from letters, digits and plain
    // punctuation. The digest gets the sha1: prefix that the cdx line goes without.
    cdxj << line->urlKey << ' ' << line->timestamp << " {\"url\":\""
         << line->url << "\",\"mime\":\"" << line->mime << "\",\"status\":\""
         << line->status << "\",\"digest\":\"sha1:" << line->digest
         << "\",\"length\":\"" << line->length << "\",\"offset\":\""
         << line->offset << "\",\"filename\":\"" << line->file << "\"}\n";
  }
  // swf_record_share divides by all records, requests and warcinfo included: 4 movies among the
  // 1000 responses of one file give 4 / 2001 = 0.00200, about half of their share of the
  // responses.
  std::printf(
      "{\"files\": %zu, \"bytes\": %llu, \"records\": %llu, \"responses\": "
      "%llu, \"swf_responses\": %llu, \"swf_record_share\": %.5f, "
      "\"swf_byte_share\": %.5f, \"repeated_responses\": %llu, "
      "\"movies_known\": %zu}\n",
      files, static_cast<unsigned long long>(all.bytes),
      static_cast<unsigned long long>(all.records),
      static_cast<unsigned long long>(all.responses),
      static_cast<unsigned long long>(all.swfResponses),
      static_cast<double>(all.swfResponses) / static_cast<double>(all.records),
      static_cast<double>(all.swfBytes) / static_cast<double>(all.bytes),
      static_cast<unsigned long long>(all.repeated), plan.movies.size());
  return 0;
}
