/*
 * read_text.c: the text of movies through libkx_swf_text, in C.
 *
 *   read_text FILE...
 *
 * Prints each movie's paragraphs as they are read, one a line (a link's
 * text followed by its target in angle brackets), and a line on standard
 * error for each movie that could not be read. Exits 1 when one could
 * not, 2 when the library cannot load the filter.
 *
 * Build against an install:
 *   cc read_text.c $(pkg-config --cflags --libs kx_swf_text) -o read_text
 */
#include <stdio.h>

#include "kx_swf/text.h"

static int PrintParagraph(void* user, const kx_swf_text_paragraph* paragraph) {
  FILE* out = (FILE*)user;
  fwrite(paragraph->annotated.data, 1, paragraph->annotated.size, out);
  fputc('\n', out);
  return 0; /* read on */
}

int main(int argc, char** argv) {
  char error[512];
  kx_swf_text_context* context =
      kx_swf_text_context_new(NULL, NULL, error, sizeof error);
  if (context == NULL) {
    fprintf(stderr, "read_text: %s\n", error);
    return 2;
  }
  kx_swf_text_handler handler = {sizeof handler, 0, stdout, PrintParagraph,
                                 NULL};
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    kx_swf_text_movie* movie = NULL;
    if (kx_swf_text_stream_path(context, argv[i], NULL, &handler, &movie) !=
        KX_SWF_TEXT_DONE) {
      fprintf(stderr, "read_text: %s: cannot be read here\n", argv[i]);
      failed = 1;
      continue;
    }
    if (movie->status == KX_SWF_TEXT_ERROR) {
      fprintf(stderr, "read_text: %s: %s\n", argv[i], movie->message);
      failed = 1;
    }
    kx_swf_text_movie_free(movie);
  }
  kx_swf_text_context_free(context);
  return failed;
}
