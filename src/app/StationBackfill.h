#pragma once
// Backfill on request: a consumer that saw a gap in a channel's sequence numbers publishes
// {"channel": NAME, "from": T, "to": T} (ISO 8601 UTC) on "<prefix>/<site>/<station>/$backfill",
// and the station sends that channel's samples of the period again from its daily and backup
// files, marked as backfill, through the spool (so paced by its drain), then says
// {"channel", "from", "to", "count"} on ".../$backfill/done". A request covers at most a day and
// 100,000 samples; at most 16 wait; the files are read off the logic thread.

#include <deque>
#include <string>

#include "base/BackgroundJob.h"

namespace hl {

class Station;

class StationBackfill {
 public:
  static constexpr int64_t kMaxPeriodSeconds = 86400;
  static constexpr size_t kMaxSamples = 100000;
  static constexpr size_t kMaxWaiting = 16;

  explicit StationBackfill(Station& station);
  // A request that arrived for the station level of this site's topics.
  void OnRequest(const std::string& station_level, const std::string& payload);
  // Requests answered since the start (the tests).
  int Answered() const { return answered_; }

 private:
  struct Request {
    int channel = 0;   // the store's
    std::string name;  // as asked
    int64_t from = 0, to = 0;
  };
  void StartNext();

  Station& station_;
  BackgroundJob job_;
  std::deque<Request> waiting_;
  int answered_ = 0;
};

}  // namespace hl
