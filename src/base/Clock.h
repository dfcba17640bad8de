#pragma once

#include "base/DateTime.h"

namespace hl {

// Where logic asks for the time. Production reads the system clock; tests and replays use a
// virtual clock that only moves when the scheduler runs.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TDateTime NowLocal() const = 0;
  virtual TDateTime NowUtc() const = 0;
};

// A clock that stands still at a given instant: for tools and for tests that need one fixed time.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(TDateTime local, TDateTime utc) : local_(local), utc_(utc) {}
  explicit FixedClock(TDateTime both) : local_(both), utc_(both) {}
  TDateTime NowLocal() const override { return local_; }
  TDateTime NowUtc() const override { return utc_; }
  void Set(TDateTime local, TDateTime utc) {
    local_ = local;
    utc_ = utc;
  }

 private:
  TDateTime local_;
  TDateTime utc_;
};

}  // namespace hl
