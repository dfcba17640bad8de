#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/BackgroundJob.h"
#include "base/VirtualScheduler.h"

namespace hl {
namespace {

// Runs the scheduler's posted calls until the job has handed back its result.
void RunUntilDone(VirtualScheduler& scheduler, const BackgroundJob& job) {
  for (int i = 0; i < 1000 && job.Running(); ++i) {
    scheduler.WaitForPost(std::chrono::milliseconds(50));
    scheduler.ProcessEvents();
  }
}

TEST(BackgroundJob, ProgressAndResultArriveOnTheLogicThreadThroughThePost) {
  VirtualScheduler scheduler(0);
  BackgroundJob job(scheduler);
  const std::thread::id logic = std::this_thread::get_id();
  std::vector<int> progress;
  std::thread::id work_thread, result_thread;
  int result = 0;
  ASSERT_TRUE(job.Start(
      [&](BackgroundJob::Control& control) -> std::function<void()> {
        work_thread = std::this_thread::get_id();
        int sum = 0;
        for (int i = 1; i <= 4; ++i) {
          sum += i;
          control.Progress(250 * i);
          control.Progress(250 * i);  // the same again: not handed over twice
        }
        return [&, sum] {
          result_thread = std::this_thread::get_id();
          result = sum;
        };
      },
      [&](int per_mille) {
        EXPECT_EQ(std::this_thread::get_id(), logic);
        progress.push_back(per_mille);
      }));
  EXPECT_TRUE(job.Running());
  // One job at a time.
  EXPECT_FALSE(job.Start([](BackgroundJob::Control&) { return std::function<void()>(); }));
  RunUntilDone(scheduler, job);
  EXPECT_FALSE(job.Running());
  EXPECT_NE(work_thread, logic);
  EXPECT_EQ(result_thread, logic);
  EXPECT_EQ(result, 10);
  EXPECT_EQ(progress, (std::vector<int>{250, 500, 750, 1000}));
}

TEST(BackgroundJob, CancelStopsTheWorkAndFinishHandsBackAtOnce) {
  VirtualScheduler scheduler(0);
  BackgroundJob job(scheduler);
  std::atomic<bool> started{false};
  bool cancelled = false;
  job.Start([&](BackgroundJob::Control& control) -> std::function<void()> {
    started = true;
    while (!control.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return [&] { cancelled = true; };
  });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  job.Cancel();
  job.Finish();  // joins and runs the finisher here, without the post
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(job.Running());
  // The post that comes later runs nothing a second time.
  cancelled = false;
  scheduler.ProcessEvents();
  EXPECT_FALSE(cancelled);
  // And the next job starts.
  EXPECT_TRUE(job.Start([](BackgroundJob::Control&) { return std::function<void()>(); }));
  RunUntilDone(scheduler, job);
}

TEST(BackgroundJob, AResultThatArrivesAfterTheJobIsGoneIsDropped) {
  VirtualScheduler scheduler(0);
  bool ran = false;
  {
    BackgroundJob job(scheduler);
    job.Start([&](BackgroundJob::Control& control) -> std::function<void()> {
      control.Progress(1);
      return [&] { ran = true; };
    });
  }  // waits for the work; its posted calls stay queued
  scheduler.ProcessEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace hl
