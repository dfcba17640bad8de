/*
 * Tests the two schedulers that drive timers and delayed calls. The virtual one moves its clock
 * only when told to and steps from deadline to deadline, so days pass instantly and times can be
 * compared exactly. The Qt one runs in real time and is checked with tolerances.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "base/QtScheduler.h"
#include "base/VirtualScheduler.h"

namespace hl {
namespace {

TEST(VirtualScheduler, FiresInDeadlineOrderWithNowAtEachDeadline) {
  // The second argument is the lead of local time over UTC in milliseconds. One hour puts local
  // midnight at 23:00 UTC.
  VirtualScheduler s(EncodeDate(2026, 3, 1), 3600000);
  std::vector<std::string> log;
  auto note = [&](const char* name) {
    log.push_back(std::string(name) + "@" + std::to_string(s.ElapsedMs()) + " " +
                  FormatTime(s.clock().NowLocal()) + "/" + FormatTime(s.clock().NowUtc()));
  };
  s.CallAfter(300, [&] { note("c"); });
  s.CallAfter(100, [&] { note("a"); });
  s.CallAfter(100, [&] { note("b"); });  // same deadline: in scheduling order
  s.AdvanceBy(1000);
  EXPECT_EQ(log, (std::vector<std::string>{"a@100 00:00:00/23:00:00", "b@100 00:00:00/23:00:00",
                                           "c@300 00:00:00/23:00:00"}));
  EXPECT_EQ(s.ElapsedMs(), 1000);
  EXPECT_EQ(FormatTime(s.clock().NowLocal()), "00:00:01");
}

TEST(VirtualScheduler, RepeatingTimerReArmsExactlyAndStopsFromItsHandler) {
  VirtualScheduler s;
  auto t = s.CreateTimer();
  std::vector<int64_t> fired;
  t->SetInterval(86400000);
  t->SetOnTimeout([&] {
    fired.push_back(s.ElapsedMs());
    if (fired.size() == 3) t->Stop();
  });
  t->Start();
  s.AdvanceBy(10LL * 86400000);
  // The interval is one day, and each deadline follows from the previous one, so no drift builds
  // up even though all of them run within a single AdvanceBy.
  EXPECT_EQ(fired, (std::vector<int64_t>{86400000, 2 * 86400000LL, 3 * 86400000LL}));
  EXPECT_FALSE(t->IsActive());
  EXPECT_EQ(s.PendingCount(), 0u);
}

TEST(VirtualScheduler, RestartPostponesAndDestroyedTimerNeverFires) {
  VirtualScheduler s;
  int fired = 0;
  auto t = s.CreateTimer();
  t->SetInterval(120000);
  t->SetOnTimeout([&] { ++fired; });
  t->Start();
  s.AdvanceBy(100000);
  t->Start();  // restarting counts the interval from now
  // At 200000 the original deadline of 120000 has passed without firing; the new one is 100000 +
  // 120000 = 220000.
  s.AdvanceBy(100000);
  EXPECT_EQ(fired, 0);
  s.AdvanceBy(20000);
  EXPECT_EQ(fired, 1);
  t.reset();
  s.AdvanceBy(1000000);
  EXPECT_EQ(fired, 1);
}

TEST(VirtualScheduler, PauseWithEventsRunsOtherEventsAndNests) {
  VirtualScheduler s;
  std::vector<std::string> log;
  s.CallAfter(50, [&] {
    log.push_back("inner start@" + std::to_string(s.ElapsedMs()));
    // This wait ends at 50 + 200 = 250 and runs the tick at 120 inside it. The outer wait was due
    // at 100 but cannot return before this handler does, so it too ends at 250.
    s.PauseWithEvents(200);  // a handler that waits in the middle of the outer wait
    log.push_back("inner end@" + std::to_string(s.ElapsedMs()));
  });
  s.CallAfter(120, [&] { log.push_back("tick@" + std::to_string(s.ElapsedMs())); });
  s.PauseWithEvents(100);
  log.push_back("outer end@" + std::to_string(s.ElapsedMs()));
  EXPECT_EQ(log, (std::vector<std::string>{"inner start@50", "tick@120", "inner end@250",
                                           "outer end@250"}));
}

TEST(QtScheduler, PauseSleepsWhileTimersKeepFiring) {
  // QCoreApplication keeps a reference to argc, so the variable has to outlive it; the application
  // must also exist before Qt timers can run.
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  QtScheduler s;
  auto t = s.CreateTimer();
  int ticks = 0;
  t->SetInterval(20);
  t->SetOnTimeout([&] { ++ticks; });
  t->Start();
  const auto wall0 = std::chrono::steady_clock::now();
  const std::clock_t cpu0 = std::clock();
  s.PauseWithEvents(200);
  // std::clock counts processor time, not elapsed time. A busy wait would use about 200 ms of it,
  // a sleeping one hardly any.
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  const auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - wall0)
                           .count();
  EXPECT_GE(wall_ms, 195);
  // About ten ticks fit into 200 ms; the low bound leaves room for a loaded machine.
  EXPECT_GE(ticks, 3);
  EXPECT_LT(cpu_ms, 100.0) << "the pause must sleep, not spin";
  const TDateTime local = s.clock().NowLocal(), utc = s.clock().NowUtc();
  EXPECT_LT(std::abs(local - utc), 1.0);  // offsets stay within a day
}

}  // namespace
}  // namespace hl
