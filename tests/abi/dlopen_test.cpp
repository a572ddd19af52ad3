// The filter as a host meets it: copied into a fresh folder with the two
// host libraries beside it, loaded with dlopen, reached through dlsym and
// its entry table, and run over a small movie.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "kxhost/document.h"
#include "kxhost/filter_api.h"
#include "kxhost/memory_file.h"
#include "kxtest/swf_writer.h"
#include "kxtest/transcript.h"

namespace {

namespace fs = std::filesystem;

TEST(LoadedFilter, RunsFromAFreshFolder) {
  const fs::path built = KX_SWF_LIBRARY;
  const fs::path folder = fs::temp_directory_path() /
                          ("kx_swf_dlopen_" + std::to_string(getpid()));
  fs::create_directories(folder);
  for (const char* name : {"libkx_swf.so", "libpm_ut.so", "libtd_core.so"}) {
    fs::copy_file(built.parent_path() / name, folder / name,
                  fs::copy_options::overwrite_existing);
  }
  std::string error;
  auto api = kxhost::FilterApi::Load((folder / "libkx_swf.so").string(), &error);
  ASSERT_TRUE(api) << error;
  EXPECT_EQ(api->FileType(), 1704);
  EXPECT_EQ(api->versionMarker[0][0], '\0');
  EXPECT_STREQ(api->versionMarker[0] + 1, "ZUN_VER=8.5.8.210.2512230113");
  uint16_t saveSize = 0;
  EXPECT_EQ(api->getInfo(&saveSize, VW_INFO_SAVE_SIZE), 1);
  EXPECT_EQ(saveSize, 24);
  EXPECT_NE(api->BuildStamp(), "unknown");

  using namespace kxhost::swf;
  kxhost::StreamFamily family;
  kxhost::HostFilePtr file(kxhost::MemoryFile::Open(
      family, Movie({Tag(OtherTag::ShowFrame, {}), EditTextTag({.text = "hi"})})));
  kxhost::Transcript transcript;
  const auto outcome = kxhost::ReadDocument(*api, file.get(), transcript);
  EXPECT_EQ(outcome.openResult, VW_OPEN_TEXT);
  EXPECT_EQ(transcript.Text(), "'hi' B1 Sec(0,0,0) Cs(0x14B00000) 'hi' B1 B2");
  api.reset();
  fs::remove_all(folder);
}

}  // namespace
