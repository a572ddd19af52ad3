/*
 * host_abi.h: what the SWF text filter requires of the engine that loads it.
 *
 * Three services, all C:
 *   - file objects (HostFile): a table of nine routines that the filter reads
 *     a movie through, and the descriptors with which it asks the host for
 *     derived streams (a byte range of a file; the inflated contents of a
 *     range);
 *   - movable memory blocks addressed by handles (SYSNative*);
 *   - a global option store (UTGetGlobalOption), with a per-thread layer.
 *
 * Conventions: every routine returns 0 on success unless its comment says
 * otherwise. Integers are in the platform's byte order (little-endian on every
 * platform the filter is built for). This header is valid C99 and C++.
 */
#ifndef KX_SWF_HOST_ABI_H
#define KX_SWF_HOST_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * File objects
 *
 * A HostFile is the nine routine slots below, in this order. An implementation
 * embeds the struct as its first member and casts back inside each routine.
 * Each routine takes the object itself first, except openDerived, which is
 * called through the slot of the object it derives from and finds its source
 * in the descriptor instead.
 * ------------------------------------------------------------------------- */

typedef struct HostFile HostFile;

/* Origins of seek and seek64. */
enum {
  HOST_SEEK_SET = 0, /* from the start */
  HOST_SEEK_END = 2  /* from the end */
};

/* The query that asks whether seek64 and tell64 may be used: query(file,
 * HOST_QUERY_64BIT_POSITIONS, 0) answers 0 when they may. */
enum { HOST_QUERY_64BIT_POSITIONS = 24 };

/* Types of derived stream that openDerived builds. */
enum {
  HOST_DERIVED_RANGE = 8,    /* descriptor: HostRangeDescriptor */
  HOST_DERIVED_INFLATE = 19  /* descriptor: HostFilterDescriptor */
};

struct HostFile {
  /* Ends the object and releases what it holds. */
  int32_t (*close)(HostFile *file);
  /* Reads up to size bytes at the current position into buffer and stores
   * the number read in *bytesRead (0 at the end of the data). */
  int32_t (*read)(HostFile *file, void *buffer, uint32_t size,
                  uint32_t *bytesRead);
  /* Writes; the filter never calls it and a read-only file may leave it
   * null. */
  int32_t (*write)(HostFile *file, const void *buffer, uint32_t size,
                   uint32_t *bytesWritten);
  /* Moves the position to the 32-bit position, counted from the origin. */
  int32_t (*seek)(HostFile *file, int32_t origin, uint32_t position);
  /* Stores the current position in *position. */
  int32_t (*tell)(HostFile *file, uint32_t *position);
  /* Answers a numbered question; see HOST_QUERY_64BIT_POSITIONS. */
  int32_t (*query)(HostFile *file, uint32_t what, uint32_t argument);
  /* Builds a new object of the given type from the descriptor and stores it
   * in *derived; flags is 1. */
  int32_t (*openDerived)(HostFile **derived, uint32_t type,
                         const void *descriptor, uint32_t flags);
  /* 64-bit forms of seek and tell; either slot may be null. */
  int32_t (*seek64)(HostFile *file, int32_t origin, uint64_t position);
  int32_t (*tell64)(HostFile *file, uint64_t *position);
};

/* Asks for bytes [start, end) of file, where end is a position in file (the
 * filter passes the file's length). 24 bytes. */
typedef struct HostRangeDescriptor {
  HostFile *file;
  uint64_t start;
  uint64_t end;
} HostRangeDescriptor;

/* Asks for the inflated (zlib) contents of source. mode and version are the
 * values the filter passes, 0 and 1; the rest is zero. 40 bytes. */
typedef struct HostFilterDescriptor {
  HostFile *source;
  uint32_t mode;
  uint32_t version;
  uint8_t reserved[24];
} HostFilterDescriptor;

/* ---------------------------------------------------------------------------
 * Memory handles
 *
 * A handle names a movable block. SYSNativeLock pins the block and gives its
 * address; the block may move only while it is unlocked. 0 is never a valid
 * handle. A handle that was freed, or never issued, is refused: the routine
 * fails instead of touching memory.
 * ------------------------------------------------------------------------- */

typedef uint64_t SYSHandle;

/* A new zero-filled block of size bytes (0 is allowed), or 0 on failure. */
SYSHandle SYSNativeAlloc(uint32_t size);
/* Pins the block and returns its address; null for a handle that is not
 * live. Locks nest: each lock needs its own unlock. */
void *SYSNativeLock(SYSHandle handle);
/* Undoes one lock. 0 on success, nonzero when the block was not locked or
 * the handle is not live. */
int32_t SYSNativeUnlock(SYSHandle handle);
/* Resizes an unlocked block and returns its handle, which may differ from
 * the old one (the old one is then no longer live). On failure returns 0
 * and the old handle stays valid with its contents. Bytes added by growth
 * are unspecified. */
SYSHandle SYSNativeReAlloc(SYSHandle handle, uint32_t size);
/* Frees an unlocked block. 0 on success, nonzero (and nothing freed) when
 * the handle is not live or the block is still locked. */
int32_t SYSNativeFree(SYSHandle handle);

/* ---------------------------------------------------------------------------
 * Option store
 * ------------------------------------------------------------------------- */

/* Option 112: the filter's read-buffer size in KiB, a 32-bit value. */
enum { UT_OPTION_READ_BUFFER_KIB = 112 };

/* Options live in two layers. The global store holds one value per id for
 * the whole process. Each thread may lay its own values over it
 * (UTSetThreadOption): a lookup on that thread finds the thread's value
 * first, and the global one only for an id the thread has not set. The
 * filter reads its options at each VwStreamOpen, on the thread that calls
 * it, so a host that reads documents on several threads with different
 * settings sets them per thread around each open instead of globally. */

/* Copies option id into value, which holds bufferSize bytes: the calling
 * thread's value when it set one, else the global one. *size holds the
 * buffer's size on entry and receives the option's size. Returns 0 when the
 * option was found and copied whole, nonzero when it is not set or does not
 * fit. */
int32_t UTGetGlobalOption(uint32_t id, void *value, uint32_t *size,
                          uint32_t bufferSize);
/* Sets option id to size bytes taken from value (at most 256). 0 on
 * success. */
int32_t UTSetGlobalOption(uint32_t id, const void *value, uint32_t size);
/* Removes option id. 0 when it was set. */
int32_t UTClearGlobalOption(uint32_t id);

/* The calling thread's layer: the same contract as the global routines,
 * for this thread alone. A thread's values live until it clears them or
 * ends; UTGetThreadOption sees the thread's layer only, so that a host can
 * save and restore what it lays over. */
int32_t UTSetThreadOption(uint32_t id, const void *value, uint32_t size);
int32_t UTGetThreadOption(uint32_t id, void *value, uint32_t *size,
                          uint32_t bufferSize);
int32_t UTClearThreadOption(uint32_t id);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KX_SWF_HOST_ABI_H */
