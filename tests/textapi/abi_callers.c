/*
 * abi_callers.c: callers of libkx_swf_text built against other generations
 * of kx_swf/text.h, as the size fields let them be.
 *
 *   abi_older_caller SAMPLES   structs that end before today's last fields
 *   abi_newer_caller SAMPLES   structs with fields this library never heard of
 *
 * Built twice (KX_OLDER_CALLER or not); prints what fails and exits 1.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kx_swf/text.h"

static int failures = 0;

#define CHECK(condition)                                            \
  do {                                                              \
    if (!(condition)) {                                             \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                   \
    }                                                               \
  } while (0)

static int CountParagraph(void* user, const kx_swf_text_paragraph* p) {
  ++*(int*)user;
  return p->size >= sizeof *p ? 0 : 1;
}

#ifdef KX_OLDER_CALLER

/* The options before json and the handler before link were added. */
typedef struct older_options {
  uint32_t size, flags, extensions, stop_every, read_buffer_kib;
} older_options;
typedef struct older_handler {
  uint32_t size, reserved;
  void* user;
  int (*paragraph)(void*, const kx_swf_text_paragraph*);
} older_handler;

static int Run(kx_swf_text_context* context, const char* movie_path) {
  /* The library writes no byte beyond the caller's struct. */
  unsigned char guarded[sizeof(older_options) + 16];
  memset(guarded, 0xAA, sizeof guarded);
  older_options* options = (older_options*)(void*)guarded;
  kx_swf_text_options_init((kx_swf_text_options*)options, sizeof *options);
  CHECK(options->size == sizeof *options);
  CHECK(options->extensions == KX_SWF_EXT_KNOWN);
  for (size_t i = sizeof *options; i < sizeof guarded; ++i) {
    CHECK(guarded[i] == 0xAA);
  }
  /* Bytes beyond the caller's size, even nonzero, are not its fields. */
  options->stop_every = 1;

  int paragraphs = 0;
  older_handler handler = {sizeof handler, 0, &paragraphs, CountParagraph};
  kx_swf_text_movie* movie = NULL;
  CHECK(kx_swf_text_stream_path(context, movie_path,
                                (const kx_swf_text_options*)options,
                                (const kx_swf_text_handler*)&handler,
                                &movie) == KX_SWF_TEXT_DONE);
  if (movie == NULL) return 1;
  CHECK(movie->status == KX_SWF_TEXT_OK);
  CHECK(paragraphs == 5 && movie->counts.paragraphs == 5);
  kx_swf_text_movie_free(movie);

  /* The whole form: json, which this caller cannot ask for, stays off. */
  CHECK(kx_swf_text_read_path(context, movie_path,
                              (const kx_swf_text_options*)options,
                              &movie) == KX_SWF_TEXT_DONE);
  if (movie == NULL) return 1;
  CHECK(movie->json.data == NULL && movie->paragraph_count == 5);
  kx_swf_text_movie_free(movie);
  return 0;
}

#else

/* Today's structs with fields appended by a later header. */
typedef struct newer_options {
  kx_swf_text_options known;
  uint32_t later;
  uint32_t later_too;
} newer_options;
typedef struct newer_handler {
  kx_swf_text_handler known;
  int (*later)(void*);
} newer_handler;
typedef struct newer_archive_handler {
  kx_swf_text_archive_handler known;
  void* later;
} newer_archive_handler;
typedef struct newer_movie {
  kx_swf_text_movie known;
  uint64_t later;
} newer_movie;

static int Later(void* user) { return user != NULL; }

static int Run(kx_swf_text_context* context, const char* movie_path) {
  newer_options options;
  memset(&options, 0xAA, sizeof options);
  kx_swf_text_options_init(&options.known, sizeof options);
  CHECK(options.known.size == sizeof options);
  CHECK(options.later == 0 && options.later_too == 0);

  newer_handler handler;
  memset(&handler, 0, sizeof handler);
  int paragraphs = 0;
  handler.known.size = sizeof handler;
  handler.known.user = &paragraphs;
  handler.known.paragraph = CountParagraph;
  kx_swf_text_movie* movie = NULL;
  /* Zero in the later fields: what the caller does not ask for. */
  CHECK(kx_swf_text_stream_path(context, movie_path, &options.known,
                                &handler.known, &movie) == KX_SWF_TEXT_DONE);
  if (movie == NULL) return 1;
  CHECK(paragraphs == 5);
  /* A field a later library will fill: this one says it has not. */
  const newer_movie* newer = (const newer_movie*)(const void*)movie;
  CHECK(!KX_SWF_TEXT_HAS(newer, later));
  CHECK(KX_SWF_TEXT_HAS(movie, warc) && KX_SWF_TEXT_HAS(newer, known.warc));
  kx_swf_text_movie_free(movie);

  /* A later field set: refused, and said why. */
  char why[512] = "";
  options.later_too = 7;
  movie = (kx_swf_text_movie*)(void*)&options;
  CHECK(kx_swf_text_read_path(context, movie_path, &options.known, &movie) ==
        KX_SWF_TEXT_UNKNOWN_FIELD);
  CHECK(movie == NULL);
  CHECK(kx_swf_text_options_check(&options.known, why, sizeof why) ==
        KX_SWF_TEXT_UNKNOWN_FIELD);
  /* The set field's first byte and the caller's size. */
  char where[64];
  snprintf(where, sizeof where, "byte %u of %u",
           (unsigned)offsetof(newer_options, later_too),
           (unsigned)sizeof(newer_options));
  CHECK(strstr(why, where) != NULL && strstr(why, "is set") != NULL);
  CHECK(strstr(why, "newer kx_swf/text.h") != NULL);
  char error[512] = "";
  CHECK(kx_swf_text_context_new(NULL, &options.known, error, sizeof error) ==
        NULL);
  CHECK(strstr(error, where) != NULL);
  options.later_too = 0;
  CHECK(kx_swf_text_options_check(&options.known, why, sizeof why) ==
        KX_SWF_TEXT_DONE);

  handler.later = Later;
  CHECK(kx_swf_text_stream_path(context, movie_path, &options.known,
                                &handler.known, &movie) ==
        KX_SWF_TEXT_UNKNOWN_FIELD);
  handler.later = NULL;
  handler.known.reserved = 1;
  CHECK(kx_swf_text_stream_path(context, movie_path, &options.known,
                                &handler.known, &movie) ==
        KX_SWF_TEXT_UNKNOWN_FIELD);

  newer_archive_handler archive;
  memset(&archive, 0, sizeof archive);
  archive.known.size = sizeof archive;
  CHECK(kx_swf_text_read_archive(context, movie_path, NULL, &archive.known) ==
        KX_SWF_TEXT_DONE);
  archive.later = &archive;
  CHECK(kx_swf_text_read_archive(context, movie_path, NULL, &archive.known) ==
        KX_SWF_TEXT_UNKNOWN_FIELD);
  return 0;
}

#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SAMPLES\n", argv[0]);
    return 2;
  }
  char error[512];
  kx_swf_text_context* context =
      kx_swf_text_context_new(NULL, NULL, error, sizeof error);
  if (context == NULL) {
    fprintf(stderr, "%s\n", error);
    return 2;
  }
  char path[4096];
  snprintf(path, sizeof path, "%s/brochure.swf", argv[1]);
  if (Run(context, path) != 0) ++failures;
  kx_swf_text_context_free(context);
  return failures == 0 ? 0 : 1;
}
