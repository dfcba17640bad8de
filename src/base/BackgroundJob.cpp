#include "base/BackgroundJob.h"

#include <mutex>

namespace hl {

// The finisher of the running job, kept until the logic thread takes it (from the post or from
// Finish, whichever comes first).
struct BackgroundJob::Handoff {
  std::mutex mutex;
  std::function<void()> finisher;
};

void BackgroundJob::Control::Progress(int per_mille) {
  if (per_mille == last_) return;
  last_ = per_mille;
  if (post_progress_) post_progress_(per_mille);
}

BackgroundJob::~BackgroundJob() {
  *alive_ = false;
  if (cancel_) cancel_->store(true);
  if (thread_.joinable()) thread_.join();
}

bool BackgroundJob::Start(Work work, std::function<void(int per_mille)> on_progress) {
  if (running_) return false;
  // The last job's thread has posted its finisher already: it has ended or is ending.
  if (thread_.joinable()) thread_.join();
  running_ = true;
  const uint64_t number = ++number_;
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  handoff_ = std::make_shared<Handoff>();
  Control control;
  control.cancel_ = cancel_;
  std::weak_ptr<bool> alive = alive_;
  Scheduler* scheduler = &scheduler_;
  if (on_progress) {
    control.post_progress_ = [scheduler, alive, on_progress = std::move(on_progress)](int p) {
      scheduler->Post([alive, on_progress, p] {
        if (auto a = alive.lock(); a && *a) on_progress(p);
      });
    };
  }
  thread_ = std::thread([this, work = std::move(work), control = std::move(control), alive,
                         scheduler, number, handoff = handoff_]() mutable {
    std::function<void()> finisher = work(control);
    {
      std::lock_guard lock(handoff->mutex);
      handoff->finisher = std::move(finisher);
    }
    scheduler->Post([this, alive, number, handoff] {
      if (auto a = alive.lock(); !a || !*a) return;
      std::function<void()> f;
      {
        std::lock_guard lock(handoff->mutex);
        f = std::move(handoff->finisher);
        handoff->finisher = nullptr;
      }
      Finished(number, f);
    });
  });
  return true;
}

void BackgroundJob::Cancel() {
  if (cancel_) cancel_->store(true);
}

void BackgroundJob::Finished(uint64_t number, const std::function<void()>& finisher) {
  // Finish() may have run it already, or a newer job may be running.
  if (number != number_ || !running_) return;
  running_ = false;
  if (finisher) finisher();
}

void BackgroundJob::Finish() {
  if (!running_) return;
  if (thread_.joinable()) thread_.join();
  std::function<void()> f;
  {
    std::lock_guard lock(handoff_->mutex);
    f = std::move(handoff_->finisher);
    handoff_->finisher = nullptr;
  }
  Finished(number_, f);
}

}  // namespace hl
