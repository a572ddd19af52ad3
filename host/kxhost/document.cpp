// document.cpp: driving one document through the entry table.
#include "kxhost/document.h"

#include <cstring>
#include <new>

namespace kxhost {

// Only stores its arguments; no call into the filter is made before Alloc. api and sink are held
// by reference and must outlive the Document.
Document::Document(const FilterApi& api, HostFile* file, OutputSink& sink)
    : api_(api), file_(file), sink_(sink) {}

// Each closing step clears its own mark, so steps already taken by hand are not repeated here.
// This also cleans up when keepReading throws in the middle of ReadDocument.
Document::~Document() {
  if (open_) Close();
  if (readerUp_) LocalDown();
  if (proc_ != nullptr) Free();
}

bool Document::Alloc() {
  proc_ = api_.allocProc();
  return proc_ != nullptr;
}

// readerUp_ is set even when no reader came back, so that LocalDown still follows.
bool Document::LocalUp() {
  api_.localUp(file_, &reader_, proc_);
  readerUp_ = true;
  InstallRoutines(api_, proc_, &sink_);
  return reader_ != nullptr;
}

// open_ is set whatever the result, so a failed open is closed as well.
int32_t Document::Open() {
  sink_.phase = Phase::Open;
  const int32_t result = api_.streamOpen(reader_, 0, nullptr, &info_, proc_);
  sink_.phase = Phase::Read;
  open_ = true;
  return result;
}

int32_t Document::Section() { return api_.streamSection(nullptr, proc_); }

// The end of the text is seen through the sink: an output routine raises its counter during the
// call, and a changed count means the break arrived.
bool Document::Read() {
  const uint64_t before = sink_.endOfTextBreaks;
  api_.streamRead(nullptr, proc_);
  return sink_.endOfTextBreaks != before;
}

SaveBytes Document::Save() const {
  SaveBytes save{};
  api_.getData(save.data(), proc_);
  return save;
}

void Document::Restore(const SaveBytes& save) {
  api_.setData(save.data(), proc_);
}

void Document::Seek() { api_.streamSeek(nullptr, proc_); }

bool Document::CodePage(KxSwfCodePageInfo& info) {
  if (!open_ || api_.doSpecial == nullptr) return false;
  return api_.doSpecial(KX_SWF_SPECIAL_CODE_PAGE, &info, proc_) == 1;
}

int32_t Document::Close() {
  open_ = false;
  return api_.streamClose(nullptr, proc_);
}

HostFile* Document::LocalDown() {
  readerUp_ = false;
  HostFile* file = nullptr;
  api_.localDown(reader_, &file);
  reader_ = nullptr;
  return file;
}

void Document::Free() {
  api_.freeProc(proc_);
  proc_ = nullptr;
}

// Only a failed Alloc ends the run early. Without a reader the stage is noted, but open, section
// and the closing steps still run.
DocumentOutcome ReadDocument(const FilterApi& api, HostFile* file,
                             OutputSink& sink, const ReadOptions& options) {
  DocumentOutcome outcome;
  Document document(api, file, sink);
  if (!document.Alloc()) {
    outcome.stage = DocumentOutcome::Stage::NoProc;
    return outcome;
  }
  if (!document.LocalUp()) outcome.stage = DocumentOutcome::Stage::NoReader;
  outcome.openResult = document.Open();
  document.Section();
  if (outcome.openResult == VW_OPEN_TEXT && !sink.outOfMemory) {
    for (;;) {
      // Checked before each read: with maxReads 3, a text that ends in the third read is Done, and
      // one that does not is TooManyReads.
      if (outcome.reads == options.maxReads) {
        outcome.stage = DocumentOutcome::Stage::TooManyReads;
        break;
      }
      ++outcome.reads;
      if (document.Read() || sink.outOfMemory) break;
      if (options.keepReading && !options.keepReading()) break;
      if (options.saveRestoreAtStops) {
        document.Restore(document.Save());
        document.Seek();
      }
    }
  }
  // Must come before Close, because CodePage refuses once open_ is false.
  if (options.askCodePage && !document.CodePage(outcome.codePage)) {
    outcome.codePage = {};
  }
  outcome.closeResult = document.Close();
  outcome.fileReturned = document.LocalDown() == file;
  document.Free();
  // Memory that ran out in an output routine, now that the filter is out
  // of the way.
  if (sink.outOfMemory) throw std::bad_alloc();
  return outcome;
}

}  // namespace kxhost
