// batch_bounds_test.cpp: behind a slow movie at the head of a -j batch, what
// waits on disk (archive payloads listed or read ahead, the output of movies
// read ahead of their turn) stays within the batch's bounds, measured as
// the temporary files the process holds open, and nothing is lost.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "kxtest/warc_builder.h"
#include "cli/batch.h"
#include "cli/console.h"
#include "cli/output.h"

namespace swftext {
namespace {

// Bytes of the unlinked temporary files under folder that the process
// holds open.
uint64_t SpooledOnDisk(const std::string& folder) {
  uint64_t total = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return 0;
  while (const dirent* entry = ::readdir(fds)) {
    const std::string fd = std::string("/proc/self/fd/") + entry->d_name;
    char target[4096];
    const ssize_t got = ::readlink(fd.c_str(), target, sizeof target - 1);
    if (got <= 0) continue;
    const std::string name(target, static_cast<size_t>(got));
    if (name.rfind(folder + "/", 0) != 0) continue;
    struct stat status {};
    if (::stat(fd.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      total += static_cast<uint64_t>(status.st_size);
    }
  }
  ::closedir(fds);
  return total;
}

std::string Name(int archive, int movie) {
  char name[16];
  std::snprintf(name, sizeof name, "<%02d/%02d>", archive, movie);
  return name;
}

TEST(BatchBounds, WhatWaitsBehindASlowHeadStaysWithinTheBoundsOnDisk) {
  char folderName[] = "/tmp/kx_batch_bounds_XXXXXX";
  ASSERT_NE(::mkdtemp(folderName), nullptr);
  const std::string root = folderName;
  const std::string spools = root + "/spools";
  ASSERT_EQ(::mkdir(spools.c_str(), 0700), 0);
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
  ::setenv("TMPDIR", spools.c_str(), 1);

  // Three archives read at once, 12 movies of 100 kB each; each movie
  // writes 200 kB of text in paragraphs of 10 kB.
  constexpr int kArchives = 3;
  constexpr int kMovies = 12;
  constexpr size_t kPayload = 100'000;
  constexpr int kParagraphs = 20;
  const std::string paragraph(10'000, 'q');
  BatchInputs inputs;
  for (int a = 0; a < kArchives; ++a) {
    kxtest::Bytes archive;
    for (int m = 0; m < kMovies; ++m) {
      kxtest::WarcRecordParts record;
      record.targetUri = "http://example.org/" + std::to_string(a) + "/" +
                         std::to_string(m) + ".swf";
      kxtest::HttpParts http;
      // Each payload ends with its name: the reader knows the head by it.
      http.body = kxtest::FakeMovie(kPayload);
      const std::string name = Name(a, m);
      http.body.replace(kPayload - name.size(), name.size(), name);
      record.block = kxtest::HttpResponse(http);
      archive += kxtest::WarcRecord(record);
    }
    inputs.paths.push_back(root + "/" + std::to_string(a) + ".warc");
    kxtest::WriteFile(inputs.paths.back(), archive);
  }

  BatchSettings settings;
  settings.jobs = 4;
  settings.recordHeaders = true;
  settings.bounds.payloadMemoryBytes = 16 << 10;
  settings.bounds.queuedMemoryBytes = 64 << 10;
  settings.bounds.queuedSpooledBytes = 512 << 10;
  settings.bounds.heldOutputBytes = 256 << 10;

  std::atomic<uint64_t> peak{0};
  MovieReaders readers;
  readers.path = [](const std::string&, const ReadSettings&) {
    return MovieResult{};
  };
  readers.spooled = [&](const kxhost::Spool& spool, const ReadSettings& read,
                        MovieResult named) {
    const std::string head = Name(0, 0);
    std::string name(head.size(), '\0');
    if (spool.ReadAt(spool.size() - name.size(), name.data(), name.size()) ==
            static_cast<ssize_t>(name.size()) &&
        name == head) {
      // The head waits until what piles up behind it has stopped growing.
      uint64_t seen = 0;
      auto steady = std::chrono::steady_clock::now();
      const auto until = steady + std::chrono::seconds(5);
      for (auto now = steady; now < until; now = std::chrono::steady_clock::now()) {
        const uint64_t onDisk = SpooledOnDisk(spools);
        peak = std::max<uint64_t>(peak, onDisk);
        if (onDisk != seen) {
          seen = onDisk;
          steady = now;
        } else if (now - steady > std::chrono::milliseconds(300)) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    for (int p = 0; p < kParagraphs; ++p) {
      Paragraph piece;
      piece.text = paragraph;
      piece.annotated = paragraph;
      read.onParagraph(piece);
    }
    named.status = Status::Ok;
    named.filterRan = true;
    named.signature = "FWS";
    return named;
  };

  std::FILE* captured = std::tmpfile();
  ASSERT_NE(captured, nullptr);
  std::FILE* messages = std::tmpfile();
  {
    Output out(captured, "captured");
    Console console(messages);
    const BatchTotals totals = RunBatch(readers, inputs, settings, out, console);
    out.Flush();
    EXPECT_EQ(totals.withText, uint64_t{kArchives * kMovies});
    EXPECT_FALSE(totals.outputFailed);
  }
  // Every movie, in order, whole.
  std::rewind(captured);
  std::string text;
  char buffer[1 << 16];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, captured)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(captured);
  std::fclose(messages);
  size_t at = 0;
  for (int a = 0; a < kArchives; ++a) {
    for (int m = 0; m < kMovies; ++m) {
      const std::string header = "==> http://example.org/" +
                                 std::to_string(a) + "/" + std::to_string(m) +
                                 ".swf <==";
      const size_t found = text.find(header, at);
      ASSERT_NE(found, std::string::npos) << header;
      at = found + header.size();
    }
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), 'q'),
            static_cast<long>(kArchives * kMovies * kParagraphs *
                              paragraph.size()));

  // Within the bounds: 512 kB of payloads queued and 576 kB read ahead,
  // 256 kB of output held, one item past each, and the payloads the
  // readers and listers hold: about 2.3 MB here. Unbounded, the window of
  // 16 movies held 4.5 MB, their text most of it.
  EXPECT_GT(peak.load(), uint64_t{0});
  EXPECT_LT(peak.load(), uint64_t{3} << 20);

  if (oldTmp != nullptr) {
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace
}  // namespace swftext
