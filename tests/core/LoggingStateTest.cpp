/*
 * Checks that logging trouble is announced when it changes and not at every failed write, and that
 * the message log keeps a limited number of messages. A clock with a set time makes the expected
 * log lines exact, and listeners collect or count what is passed on.
 */
#include <gtest/gtest.h>

#include "base/MessageLog.h"
#include "core/LoggingState.h"

namespace hl {
namespace {

TEST(LoggingState, StaysFailedUntilAWriteSucceedsAndLogsEachChangeOnce) {
  FixedClock clock(EncodeDate(2026, 12, 15) + EncodeTime(14, 2, 11));
  MessageLog log(clock);
  std::vector<std::string> lines;
  log.AddListener([&](const LogMessage& m) { lines.push_back(FormatLogMessage(m)); });
  LoggingState state(&log);
  int notified = 0;
  state.AddListener([&](const LoggingState&) { ++notified; });

  EXPECT_EQ(state.Text(), "Logging OK");
  const TDateTime first = clock.NowUtc();
  state.Failed(first, "Pier Tide.txt", "No space left on device");
  // TDateTime counts in days, so 1 / 1440.0 is one minute. This repeat raises the failure count to
  // 2 but, having the same reason, notifies nobody.
  state.Failed(first + 1 / 1440.0, "Pier Tide.txt", "No space left on device");
  EXPECT_FALSE(state.ok());
  EXPECT_EQ(state.Text(), "Logging failed since 14:02:11: No space left on device");
  EXPECT_EQ(state.FailureCount(), 2);
  state.Failed(first + 2 / 1440.0, "Pier Tide.txt", "Input/output error");
  EXPECT_EQ(state.Text(), "Logging failed since 14:02:11: Input/output error");
  state.Succeeded();
  state.Succeeded();
  EXPECT_TRUE(state.ok());
  // The three changes are the first failure, the new reason and the first success.
  EXPECT_EQ(notified, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "2026-12-15T14:02:11Z error logging: Logging failed: Pier Tide.txt: No space left on "
            "device");
  EXPECT_EQ(lines[2], "2026-12-15T14:02:11Z info logging: Logging OK again");
}

TEST(MessageLog, KeepsABoundedTailAndLetsAListenerLeave) {
  FixedClock clock(EncodeDate(2026, 1, 1));
  MessageLog log(clock);
  int heard = 0;
  const int id = log.AddListener([&](const LogMessage&) { ++heard; });
  log.Warning("port", "Radio port lost");
  log.RemoveListener(id);
  // Together with the warning, six more messages go in than are kept, so the oldest six drop out.
  for (size_t i = 0; i < MessageLog::kKeptInMemory + 5; ++i) log.Info("test", std::to_string(i));
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(log.Recent().size(), MessageLog::kKeptInMemory);
  EXPECT_EQ(log.Recent().back().text, std::to_string(MessageLog::kKeptInMemory + 4));
}

}  // namespace
}  // namespace hl
