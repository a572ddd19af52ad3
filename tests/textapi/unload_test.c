/*
 * unload_test.c: a plug-in host that unloads the text library while a
 * thread that read through it lives on.
 *
 *   unload_test LIBRARY MOVIE [left-set]
 *
 * The worker reads a movie through the dlopened library (which sets
 * options in the thread's overlay of libtd_core for the call), the main
 * thread dlcloses the library, then the worker ends. Its end used to crash
 * in the C library's thread-specific data cleanup: the overlay key's
 * destructor lay in the unloaded libtd_core. With left-set the worker also
 * sets a thread option of its own and never clears it, so that its
 * overlay outlives the library.
 */
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include "kx_swf/text.h"

typedef kx_swf_text_context* (*NewFn)(const char*, const kx_swf_text_options*,
                                      char*, size_t);
typedef void (*FreeFn)(kx_swf_text_context*);
typedef int (*ReadFn)(kx_swf_text_context*, const char*,
                      const kx_swf_text_options*, kx_swf_text_movie**);
typedef void (*MovieFreeFn)(kx_swf_text_movie*);

static void* library;
static const char* movie_path;
static int read_status = -1;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int stage = 0; /* 1: the worker has read; 2: the library is gone */
static int left_set = 0;

static void* Worker(void* unused) {
  (void)unused;
  NewFn new_context = (NewFn)dlsym(library, "kx_swf_text_context_new");
  FreeFn free_context = (FreeFn)dlsym(library, "kx_swf_text_context_free");
  ReadFn read_path = (ReadFn)dlsym(library, "kx_swf_text_read_path");
  MovieFreeFn free_movie = (MovieFreeFn)dlsym(library, "kx_swf_text_movie_free");
  char error[512] = "";
  kx_swf_text_context* context =
      new_context ? new_context(NULL, NULL, error, sizeof error) : NULL;
  if (context != NULL && read_path != NULL && free_movie != NULL) {
    kx_swf_text_options options;
    ((void (*)(kx_swf_text_options*, size_t))dlsym(
        library, "kx_swf_text_options_init"))(&options, sizeof options);
    options.read_buffer_kib = 8; /* a thread option of libtd_core's */
    kx_swf_text_movie* movie = NULL;
    if (read_path(context, movie_path, &options, &movie) == KX_SWF_TEXT_DONE) {
      read_status = (int)movie->status;
      free_movie(movie);
    }
    free_context(context);
    if (left_set) {
      typedef int32_t (*SetFn)(uint32_t, const void*, uint32_t);
      SetFn set = (SetFn)dlsym(library, "UTSetThreadOption");
      const uint32_t value = 1;
      if (set == NULL || set(0x7000, &value, sizeof value) != 0) {
        read_status = -2;
      }
    }
  } else {
    fprintf(stderr, "unload_test: %s\n", error);
  }
  pthread_mutex_lock(&lock);
  stage = 1;
  pthread_cond_broadcast(&changed);
  while (stage != 2) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
  return NULL; /* the thread ends after the library went */
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: unload_test LIBRARY MOVIE [left-set]\n");
    return 2;
  }
  movie_path = argv[2];
  left_set = argc == 4;
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "unload_test: %s\n", dlerror());
    return 2;
  }
  pthread_t worker;
  if (pthread_create(&worker, NULL, Worker, NULL) != 0) return 2;
  pthread_mutex_lock(&lock);
  while (stage != 1) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
  if (dlclose(library) != 0) {
    fprintf(stderr, "unload_test: %s\n", dlerror());
    return 1;
  }
  /* Gone for real, or the test shows nothing. */
  if (dlopen("libtd_core.so", RTLD_NOW | RTLD_NOLOAD) != NULL) {
    fprintf(stderr, "unload_test: libtd_core.so is still loaded\n");
    return 1;
  }
  pthread_mutex_lock(&lock);
  stage = 2;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
  pthread_join(worker, NULL);
  if (read_status != KX_SWF_TEXT_OK) {
    fprintf(stderr, "unload_test: the movie read %d\n", read_status);
    return 1;
  }
  return 0;
}
