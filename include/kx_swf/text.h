/*
 * text.h: the text of a Flash movie in one call (libkx_swf_text.so).
 *
 * For scripts and data pipelines that want a movie's text and not an
 * engine's view of the filter. A context loads the filter once and holds
 * the default options; create it, use it from any number of threads at
 * once, destroy it when no call is running. Each call reads one movie, from
 * a path or from memory (plain FWS, zlib CWS, LZMA ZWS), in one of two
 * forms:
 *
 *   whole      kx_swf_text_read_path / _read_memory: everything swftext
 *              --json prints, as plain C data (and, when asked, as that
 *              JSON text), freed with kx_swf_text_movie_free;
 *   streaming  kx_swf_text_stream_path / _stream_memory: a callback for
 *              each paragraph and each link as the filter delivers them,
 *              so that memory stays flat for a movie of any length; the
 *              movie that comes back holds the rest (status, message,
 *              counts) but no paragraphs.
 *
 * kx_swf_text_read_archive reads the movies inside a web archive (WARC or
 * ARC) as swftext does: a callback for each, whole, with its record.
 *
 * Every call returns KX_SWF_TEXT_DONE when the movie was looked at,
 * whatever it held: a missing file or a non-SWF is a movie whose status
 * is KX_SWF_TEXT_ERROR, a damaged one has KX_SWF_TEXT_DAMAGED and the text
 * up to the damage, each with a message saying why (as swftext). A
 * negative result means the call itself could not run (a bad argument, no
 * memory); *movie is then null.
 *
 * Strings are UTF-8, NUL-terminated, with their size in bytes beside them
 * (text from a font may hold U+0000). Nothing the library hands out needs
 * freeing but a kx_swf_text_movie, and a context. This header is valid C99
 * and C++; the library exports C symbols only, versioned KX_SWF_TEXT_2
 * (soname libkx_swf_text.so.2).
 *
 * Growing the structs. Every struct that crosses the boundary by pointer
 * begins with uint32_t size, so that fields can be appended without a new
 * soname:
 *
 *   filled by the caller   (kx_swf_text_options, kx_swf_text_handler,
 *                           kx_swf_text_archive_handler): the caller sets
 *              size = sizeof of its struct (kx_swf_text_options_init does,
 *              for the options; zero a handler whole, padding included,
 *              then set its size). The library reads as far as both
 *              structs reach: the fields of a shorter, older caller's
 *              struct that it lacks take their defaults (a callback: null);
 *              the bytes of a longer, newer caller's struct beyond what
 *              this library knows must be zero, else the call is refused
 *              with KX_SWF_TEXT_UNKNOWN_FIELD (kx_swf_text_options_check
 *              says which byte).
 *   filled by the library  (kx_swf_text_movie, kx_swf_text_paragraph,
 *                           kx_swf_text_warc, kx_swf_text_archive_summary):
 *              size is how much of the struct this library filled; a
 *              caller built against a newer header tests a later field with
 *              KX_SWF_TEXT_HAS(pointer, field) before reading it.
 *
 * To add a field: append it at the end, never between, with no padding
 * before it (pair 4-byte fields, or add a uint32_t reserved that must be
 * zero); give it the value that means "as before" at zero, since an older
 * library refuses anything else there and a newer one sees zero from
 * callers that never heard of it; move the struct's static_asserts
 * (textapi/abi_layout.h) and the Python mirror (python/kx_swf/_capi.py).
 * kx_swf_text_string, kx_swf_text_link and kx_swf_text_counts are
 * elements of arrays or of other structs and never grow. Removing or
 * moving a field, or changing a signature, is a new soname and version.
 */
#ifndef KX_SWF_TEXT_H
#define KX_SWF_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "kx_swf/extensions.h"

#ifdef __cplusplus
#define KX_SWF_TEXT_NOEXCEPT noexcept
extern "C" {
#else
#define KX_SWF_TEXT_NOEXCEPT
#endif

/* Results of the calls. */
enum {
  KX_SWF_TEXT_DONE = 0,
  KX_SWF_TEXT_BAD_ARGUMENT = -1, /* a null pointer, an unknown option */
  KX_SWF_TEXT_NO_MEMORY = -2,
  KX_SWF_TEXT_FAILED = -3, /* anything else; the error text says what */
  /* A caller-filled struct sets a byte beyond the fields this library
   * knows: the caller was built against a newer kx_swf/text.h. */
  KX_SWF_TEXT_UNKNOWN_FIELD = -4
};

/* Whether the library-filled struct at p holds field (1) or was filled by
 * an older library that has no such field (0); the struct's size is its
 * first member. */
#define KX_SWF_TEXT_HAS(p, field)                                 \
  ((size_t)((const char*)&(p)->field - (const char*)(p)) +        \
       sizeof((p)->field) <=                                      \
   (size_t) * (const uint32_t*)(const void*)(p))

/* What a movie gave. */
typedef enum kx_swf_text_status {
  KX_SWF_TEXT_OK = 0,      /* read to its end, with text */
  KX_SWF_TEXT_NO_TEXT = 1, /* read to its end, without text */
  KX_SWF_TEXT_ERROR = 2,   /* not read at all: see message */
  KX_SWF_TEXT_DAMAGED = 3, /* text up to the damage: see message */
  /* A web archive record that refers to an earlier capture: not read. */
  KX_SWF_TEXT_REVISIT = 4
} kx_swf_text_status;

/* kx_swf_text_options.flags */
enum {
  /* Show each 16-bit code as the character of that number: no UTF-8
   * decoding of edit text's byte codes, nor of link targets. */
  KX_SWF_TEXT_RAW_CODES = 1u << 0,
  /* Keep paragraphs without characters (as empty strings). */
  KX_SWF_TEXT_KEEP_EMPTY = 1u << 1,
  /* Read the strings the movie's scripts show too (script_text of the
   * movie; docs/script-text.md). */
  KX_SWF_TEXT_SCRIPT_TEXT = 1u << 2
};

/* kx_swf_text_options.json: the JSON text of the whole form. */
enum {
  KX_SWF_TEXT_JSON_NONE = 0,
  KX_SWF_TEXT_JSON_LINE = 1,    /* one line, as swftext --jsonl */
  KX_SWF_TEXT_JSON_INDENTED = 2 /* indented by two, as swftext --json */
};

/* Options of a context (its defaults) and of a call. Fill with
 * kx_swf_text_options_init first, so that fields added later get their
 * defaults. 28 bytes. */
typedef struct kx_swf_text_options {
  uint32_t size;       /* sizeof(kx_swf_text_options) of the caller */
  uint32_t flags;      /* KX_SWF_TEXT_RAW_CODES, ... */
  uint32_t extensions; /* KX_SWF_EXT_* bits of kx_swf/extensions.h */
  /* The stop policy: 0 reads straight through; N asks the filter to stop
   * at every Nth paragraph break, saves and restores its position, and
   * reads on (what a viewer paging through a document does). The text is
   * the same either way. */
  uint32_t stop_every;
  uint32_t read_buffer_kib; /* option 112; 0: the filter's own */
  uint32_t json;            /* KX_SWF_TEXT_JSON_*; whole form only */
  /* With KX_SWF_EXT_CODE_PAGES: the Windows code page of 8-bit text (874,
   * 1250-1258, 932, 936, 949, 950), or 0: the movie's evidence, else the
   * page detected in its bytes, else 1252. */
  uint32_t code_page;
} kx_swf_text_options;

/* Writes the defaults into the size bytes at options (pass sizeof *options)
 * and sets options->size: every extension the filter knows
 * (KX_SWF_EXT_KNOWN), no stops, decoded text, no JSON; zero in what lies
 * beyond the fields this library knows. */
void kx_swf_text_options_init(kx_swf_text_options* options, size_t size)
    KX_SWF_TEXT_NOEXCEPT;

/* What a call would make of options (null: the context's defaults alone):
 * KX_SWF_TEXT_DONE, or the negative result the call would return, with
 * why written into error (error_size bytes, NUL-terminated; error may be
 * null). */
int kx_swf_text_options_check(const kx_swf_text_options* options, char* error,
                              size_t error_size) KX_SWF_TEXT_NOEXCEPT;

/* Turns "all" (KX_SWF_EXT_KNOWN), "none", or names separated by commas
 * ("definefont3,text-as-written") into bits, as swftext --extensions does.
 * KX_SWF_TEXT_DONE, or KX_SWF_TEXT_BAD_ARGUMENT for a name this filter
 * does not know. */
int kx_swf_text_extensions_from_names(const char* names,
                                      uint32_t* bits) KX_SWF_TEXT_NOEXCEPT;
/* The name of one extension bit (KX_SWF_EXT_DEFINEFONT3, ...), or null
 * for a bit this filter does not know. */
const char* kx_swf_text_extension_name(uint32_t bit) KX_SWF_TEXT_NOEXCEPT;

typedef struct kx_swf_text_string {
  const char* data; /* NUL-terminated */
  size_t size;      /* bytes before the NUL */
} kx_swf_text_string;

typedef struct kx_swf_text_link {
  uint32_t id; /* the id of the tag that holds the link */
  kx_swf_text_string target;
  kx_swf_text_string text;
} kx_swf_text_link;

typedef struct kx_swf_text_counts {
  uint64_t characters; /* in the paragraphs */
  uint64_t paragraphs;
  uint64_t links;
  uint64_t bytes; /* of the input */
} kx_swf_text_counts;

/* A string a movie's script shows: the sink is "text", "htmlText",
 * "accessibility name", "accessibility description", "field variable" or
 * "list item"; as is 2 (AS1/AS2 actions) or 3 (AS3). 32 bytes. */
typedef struct kx_swf_text_script_string {
  kx_swf_text_string text;
  const char* sink;
  int32_t as;
  uint32_t reserved; /* zero */
} kx_swf_text_script_string;

/* Where in a web archive a movie was found. Offset and length are those of
 * the record in the archive file as CDX indexes give them (for a gzip
 * archive: its gzip member), so that it can be fetched again with a ranged
 * read. The strings are empty when the record has no such field. 136
 * bytes. */
typedef struct kx_swf_text_warc {
  uint32_t size; /* of what the library filled; see KX_SWF_TEXT_HAS */
  /* 0: the record shares its gzip member with others (an archive gzipped
   * whole), so that offset and length name no record alone. */
  int32_t addressable;
  kx_swf_text_string file; /* the archive's path */
  uint64_t offset;
  uint64_t length;
  kx_swf_text_string record_id;      /* WARC-Record-ID; empty in ARC */
  kx_swf_text_string target_uri;     /* WARC-Target-URI, the ARC URL */
  kx_swf_text_string date;           /* WARC-Date, the ARC's 14 digits */
  kx_swf_text_string payload_digest; /* WARC-Payload-Digest */
  /* Revisits: what they refer to. */
  kx_swf_text_string refers_to_target_uri;
  kx_swf_text_string refers_to_date;
} kx_swf_text_warc;

/* One movie. Every pointer stays valid until kx_swf_text_movie_free.
 * 224 bytes. */
typedef struct kx_swf_text_movie {
  uint32_t size; /* of what the library filled; see KX_SWF_TEXT_HAS */
  kx_swf_text_status status;
  kx_swf_text_string file; /* the path, or the name given with memory */
  const char* status_name; /* "ok", "no-text", "damaged", "error",
                            "revisit" */
  /* Why the status is not ok (what is wrong for error and damaged, "the
   * movie holds no text" for no-text); null for ok, whose oddities are
   * warnings. */
  const char* message;
  const char* signature;   /* "FWS", "CWS", "ZWS"; null when not a SWF */
  int32_t version;         /* SWF version from the header; -1 unknown */
  int32_t stopped;         /* 1: a callback ended the reading early */
  /* 1: the filter read the movie (its text, maybe cut short, is here); 0:
   * it was refused before the filter saw it (missing, not a SWF, ...). */
  int32_t filter_ran;
  uint32_t extensions; /* the extension bits in force for the read */
  /* Whole form only (zero when streamed): */
  const kx_swf_text_string* paragraphs;
  size_t paragraph_count;
  /* Each paragraph as swftext prints it: a link's text followed by
   * " <target>". */
  const kx_swf_text_string* annotated;
  const kx_swf_text_link* links;
  size_t link_count;
  /* Both forms: */
  const uint32_t* errors; /* the filter's error codes, first seen first */
  size_t error_count;
  kx_swf_text_counts counts;
  kx_swf_text_string json; /* when options.json asked; else null, 0 */
  /* What is odd about a movie read whole (no End tag, say). */
  const kx_swf_text_string* warnings;
  size_t warning_count;
  /* The web archive record the movie came from; null for a movie read
   * from a path or from memory. */
  const kx_swf_text_warc* warc;
  /* With KX_SWF_TEXT_SCRIPT_TEXT, whole form or streamed: the strings its
   * scripts show, in script order; else null, 0. */
  const kx_swf_text_script_string* script_text;
  size_t script_text_count;
  /* With KX_SWF_EXT_CODE_PAGES, the code page the movie's 8-bit text was
   * read in ("windows-1254") and how it was chosen ("option", "font name",
   * "language code", "shift-jis codes", "detected", "default"); null
   * without the extension or when the movie held no 8-bit text. */
  const char* code_page;
  const char* code_page_source;
} kx_swf_text_movie;

void kx_swf_text_movie_free(kx_swf_text_movie* movie) KX_SWF_TEXT_NOEXCEPT;

/* A paragraph as the streaming form hands it to its callback; valid for
 * the call only. 72 bytes. */
typedef struct kx_swf_text_paragraph {
  uint32_t size; /* of what the library filled; see KX_SWF_TEXT_HAS */
  uint32_t reserved;
  uint64_t index; /* 0, 1, ... among those handed on */
  kx_swf_text_string text;
  kx_swf_text_string annotated;
  const kx_swf_text_link* links;
  size_t link_count;
  uint64_t characters;
} kx_swf_text_paragraph;

/* Callbacks of the streaming form, on the calling thread; either may be
 * null. Each paragraph comes first, then its links one by one. Answer 0 to
 * read on, nonzero to end the reading (the movie then has stopped = 1).
 * 32 bytes. */
typedef struct kx_swf_text_handler {
  uint32_t size;     /* sizeof(kx_swf_text_handler) of the caller */
  uint32_t reserved; /* zero */
  void* user;
  int (*paragraph)(void* user, const kx_swf_text_paragraph* paragraph);
  int (*link)(void* user, const kx_swf_text_link* link,
              uint64_t paragraph_index);
} kx_swf_text_handler;

typedef struct kx_swf_text_context kx_swf_text_context;

/* Loads the filter from filter_path, or, when it is null, the
 * libkx_swf.so beside this library. defaults may be null (those of
 * kx_swf_text_options_init). On failure returns null and writes why into
 * error (error_size bytes, NUL-terminated; error may be null). */
kx_swf_text_context* kx_swf_text_context_new(
    const char* filter_path, const kx_swf_text_options* defaults, char* error,
    size_t error_size) KX_SWF_TEXT_NOEXCEPT;
void kx_swf_text_context_free(kx_swf_text_context* context)
    KX_SWF_TEXT_NOEXCEPT;
/* The path the filter was loaded from. */
const char* kx_swf_text_filter_path(const kx_swf_text_context* context)
    KX_SWF_TEXT_NOEXCEPT;

/* options may be null: the context's defaults. */
int kx_swf_text_read_path(kx_swf_text_context* context, const char* path,
                          const kx_swf_text_options* options,
                          kx_swf_text_movie** movie) KX_SWF_TEXT_NOEXCEPT;
/* name is what the result calls the movie (may be null: ""). The bytes
 * are read in place, not copied. */
int kx_swf_text_read_memory(kx_swf_text_context* context, const void* data,
                            size_t size, const char* name,
                            const kx_swf_text_options* options,
                            kx_swf_text_movie** movie) KX_SWF_TEXT_NOEXCEPT;
int kx_swf_text_stream_path(kx_swf_text_context* context, const char* path,
                            const kx_swf_text_options* options,
                            const kx_swf_text_handler* handler,
                            kx_swf_text_movie** movie) KX_SWF_TEXT_NOEXCEPT;
int kx_swf_text_stream_memory(kx_swf_text_context* context, const void* data,
                              size_t size, const char* name,
                              const kx_swf_text_options* options,
                              const kx_swf_text_handler* handler,
                              kx_swf_text_movie** movie) KX_SWF_TEXT_NOEXCEPT;

/* The counts of a web archive when its reading ends. 96 bytes. */
typedef struct kx_swf_text_archive_summary {
  uint32_t size; /* of what the library filled; see KX_SWF_TEXT_HAS */
  int32_t stopped; /* 1: the record callback ended the reading early */
  kx_swf_text_string file;
  uint64_t records;  /* every record, the warcinfo and requests included */
  uint64_t movies;   /* records whose payload is a movie */
  uint64_t skipped;  /* the others, counted only */
  uint64_t revisits;
  uint64_t damaged;  /* records cut off or corrupt, movies found damaged */
  /* Why the archive could not be read (to its end); empty when it was. */
  kx_swf_text_string error;
  /* swftext --jsonl --summary's closing line, when options.json asked;
   * else null, 0. */
  kx_swf_text_string json;
} kx_swf_text_archive_summary;

/* Callbacks of kx_swf_text_read_archive, on the calling thread; either
 * may be null. record gets one whole movie (as kx_swf_text_read_path
 * gives it, with warc set) for each record whose payload is a movie, each
 * revisit (status KX_SWF_TEXT_REVISIT, no text) and each damaged record,
 * in the order of the archive; the movie and all it points to are valid
 * for the call only. Answer 0 to read on, nonzero to end the reading.
 * summary comes once, last. 32 bytes. */
typedef struct kx_swf_text_archive_handler {
  uint32_t size;     /* sizeof(kx_swf_text_archive_handler) of the caller */
  uint32_t reserved; /* zero */
  void* user;
  int (*record)(void* user, const kx_swf_text_movie* movie);
  void (*summary)(void* user, const kx_swf_text_archive_summary* summary);
} kx_swf_text_archive_handler;

/* Reads the web archive at path: WARC 1.0 or 1.1, or ARC, plain or as
 * gzip members, as a stream. One record is held at a time, its payload in
 * memory up to a bound and in a temporary file beyond, so that memory
 * stays flat for an archive of any size. An archive that cannot be opened
 * gives one movie of status KX_SWF_TEXT_ERROR (warc null) and a summary
 * with the error. options.json applies to each movie and to the summary;
 * the other options as for a movie. */
int kx_swf_text_read_archive(kx_swf_text_context* context, const char* path,
                             const kx_swf_text_options* options,
                             const kx_swf_text_archive_handler* handler)
    KX_SWF_TEXT_NOEXCEPT;

/* Reads the records a CDX or CDXJ index names, each alone where its entry
 * says (as swftext --index --no-dedup): the entries on lines [first_line,
 * end_line) of the index (end_line 0: to its end) that select picks
 * ("swf" when null; "all", "mime:PREFIX", "url:TEXT"), their archives
 * found in the folder archives or, when null, beside the index. Each
 * result is handed on as by kx_swf_text_read_archive, its JSON with an
 * "index" object; the summary counts the part. An index that cannot be
 * read gives one movie of status KX_SWF_TEXT_ERROR and a summary with the
 * error; a bad select is KX_SWF_TEXT_BAD_ARGUMENT. */
int kx_swf_text_read_index(kx_swf_text_context* context, const char* index,
                           const char* select, const char* archives,
                           uint64_t first_line, uint64_t end_line,
                           const kx_swf_text_options* options,
                           const kx_swf_text_archive_handler* handler)
    KX_SWF_TEXT_NOEXCEPT;

/* "WARC" or "ARC" when the file at path is a web archive by its first
 * bytes (gzip members inflated), as swftext tells them; null when it is
 * not, or is no regular file, or cannot be read. */
const char* kx_swf_text_archive_format(const char* path) KX_SWF_TEXT_NOEXCEPT;

/* "1.0.0" */
const char* kx_swf_text_version(void) KX_SWF_TEXT_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KX_SWF_TEXT_H */
