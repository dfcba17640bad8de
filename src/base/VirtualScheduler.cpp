/*
 * Runs timers, delayed calls and posted calls on a clock that moves only when told to. Timers and
 * CallAfter() both queue through Schedule(), and RunDue() is the one place that takes entries out
 * to run them and moves elapsed_ms_. Calls from other threads wait in posted_ under its mutex; the
 * rest of the state is unguarded and belongs to the thread that drives the clock.
 */
#include "base/VirtualScheduler.h"

namespace hl {

class VirtualScheduler::VirtualTimer final : public Timer {
 public:
  explicit VirtualTimer(VirtualScheduler& s) : s_(s), alive_(s.alive_) {}
  ~VirtualTimer() override { Stop(); }
  void SetInterval(int64_t ms) override {
    interval_ = ms;
    if (active_) Start();
  }
  int64_t Interval() const override { return interval_; }
  void Start() override {
    Stop();
    active_ = true;
    Arm(s_.elapsed_ms_ + interval_);
  }
  void Stop() override {
    // A timer may outlive its scheduler: the shared flag is read before s_ is touched.
    if (active_ && *alive_) s_.Cancel(key_);
    active_ = false;
  }
  bool IsActive() const override { return active_; }

 private:
  void Arm(int64_t deadline) {
    key_ = s_.Schedule(deadline, [this, deadline] {
      // Re-arm first, from the deadline itself, so the period never drifts and a Stop() or
      // Start() inside the handler wins.
      Arm(deadline + (interval_ > 0 ? interval_ : 1));
      Fire();
    });
  }

  VirtualScheduler& s_;
  std::shared_ptr<bool> alive_;
  int64_t interval_ = 1000;
  bool active_ = false;
  Key key_{};
};

VirtualScheduler::VirtualScheduler(TDateTime local_start, int64_t utc_offset_ms)
    : local_base_ms_(ToMilliseconds(local_start)),
      utc_offset_ms_(utc_offset_ms),
      alive_(std::make_shared<bool>(true)) {}

VirtualScheduler::~VirtualScheduler() {
  *alive_ = false;
}

std::unique_ptr<Timer> VirtualScheduler::CreateTimer() {
  return std::make_unique<VirtualTimer>(*this);
}

VirtualScheduler::Key VirtualScheduler::Schedule(int64_t deadline, std::function<void()> fn) {
  // The sequence number makes each key unique, so emplace never meets an existing entry and
  // Cancel() removes just its own.
  const Key key{deadline, sequence_++};
  queue_.emplace(key, Entry{std::move(fn)});
  return key;
}

void VirtualScheduler::CallAfter(int64_t delay_ms, std::function<void()> fn) {
  Schedule(elapsed_ms_ + (delay_ms > 0 ? delay_ms : 0), std::move(fn));
}

void VirtualScheduler::Post(std::function<void()> fn) {
  {
    const std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(fn));
  }
  posted_cv_.notify_all();
}

bool VirtualScheduler::WaitForPost(std::chrono::milliseconds limit) {
  std::unique_lock lock(posted_mutex_);
  return posted_cv_.wait_for(lock, limit, [this] { return !posted_.empty(); });
}

void VirtualScheduler::RunDue(int64_t until) {
  std::vector<std::function<void()>> posted;
  {
    const std::lock_guard lock(posted_mutex_);
    // The calls run outside the lock, so one may itself call Post(); that one waits for the next
    // RunDue().
    posted.swap(posted_);
  }
  for (auto& fn : posted) fn();
  while (!queue_.empty()) {
    auto it = queue_.begin();
    if (it->first.first > until) break;
    if (it->first.first > elapsed_ms_) elapsed_ms_ = it->first.first;
    std::function<void()> fn = std::move(it->second.fn);
    // Erased before the call, because the handler may add or cancel entries, or run this loop
    // again through PauseWithEvents().
    queue_.erase(it);
    fn();
  }
  // A nested run may already have gone past this point, and time never moves back.
  if (until > elapsed_ms_) elapsed_ms_ = until;
}

void VirtualScheduler::PauseWithEvents(int64_t delay_ms) {
  if (pump_) pump_();
  RunDue(elapsed_ms_ + (delay_ms > 0 ? delay_ms : 0));
}

void VirtualScheduler::ProcessEvents() {
  if (pump_) pump_();
  RunDue(elapsed_ms_);
}

void VirtualScheduler::AdvanceBy(int64_t ms) {
  RunDue(elapsed_ms_ + ms);
}

void VirtualScheduler::AdvanceTo(int64_t elapsed_ms) {
  RunDue(elapsed_ms);
}

void VirtualScheduler::SetLocalTime(TDateTime local) {
  local_base_ms_ = ToMilliseconds(local) - elapsed_ms_;
}

TDateTime VirtualScheduler::NowLocal() const {
  return FromMilliseconds(local_base_ms_ + elapsed_ms_);
}

TDateTime VirtualScheduler::NowUtc() const {
  return FromMilliseconds(local_base_ms_ + elapsed_ms_ - utc_offset_ms_);
}

}  // namespace hl
