/* The public headers compile as C, and a C host sees the same layouts as
 * the filter. */
#include <stddef.h>

#include "kx_swf/filter_abi.h"
#include "kx_swf/host_abi.h"
#include "pm_ut/pm_ut.h"

/* Compiled as C, these assertions pin record sizes and field offsets to fixed numbers, so a layout
   change stops the build. The program then fills the entry table and asks for the save size,
   reporting through its exit code: 0 for success, 1 for an empty stream-open slot, 2 for a wrong
   save size. */
_Static_assert(sizeof(SaveRecord) == 24, "SaveRecord");
_Static_assert(offsetof(SaveRecord, resumePos) == 4, "resumePos");
_Static_assert(offsetof(SaveRecord, textPending) == 8, "textPending");
_Static_assert(offsetof(SaveRecord, glyphBits) == 10, "glyphBits");
_Static_assert(offsetof(SaveRecord, advanceBits) == 11, "advanceBits");
_Static_assert(offsetof(SaveRecord, textVersion) == 12, "textVersion");
_Static_assert(offsetof(SaveRecord, linkCounter) == 16, "linkCounter");
_Static_assert(offsetof(SaveRecord, curFontId) == 20, "curFontId");
_Static_assert(offsetof(SaveRecord, lastY) == 22, "lastY");
_Static_assert(offsetof(Proc, soRtns) == 88, "filter state");
_Static_assert(offsetof(Proc, user1) == 1288, "user1");
_Static_assert(offsetof(Proc, selfHandle) == 1312, "selfHandle");
_Static_assert(sizeof(Proc) == 1320, "Proc");
/* Measured in pointers rather than bytes, so the check follows the pointer width of the target. */
_Static_assert(sizeof(HostFile) == 9 * sizeof(void *), "HostFile");
_Static_assert(offsetof(HostFile, openDerived) == 6 * sizeof(void *),
               "openDerived");
_Static_assert(sizeof(HostRangeDescriptor) == 24, "range descriptor");
_Static_assert(sizeof(HostFilterDescriptor) == 40, "filter descriptor");
_Static_assert(sizeof(VwStreamIdRecord) == 36, "VwStreamIdName");
_Static_assert(sizeof(LinkRecord) == 12, "LinkRecord");

int main(void) {
  /* A C host fills the table and asks for information like any other. */
  VwRtn table[VW_RTNS_MIN_SLOTS] = {0};
  /* Starts at 0 so that a call which leaves it unwritten fails the comparison with 24, the size
     asserted for SaveRecord above. */
  uint16_t saveSize = 0;
  VwGetRtns(table, VW_INTERFACE_VERSION);
  if (table[VW_RTN_STREAM_OPEN] == 0) return 1;
  if (VwGetInfo(&saveSize, VW_INFO_SAVE_SIZE) != 1 || saveSize != 24) return 2;
  return 0;
}
