// Erasing the instrument's memory from the upload screen, against the simulated instrument on
// the virtual clock: two confirmations, one "$CLR" however long the erase takes, then the file
// table read again.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/CommsWizard.h"
#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "support/StationFixture.h"
#include "support/TestSupport.h"

namespace hl::sim {
namespace {

class EraseMemoryTest : public test::StationFixture {
 protected:
  EraseMemoryTest()
      : StationFixture(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 0)),
        wizard(station, ctx, link_control, available),
        sim(scheduler, pair.B()) {
    pair.B().Open();
    sim.AddDemoFiles(3);
    available = {"COM1"};
    station.ReadIniFile();
    EXPECT_TRUE(wizard.LeaveLiveMode());
    EXPECT_EQ(wizard.ChooseMainPort("COM1", LinkType::Rs232, 115200), std::nullopt);
    EXPECT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kEstablished);
  }

  std::vector<std::string> available;
  CommsWizard wizard;
  SimulatedInstrument sim;
};

TEST_F(EraseMemoryTest, YesTwiceSendsOneEraseEvenWhenItOutlastsTheReplyTimeOut) {
  ASSERT_EQ(ctx.instrument.FileCount, 3);
  // A full memory: the answer to "$CLR" comes after 25 s, far past the 10 s of other commands.
  sim.SetReplyDelayMs(25000);
  scheduler.CallAfter(3000, [this] { sim.SetReplyDelayMs(20); });
  std::vector<std::string> asked;
  std::vector<int> steps;
  EXPECT_TRUE(wizard.EraseInstrumentMemory(
      [&](const std::string& q) {
        asked.push_back(q);
        return true;
      },
      [&](int step) { steps.push_back(step); }));
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "This will erase all data from instrument, Do you wish to continue ?",
                       "Memory erase final confirmation"}));
  EXPECT_EQ(status.Count(StatusSink::kLine, "$CLR"), 1);
  EXPECT_TRUE(sim.state().files.empty());
  // The file table was read again.
  EXPECT_EQ(ctx.instrument.FileCount, 0);
  ASSERT_FALSE(steps.empty());
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(steps.back(), 100);
}

TEST_F(EraseMemoryTest, NoAtEitherQuestionErasesNothing) {
  for (int yes_first : {0, 1}) {
    int asked = 0;
    EXPECT_TRUE(wizard.EraseInstrumentMemory(
        [&](const std::string&) { return asked++ == 0 && yes_first == 1; }, [](int) {}));
    EXPECT_EQ(asked, 1 + yes_first);
    EXPECT_EQ(status.Count(StatusSink::kLine, "$CLR"), 0);
    EXPECT_EQ(sim.state().files.size(), 3u);
  }
}

// An erase the instrument did not carry out is said, and the memory figure is read again after
// every erase; a cancel left from an earlier sequence does not stop it.
TEST_F(EraseMemoryTest, AnEraseIsJudgedByTheFileTableReadAfterIt) {
  const auto yes = [](const std::string&) { return true; };
  sim.faults().error_first_sends["$CLR"] = 1;
  std::vector<std::string> heard;
  sim.on_command = [&](const std::string& line) { heard.push_back(line); };
  ASSERT_TRUE(wizard.EraseInstrumentMemory(yes, [](int) {}));
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Memory not erased");
  EXPECT_EQ(ctx.instrument.FileCount, 3);

  wizard.Cancel();  // an operator's cancel of a sequence that has ended
  heard.clear();
  ASSERT_TRUE(wizard.EraseInstrumentMemory(yes, [](int) {}));
  EXPECT_TRUE(sim.state().files.empty());
  EXPECT_EQ(ctx.instrument.FileCount, 0);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Memory Erased");
  EXPECT_TRUE(wizard.NotErased().empty());
  const auto erase = std::find(heard.begin(), heard.end(), "$CLR");
  ASSERT_NE(erase, heard.end());
  EXPECT_NE(std::find(erase, heard.end(), "$FREE"), heard.end());
  EXPECT_EQ(CommsWizard::Summary(ctx.instrument, ctx.links).memory, "Memory Free : 100%");
}

// An instrument busy with its calibration check ignores "$CLR" without a word: the erase is not
// reported as done, every file is still listed, and the memory free is read again.
TEST_F(EraseMemoryTest, AnEraseTheInstrumentIgnoredIsNotReportedAsDone) {
  // The check started behind the program's back (a terminal, another program).
  ASSERT_TRUE(pair.A().Write("#500\r\n"));
  scheduler.AdvanceBy(2000);
  ASSERT_EQ(sim.mode(), SimulatedInstrument::Mode::CalibrationCheck);
  std::vector<std::string> heard;
  sim.on_command = [&](const std::string& line) { heard.push_back(line); };
  ctx.instrument.MemoryUsed = 1;  // a figure the erase must not leave standing
  ASSERT_TRUE(wizard.EraseInstrumentMemory([](const std::string&) { return true; }, [](int) {}));
  EXPECT_EQ(sim.state().files.size(), 3u);
  EXPECT_EQ(ctx.instrument.FileCount, 3);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Memory not erased");
  EXPECT_EQ(status.Count(StatusSink::kActivity, "Memory Erased"), 0);
  EXPECT_NE(std::find(heard.begin(), heard.end(), "$FREE"), heard.end());
  int64_t used = 0;
  for (const LoggedFile& f : sim.state().files) used += f.size;
  EXPECT_EQ(ctx.instrument.MemoryUsed, used);
  EXPECT_EQ(std::find(heard.begin(), heard.end(), "$CLR"), heard.end());  // lost in the check
  // Reported (the message log keeps it) and kept for the screen's dialog.
  EXPECT_EQ(status.Last(StatusSink::kLine), "Memory not erased: 1 of 1 settings unanswered");
  EXPECT_EQ(wizard.NotErased(), "Memory not erased: 1 of 1 settings unanswered");
}

// A cancel of an earlier sequence does not end the next upload at once.
TEST_F(EraseMemoryTest, AnEarlierCancelDoesNotEndTheNextUpload) {
  class Yes final : public UploadPrompter {
    OverwriteAnswer AskOverwrite(const std::string&) override { return OverwriteAnswer::kYes; }
    bool AskAppend(const std::string&) override { return false; }
  } prompter;
  wizard.Cancel();
  const std::optional<UploadReport> report =
      wizard.UploadFiles(ctx.instrument.FileTable, prompter, [](int64_t, int64_t) {});
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(report->cancelled);
  ASSERT_EQ(report->files.size(), 3u);
  EXPECT_TRUE(report->AllArrived()) << report->error << report->files[0].reason;
}

}  // namespace
}  // namespace hl::sim
