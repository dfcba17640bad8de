#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/Clock.h"

namespace hl {

// A repeating timer, like the main window's timers: once started it fires every interval until
// stopped. Start() while running restarts the interval from now.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void SetInterval(int64_t ms) = 0;
  virtual int64_t Interval() const = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsActive() const = 0;
  void SetOnTimeout(std::function<void()> fn) { on_timeout_ = std::move(fn); }

 protected:
  void Fire() {
    if (on_timeout_) on_timeout_();
  }

 private:
  std::function<void()> on_timeout_;
};

// All time, timers and waits of the logic go through here.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual const Clock& clock() const = 0;
  virtual std::unique_ptr<Timer> CreateTimer() = 0;
  // Runs fn once after delay_ms (0: as soon as pending events run).
  virtual void CallAfter(int64_t delay_ms, std::function<void()> fn) = 0;
  // Waits delay_ms while events keep being dispatched; the processor stays idle meanwhile.
  virtual void PauseWithEvents(int64_t delay_ms) = 0;
  // Lets the events that are already pending run.
  virtual void ProcessEvents() = 0;
  // Runs fn on the logic thread as soon as pending events run. The one call that may come from
  // any thread: a worker (the broker client's network thread) hands its results back with it.
  virtual void Post(std::function<void()> fn) = 0;

  // The one stop request of the program (Exit, the close box, SIGTERM). Every long sequence
  // checks it after each pause and ends cleanly once it is set; it is never cleared.
  void RequestStop() { stop_requested_ = true; }
  bool StopRequested() const { return stop_requested_; }

 private:
  bool stop_requested_ = false;
};

}  // namespace hl
