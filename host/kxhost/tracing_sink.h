// tracing_sink.h: an output sink that describes every routine call.
//
// TracingSink stands between the filter and another sink: each call is
// passed on, then described in one line with its arguments and what was
// answered, in the manner of
//
//   SOChar(0x0048 'H')
//   SOBreak(1, 0) -> 1
//   SOLinkRegister("http://example.org", 0x14B00000, 18) -> handle 1
//
// Calls made during the open are marked "[open] ". The inner sink sees the
// same phase as the tracing one, so it can tell the open's calls apart too.
#pragma once

#include <functional>
#include <string>

#include "kxhost/output_sink.h"

namespace kxhost {

class TracingSink final : public OutputSink {
 public:
  using TraceFn = std::function<void(const std::string& line)>;
  // inner must outlive the tracing sink.
  TracingSink(OutputSink& inner, TraceFn trace)
      : inner_(inner), trace_(std::move(trace)) {}

  void OnChar(uint16_t code) override;
  int32_t OnBreak(uint16_t kind) override;
  void OnSectionInfo(uint32_t a, uint32_t b, uint32_t c) override;
  void OnError(uint32_t code) override;
  void OnTagBegin(uint32_t tagType, uint32_t tagId,
                  LinkRecord* record) override;
  void OnTagEnd(uint32_t tagType, uint32_t tagId) override;
  uint32_t OnLinkRegister(std::u16string_view target, uint32_t charSet,
                          uint32_t length) override;
  void OnCharSet(uint32_t charSet) override;
  void OnTagPrepare(void* recordTail) override;
  void OnLinkAction(uint32_t action, uint32_t handle,
                    uint32_t reserved) override;
  void OnLinkDone() override;

 private:
  // Hands the current phase to the inner sink before a call.
  OutputSink& Inner();
  void Trace(const std::string& text) const;

  OutputSink& inner_;
  TraceFn trace_;
};

}  // namespace kxhost
