// make_warc: puts movies into a web archive, as a crawler would have
// fetched them, for the tests of swftext.
//
//   make_warc [--plain] [--arc] [--version 1.0|1.1] [--chunked-every N]
//             [--gzip-every N] [--page-every N] [--digests]
//             [--cdx FILE] [--cdxj FILE] OUT FILE...
//
// One response record per file (after a warcinfo record, each preceded by
// its request), one gzip member per record unless --plain. Every Nth
// response is sent chunked, every Nth gzip-encoded; after every Nth file an
// HTML page is archived too (a record whose payload is no movie). With
// --cdx and --cdxj it writes the index of the responses as it writes them
// (offsets counted here, not read back): CDX as wget --warc-cdx writes it
// (no length), CDXJ as pywb does; --digests gives the responses their
// WARC-Payload-Digest, which the indexes carry in any case. --arc writes an
// ARC file (version 1) instead: its version block and the responses.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "kxtest/warc_builder.h"

namespace {

std::string PercentEncoded(const std::string& path) {
  std::string out;
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' ||
        c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string RecordId(size_t n) {
  char id[64];
  std::snprintf(id, sizeof id, "<urn:uuid:00000000-0000-4000-8000-%012zx>", n);
  return id;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("make_warc: movies into a web archive, for tests");
  bool plain = false;
  bool arc = false;
  std::string version = "1.1";
  size_t chunkedEvery = 0;
  size_t gzipEvery = 0;
  size_t pageEvery = 0;
  bool digests = false;
  std::string cdxPath;
  std::string cdxjPath;
  std::string out;
  std::vector<std::string> files;
  app.add_flag("--plain", plain, "No gzip members");
  app.add_flag("--arc", arc, "An ARC file: no requests, no warcinfo");
  app.add_option("--version", version)->check(CLI::IsMember({"1.0", "1.1"}));
  app.add_option("--chunked-every", chunkedEvery);
  app.add_option("--gzip-every", gzipEvery);
  app.add_option("--page-every", pageEvery);
  app.add_flag("--digests", digests);
  app.add_option("--cdx", cdxPath);
  app.add_option("--cdxj", cdxjPath);
  app.add_option("OUT", out)->required();
  app.add_option("FILE", files);
  CLI11_PARSE(app, argc, argv);

  std::ofstream archive(out, std::ios::binary);
  std::ofstream cdx;
  std::ofstream cdxj;
  const std::string archiveName = out.substr(out.find_last_of('/') + 1);
  if (!cdxPath.empty()) {
    cdx.open(cdxPath);
    cdx << " CDX a b a m s k r M V g u\n";
  }
  if (!cdxjPath.empty()) cdxj.open(cdxjPath);
  size_t records = 0;
  uint64_t written = 0;
  auto put = [&](kxtest::WarcRecordParts& parts) {
    parts.version = "WARC/" + version;
    parts.recordId = RecordId(++records);
    if (arc && parts.type != "response" && parts.type != "warcinfo") {
      return std::pair<uint64_t, uint64_t>(written, 0);
    }
    const bool page = parts.targetUri.ends_with(".html");
    const kxtest::Bytes record =
        !arc ? kxtest::WarcRecord(parts)
        : parts.type == "warcinfo"
            ? kxtest::ArcVersionBlock(archiveName)
            : kxtest::ArcRecord(parts.targetUri,
                                page ? "text/html"
                                     : "application/x-shockwave-flash",
                                parts.block);
    const kxtest::Bytes bytes = plain ? record : kxtest::Gzip(record);
    archive.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    written += bytes.size();
    return std::pair<uint64_t, uint64_t>(written - bytes.size(), bytes.size());
  };
  // The index lines of a response record put at place.
  auto index = [&](const kxtest::WarcRecordParts& parts,
                   std::pair<uint64_t, uint64_t> place,
                   const std::string& mime, const std::string& digest) {
    const std::string timestamp = "20090301120000";
    if (cdx.is_open()) {
      cdx << parts.targetUri << ' ' << timestamp << ' ' << parts.targetUri
          << ' ' << mime << " 200 " << digest << " - - " << place.first << ' '
          << archiveName << ' ' << parts.recordId << '\n';
    }
    if (cdxj.is_open()) {
      const std::string path =
          parts.targetUri.substr(std::string("http://archive.test").size());
      cdxj << "test,archive)" << path << ' ' << timestamp << " {\"url\": \""
           << parts.targetUri << "\", \"mime\": \"" << mime
           << "\", \"status\": \"200\", \"digest\": \"sha1:" << digest
           << "\", \"length\": \"" << place.second << "\", \"offset\": \""
           << place.first << "\", \"filename\": \"" << archiveName << "\"}\n";
    }
  };

  kxtest::WarcRecordParts info;
  info.type = "warcinfo";
  info.targetUri = "";
  info.contentType = "application/warc-fields";
  info.block =
      "software: make_warc\r\nformat: WARC File Format " + version + "\r\n";
  put(info);
  for (size_t i = 0; i < files.size(); ++i) {
    std::ifstream file(files[i], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "make_warc: cannot read %s\n", files[i].c_str());
      return 1;
    }
    const std::string name = files[i].substr(files[i].find_first_not_of('/'));
    const std::string uri = "http://archive.test/" + PercentEncoded(name);
    kxtest::WarcRecordParts request;
    request.type = "request";
    request.targetUri = uri;
    request.contentType = "application/http; msgtype=request";
    request.block = "GET /" + PercentEncoded(name) +
                    " HTTP/1.1\r\nHost: archive.test\r\n\r\n";
    put(request);
    kxtest::HttpParts http;
    http.body.assign(std::istreambuf_iterator<char>(file), {});
    http.chunked = chunkedEvery != 0 && i % chunkedEvery == 0;
    http.chunkBytes = 8192;
    http.encoding =
        gzipEvery != 0 && i % gzipEvery == 1 % gzipEvery ? "gzip" : "";
    kxtest::WarcRecordParts response;
    response.targetUri = uri;
    response.block = kxtest::HttpResponse(http);
    const std::string digest = kxtest::Sha1Base32(http.body);
    if (digests) {
      response.extraFields.emplace_back("WARC-Payload-Digest",
                                        "sha1:" + digest);
    }
    index(response, put(response), http.contentType, digest);
    if (pageEvery != 0 && i % pageEvery == 0) {
      kxtest::HttpParts page;
      page.contentType = "text/html";
      page.body = "<!DOCTYPE html><html><body>index</body></html>";
      kxtest::WarcRecordParts pageRecord;
      pageRecord.targetUri = uri + ".html";
      pageRecord.block = kxtest::HttpResponse(page);
      index(pageRecord, put(pageRecord), page.contentType,
            kxtest::Sha1Base32(page.body));
    }
  }
  archive.close();
  if (!archive) {
    std::fprintf(stderr, "make_warc: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
