// Ours against an independent reader: warcio.js, Webrecorder's, over
// generated archives (every record type, chunked, gzip and deflate coded,
// WARC 0.17, 1.0 and 1.1, ARC versions 1 and 2, plain, gzip per record and
// gzipped whole), intact, cut and mutated. Every record warcio.js reads is
// one of ours, in the same order, with the same type, target URI, date,
// offset, and, where ours is an intact movie, the same payload bytes.
// Skipped when node or the npm package warcio (build/node) is absent.
//
// Where warcio.js gives up and we go on (after a record cut short, inside
// a corrupt member), the records we find after are checked by the ledger
// test; here only what warcio.js reads is compared. It reads an ARC file
// as one untyped record (it has no ARC parser): untyped records are not
// compared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/generated_crawl.h"

#ifndef KX_WARCIO_READER
#error "KX_WARCIO_READER names tests/archive/warcio_reader.js"
#endif

namespace {

using kxarchive::ArchiveRecord;
using kxarchive::RecordKind;
using kxtest::Bytes;
using kxtest::Framing;

std::string NodeModules() {
  const char* named = std::getenv("KX_SWF_NODE_MODULES");
  return named != nullptr ? named : KX_NODE_MODULES_DIR;
}

bool HaveWarcio() {
  struct stat status {};
  const std::string modules = NodeModules();
  return !modules.empty() &&
         ::stat((modules + "/warcio/package.json").c_str(), &status) == 0 &&
         std::system("node --version >/dev/null 2>&1") == 0;
}

std::string Text(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

struct Theirs {
  std::vector<nlohmann::json> records;
  std::string failed;
};

// What warcio.js reads in each of paths, in one run of node.
std::vector<Theirs> ReadWithWarcio(const std::vector<std::string>& paths) {
  std::string command =
      "NODE_PATH='" + NodeModules() + "' node '" + KX_WARCIO_READER + "'";
  for (const std::string& path : paths) command += " '" + path + "'";
  command += " 2>/dev/null";  // its warnings (\"Content-Length Too Small\")
  std::vector<Theirs> theirs(paths.size());
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return theirs;
  std::string out;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, got);
  }
  ::pclose(pipe);
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded() || !record.contains("file")) {
      ADD_FAILURE() << "node said: " << line;
      continue;
    }
    const size_t file = record["file"].get<size_t>();
    if (file >= theirs.size()) continue;
    if (record.contains("type")) {
      theirs[file].records.push_back(std::move(record));
    } else {
      theirs[file].failed = Text(record["failed"]);
    }
  }
  return theirs;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::vector<ArchiveRecord> ReadOurs(const std::string& path) {
  std::string error;
  auto reader = kxarchive::ArchiveReader::Open(path, {}, &error);
  std::vector<ArchiveRecord> records;
  while (reader && records.size() < 10000) {
    auto record = reader->Next();
    if (!record) break;
    records.push_back(std::move(*record));
  }
  return records;
}

Bytes Payload(const ArchiveRecord& record) {
  if (!record.payload) return {};
  auto bytes = record.payload->Bytes();
  return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes();
}

std::string Describe(const std::vector<ArchiveRecord>& ours,
                     const Theirs& theirs) {
  std::string out = "\nours:";
  for (const auto& u : ours) {
    out += "\n  " + std::to_string(u.offset) + "+" + std::to_string(u.length) +
           (u.addressable ? " " : " (shared) ") +
           (u.stretch ? std::string("stretch") : u.type) + " " + u.targetUri +
           " [" + kxarchive::RecordKindName(u.kind) + "] " + u.damage;
  }
  out += "\nwarcio.js:";
  for (const auto& r : theirs.records) {
    out += "\n  " + std::to_string(r.value("offset", 0)) + "+" +
           std::to_string(r.value("length", 0)) + " " + Text(r["type"]) + " " +
           Text(r["uri"]) + (r["failed"].is_string()
                                 ? " (failed: " + Text(r["failed"]) + ")"
                                 : "");
  }
  if (!theirs.failed.empty()) out += "\n  gave up: " + theirs.failed;
  return out;
}

TEST(Warcio, EveryRecordItReadsIsOursAlike) {
  if (!HaveWarcio()) {
    GTEST_SKIP() << "node or the npm package warcio (in KX_SWF_NODE_MODULES) "
                    "is missing";
  }
  std::mt19937 random(std::getenv("KX_SEED") ? std::atoi(std::getenv("KX_SEED"))
                                             : 28);
  const int rounds =
      std::getenv("KX_ROUNDS") ? std::atoi(std::getenv("KX_ROUNDS")) : 150;
  char folder[] = "/tmp/kx-warcio-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  struct Case {
    Framing framing;
    std::string what;
    std::string path;
  };
  std::vector<Case> cases;
  std::vector<std::string> paths;
  for (int round = 0; round < rounds; ++round) {
    const auto framing = static_cast<Framing>(round % 3);
    const bool arc = round % 10 == 4;
    const kxtest::Generated crawl =
        kxtest::Generate(random, framing, arc, round % 20 == 14);
    Bytes archive = crawl.archive;
    std::string what = "intact";
    const int damage = round / 3 % 3;
    if (damage == 1) {
      const uint64_t cut = std::max<uint64_t>(2, random() % archive.size());
      archive.resize(cut);
      what = "cut at " + std::to_string(cut);
    } else if (damage == 2) {
      const uint64_t at = std::max<uint64_t>(2, random() % archive.size());
      archive[at] = static_cast<char>(archive[at] ^ (1 + random() % 255));
      what = "mutated at " + std::to_string(at);
    }
    const std::string path =
        std::string(folder) + "/" + std::to_string(round) + ".warc";
    kxtest::WriteFile(path, archive);
    cases.push_back({framing,
                     "round " + std::to_string(round) + ", framing " +
                         std::to_string(static_cast<int>(framing)) +
                         (arc ? ", ARC, " : ", ") + what,
                     path});
    paths.push_back(path);
  }
  const std::vector<Theirs> all = ReadWithWarcio(paths);
  size_t compared = 0;
  size_t payloads = 0;
  size_t misplaced = 0;  // by warcio.js, after damage
  size_t afterDamage = 0;
  size_t badVersionLine = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto ours = ReadOurs(c.path);
    const Theirs& theirs = all[i];
    size_t next = 0;  // ours are matched in order
    for (const auto& record : theirs.records) {
      const std::string type = Text(record["type"]);
      if (type.empty()) continue;  // ARC: no parser for it
      const std::string uri = Text(record["uri"]);
      const uint64_t offset = record.value("offset", uint64_t{0});
      // A member gzipped whole whose data are corrupt: what warcio.js
      // makes of the records after the damage is not ours to match (we
      // say the member is damaged).
      if (c.framing == Framing::GzipWhole &&
          std::any_of(ours.begin(), ours.begin() + std::min(next, ours.size()),
                      [](const ArchiveRecord& u) {
                        return u.kind == RecordKind::Damaged;
                      })) {
        ++afterDamage;
        continue;
      }
      // A record whose first line is no WARC version line any more (a
      // byte of "WARC/1.1" changed), which warcio.js reads all the same:
      // ours is a damaged stretch there, reported, not a record.
      if (c.framing == Framing::Plain &&
          std::any_of(ours.begin() + std::min(next, ours.size()), ours.end(),
                      [&](const ArchiveRecord& u) {
                        return u.stretch && u.offset == offset;
                      })) {
        ++badVersionLine;
        continue;
      }
      size_t k = next;
      for (; k < ours.size(); ++k) {
        const auto& unit = ours[k];
        if (unit.stretch || unit.type != type || unit.targetUri != uri ||
            unit.date != Text(record["date"])) {
          continue;
        }
        if (c.framing != Framing::GzipWhole &&
            (!unit.addressable || unit.offset != offset)) {
          continue;
        }
        break;
      }
      if (k == ours.size() && c.framing != Framing::GzipWhole) {
        // After a damaged member warcio.js keeps the offset of the member
        // it began in for the records it reads on into the next: a CDX
        // made from it would serve the damaged member. Ours is the record
        // at the start of its own member.
        const bool damagedThere =
            std::any_of(ours.begin(), ours.end(), [&](const ArchiveRecord& u) {
              return u.offset == offset && u.kind == RecordKind::Damaged;
            });
        for (k = next; damagedThere && k < ours.size(); ++k) {
          const auto& unit = ours[k];
          if (!unit.stretch && unit.type == type && unit.targetUri == uri &&
              unit.date == Text(record["date"]) && unit.offset > offset) {
            ++misplaced;
            break;
          }
        }
      }
      ASSERT_LT(k, ours.size()) << "warcio.js read " << type << " " << uri
                                << " at " << offset << ", we did not"
                                << Describe(ours, theirs);
      next = k + 1;
      ++compared;
      const auto& unit = ours[k];
      if (unit.kind == RecordKind::Movie && unit.damage.empty() &&
          record["payload"].is_string()) {
        ++payloads;
        EXPECT_TRUE(FromHex(Text(record["payload"])) == Payload(unit))
            << "the payload of " << uri << " differs"
            << Describe(ours, theirs);
      }
    }
    if (std::getenv("KX_KEEP") == nullptr) ::unlink(c.path.c_str());
  }
  ::rmdir(folder);
  std::printf("warcio.js: %zu records compared, %zu payloads; not: %zu "
              "placed by it at a damaged member before them, %zu read by it "
              "after corrupt data in an archive gzipped whole, %zu read by "
              "it with a damaged version line\n",
              compared, payloads, misplaced, afterDamage, badVersionLine);
  // The comparison compared something.
  EXPECT_GT(compared, static_cast<size_t>(rounds));
  EXPECT_GT(payloads, static_cast<size_t>(rounds) / 2);
}

}  // namespace
