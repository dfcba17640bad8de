// Warnings and errors that stay seen: the message log's file and standard error, and panel 1
// holding a report against the live lines that follow it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/MessageLogFile.h"
#include "app/ReportingStatus.h"
#include "base/VirtualScheduler.h"
#include "core/LoggingState.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

// The virtual clock starts at 14:02:11 on 15 December 2026 and moves only when a test advances it,
// which is why the expected lines can carry exact time stamps. The scheduler is declared before
// the log because the log takes its clock during construction.
class MessagesTest : public ::testing::Test {
 protected:
  MessagesTest()
      : scheduler(EncodeDate(2026, 12, 15) + EncodeTime(14, 2, 11)), log(scheduler.clock()) {}

  VirtualScheduler scheduler;
  MessageLog log;
  test::RecordingStatusSink panels;
  test::TempDir dir;
};

TEST_F(MessagesTest, AReportStaysInPanelOneForAFewSecondsAndTheLatestLineFollows) {
  ReportingStatus status(scheduler, panels, log);
  status.SetPanel(StatusSink::kLine, "$PKRN,1,first");
  status.Report(MessageLevel::kWarning, "port", "Radio port lost", "Radio port lost: detail");
  ASSERT_EQ(log.Recent().size(), 1u);
  EXPECT_EQ(FormatLogMessage(log.Recent().back()),
            "2026-12-15T14:02:11Z warning port: Radio port lost: detail");

  // One second into the hold, so the two live lines that follow must not replace the report, while
  // the activity panel changes at once.
  scheduler.AdvanceBy(1000);
  status.SetPanel(StatusSink::kLine, "$PKRN,1,second");
  status.SetPanel(StatusSink::kActivity, "Daily File Updated");  // other panels are not held
  status.SetPanel(StatusSink::kLine, "$PKRN,1,third");
  EXPECT_EQ(panels.Last(StatusSink::kLine), "Radio port lost");
  EXPECT_EQ(panels.Last(StatusSink::kActivity), "Daily File Updated");

  // A second report while the first is held holds afresh.
  scheduler.AdvanceBy(3000);
  // The clock is 4000 ms past the first report here, so the second hold runs until 4000 + kHoldMs.
  status.Report(MessageLevel::kError, "remote", "Unable to open Remote Data File");
  scheduler.AdvanceBy(2000);  // the first hold's end
  EXPECT_EQ(panels.Last(StatusSink::kLine), "Unable to open Remote Data File");
  status.SetPanel(StatusSink::kLine, "$PKRN,1,fourth");
  // The clock stood at 6000 ms, 2000 into the second hold, so this step lands exactly on its end
  // and the waiting line comes out.
  scheduler.AdvanceBy(ReportingStatus::kHoldMs - 2000);
  EXPECT_EQ(panels.Last(StatusSink::kLine), "$PKRN,1,fourth");
  // Only the latest waiting line is kept: "third" was overtaken by "fourth" before the panel was
  // released, so it was never shown.
  EXPECT_EQ(panels.Count(StatusSink::kLine, "$PKRN,1,third"), 0);
  status.SetPanel(StatusSink::kLine, "$PKRN,1,fifth");
  EXPECT_EQ(panels.Last(StatusSink::kLine), "$PKRN,1,fifth");
}

TEST_F(MessagesTest, TheFileIsRotatedAndStaysBounded) {
  const std::string path = dir.File("Data/messages.log");  // the folder is made
  // The limit is 300 bytes. A line with a two-digit number takes 54 with its newline, so five fit
  // (270) and a sixth would not (324); a hundred messages therefore rotate the file many times.
  MessageLogFile file(path, 300);
  log.AddListener([&file](const LogMessage& m) { EXPECT_TRUE(file.Append(m)); });
  for (int i = 0; i < 100; ++i) log.Warning("port", "Radio port lost " + std::to_string(i));

  const std::string current = test::ReadFile(path);
  const std::string previous = test::ReadFile(path + ".1");
  EXPECT_LE(fs::file_size(path), 300u);
  EXPECT_LE(fs::file_size(path + ".1"), 300u);
  EXPECT_FALSE(fs::exists(path + ".2"));
  // Whole lines, the newest last, and the rotated file ends where the current one begins.
  EXPECT_TRUE(current.ends_with("\n2026-12-15T14:02:11Z warning port: Radio port lost 99\n"))
      << current;
  // Adding 5 steps over "lost " to the number, and stoi stops at the newline after it. The last
  // number in the old file and the first in the new one must be neighbours, or a message was lost
  // or repeated at the rotation.
  const std::string last_rotated = previous.substr(previous.rfind("lost ") + 5);
  const std::string first_current = current.substr(current.find("lost ") + 5);
  EXPECT_EQ(std::stoi(last_rotated) + 1, std::stoi(first_current));
}

TEST_F(MessagesTest, ARemovedFileAndFolderAreMadeAgainAtTheNextMessage) {
  const std::string path = dir.File("Data/messages.log");
  MessageLogFile file(path);
  ASSERT_TRUE(file.Append({0, MessageLevel::kWarning, "port", "before"}));
  // The same MessageLogFile is used before and after the removal, so Append cannot rely on a
  // folder or an open file left from the earlier call.
  fs::remove_all(dir.File("Data"));
  ASSERT_TRUE(file.Append({0, MessageLevel::kWarning, "logging", "after"}));
  const std::string text = test::ReadFile(path);
  EXPECT_EQ(text.find("before"), std::string::npos) << text;
  EXPECT_NE(text.find("warning logging: after\n"), std::string::npos) << text;
}

TEST_F(MessagesTest, AFileThatIsNotARegularFileIsRefusedWithoutBlockingAndSaidOnce) {
  const std::string path = dir.File("messages.log");
  // Opening a FIFO for writing normally waits for a reader, and there is none here, so a plain
  // open would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  MessageLogFile file(path);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(file.Append({0, MessageLevel::kError, "port", "one"}));
  EXPECT_FALSE(file.Append({0, MessageLevel::kError, "port", "two"}));
  const std::string said = testing::internal::GetCapturedStderr();
  // Both appends failed, yet the text must equal one line exactly, so a repeated complaint would
  // show up here.
  EXPECT_EQ(said,
            "harbourline: the message log " + path + " cannot be written: not a regular file\n");
}

TEST_F(MessagesTest, StandardErrorGetsALoggingFailureOnceAndAgainWhenItChanges) {
  LoggingState logging(&log);
  log.AddListener(PrintToStandardError);
  const TDateTime now = scheduler.clock().NowUtc();
  testing::internal::CaptureStderr();
  // Three failures with the same file and reason must print one line; the next call differs only
  // in its reason and must print again.
  for (int i = 0; i < 3; ++i) logging.Failed(now, "Pier Tide.txt", "No space left on device");
  logging.Failed(now, "Pier Tide.txt", "Input/output error");
  logging.Succeeded();  // said in the log, not as a warning
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "harbourline: 2026-12-15T14:02:11Z error logging: Logging failed: Pier Tide.txt: No "
            "space left on device\n"
            "harbourline: 2026-12-15T14:02:11Z error logging: Logging failed: Pier Tide.txt: "
            "Input/output error\n");
}

}  // namespace
}  // namespace hl
