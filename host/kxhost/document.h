// document.h: one document's life in the filter, as an engine drives it.
//
//   VwAllocProc, VwLocalUp, routines, VwStreamOpen, VwStreamSection,
//   VwStreamRead until the end-of-text break, VwStreamClose, VwLocalDown,
//   VwFreeProc
//
// Document exposes the steps one by one for tests; ReadDocument runs them
// all, resuming after every stop (optionally through a SaveRecord round
// trip, which must not change what is delivered).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "kx_swf/filter_abi.h"
#include "kxhost/filter_api.h"
#include "kxhost/output_sink.h"

namespace kxhost {

using SaveBytes = std::array<uint8_t, sizeof(SaveRecord)>;

class Document {
 public:
  // file is the document's HostFile; it must outlive the Document, which
  // never closes it. sink receives the output routines' calls.
  Document(const FilterApi& api, HostFile* file, OutputSink& sink);
  ~Document();  // ends whatever steps were taken, in order
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // VwAllocProc; false when the filter could not get its block.
  bool Alloc();
  // VwLocalUp and the routines; false when no reader could be built (the
  // routines are installed anyway).
  bool LocalUp();
  // VwStreamOpen: VW_OPEN_TEXT, VW_OPEN_FAILED or VW_OPEN_NO_TEXT.
  int32_t Open();
  int32_t Section();
  // One VwStreamRead; true when it ended with the end-of-text break.
  bool Read();
  SaveBytes Save() const;
  void Restore(const SaveBytes& save);
  void Seek();
  // VwDoSpecial's code page query (kx_swf/extensions.h): false, info
  // untouched, when the filter gives no answer.
  bool CodePage(KxSwfCodePageInfo& info);
  int32_t Close();
  // VwLocalDown: the HostFile handed back (it must be `file`).
  HostFile* LocalDown();
  void Free();

  Proc* proc() const { return proc_; }
  const StreamInfo& streamInfo() const { return info_; }

 private:
  const FilterApi& api_;
  HostFile* file_;
  OutputSink& sink_;
  Proc* proc_ = nullptr;
  InputBuffer* reader_ = nullptr;
  bool open_ = false;
  bool readerUp_ = false;
  StreamInfo info_{};
};

struct ReadOptions {
  // After every stop, VwGetData, VwSetData and VwStreamSeek before reading
  // on.
  bool saveRestoreAtStops = false;
  // Reads allowed before giving up on a document that never ends its text
  // (each stop costs one read).
  uint64_t maxReads = uint64_t{1} << 32;
  // Asked after every stop; false ends the reading there (the document is
  // closed as after its last read).
  std::function<bool()> keepReading;
  // Asks the filter, after the reading, which code page it read the movie
  // in (the code-pages extension); into DocumentOutcome::codePage.
  bool askCodePage = false;
};

struct DocumentOutcome {
  enum class Stage { Done, NoProc, NoReader, TooManyReads };
  Stage stage = Stage::Done;
  int32_t openResult = -1;
  uint64_t reads = 0;        // VwStreamRead calls
  int32_t closeResult = 0;
  bool fileReturned = true;  // VwLocalDown gave back the same HostFile
  // With ReadOptions::askCodePage, the filter's answer; source 0: none.
  KxSwfCodePageInfo codePage{};
};

// Runs the whole life of one document. The text is read only when the open
// found some (result 0). Throws std::bad_alloc, after closing and freeing
// the document, when an output routine of sink ran out of memory.
DocumentOutcome ReadDocument(const FilterApi& api, HostFile* file,
                             OutputSink& sink, const ReadOptions& options = {});

}  // namespace kxhost
