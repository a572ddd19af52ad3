/* read_in_process.c: a movie's reading alone, without a process's start:
 * the filter's own time for it, as a host that stays up pays it.
 *
 *   read_in_process MOVIE [READS]
 *
 * Reads MOVIE through libkx_swf_text READS times (200 unless told) in one
 * process, each paragraph handed to a callback that drops it, and prints
 * the median time of one read in milliseconds. The first read is left
 * out: it loads what a process loads once. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "kx_swf/text.h"

static int Drop(void* user, const kx_swf_text_paragraph* paragraph) {
  (void)user;
  (void)paragraph;
  return 0;
}

static int Ascending(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

static double Now(void) {
  struct timespec at;
  clock_gettime(CLOCK_MONOTONIC, &at);
  return (double)at.tv_sec * 1e3 + (double)at.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: read_in_process MOVIE [READS]\n");
    return 2;
  }
  const int reads = argc > 2 ? atoi(argv[2]) : 200;
  if (reads < 1) return 2;
  char error[512];
  kx_swf_text_context* context =
      kx_swf_text_context_new(NULL, NULL, error, sizeof error);
  if (context == NULL) {
    fprintf(stderr, "read_in_process: %s\n", error);
    return 2;
  }
  double* times = malloc(sizeof *times * (size_t)reads);
  if (times == NULL) return 2;
  const kx_swf_text_handler handler = {sizeof handler, 0, NULL, Drop, NULL};
  for (int i = -1; i < reads; ++i) {
    kx_swf_text_movie* movie = NULL;
    const double start = Now();
    const int done =
        kx_swf_text_stream_path(context, argv[1], NULL, &handler, &movie);
    const double took = Now() - start;
    if (done != KX_SWF_TEXT_DONE) {
      fprintf(stderr, "read_in_process: %s cannot be read\n", argv[1]);
      return 1;
    }
    kx_swf_text_movie_free(movie);
    if (i >= 0) times[i] = took;
  }
  qsort(times, (size_t)reads, sizeof *times, Ascending);
  printf("%.4f\n", times[reads / 2]);
  free(times);
  kx_swf_text_context_free(context);
  return 0;
}
