#pragma once
// The station's status sink: what the logic writes goes on to the window's panels, and every
// report (warning, error, notable event) also goes to the message log. A reported text stays in
// panel 1 for kHoldMs; a line written meanwhile is shown when the hold ends, the latest one only.

#include <cstdint>
#include <memory>
#include <string>

#include "base/MessageLog.h"
#include "base/Scheduler.h"
#include "base/StatusSink.h"

namespace hl {

class ReportingStatus final : public StatusSink {
 public:
  static constexpr int64_t kHoldMs = 5000;

  ReportingStatus(Scheduler& scheduler, StatusSink& panels, MessageLog& log)
      : scheduler_(scheduler), panels_(panels), log_(log) {}
  ReportingStatus(const ReportingStatus&) = delete;
  ReportingStatus& operator=(const ReportingStatus&) = delete;

  void SetPanel(int panel, std::string_view text) override;
  void Report(MessageLevel level, std::string_view source, std::string_view text,
              std::string_view detail = {}) override;

 private:
  void EndHold(uint64_t generation);

  Scheduler& scheduler_;
  StatusSink& panels_;
  MessageLog& log_;
  bool held_ = false;
  uint64_t generation_ = 0;  // of the hold in force; an older hold's end does nothing
  bool line_waiting_ = false;
  std::string waiting_line_;
  // The scheduler may outlive this sink: a hold's end that comes later does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hl
