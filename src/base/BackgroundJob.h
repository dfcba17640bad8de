#pragma once
// One long piece of work off the logic thread (an export, a prediction file, a spool sync): it
// runs on a thread of its own, tells its progress and hands its result back through the
// scheduler's thread-safe Post, so whatever it reports is seen on the logic thread only, and it
// can be asked to stop. One job at a time per object; everything but the work itself is called
// on the logic thread.
//
// Re-entry: the finisher and the progress calls run from the scheduler's event dispatch, so they
// may come during any pause of the logic thread; a finisher that arrives after the object is gone
// (or after a newer Start) is dropped through a shared alive flag and a job number.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/Scheduler.h"

namespace hl {

class BackgroundJob {
 public:
  // What the work sees: whether it was asked to stop, and a way to tell its progress.
  class Control {
   public:
    bool Cancelled() const { return cancel_->load(); }
    // Progress in thousandths; handed to the logic thread only when it changed.
    void Progress(int per_mille);

   private:
    friend class BackgroundJob;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::function<void(int)> post_progress_;
    int last_ = -1;
  };
  // The work runs on the job's thread and returns what then runs on the logic thread with its
  // result (empty for nothing).
  using Work = std::function<std::function<void()>(Control& control)>;

  explicit BackgroundJob(Scheduler& scheduler) : scheduler_(scheduler) {}
  // Asks the work to stop and waits for its thread; nothing it posted runs after this.
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Starts the work; false (and nothing started) while another job runs. on_progress runs on the
  // logic thread with each new per-mille.
  bool Start(Work work, std::function<void(int per_mille)> on_progress = {});
  // Asks the running work to stop; it ends at its next look at Cancelled().
  void Cancel();
  // From Start until the finisher has run on the logic thread.
  bool Running() const { return running_; }
  // Waits for the running work to end and runs its finisher now (the shutdown, tests).
  void Finish();

 private:
  void Finished(uint64_t number, const std::function<void()>& finisher);

  Scheduler& scheduler_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::thread thread_;
  bool running_ = false;
  uint64_t number_ = 0;
  // Set by the thread when Finish is waiting, so the finisher is run by Finish instead.
  struct Handoff;
  std::shared_ptr<Handoff> handoff_;
};

}  // namespace hl
