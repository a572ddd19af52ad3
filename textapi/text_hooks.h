/*
 * text_hooks.h: what swftext uses of libkx_swf_text beyond kx_swf/text.h.
 *
 * swftext reads every movie through the library's streaming form, so that
 * it and every other user of the library print the same text. --trace-host
 * needs one thing more: the calls between the filter and the host of a
 * read, each as a line. This header is not installed; its names are
 * exported under version KX_SWF_TEXT_PRIVATE, which promises nothing to
 * anyone else.
 */
#ifndef KX_SWF_TEXT_HOOKS_H
#define KX_SWF_TEXT_HOOKS_H

#include "kx_swf/text.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One trace line, without its line end; on the calling thread. */
typedef void (*kx_swf_text_trace_fn)(void* user, const char* line, size_t size);

/* kx_swf_text_stream_path, with every entry point, file call, memory
 * call, option lookup and output routine of the read written to trace as
 * it returns (swftext --trace-host's lines). */
int kx_swf_text_private_stream_path_traced(
    kx_swf_text_context* context, const char* path,
    const kx_swf_text_options* options, const kx_swf_text_handler* handler,
    kx_swf_text_trace_fn trace, void* trace_user,
    kx_swf_text_movie** movie) KX_SWF_TEXT_NOEXCEPT;

/* Up to count bytes at offset into out: how many, or -1. */
typedef int64_t (*kx_swf_text_read_at_fn)(void* user, uint64_t offset,
                                          void* out, size_t count);

/* The streaming form over size bytes that read_at gives (the payload of a
 * web archive record, held by swftext's spool); name is what the result
 * calls the movie. trace may be null. */
int kx_swf_text_private_stream_reader(
    kx_swf_text_context* context, const char* name, uint64_t size,
    kx_swf_text_read_at_fn read_at, void* read_user,
    const kx_swf_text_options* options, const kx_swf_text_handler* handler,
    kx_swf_text_trace_fn trace, void* trace_user,
    kx_swf_text_movie** movie) KX_SWF_TEXT_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KX_SWF_TEXT_HOOKS_H */
