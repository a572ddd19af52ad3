// A spool's descriptor, as swftext serve hands a request body to a
// worker: the same bytes back whether they stayed in memory or moved to
// the temporary file partway, and no file left in the folder either way.
#include "kxhost/spool_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kxhost {
namespace {

std::string ReadAll(int descriptor) {
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

TEST(SpoolDescriptor, GivesBackWhatItTookAcrossTheMemoryBound) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("spool_descriptor_test." + std::to_string(::getpid()));
  std::filesystem::create_directory(folder);
  ::setenv("TMPDIR", folder.c_str(), 1);
  std::string body;
  for (int i = 0; i < 5000; ++i) body += std::to_string(i) + ",";
  // Pieces of every size around the bound, so that one piece straddles it.
  for (uint64_t bound :
       {uint64_t{0}, uint64_t{1}, uint64_t{1000}, uint64_t{body.size() - 1},
        uint64_t{body.size()}, uint64_t{1} << 20}) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, body.size()}) {
      Spool spool(bound);
      std::string error;
      for (size_t at = 0; at < body.size(); at += piece) {
        ASSERT_TRUE(spool.Append(body.data() + at,
                                 std::min(piece, body.size() - at), &error))
            << error;
      }
      EXPECT_EQ(spool.size(), body.size());
      // Twice: each descriptor reads from the start on its own.
      for (int round = 0; round < 2; ++round) {
        const int descriptor = spool.Descriptor(&error);
        ASSERT_GE(descriptor, 0) << error;
        EXPECT_EQ(ReadAll(descriptor), body) << bound << " " << piece;
        ::close(descriptor);
      }
      EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
  }
  ::unsetenv("TMPDIR");
  std::filesystem::remove(folder);
}

}  // namespace
}  // namespace kxhost
