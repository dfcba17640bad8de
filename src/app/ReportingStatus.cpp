/*
 * Report starts a hold on the line panel, SetPanel parks line text while it lasts, and EndHold
 * puts the parked text out.
 */
#include "app/ReportingStatus.h"

namespace hl {

void ReportingStatus::SetPanel(int panel, std::string_view text) {
  if (panel == kLine && held_) {
    line_waiting_ = true;
    waiting_line_.assign(text);
    return;
  }
  panels_.SetPanel(panel, text);
}

void ReportingStatus::Report(MessageLevel level, std::string_view source, std::string_view text,
                             std::string_view detail) {
  log_.Add(level, source, detail.empty() ? text : detail);
  panels_.SetPanel(kLine, text);
  held_ = true;
  // A line parked under an earlier hold is dropped here.
  line_waiting_ = false;
  // Reports at 0 and 3000 ms: the first end, at 5000, finds a newer generation, so the hold lasts
  // until 8000.
  const uint64_t generation = ++generation_;
  scheduler_.CallAfter(kHoldMs, [this, generation, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) EndHold(generation);
  });
}

void ReportingStatus::EndHold(uint64_t generation) {
  if (generation != generation_ || !held_) return;
  held_ = false;
  if (line_waiting_) {
    line_waiting_ = false;
    panels_.SetPanel(kLine, waiting_line_);
  }
}

}  // namespace hl
