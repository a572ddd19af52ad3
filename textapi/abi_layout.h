// abi_layout.h: the layouts of kx_swf/text.h that callers compile in.
//
// The Python package (ctypes) and C callers rely on these sizes and
// offsets; a field appended to a struct moves its size here and in
// python/kx_swf/_capi.py. The caller-filled structs list where each of
// their fields ends, so that a caller's size can be checked to end on a
// field (an older caller's struct stops after one of them).
#pragma once

#include <array>
#include <cstddef>

#include "kx_swf/text.h"

namespace kxtext {

static_assert(sizeof(kx_swf_text_options) == 28);
static_assert(sizeof(kx_swf_text_string) == 16);
static_assert(sizeof(kx_swf_text_link) == 40);
static_assert(sizeof(kx_swf_text_counts) == 32);
static_assert(sizeof(kx_swf_text_paragraph) == 72);
static_assert(offsetof(kx_swf_text_paragraph, index) == 8);
static_assert(sizeof(kx_swf_text_handler) == 32);
static_assert(offsetof(kx_swf_text_handler, user) == 8);
static_assert(sizeof(kx_swf_text_movie) == 224);
static_assert(offsetof(kx_swf_text_movie, script_text) == 192);
static_assert(sizeof(kx_swf_text_script_string) == 32);
static_assert(offsetof(kx_swf_text_movie, file) == 8);
static_assert(offsetof(kx_swf_text_movie, paragraphs) == 64);
static_assert(offsetof(kx_swf_text_movie, counts) == 120);
static_assert(offsetof(kx_swf_text_movie, json) == 152);
static_assert(offsetof(kx_swf_text_movie, warc) == 184);
static_assert(offsetof(kx_swf_text_movie, code_page) == 208);
static_assert(sizeof(kx_swf_text_warc) == 136);
static_assert(offsetof(kx_swf_text_warc, file) == 8);
static_assert(offsetof(kx_swf_text_warc, record_id) == 40);
static_assert(sizeof(kx_swf_text_archive_summary) == 96);
static_assert(offsetof(kx_swf_text_archive_summary, file) == 8);
static_assert(offsetof(kx_swf_text_archive_summary, error) == 64);
static_assert(sizeof(kx_swf_text_archive_handler) == 32);
static_assert(offsetof(kx_swf_text_archive_handler, user) == 8);

#define KX_FIELD_END(type, field) \
  (offsetof(type, field) + sizeof(static_cast<type*>(nullptr)->field))

// Where the fields of the caller-filled structs end, in order; the last
// is the struct's size (a field appended and not listed fails here).
inline constexpr std::array kOptionsFieldEnds = {
    KX_FIELD_END(kx_swf_text_options, size),
    KX_FIELD_END(kx_swf_text_options, flags),
    KX_FIELD_END(kx_swf_text_options, extensions),
    KX_FIELD_END(kx_swf_text_options, stop_every),
    KX_FIELD_END(kx_swf_text_options, read_buffer_kib),
    KX_FIELD_END(kx_swf_text_options, json),
    KX_FIELD_END(kx_swf_text_options, code_page)};
static_assert(kOptionsFieldEnds.back() == sizeof(kx_swf_text_options));

inline constexpr std::array kHandlerFieldEnds = {
    KX_FIELD_END(kx_swf_text_handler, size),
    KX_FIELD_END(kx_swf_text_handler, reserved),
    KX_FIELD_END(kx_swf_text_handler, user),
    KX_FIELD_END(kx_swf_text_handler, paragraph),
    KX_FIELD_END(kx_swf_text_handler, link)};
static_assert(kHandlerFieldEnds.back() == sizeof(kx_swf_text_handler));

inline constexpr std::array kArchiveHandlerFieldEnds = {
    KX_FIELD_END(kx_swf_text_archive_handler, size),
    KX_FIELD_END(kx_swf_text_archive_handler, reserved),
    KX_FIELD_END(kx_swf_text_archive_handler, user),
    KX_FIELD_END(kx_swf_text_archive_handler, record),
    KX_FIELD_END(kx_swf_text_archive_handler, summary)};
static_assert(kArchiveHandlerFieldEnds.back() ==
              sizeof(kx_swf_text_archive_handler));

#undef KX_FIELD_END

}  // namespace kxtext
