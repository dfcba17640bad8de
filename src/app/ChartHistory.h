#pragma once
// Reads a channel's logged samples of a period from the daily and backup files for the chart
// windows, whose own history holds only the last "View Points" samples: one read at a time off
// the logic thread, in the order asked, each handed back on the logic thread.
//
// Re-entry: a result arrives through the scheduler's event dispatch, during any pause; the
// window that asked checks that it still wants it.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/BackgroundJob.h"
#include "core/AppSettings.h"
#include "displays/GraphSeries.h"

namespace hl {

class ChartHistory {
 public:
  using Done = std::function<void(std::vector<ChartPoint>)>;
  // Reads at most this many samples per request: a day at one a second.
  static constexpr size_t kMaxPoints = 86400;

  ChartHistory(Scheduler& scheduler, const AppSettings& app) : app_(app), job_(scheduler) {}

  // The samples of the channel (its full name, "Pier Tide;M") with from <= time < to, oldest
  // first; no data and what cannot be read give no points.
  void Read(const std::string& channel, TDateTime from, TDateTime to, Done done);

 private:
  struct Request {
    std::string channel;
    TDateTime from = 0, to = 0;
    Done done;
  };
  void StartNext();

  const AppSettings& app_;
  std::deque<Request> waiting_;
  BackgroundJob job_;  // last: its thread ends before what it reads goes
};

}  // namespace hl
