/*
 * filter_abi.h: the interface of libkx_swf.so, the SWF text filter.
 *
 * A host loads the library, looks up VwGetRtns by name and lets it fill an
 * entry table (VwRtns). For each document it then calls, in this order:
 *
 *   VwAllocProc                 the instance block (Proc) of the document
 *   VwLocalUp                   a reader over the host's HostFile
 *   VwSetUser, VwSetSoRtn       the two host words and the output routines
 *   VwStreamOpen                0: text found, 9: failure, 10: no text
 *   VwStreamSection             declares the section and its character set
 *   VwStreamRead ...            one chunk per call, until the end-of-text
 *                               break (SOBreak kind 2)
 *   VwGetData / VwSetData       copy the 24-byte SaveRecord out and back;
 *   VwStreamSeek                then move the reader to its resumePos
 *   VwStreamClose, VwLocalDown, VwFreeProc
 *
 * Calls on one Proc must not overlap; different Procs share nothing and may
 * be used from different threads. No entry point throws, logs or keeps
 * global state.
 *
 * Output reaches the host through routines that it installs by id with
 * VwSetSoRtn; each is called with user1 and user2 as its last arguments.
 * A break routine answering 1 asks the filter to stop (where stops are
 * honoured), after which VwStreamRead returns and a later call resumes.
 *
 * This header is valid C99 and C++.
 */
#ifndef KX_SWF_FILTER_ABI_H
#define KX_SWF_FILTER_ABI_H

#include <stdint.h>

#include "kx_swf/extensions.h"
#include "kx_swf/host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Identification
 * ------------------------------------------------------------------------- */

enum { VW_FILE_TYPE_SWF = 1704 };    /* file-type id: "Macromedia Flash 6.0" */
#define VW_CHARSET 0x14B00000u       /* the character set of every code */
#define VW_LINK_TAG_TYPE 0x8003000Cu /* tag type of hyperlink runs */

/* Results of VwStreamOpen. */
enum {
  VW_OPEN_TEXT = 0,    /* a tag with text was found */
  VW_OPEN_FAILED = 9,  /* the open failed, or an error came before any text */
  VW_OPEN_NO_TEXT = 10 /* the tags ended without text */
};

/* Break kinds passed to SOBreak. */
enum { VW_BREAK_PARAGRAPH = 1, VW_BREAK_END_OF_TEXT = 2 };

/* Error codes passed to SOError. */
enum {
  VW_ERROR_BAD_INPUT = 9,    /* a tag longer than the stream, or HTML text
                                cut off by the end of the input */
  VW_ERROR_TAG_OVERRUN = 31, /* a tag that does not fit in the stream */
  VW_ERROR_FONT_FAILED = 461 /* a malformed font, or no memory for it */
};

/* Information ids of VwGetInfo (values in its implementation's table). */
enum {
  VW_INFO_SAVE_SIZE = 1,  /* 2 bytes: sizeof(SaveRecord), 24 */
  VW_INFO_STATE_SIZE = 2, /* 2 bytes: bytes of filter state, 88 */
  VW_INFO_FILE_TYPE = 7,  /* 2 bytes: 1704 */
  VW_INFO_BUILD_DATE = 8, /* 12 bytes: "Mmm dd yyyy" and a zero byte */
  VW_INFO_BUILD_TIME = 9  /* 9 bytes: "hh:mm:ss" and a zero byte */
};

/* VwStreamIdName: the file type the filter reads and its display name. */
typedef struct VwStreamIdRecord {
  uint8_t fileType[2]; /* 1704, little-endian */
  uint8_t marker;      /* 0x78 */
  char name[33];       /* "Macromedia Flash 6.0", zero-padded */
} VwStreamIdRecord;

/* ---------------------------------------------------------------------------
 * Host output routines
 *
 * Every routine receives user1 and user2 last. Routines are installed by id
 * with VwSetSoRtn as SORtn and called through the typed forms below.
 * ------------------------------------------------------------------------- */

typedef uint64_t VwUserWord;
typedef void (*SORtn)(void);

enum {
  SO_CHAR = 1,           /* SOCharRtn */
  SO_BREAK = 5,          /* SOBreakRtn */
  SO_SECTION_INFO = 18,  /* SOSectionInfoRtn */
  SO_ERROR = 20,         /* SOErrorRtn */
  SO_TAG_BEGIN = 49,     /* SOTagBeginRtn */
  SO_TAG_END = 50,       /* SOTagEndRtn */
  SO_LINK_REGISTER = 51, /* SOLinkRegisterRtn */
  SO_CHAR_SET = 90,      /* SOCharSetRtn */
  SO_TAG_PREPARE = 96,   /* SOTagPrepareRtn */
  SO_LINK_ACTION = 147,  /* SOLinkActionRtn */
  SO_LINK_DONE = 148     /* SOLinkDoneRtn */
};

/* A hyperlink run's record; its content is the host's. 12 bytes. */
typedef struct LinkRecord {
  uint32_t words[3];
} LinkRecord;

/* One character code of the character set VW_CHARSET. */
typedef void (*SOCharRtn)(uint16_t code, VwUserWord user1, VwUserWord user2);
/* A break of the given kind; the second argument is 0. Answering 1 (low 16
 * bits) asks for a stop where the filter honours one. */
typedef int32_t (*SOBreakRtn)(uint16_t kind, uint16_t reserved,
                              VwUserWord user1, VwUserWord user2);
typedef void (*SOSectionInfoRtn)(uint32_t a, uint32_t b, uint32_t c,
                                 VwUserWord user1, VwUserWord user2);
typedef void (*SOErrorRtn)(uint32_t code, VwUserWord user1, VwUserWord user2);
/* Begins hyperlink run tagId; record points to the LinkRecord. */
typedef void (*SOTagBeginRtn)(uint32_t tagType, uint32_t tagId,
                              LinkRecord *record, VwUserWord user1,
                              VwUserWord user2);
typedef void (*SOTagEndRtn)(uint32_t tagType, uint32_t tagId, VwUserWord user1,
                            VwUserWord user2);
/* Registers a link target of length 16-bit units (zero-terminated) and
 * stores its handle in *handle. */
typedef void (*SOLinkRegisterRtn)(const uint16_t *target, uint32_t charSet,
                                  uint32_t length, uint32_t *handle,
                                  VwUserWord user1, VwUserWord user2);
typedef void (*SOCharSetRtn)(uint32_t charSet, VwUserWord user1,
                             VwUserWord user2);
/* Receives the address of byte 4 of the LinkRecord. */
typedef void (*SOTagPrepareRtn)(void *recordTail, VwUserWord user1,
                                VwUserWord user2);
typedef void (*SOLinkActionRtn)(uint32_t action, uint32_t handle,
                                uint32_t reserved, VwUserWord user1,
                                VwUserWord user2);
typedef void (*SOLinkDoneRtn)(VwUserWord user1, VwUserWord user2);

/* ---------------------------------------------------------------------------
 * The instance block
 * ------------------------------------------------------------------------- */

/* The resumable part of a document's state: 24 bytes that VwGetData copies
 * out and VwSetData copies back. */
typedef struct SaveRecord {
  uint32_t reserved;    /* always 0 */
  uint32_t resumePos;   /* where the next VwStreamRead begins */
  int16_t textPending;  /* 1 while a static text's records are interrupted */
  uint8_t glyphBits;    /* GlyphBits of the interrupted static text */
  uint8_t advanceBits;  /* AdvanceBits of the interrupted static text */
  uint32_t textVersion; /* 1 DefineText, 2 DefineText2 */
  uint32_t linkCounter; /* id of the current hyperlink run */
  uint16_t curFontId;   /* font of the current text record; 0xFFFF none */
  uint16_t lastY;       /* line that last delivered a character; 0xFFFF */
} SaveRecord;

struct FontEntry;
struct InputBuffer;
typedef struct InputBuffer InputBuffer;

enum { VW_ROUTINE_SLOTS = 150 };

/* One document's instance block, 1320 bytes. Hosts treat it as opaque apart
 * from its size; its layout is fixed so that it can be checked. */
typedef struct Proc {
  /* filter state: 88 bytes, cleared by every VwStreamOpen. Fields marked
   * ext belong to the extensions (kx_swf/extensions.h) and stay 0 without
   * them; those marked stop (and flag bit 3 of extensions) keep the last
   * stop inside a static text's record list, in every document. */
  SaveRecord save;
  SYSHandle fontTableHandle;   /* block of the font table; 0 none */
  struct FontEntry *fontTable; /* the locked font table; null none */
  uint32_t fontCount;          /* entries in fontTable */
  uint32_t stopListLimit;      /* stop: record limit of the stopped list */
  InputBuffer *reader;         /* the reader the document is read through */
  int16_t ownsReader;          /* 1: reader and streams built by the open */
  uint8_t extensions;          /* ext: KX_SWF_EXT_* bits 0-2, code pages
                                  in bit 5; 3, 4, 6, 7 flags */
  uint8_t swfVersion;          /* ext: the movie header's version byte */
  uint32_t stopPos;            /* stop: resumePos of that stop; 0 none */
  HostFile *rangeStream;       /* range stream of a compressed movie */
  uint32_t streamEnd;          /* length of the readable stream */
  int16_t stopFlag;            /* 1: the host asked to stop */
  uint16_t stopPenX;           /* ext: pen position at a stop in a list */
  uint32_t errorCode;          /* 0, 31 or 461; sticky until the next open */
  uint16_t reservedState;      /* always 0 */
  uint16_t stopTextHeight;     /* ext: TextHeight in force at that stop */
  /* the host's side */
  SORtn soRtns[VW_ROUTINE_SLOTS]; /* routine slots, filled by id */
  VwUserWord user1;
  VwUserWord user2;
  uint64_t reservedZero; /* stays 0 */
  SYSHandle selfHandle;  /* memory handle of this block */
} Proc;

/* ---------------------------------------------------------------------------
 * Entry points
 * ------------------------------------------------------------------------- */

/* Slot numbers of the entry table; VW_RTNS_MIN_SLOTS is its least size. */
enum {
  VW_RTN_STREAM_OPEN = 0,
  VW_RTN_STREAM_SECTION = 1,
  VW_RTN_STREAM_READ = 2,
  VW_RTN_STREAM_TELL = 3,
  VW_RTN_STREAM_SEEK = 4,
  VW_RTN_GET_INFO = 5,
  VW_RTN_GET_DATA = 6,
  VW_RTN_SET_DATA = 7,
  VW_RTN_LOCAL_UP = 8,
  VW_RTN_LOCAL_DOWN = 9,
  VW_RTN_ALLOC_PROC = 10,
  VW_RTN_FREE_PROC = 11,
  VW_RTN_SET_USER = 12,
  VW_RTN_SET_SO_RTN = 13,
  VW_RTN_STREAM_CLOSE = 14,
  VW_RTN_STREAM_READ_RECORD = 17,
  VW_RTN_DO_SPECIAL = 18,
  VW_RTNS_MIN_SLOTS = 36
};

/* Interface version a host passes to VwGetRtns to receive every slot. */
enum { VW_INTERFACE_VERSION = 30 };

/* The host's StreamInfo; the filter writes only charSet. */
typedef struct StreamInfo {
  uint32_t reserved;
  uint32_t charSet;
} StreamInfo;

typedef void (*VwRtn)(void);

typedef void (*VwGetRtnsFn)(VwRtn *table, uint16_t interfaceVersion);
typedef int32_t (*VwGetInfoFn)(void *buffer, uint16_t id);
typedef int32_t (*VwStreamOpenFn)(InputBuffer *reader, int32_t unused1,
                                  void *unused2, StreamInfo *info, Proc *proc);
typedef int32_t (*VwStreamSectionFn)(void *unused, Proc *proc);
typedef int32_t (*VwStreamReadFn)(void *unused, Proc *proc);
typedef int32_t (*VwStreamTellFn)(void *unused, Proc *proc);
typedef int32_t (*VwStreamSeekFn)(void *unused, Proc *proc);
typedef int32_t (*VwStreamCloseFn)(void *unused, Proc *proc);
typedef void (*VwStreamReadRecordFn)(void *unused, Proc *proc);
typedef void (*VwGetDataFn)(void *save, Proc *proc);
typedef void (*VwSetDataFn)(const void *save, Proc *proc);
typedef void (*VwLocalUpFn)(HostFile *file, InputBuffer **reader, Proc *proc);
typedef void (*VwLocalDownFn)(InputBuffer *reader, HostFile **file);
typedef Proc *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(Proc *proc);
typedef void (*VwSetUserFn)(VwUserWord user1, VwUserWord user2, Proc *proc);
typedef void (*VwSetSoRtnFn)(int16_t id, SORtn routine, Proc *proc);
typedef int32_t (*VwDoSpecialFn)(void *unused1, void *unused2, Proc *proc);
typedef void (*VwSectionDataFn)(void *unused, Proc *proc);

#if defined(KX_SWF_BUILDING_FILTER)
#define KX_SWF_EXPORT __attribute__((visibility("default")))
#else
#define KX_SWF_EXPORT
#endif
#ifdef __cplusplus
#define KX_SWF_NOEXCEPT noexcept
#else
#define KX_SWF_NOEXCEPT
#endif

KX_SWF_EXPORT void VwGetRtns(VwRtn *table,
                             uint16_t interfaceVersion) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT int32_t VwGetInfo(void *buffer, uint16_t id) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT int32_t VwStreamOpen(InputBuffer *reader, int32_t unused1,
                                   void *unused2, StreamInfo *info,
                                   Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT int32_t VwStreamSection(void *unused, Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT int32_t VwStreamRead(void *unused, Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT int32_t VwStreamTell(void *unused, Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT int32_t VwStreamSeek(void *unused, Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT int32_t VwStreamClose(void *unused, Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT void VwStreamReadRecord(void *unused, Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT void VwGetData(void *save, Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT void VwSetData(const void *save, Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT void VwLocalUp(HostFile *file, InputBuffer **reader,
                             Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT void VwLocalDown(InputBuffer *reader,
                               HostFile **file) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT Proc *VwAllocProc(void) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT void VwFreeProc(Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT void VwSetUser(VwUserWord user1, VwUserWord user2,
                             Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT void VwSetSoRtn(int16_t id, SORtn routine,
                              Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT int32_t VwDoSpecial(void *unused1, void *unused2,
                                  Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT void VwGetSectionDataFunc(void *unused,
                                        Proc *proc) KX_SWF_NOEXCEPT;
KX_SWF_EXPORT void VwSetSectionDataFunc(void *unused,
                                        Proc *proc) KX_SWF_NOEXCEPT;
/* Stands in every routine slot the host has not filled: does nothing and
 * answers 0, so an unfilled break routine never asks for a stop. */
KX_SWF_EXPORT int64_t SODummy(void) KX_SWF_NOEXCEPT;

KX_SWF_EXPORT extern const VwStreamIdRecord VwStreamIdName;
/* A zero byte followed by the version marker text and a zero byte. */
KX_SWF_EXPORT extern const char *const version;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KX_SWF_FILTER_ABI_H */
