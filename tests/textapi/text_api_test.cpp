// The C text API as a program uses it: libkx_swf_text.so linked, the
// filter loaded from beside it, the samples read from paths and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kx_swf/host_abi.h"
#include "kx_swf/text.h"
#include "text_api_support.h"

namespace {

using namespace kxtexttest;

// The name keeps its extension here. A file that cannot be opened gives an empty string rather
// than a failure, so a wrong name shows only in the checks that follow.
std::string Sample(const std::string& name) {
  return Slurp(std::string(KX_SAMPLES) + "/" + name);
}

// The init call fills in the size and the defaults, so a test need set only the fields it is
// about.
kx_swf_text_options Options() {
  kx_swf_text_options options;
  kx_swf_text_options_init(&options, sizeof options);
  return options;
}

// The caller owns the movie through the returned pointer. A path that cannot be read still gives a
// movie, with status error, so KX_SWF_TEXT_DONE is expected for it as well.
MoviePtr ReadPath(kx_swf_text_context* context, const std::string& path,
                  const kx_swf_text_options* options = nullptr) {
  kx_swf_text_movie* movie = nullptr;
  EXPECT_EQ(kx_swf_text_read_path(context, path.c_str(), options, &movie),
            KX_SWF_TEXT_DONE);
  return MoviePtr(movie);
}

// The size is passed along with the data, so the bytes may be empty or hold zeros. The name is
// only a label; it appears as "file" in the JSON.
MoviePtr ReadMemory(kx_swf_text_context* context, const std::string& bytes,
                    const char* name,
                    const kx_swf_text_options* options = nullptr) {
  kx_swf_text_movie* movie = nullptr;
  EXPECT_EQ(kx_swf_text_read_memory(context, bytes.data(), bytes.size(), name,
                                    options, &movie),
            KX_SWF_TEXT_DONE);
  return MoviePtr(movie);
}

// The movie as swftext prints it: one annotated paragraph a line.
std::string Lines(const kx_swf_text_movie& movie) {
  // Each line gets its newline here, the last one too, as in the golden files this is compared
  // with.
  std::string lines;
  for (size_t i = 0; i < movie.paragraph_count; ++i) {
    lines += S(movie.annotated[i]) + "\n";
  }
  return lines;
}

// Everything a movie holds, for comparing two reads.
std::string Everything(const kx_swf_text_movie& movie) {
  // "-" for a null message keeps it apart from an empty one. The JSON, the archive record and the
  // script text are not included; ScriptTextWithItsFlag relies on the last of these being absent.
  std::string all = std::string(movie.status_name) + "|" +
                    (movie.message ? movie.message : "-") + "|" +
                    (movie.signature ? movie.signature : "-") + "|" +
                    std::to_string(movie.version) + "|" +
                    std::to_string(movie.filter_ran) + "|" +
                    std::to_string(movie.extensions) + "\n" + Lines(movie);
  for (size_t i = 0; i < movie.link_count; ++i) {
    all += std::to_string(movie.links[i].id) + " " + S(movie.links[i].target) +
           " " + S(movie.links[i].text) + "\n";
  }
  for (size_t i = 0; i < movie.error_count; ++i) {
    all += "error " + std::to_string(movie.errors[i]) + "\n";
  }
  const kx_swf_text_counts& c = movie.counts;
  // The counts are compared besides the text, so a read that keeps the same paragraphs but counts
  // them differently still shows up.
  all += std::to_string(c.characters) + " " + std::to_string(c.paragraphs) +
         " " + std::to_string(c.links) + " " + std::to_string(c.bytes);
  return all;
}

// Each signature, from a path and from memory, gives what swftext prints.
TEST(TextApi, SamplesFromPathAndMemoryGiveSwftextsText) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  // The samples cover all three signatures: FWS for a plain body, CWS and ZWS for the two
  // compressed kinds.
  const struct {
    const char* name;
    const char* signature;
  } cases[] = {{"brochure", "FWS"},  {"compressed", "CWS"},
               {"lzma", "ZWS"},      {"html_links", "FWS"},
               {"edit_text", "FWS"}, {"static_text", "FWS"},
               {"font_info", "FWS"}};
  for (const auto& c : cases) {
    const std::string file = std::string(c.name) + ".swf";
    const std::string golden =
        Slurp(std::string(KX_GOLDEN) + "/" + c.name + ".txt");
    const MoviePtr fromPath =
        ReadPath(context.get(), std::string(KX_SAMPLES) + "/" + file);
    ASSERT_NE(fromPath, nullptr) << c.name;
    EXPECT_STREQ(fromPath->signature, c.signature) << c.name;
    EXPECT_EQ(fromPath->status, KX_SWF_TEXT_OK) << c.name;
    EXPECT_EQ(Lines(*fromPath), golden) << c.name;
    EXPECT_EQ(fromPath->json.data, nullptr) << "JSON only when asked";

    // The label differs from the path used above, which does not matter to the comparison because
    // Everything leaves names out.
    const MoviePtr fromMemory =
        ReadMemory(context.get(), Sample(file), file.c_str());
    ASSERT_NE(fromMemory, nullptr) << c.name;
    EXPECT_EQ(Everything(*fromMemory), Everything(*fromPath)) << c.name;
  }
}

TEST(TextApi, JsonIsSwftextsJson) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  kx_swf_text_options options = Options();
  options.json = KX_SWF_TEXT_JSON_INDENTED;
  // The label passed to ReadMemory goes into the JSON, so it has to be the file name that the
  // golden file carries.
  for (const char* name : {"html_links", "edit_text"}) {
    const std::string file = std::string(name) + ".swf";
    const MoviePtr movie =
        ReadMemory(context.get(), Sample(file), file.c_str(), &options);
    ASSERT_NE(movie, nullptr);
    // The library's JSON ends without a newline and the golden file has one, so it is added before
    // comparing.
    EXPECT_EQ(S(movie->json) + "\n",
              Slurp(std::string(KX_GOLDEN) + "/" + name + ".json"));
  }
  options.json = KX_SWF_TEXT_JSON_LINE;
  // The four bytes of "nope" are 6E 6F 70 65, which is what the message quotes and why
  // counts.bytes is 4. The quotation marks around the word are escaped once for JSON and once more
  // for C++.
  const MoviePtr line = ReadMemory(context.get(), "nope", "x", &options);
  EXPECT_EQ(
      S(line->json),
      "{\"schema\":1,\"file\":\"x\",\"status\":\"error\","
      "\"message\":\"not a SWF movie (it begins 6E 6F 70 65 "
      "\\\"nope\\\")\",\"warnings\":[],\"signature\":null,"
      "\"version\":null,\"extensions\":[],\"paragraphs\":[],"
      "\"links\":[],\"errors\":[],\"counts\":{\"characters\":0,"
      "\"paragraphs\":0,\"links\":0,\"bytes\":4}}");
}

// Unusable input is a movie with status error and a message, not a failed
// call; a damaged movie keeps the text before the damage.
TEST(TextApi, UnusableInputIsAnErrorWithAMessage) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  const std::string brochure = Sample("brochure.swf");
  // An empty message in this table means two things: any text will do, and the filter is expected
  // to have run. The rows with a message are turned away before the filter starts.
  const struct {
    const char* what;
    std::string bytes;
    kx_swf_text_status status;
    const char* message;
    const char* signature;
  } cases[] = {
      {"empty", "", KX_SWF_TEXT_ERROR, "empty file, not a SWF movie", nullptr},
      {"not a SWF", "GIF89a..", KX_SWF_TEXT_ERROR, "not a SWF movie", nullptr},
      {"header cut off", "FWS\x08", KX_SWF_TEXT_ERROR,
       "the movie header is cut off", "FWS"},
      {"cut in the middle", brochure.substr(0, brochure.size() / 2),
       KX_SWF_TEXT_DAMAGED, "", "FWS"},
      {"compressed body damaged",
       Sample("compressed.swf").substr(0, 20) + std::string(40, '\xAA'),
       KX_SWF_TEXT_ERROR, "", "CWS"},
  };
  for (const auto& c : cases) {
    const MoviePtr movie = ReadMemory(context.get(), c.bytes, "m.swf");
    ASSERT_NE(movie, nullptr) << c.what;
    EXPECT_EQ(movie->status, c.status) << c.what << ": " << movie->message;
    ASSERT_NE(movie->message, nullptr) << c.what;
    // Searching for an empty string succeeds at position 0, so rows without a message check only
    // that there is one.
    EXPECT_NE(std::string(movie->message).find(c.message), std::string::npos)
        << c.what << ": " << movie->message;
    EXPECT_STREQ(movie->signature, c.signature) << c.what;
    // The bytes counted are those handed in, not those after decompression: the damaged compressed
    // case gives 20 + 40 = 60.
    EXPECT_EQ(movie->counts.bytes, c.bytes.size()) << c.what;
    // filter_ran is 1 just for the two rows with an empty message, whose damage is found only
    // while reading the movie.
    EXPECT_EQ(movie->filter_ran, c.message[0] == '\0') << c.what;
    EXPECT_STREQ(movie->status_name,
                 c.status == KX_SWF_TEXT_ERROR ? "error" : "damaged");
  }
  const MoviePtr cut =
      ReadMemory(context.get(), brochure.substr(0, brochure.size() / 2), "");
  EXPECT_GT(cut->paragraph_count, 0u) << "the text before the damage is kept";

  // Failing to open a path is reported in the movie, with the system's own wording as the message.
  const MoviePtr missing = ReadPath(context.get(), "/nonexistent/m.swf");
  EXPECT_EQ(missing->status, KX_SWF_TEXT_ERROR);
  EXPECT_STREQ(missing->message, "No such file or directory");
  const MoviePtr folder = ReadPath(context.get(), KX_SAMPLES);
  EXPECT_EQ(folder->status, KX_SWF_TEXT_ERROR);
  // Not swftext's "use -r": the API reads no folders.
  EXPECT_STREQ(folder->message, "is a directory, not a movie");
  // ok has no message; no-text says why it is not ok.
  const MoviePtr whole = ReadMemory(context.get(), brochure, "");
  EXPECT_EQ(whole->message, nullptr);
  // The length is given because the literal holds zeros. It is the smallest whole movie: 8 bytes
  // of signature, version 8 and file length 0x0F = 15, then a one-byte empty frame rectangle, two
  // bytes of frame rate, two of frame count and a two-byte end tag.
  const MoviePtr empty = ReadMemory(
      context.get(), std::string("FWS\x08\x0F\0\0\0\0\0\x18\x01\0\0\0", 15),
      "");
  EXPECT_EQ(empty->status, KX_SWF_TEXT_NO_TEXT);
  EXPECT_STREQ(empty->message, "the movie holds no text");
}

TEST(TextApi, BadArgumentsAreRefused) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  // A non-null value that is never dereferenced; it shows that the call itself sets the pointer to
  // null.
  kx_swf_text_movie* movie = reinterpret_cast<kx_swf_text_movie*>(1);
  EXPECT_EQ(kx_swf_text_read_path(nullptr, "a.swf", nullptr, &movie),
            KX_SWF_TEXT_BAD_ARGUMENT);
  EXPECT_EQ(movie, nullptr);
  // Every refusal leaves *movie null, as text.h says.
  const kx_swf_text_handler handler{sizeof handler, 0, nullptr, nullptr,
                                    nullptr};
  // A flag bit the library does not know, which makes otherwise good options unacceptable.
  kx_swf_text_options unknown = Options();
  unknown.flags = 1u << 9;
  // Each entry makes one call with one thing wrong and leaves the out pointer to the loop, so the
  // same check covers the path, memory and streaming forms.
  const std::function<int(kx_swf_text_movie**)> refusals[] = {
      [&](auto m) { return kx_swf_text_read_path(nullptr, "a", nullptr, m); },
      [&](auto m) {
        return kx_swf_text_read_path(context.get(), nullptr, nullptr, m);
      },
      [&](auto m) {
        return kx_swf_text_read_path(context.get(), "a", &unknown, m);
      },
      [&](auto m) {
        return kx_swf_text_read_memory(nullptr, "", 0, "", nullptr, m);
      },
      [&](auto m) {
        return kx_swf_text_stream_path(nullptr, "a", nullptr, &handler, m);
      },
      [&](auto m) {
        return kx_swf_text_stream_path(context.get(), "a", nullptr, nullptr,
                                       m);
      },
      [&](auto m) {
        return kx_swf_text_stream_memory(context.get(), nullptr, 1, "",
                                         nullptr, &handler, m);
      },
  };
  for (const auto& refuse : refusals) {
    // Set anew each time, because the call before has just made it null and would hide one that
    // leaves it alone.
    movie = reinterpret_cast<kx_swf_text_movie*>(1);
    // Only the sign is checked here: refusals are negative. The calls after the loop check the
    // exact code.
    EXPECT_LT(refuse(&movie), 0);
    EXPECT_EQ(movie, nullptr);
  }
  EXPECT_EQ(kx_swf_text_read_path(context.get(), nullptr, nullptr, &movie),
            KX_SWF_TEXT_BAD_ARGUMENT);
  // A null pointer is refused when the size says there are bytes behind it.
  EXPECT_EQ(
      kx_swf_text_read_memory(context.get(), nullptr, 3, "", nullptr, &movie),
      KX_SWF_TEXT_BAD_ARGUMENT);
  EXPECT_EQ(
      kx_swf_text_stream_path(context.get(), "a.swf", nullptr, nullptr, &movie),
      KX_SWF_TEXT_BAD_ARGUMENT);
  // Each call starts from fresh defaults and spoils one field, so that field is the only cause for
  // refusal. The input is empty, which is no bad argument: it gives a movie with status error, as
  // the last call with the shorter struct shows.
  const auto refused = [&](void (*spoil)(kx_swf_text_options&)) {
    kx_swf_text_options options = Options();
    spoil(options);
    return kx_swf_text_read_memory(context.get(), "", 0, "", &options,
                                   &movie) == KX_SWF_TEXT_BAD_ARGUMENT;
  };
  EXPECT_TRUE(refused([](auto& o) { o.size = 0; }));
  EXPECT_TRUE(refused([](auto& o) { o.size = 6; }));  // inside flags
  // A size larger than the library's own struct is not wrong in itself, since newer callers pass
  // one, but a megabyte is more than is accepted.
  EXPECT_TRUE(refused([](auto& o) { o.size = 1u << 20; }));
  EXPECT_TRUE(refused([](auto& o) { o.flags = 1u << 7; }));
  EXPECT_TRUE(refused([](auto& o) { o.extensions = 1u << 8; }));
  EXPECT_TRUE(refused([](auto& o) { o.json = 3; }));
  // 0x200000 KiB times 1024 is 2^31 bytes, one more than a signed 32-bit number can hold.
  EXPECT_TRUE(refused([](auto& o) { o.read_buffer_kib = 0x200000; }));
  EXPECT_TRUE(refused([](auto& o) { o.code_page = 437; }));
  EXPECT_TRUE(refused([](auto& o) { o.code_page = KX_SWF_CODE_PAGE_RAW; }));
  // An older caller's shorter struct: the later fields keep the defaults.
  kx_swf_text_options old = Options();
  // The size now ends just before json, so the 99 below lies outside the caller's struct and must
  // be ignored. Inside it, even 3 was refused above.
  old.size = offsetof(kx_swf_text_options, json);
  old.json = 99;
  EXPECT_EQ(kx_swf_text_read_memory(context.get(), "", 0, "", &old, &movie),
            KX_SWF_TEXT_DONE);
  // Only this last call made a movie; the refused ones before it left the pointer null, so there
  // was nothing to free.
  kx_swf_text_movie_free(movie);

  char error[256] = {};
  // A filter that cannot be loaded gives no context, and the message has to name the path that was
  // tried.
  EXPECT_EQ(kx_swf_text_context_new("/nonexistent/libkx_swf.so", nullptr, error,
                                    sizeof error),
            nullptr);
  EXPECT_NE(std::string(error).find("/nonexistent/libkx_swf.so"),
            std::string::npos)
      << error;
}

// Names as swftext --extensions takes them, for the bits this filter
// knows.
TEST(TextApi, ExtensionNames) {
  // One bad name spoils the whole list, and a trailing comma counts as an empty name. Asking for
  // no extensions takes "none"; an empty string is refused.
  const struct {
    const char* names;
    int result;
    uint32_t bits;
  } cases[] = {
      {"all", KX_SWF_TEXT_DONE, KX_SWF_EXT_KNOWN},
      {"none", KX_SWF_TEXT_DONE, 0},
      {"definefont3", KX_SWF_TEXT_DONE, KX_SWF_EXT_DEFINEFONT3},
      {"definefont3,bogus", KX_SWF_TEXT_BAD_ARGUMENT, 0},
      {"definefont3,", KX_SWF_TEXT_BAD_ARGUMENT, 0},
      {"", KX_SWF_TEXT_BAD_ARGUMENT, 0},
  };
  for (const auto& c : cases) {
    uint32_t bits = 0;
    EXPECT_EQ(kx_swf_text_extensions_from_names(c.names, &bits), c.result)
        << c.names;
    // After a refusal the value of bits is not checked, so the zeros in those rows promise
    // nothing.
    if (c.result == KX_SWF_TEXT_DONE) {
      EXPECT_EQ(bits, c.bits) << c.names;
    }
  }
  EXPECT_STREQ(kx_swf_text_extension_name(KX_SWF_EXT_DEFINEFONT3),
               "definefont3");
  EXPECT_EQ(kx_swf_text_extension_name(1u << 31), nullptr);
  kx_swf_text_options options = Options();
  // The defaults turn on every extension the header knows, the same bits that "all" gives.
  EXPECT_EQ(options.extensions, uint32_t{KX_SWF_EXT_KNOWN});
}

// What the streaming form hands on, paragraph by paragraph and link by
// link, and what the filter sees of the options meanwhile.
struct Seen {
  std::vector<std::string> paragraphs;
  std::vector<std::string> links;
  // The two options as they stood during the latest paragraph callback. Zero also means that no
  // paragraph came or that the option was not set.
  uint32_t extensionsOption = 0;
  uint32_t bufferOption = 0;
  // More than any count of paragraphs, so a test that does not set it is never stopped.
  size_t stopAfter = SIZE_MAX;
};

// A failed query gives 0, so an option that is not set and one set to 0 look the same. Values laid
// over the calling thread are seen here as well as global ones, which is what the option tests
// depend on.
uint32_t OptionNow(uint32_t id) {
  uint32_t value = 0;
  uint32_t size = sizeof value;
  return UTGetGlobalOption(id, &value, &size, sizeof value) == 0 ? value : 0;
}

// Runs inside the streaming call, so OptionNow here shows what the filter is working with. The
// paragraph is stored before the stop is decided: stopAfter = 1 keeps one and then returns 1.
int OnParagraph(void* user, const kx_swf_text_paragraph* paragraph) {
  auto* seen = static_cast<Seen*>(user);
  // The index must equal the number of paragraphs seen so far, so one skipped, repeated or out of
  // order fails at once.
  EXPECT_EQ(paragraph->index, seen->paragraphs.size());
  seen->paragraphs.push_back(S(paragraph->annotated));
  seen->extensionsOption = OptionNow(KX_SWF_OPTION_EXTENSIONS);
  seen->bufferOption = OptionNow(UT_OPTION_READ_BUFFER_KIB);
  return seen->paragraphs.size() >= seen->stopAfter ? 1 : 0;
}

// The paragraph's index is put in front, so a test can tell which paragraph the link was handed on
// with. It never asks for a stop.
int OnLink(void* user, const kx_swf_text_link* link, uint64_t paragraph) {
  auto* seen = static_cast<Seen*>(user);
  seen->links.push_back(std::to_string(paragraph) + " " +
                        std::to_string(link->id) + " " + S(link->target));
  return 0;
}

// The library writes to seen through the handler's user pointer during the call, so seen may be
// read once this returns. Nothing in it is cleared: each stream needs a fresh Seen.
MoviePtr Stream(kx_swf_text_context* context, const std::string& bytes,
                Seen& seen, const kx_swf_text_options* options = nullptr) {
  const kx_swf_text_handler handler{sizeof handler, 0, &seen, OnParagraph,
                                    OnLink};
  kx_swf_text_movie* movie = nullptr;
  EXPECT_EQ(kx_swf_text_stream_memory(context, bytes.data(), bytes.size(), "m",
                                      options, &handler, &movie),
            KX_SWF_TEXT_DONE);
  return MoviePtr(movie);
}

TEST(TextApi, StreamingGivesTheWholeFormPieceByPiece) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  const std::string bytes = Sample("html_links.swf");
  const MoviePtr whole = ReadMemory(context.get(), bytes, "m");
  Seen seen;
  const MoviePtr streamed = Stream(context.get(), bytes, seen);
  ASSERT_NE(streamed, nullptr);
  EXPECT_EQ(streamed->paragraph_count, 0u) << "nothing kept when streamed";
  EXPECT_EQ(streamed->stopped, 0);
  ASSERT_EQ(seen.paragraphs.size(), whole->paragraph_count);
  for (size_t i = 0; i < seen.paragraphs.size(); ++i) {
    EXPECT_EQ(seen.paragraphs[i], S(whole->annotated[i]));
  }
  // The expected paragraph number is the link's own index, which holds only for a sample with
  // exactly one link in each paragraph from the first on.
  std::vector<std::string> links;  // one link in each paragraph here
  for (size_t i = 0; i < whole->link_count; ++i) {
    links.push_back(std::to_string(i) + " " +
                    std::to_string(whole->links[i].id) + " " +
                    S(whole->links[i].target));
  }
  // Keeps the comparison below from passing with two empty lists.
  EXPECT_EQ(links.size(), 3u);
  EXPECT_EQ(seen.links, links);
  // The streamed movie keeps no paragraphs but still counts them, so its totals must match the
  // whole form.
  EXPECT_EQ(streamed->counts.characters, whole->counts.characters);
  EXPECT_EQ(streamed->counts.paragraphs, whole->counts.paragraphs);
  EXPECT_EQ(streamed->counts.links, whole->counts.links);
  EXPECT_EQ(streamed->status, whole->status);

  Seen stopped;
  // The first callback already returns 1. Links follow their paragraph, so those of the first one
  // must not arrive either.
  stopped.stopAfter = 1;
  const MoviePtr early = Stream(context.get(), bytes, stopped);
  EXPECT_EQ(early->stopped, 1);
  EXPECT_EQ(stopped.paragraphs.size(), 1u);
  EXPECT_EQ(stopped.links.size(), 0u) << "links of a paragraph after a stop";
}

// A call's options reach the filter on the calling thread during that call
// and are gone after it; a stop at every break reads the same text.
TEST(TextApi, OptionsHoldForTheirCallOnly) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  const std::string bytes = Sample("brochure.swf");
  kx_swf_text_options options = Options();
  options.extensions = KX_SWF_EXT_DEFINEFONT3;
  options.read_buffer_kib = 8;
  options.stop_every = 1;
  Seen seen;
  const MoviePtr movie = Stream(context.get(), bytes, seen, &options);
  EXPECT_EQ(seen.extensionsOption, uint32_t{KX_SWF_EXT_DEFINEFONT3});
  EXPECT_EQ(movie->extensions, uint32_t{KX_SWF_EXT_DEFINEFONT3});
  EXPECT_EQ(seen.bufferOption, 8u);
  // Nothing was set on this thread or globally before the call, so both must be back to unset,
  // which OptionNow reads as 0.
  EXPECT_EQ(OptionNow(KX_SWF_OPTION_EXTENSIONS), 0u);
  EXPECT_EQ(OptionNow(UT_OPTION_READ_BUFFER_KIB), 0u);

  // What the thread had laid over comes back.
  const uint32_t mine = 64;
  // Sets the thread's own value first: the call must show 8 while it runs and put back 64
  // afterwards, not merely clear the option.
  ASSERT_EQ(UTSetThreadOption(UT_OPTION_READ_BUFFER_KIB, &mine, sizeof mine),
            0);
  Seen again;
  const MoviePtr second = Stream(context.get(), bytes, again, &options);
  EXPECT_EQ(again.bufferOption, 8u);
  EXPECT_EQ(OptionNow(UT_OPTION_READ_BUFFER_KIB), 64u);
  // Cleared so that later tests on this thread do not inherit the 64.
  UTClearThreadOption(UT_OPTION_READ_BUFFER_KIB);

  // No extensions overrides a global value, and leaves it be.
  const uint32_t global = KX_SWF_EXT_DEFINEFONT3;
  ASSERT_EQ(UTSetGlobalOption(KX_SWF_OPTION_EXTENSIONS, &global, sizeof global),
            0);
  // Zero here is a value and not "unset": if the call left the option alone, the callback would
  // see the global value instead.
  options.extensions = 0;
  Seen none;
  const MoviePtr plain = Stream(context.get(), bytes, none, &options);
  EXPECT_EQ(none.extensionsOption, 0u);
  EXPECT_EQ(OptionNow(KX_SWF_OPTION_EXTENSIONS), global);
  // A global value would reach every later read in the process, so it is taken back.
  UTClearGlobalOption(KX_SWF_OPTION_EXTENSIONS);

  const MoviePtr straight = ReadMemory(context.get(), bytes, "m");
  // The first stream ran with stop_every = 1 and a small buffer, and still has to give the
  // paragraphs of a default read.
  EXPECT_EQ(seen.paragraphs.size(), straight->paragraph_count);
  for (size_t i = 0; i < seen.paragraphs.size(); ++i) {
    EXPECT_EQ(seen.paragraphs[i], S(straight->annotated[i]));
  }
}

// Many threads at once on one context, each with its own movies and
// options, each getting what a lone read gets (run under ThreadSanitizer
// by the tsan preset).
TEST(TextApi, ManyThreadsAtOnceReadAsOneDoes) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  const std::vector<std::string> names = {"brochure.swf",  "compressed.swf",
                                          "lzma.swf",      "html_links.swf",
                                          "edit_text.swf", "static_text.swf"};
  // What a lone read gives, with and without the extension.
  std::vector<std::string> bytes;
  // Index 0 is for reads with all known extensions and index 1 for those with none; the threads
  // choose by t % 2, which must keep to this order.
  std::vector<std::string> expected[2];
  kx_swf_text_options strict = Options();
  strict.extensions = 0;
  for (const std::string& name : names) {
    bytes.push_back(Sample(name));
    expected[0].push_back(
        Everything(*ReadMemory(context.get(), bytes.back(), "m")));
    expected[1].push_back(
        Everything(*ReadMemory(context.get(), bytes.back(), "m", &strict)));
  }
  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  // Threads only count what differs, in an atomic since they share it, and the one check is made
  // after they have all ended.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is shared by
    // reference, which holds because the threads are joined before any of it goes out of scope.
    threads.emplace_back([&, t] {
      kx_swf_text_options options = Options();
      // Gives 0, 1 or 2, so that threads which break off at different places run side by side.
      options.stop_every = static_cast<uint32_t>(t % 3);
      // Each thread gets a buffer size of its own, 1 to 8 KiB, so an option leaking from one
      // thread to another would be noticed.
      options.read_buffer_kib = static_cast<uint32_t>(1 + t);
      options.extensions = t % 2 == 0 ? KX_SWF_EXT_KNOWN : 0;
      for (int round = 0; round < kRounds; ++round) {
        // Shifts the samples by thread and round, so threads read different movies at one time:
        // thread 3 in round 4 takes 7 % 6 = 1, compressed.swf.
        const size_t which = static_cast<size_t>(t + round) % names.size();
        Seen seen;
        MoviePtr movie;
        if (round % 2 == 0) {
          movie = ReadMemory(context.get(), bytes[which], "m", &options);
        } else {
          movie = Stream(context.get(), bytes[which], seen, &options);
          // Even a stream that hands on no paragraph is caught: bufferOption would stay 0, and no
          // thread asks for less than 1.
          if (seen.bufferOption != options.read_buffer_kib ||
              seen.extensionsOption != options.extensions) {
            ++mismatches;
          }
          // A streamed movie keeps no paragraphs, so comparing it with the whole form's text would
          // always differ.
          continue;
        }
        if (Everything(*movie) != expected[t % 2][which]) ++mismatches;
      }
    });
  }
  // All threads must end before the count is read and before the movies' bytes and the expected
  // texts are destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

namespace {

std::string ScriptLines(const kx_swf_text_movie& movie) {
  std::string lines;
  // Asks whether the movie's struct reaches as far as this field before reading it. The text
  // returned otherwise matches no expected lines, so the test fails instead of reading beyond the
  // struct.
  if (!KX_SWF_TEXT_HAS(&movie, script_text_count)) return "no field";
  for (size_t i = 0; i < movie.script_text_count; ++i) {
    const kx_swf_text_script_string& s = movie.script_text[i];
    lines += S(s.text) + "|" + s.sink + "|" + std::to_string(s.as) + "\n";
  }
  return lines;
}

}  // namespace

// The strings scripts show: only with the flag, the same whole and
// streamed, and the visible text untouched.
TEST(TextApi, ScriptTextWithItsFlag) {
  const ContextPtr context = NewContext();
  ASSERT_NE(context, nullptr);
  const std::string bytes = Sample("scripted.swf");
  const MoviePtr plain = ReadMemory(context.get(), bytes, "m");
  // Without the flag there is neither a list nor a count, though this sample has such strings.
  EXPECT_EQ(plain->script_text, nullptr);
  EXPECT_EQ(plain->script_text_count, 0u);
  kx_swf_text_options options = Options();
  // Added with an or, so whatever flags the defaults set stay on.
  options.flags |= KX_SWF_TEXT_SCRIPT_TEXT;
  const MoviePtr scripted = ReadMemory(context.get(), bytes, "m", &options);
  EXPECT_EQ(ScriptLines(*scripted),
            "Open daily from ten to six|field variable|2\n"
            "Closed on Mondays & holidays|htmlText|2\n"
            "Play the guided tour|accessibility name|2\n"
            "Welcome aboard,|text|3\n");
  // Everything does not include the script strings, so equality here means the flag changed
  // neither the visible text nor the links, errors and counts.
  EXPECT_EQ(Everything(*scripted), Everything(*plain));
  kx_swf_text_movie* streamed = nullptr;
  // No callbacks are given, as the script strings are not handed on through them: they are kept in
  // the movie even when it is streamed, unlike paragraphs.
  const kx_swf_text_handler handler{sizeof handler, 0, nullptr, nullptr,
                                    nullptr};
  ASSERT_EQ(kx_swf_text_stream_memory(context.get(), bytes.data(),
                                      bytes.size(), "m", &options, &handler,
                                      &streamed),
            KX_SWF_TEXT_DONE);
  // Takes over the raw pointer, so the movie is freed even if the check below fails.
  const MoviePtr held(streamed);
  EXPECT_EQ(ScriptLines(*held), ScriptLines(*scripted));
}
