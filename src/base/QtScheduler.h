#pragma once

#include "base/Scheduler.h"

namespace hl {

// The system clock: local and UTC time as the operating system reports them.
class SystemClock final : public Clock {
 public:
  TDateTime NowLocal() const override;
  TDateTime NowUtc() const override;
};

// The scheduler of the running program, on the Qt event loop of the calling thread.
class QtScheduler final : public Scheduler {
 public:
  const Clock& clock() const override { return clock_; }
  std::unique_ptr<Timer> CreateTimer() override;
  void CallAfter(int64_t delay_ms, std::function<void()> fn) override;
  void PauseWithEvents(int64_t delay_ms) override;
  void ProcessEvents() override;
  void Post(std::function<void()> fn) override;

 private:
  SystemClock clock_;
};

}  // namespace hl
