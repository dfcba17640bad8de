#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/Scheduler.h"

namespace hl {

// A clock and scheduler on virtual time. Due events fire strictly in deadline order (ties in the
// order they were scheduled), with "now" set to each deadline before firing, so a repeating
// timer re-arms exactly one interval after its last deadline. A 24 h timer takes microseconds.
class VirtualScheduler final : public Scheduler, private Clock {
 public:
  // Starts at the given local time with local = UTC + utc_offset_ms.
  explicit VirtualScheduler(TDateTime local_start = EncodeDate(2026, 1, 1),
                            int64_t utc_offset_ms = 0);
  ~VirtualScheduler() override;

  const Clock& clock() const override { return *this; }
  std::unique_ptr<Timer> CreateTimer() override;
  void CallAfter(int64_t delay_ms, std::function<void()> fn) override;
  void PauseWithEvents(int64_t delay_ms) override;
  void ProcessEvents() override;
  // Thread-safe: what other threads post runs the next time events are processed or time moves.
  void Post(std::function<void()> fn) override;
  // Sleeps in real time until a call is posted or the limit passes; true when one waits to run.
  // For tools and tests that run the logic on this scheduler beside a thread of real I/O.
  bool WaitForPost(std::chrono::milliseconds limit);

  // Moves virtual time forward, firing everything due on the way.
  void AdvanceBy(int64_t ms);
  void AdvanceTo(int64_t elapsed_ms);
  int64_t ElapsedMs() const { return elapsed_ms_; }
  void SetLocalTime(TDateTime local);  // jumps the wall clock without firing anything
  void SetUtcOffsetMs(int64_t offset_ms) { utc_offset_ms_ = offset_ms; }
  // Called whenever events are pumped, so a window on virtual time can process its own events.
  void SetEventPump(std::function<void()> pump) { pump_ = std::move(pump); }
  size_t PendingCount() const { return queue_.size(); }

  TDateTime NowLocal() const override;
  TDateTime NowUtc() const override;

 private:
  class VirtualTimer;
  struct Entry {
    std::function<void()> fn;
  };
  using Key = std::pair<int64_t, uint64_t>;  // deadline, sequence

  Key Schedule(int64_t deadline, std::function<void()> fn);
  void Cancel(const Key& key) { queue_.erase(key); }
  void RunDue(int64_t until);

  int64_t elapsed_ms_ = 0;
  int64_t local_base_ms_ = 0;
  int64_t utc_offset_ms_ = 0;
  uint64_t sequence_ = 0;
  std::map<Key, Entry> queue_;
  std::function<void()> pump_;
  std::shared_ptr<bool> alive_;
  mutable std::mutex posted_mutex_;
  std::vector<std::function<void()>> posted_;
  std::condition_variable posted_cv_;
};

}  // namespace hl
