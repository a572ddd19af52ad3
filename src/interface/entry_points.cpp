// entry_points.cpp: every exported function of the filter.
//
// Each is a few lines: check the arguments, call the C++ code that does the
// work, return its result. The filter is built without exceptions, and
// every entry point is noexcept, so nothing C++ crosses into the host.
//
// A null Proc (or, where one is needed, a null out-argument) makes an entry
// point do nothing and answer 0: hosts that misuse the interface get no
// crash from the filter.
#include "interface/entry_table.h"
#include "interface/filter_info.h"
#include "interface/instance_block.h"
#include "kx_swf/filter_abi.h"
#include "swf/code_page_choice.h"
#include "swf/stream_open.h"
#include "swf/tag_loop.h"

extern "C" {

KX_SWF_EXPORT void VwGetRtns(VwRtn* table, uint16_t interfaceVersion) noexcept {
  if (table != nullptr) kx::GetRtns(table, interfaceVersion);
}

KX_SWF_EXPORT int32_t VwGetInfo(void* buffer, uint16_t id) noexcept {
  return buffer != nullptr ? kx::GetInfo(buffer, id) : 0;
}

KX_SWF_EXPORT int32_t VwStreamOpen(InputBuffer* reader, int32_t, void*,
                                   StreamInfo* info, Proc* proc) noexcept {
  return proc != nullptr ? kx::StreamOpen(reader, info, *proc)
                         : VW_OPEN_FAILED;
}

KX_SWF_EXPORT int32_t VwStreamSection(void*, Proc* proc) noexcept {
  return proc != nullptr ? kx::StreamSection(*proc) : 0;
}

KX_SWF_EXPORT int32_t VwStreamRead(void*, Proc* proc) noexcept {
  return proc != nullptr ? kx::StreamRead(*proc) : 0;
}

// Positions are kept by the filter in the SaveRecord; there is nothing to
// tell here.
KX_SWF_EXPORT int32_t VwStreamTell(void*, Proc*) noexcept { return 0; }

KX_SWF_EXPORT int32_t VwStreamSeek(void*, Proc* proc) noexcept {
  return proc != nullptr ? kx::StreamSeek(*proc) : 0;
}

KX_SWF_EXPORT int32_t VwStreamClose(void*, Proc* proc) noexcept {
  return proc != nullptr ? kx::StreamClose(*proc) : 0;
}

// Record-wise reading, special requests and section data: a movie has one
// section and no records, so these do nothing.
KX_SWF_EXPORT void VwStreamReadRecord(void*, Proc*) noexcept {}
// The code-pages extension's query; nothing else, as before it.
KX_SWF_EXPORT int32_t VwDoSpecial(void* what, void* answer,
                                  Proc* proc) noexcept {
  if (what != KX_SWF_SPECIAL_CODE_PAGE || answer == nullptr ||
      proc == nullptr) {
    return 0;
  }
  return kx::CodePageInfo(*proc, *static_cast<KxSwfCodePageInfo*>(answer));
}
KX_SWF_EXPORT void VwGetSectionDataFunc(void*, Proc*) noexcept {}
KX_SWF_EXPORT void VwSetSectionDataFunc(void*, Proc*) noexcept {}

KX_SWF_EXPORT void VwGetData(void* save, Proc* proc) noexcept {
  if (save != nullptr && proc != nullptr) kx::GetData(save, *proc);
}

KX_SWF_EXPORT void VwSetData(const void* save, Proc* proc) noexcept {
  if (save != nullptr && proc != nullptr) kx::SetData(save, *proc);
}

KX_SWF_EXPORT void VwLocalUp(HostFile* file, InputBuffer** reader,
                             Proc* proc) noexcept {
  if (reader == nullptr || proc == nullptr) {
    if (reader != nullptr) *reader = nullptr;
    return;
  }
  *reader = kx::LocalUp(file, *proc);
}

KX_SWF_EXPORT void VwLocalDown(InputBuffer* reader, HostFile** file) noexcept {
  HostFile* taken = kx::LocalDown(reader);
  if (file != nullptr) *file = taken;
}

KX_SWF_EXPORT Proc* VwAllocProc(void) noexcept { return kx::AllocProc(); }

KX_SWF_EXPORT void VwFreeProc(Proc* proc) noexcept {
  if (proc != nullptr) kx::FreeProc(*proc);
}

KX_SWF_EXPORT void VwSetUser(VwUserWord user1, VwUserWord user2,
                             Proc* proc) noexcept {
  if (proc != nullptr) kx::SetUser(user1, user2, *proc);
}

KX_SWF_EXPORT void VwSetSoRtn(int16_t id, SORtn routine, Proc* proc) noexcept {
  if (proc != nullptr) kx::SetSoRtn(id, routine, *proc);
}

}  // extern "C"
