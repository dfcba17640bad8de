// The command dialogue when things go wrong: a stop or cancel in the middle of a sequence, a port
// that closes, an instrument that falls silent, a keep-alive due during a command, a line
// collector left armed, replies too long or full of control characters.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "DialogueFixture.h"

namespace hl {
namespace {

using test::ScriptedInstrument;

class DialogueFaultsTest : public test::DialogueFixture {
 protected:
  // Every question of a full interrogation answered with something it parses.
  void AnswerEverything() {
    for (int step = 1; step <= 34; ++step) {
      std::string question = command::Interrogation(step);
      question.resize(question.size() - 2);
      instrument.Set(question, "1");
    }
    instrument.Set("$CODE", "0562301A5");
    for (const char* pair : {"#046", "#048", "#053", "#107", "#036"}) instrument.Set(pair, "1;2");
    instrument.Set("$OCLK", "05/03/2024 14:08:30");
    instrument.Set("$FREE", "Memory used 100 of 900 bytes");
    instrument.Set("$DIR", "Directory");
  }
  // An instrument that answered its interrupt and then nothing more.
  void SilenceEverything() {
    for (int step = 1; step <= 34; ++step) {
      std::string question = command::Interrogation(step);
      question.resize(question.size() - 2);
      instrument.Script(question, {ScriptedInstrument::Silent()});
    }
  }
  void FullScope() {
    controls.ReadVersion = 1;
    controls.QuestionScope = 0;
    controls.ReadFileTable = 1;
  }
  // Runs fn at the given virtual time from now.
  void At(int64_t ms, std::function<void()> fn) { scheduler.CallAfter(ms, std::move(fn)); }
};

TEST_F(DialogueFaultsTest, ACancelEndsEverySequenceAtItsNextPause) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"interrupt of a silent instrument",
       [this] {
         instrument.Script("#", {ScriptedInstrument::Silent()});
         link_control.InterruptInstrument();
         EXPECT_EQ(station.link_state().AttemptCounter, kAttemptsDone);
         EXPECT_EQ(status.Last(StatusSink::kActivity), "Failed to Interrupt");
       }},
      {"interrogation",
       [this] {
         AnswerEverything();
         instrument.Script("#018", {ScriptedInstrument::Silent()});
         FullScope();
         const InterrogationResult r = interrogation.Interrogate();
         EXPECT_TRUE(r.stopped);
         EXPECT_FALSE(r.Answered());
       }},
      {"set-up write",
       [this] {
         marks.Mark(Setting::StationId);
         marks.Mark(Setting::DisplayPeriod);
         instrument.Script("#013", {ScriptedInstrument::Silent()});
         const SetupResult r = writer.WriteSetup();
         EXPECT_TRUE(r.stopped);
         EXPECT_FALSE(r.Complete());
         EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Setup Cancelled");
       }},
      {"rate change of an instrument that does not answer at the new rate",
       [this] { link_control.ChangeInstrumentBaud(9600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station.link_state().CancelRequested = false;
    instrument.lines.clear();
    instrument.times.clear();
    const int64_t request_at = scheduler.ElapsedMs() + 3000;
    At(3000, [this] { station.link_state().CancelRequested = true; });
    c.run();
    // Ended within one pause of the request, and nothing was sent after it.
    EXPECT_LE(scheduler.ElapsedMs(), request_at + 1100);
    if (!instrument.times.empty()) {
      EXPECT_LE(instrument.times.back(), request_at + 1000);
    }
    scheduler.AdvanceBy(200000);  // whatever was still due
  }
}

TEST_F(DialogueFaultsTest, AStoppedInterrogationSendsNothingMoreAndHoldsNothing) {
  AnswerEverything();
  instrument.Script("#020", {ScriptedInstrument::Silent()});
  FullScope();
  At(5000, [this] { scheduler.RequestStop(); });
  const InterrogationResult r = interrogation.Interrogate();
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Interrogation Cancelled");
  // No keep-alive for a program that is going.
  EXPECT_FALSE(ctx.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).IsActive());
  const size_t sent = instrument.lines.size();
  scheduler.AdvanceBy(600000);
  EXPECT_EQ(instrument.lines.size(), sent);
}

TEST_F(DialogueFaultsTest, AClosedPortEndsTheInterrogationAtOnceAsAFailure) {
  AnswerEverything();
  instrument.Script("#022", {ScriptedInstrument::Silent()});
  FullScope();
  // The adapter is pulled while the sixth question waits for its reply.
  int64_t pulled_at = 0;
  At(8000, [this, &pulled_at] {
    pulled_at = scheduler.ElapsedMs();
    pair.A().Close();
  });
  const InterrogationResult r = interrogation.Interrogate();
  EXPECT_TRUE(r.port_closed);
  EXPECT_FALSE(r.Answered());
  EXPECT_LE(scheduler.ElapsedMs() - pulled_at, 200);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Communications Failed!");
  EXPECT_EQ(status.Last(StatusSink::kLine), "Instrument port closed");
}

TEST_F(DialogueFaultsTest, AnInstrumentThatFallsSilentIsAFailureNotTwentyMinutesOfRetries) {
  // Answered the interrupt (the test skips it), then nothing at all.
  SilenceEverything();
  FullScope();
  const InterrogationResult r = interrogation.Interrogate();
  EXPECT_TRUE(r.fell_silent);
  EXPECT_EQ(r.replies, 0);
  EXPECT_FALSE(r.Answered());
  // Two questions of four sends each, ten seconds apart, and then no more.
  EXPECT_LE(scheduler.ElapsedMs(), 2 * 4 * 11000 + 5000);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Communications Failed!");
  EXPECT_EQ(status.Last(StatusSink::kLine), "The instrument stopped answering");

  // The same instrument falling silent halfway keeps what it said but is no success either.
  AnswerEverything();
  instrument.Script("#014", {ScriptedInstrument::Silent()});
  instrument.Script("#042", {ScriptedInstrument::Silent()});
  FullScope();
  const InterrogationResult half = interrogation.Interrogate();
  EXPECT_GT(half.replies, 0);
  EXPECT_FALSE(half.Answered());
  EXPECT_EQ(station.instrument().SoftwareVersion, "0562301");
}

TEST_F(DialogueFaultsTest, AnInterrogationReportsItsProgress) {
  AnswerEverything();
  FullScope();
  std::vector<std::pair<int, int>> seen;
  interrogation.progress = [&seen](int done, int total) { seen.emplace_back(done, total); };
  ASSERT_TRUE(interrogation.Interrogate().Answered());
  ASSERT_GE(seen.size(), 30u);
  EXPECT_EQ(seen.front().first, 0);
  // The radar answered 1: its two questions are asked, so all 34 are.
  EXPECT_EQ(seen.back(), std::make_pair(34, 34));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].first, seen[i - 1].first);
}

TEST_F(DialogueFaultsTest, TheKeepAliveNeverLandsInsideACommand) {
  // A keep-alive due every 250 ms would fall between the characters of every paced command.
  Timer& keep_alive = ctx.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer);
  keep_alive.SetInterval(250);
  keep_alive.Start();
  marks.Mark(Setting::StationId);
  marks.Mark(Setting::SiteInformation);
  station.instrument().StationId = 3;
  station.instrument().SiteInformation = "Pier";
  instrument.Set("#013", "OK");
  instrument.Set("#037", "OK");
  EXPECT_TRUE(writer.WriteSetup().Complete());
  EXPECT_EQ(instrument.lines, (std::vector<std::string>{"#013;3", "#037;Pier"}));
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Setup Complete");
  // Once nothing is being written, it goes out again.
  scheduler.AdvanceBy(300);
  EXPECT_EQ(instrument.Count("#"), 1);
}

TEST_F(DialogueFaultsTest, AnInterruptIsAnsweredWhateverTheLineCollectorWasLeftDoing) {
  // After a calibration check or live mode the line collector is armed for live lines.
  PacketFramer& lines = ctx.cycle.LineCollector();
  lines.SetFraming("", "\r", false);
  lines.Enable();
  instrument.Set("#", "ERROR");
  link_control.InterruptInstrument();
  EXPECT_TRUE(station.link_state().InterruptAnswered);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Interrupted Instrument");
  EXPECT_FALSE(lines.IsEnabled());
}

TEST_F(DialogueFaultsTest, ReplyTextsLoseControlCharactersAndAreCapped) {
  AnswerEverything();
  instrument.Set("#004", "HEAD\x03LINE\tX");
  instrument.Set("#038", "Pier\x7F" + std::string(400, 'a'));
  instrument.Set("#051", "CAL\x01 1");
  instrument.Set("#008",
                 "1\x03"
                 "2;06;2\x1b"
                 "3");
  instrument.Set("$VOLT", "Batt\tVolts = 12.6\x03");
  instrument.Set("$OCLK", "05/03/2024\x03 14:08:30");
  FullScope();
  ASSERT_TRUE(interrogation.Interrogate().Answered());
  const InstrumentSettings& s = station.instrument();
  EXPECT_EQ(s.HeaderText, "HEADLINEX");
  EXPECT_EQ(s.SiteInformation.size(), Interrogation::kMaxReplyText);
  EXPECT_TRUE(s.SiteInformation.starts_with("Pieraaa"));
  EXPECT_EQ(s.PressureCalibration, "CAL 1");
  EXPECT_EQ(s.Doi, "12");
  EXPECT_EQ(s.Yoi, "23");
  EXPECT_EQ(s.PsuVolts, "12.6");
  EXPECT_EQ(s.ClockText, "05/03/2024 14:08:30");
  // A clock that does not read as one is the time-incorrect error, not a stored marker.
  EXPECT_TRUE(s.InstrumentErrors & Interrogation::kTimeIncorrect);
}

TEST_F(DialogueFaultsTest, AFileTableLongerThan64KilobytesArrivesWhole) {
  AnswerEverything();
  std::string table = "Directory";
  constexpr int kFiles = 3000;  // about 170 kB
  for (int i = 1; i <= kFiles; ++i)
    table += "\r\n" + std::to_string(i) + "\tF" + std::to_string(i) +
             ".DAT\t05/03/2024 14:00:00\tlog [2048] (closed) and some padding text";
  ASSERT_GT(table.size(), 64u * 1024);
  instrument.Set("$DIR", table);
  controls.QuestionScope = 1;
  controls.ReadFileTable = 1;
  ASSERT_TRUE(interrogation.Interrogate().Answered());
  ASSERT_EQ(station.instrument().FileCount, kFiles);
  EXPECT_EQ(station.instrument().FileTable.front().Name, "F1.DAT");
  EXPECT_EQ(station.instrument().FileTable.back().Name, "F3000.DAT");
  EXPECT_EQ(status.Last(StatusSink::kLine), "");

  // Beyond the room for 65,535 entries the table is reported cut, not passed off as whole.
  ctx.MainPort().SetMaxHeld(32 * 1024);
  ASSERT_TRUE(interrogation.Interrogate().Answered());
  EXPECT_LT(station.instrument().FileCount, kFiles);
  EXPECT_EQ(status.Last(StatusSink::kLine), "File Table Incomplete: the reply was too long");
}

TEST_F(DialogueFaultsTest, FilesBeyondTheTablesRoomAreReportedNotPassedOffAsWhole) {
  AnswerEverything();
  std::string table = "Directory";
  for (int i = 1; i <= 65536; ++i)
    table += "\r\n" + std::to_string(i) + "\tF" + std::to_string(i) +
             ".DAT\t05/03/2024 14:00:00\t[1] ()";
  instrument.Set("$DIR", table);
  controls.QuestionScope = 1;
  controls.ReadFileTable = 1;
  ASSERT_TRUE(interrogation.Interrogate().Answered());
  ASSERT_EQ(station.instrument().FileCount, 65535);
  EXPECT_EQ(station.instrument().FileTable.back().Name, "F65535.DAT");
  EXPECT_EQ(status.Last(StatusSink::kLine), "File Table Incomplete: the reply was too long");
}

}  // namespace
}  // namespace hl
