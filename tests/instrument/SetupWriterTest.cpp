/*
 * Runs the set-up writer against a scripted instrument on a simulated clock and checks the exact
 * command lines, their order and timing, and what is reported to the operator. A test fills the
 * station's settings, marks those to be sent and calls WriteSetup. The instrument then records
 * each line with its arrival time and answers from its table or script. The station, marks,
 * controls and status sink come from the shared fixture, so marks and replies must be in place
 * before the write.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "DialogueFixture.h"

namespace hl {
namespace {

using test::ScriptedInstrument;

class SetupWriterTest : public test::DialogueFixture {
 protected:
  SetupWriterTest() {
    // Gives each setting command a default "OK", so a test scripts only the answers it is about.
    for (const char* number :
         {"#013", "#041", "#043", "#045", "#047", "#049",  "#035", "#037", "#039",
          "#033", "#052", "#023", "#009", "#011", "#025",  "#031", "#017", "#019",
          "#021", "#070", "#072", "#054", "#106", "$ICLK", "$CLR"})
      instrument.Set(number, "OK");
    // A bare "#" is answered "ERROR", as by the instrument.
  }
  // The call's parentheses keep the commas of a braced list from splitting the arguments of
  // EXPECT_EQ.
  std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    return std::vector<std::string>(lines.begin(), lines.end());
  }
};

TEST_F(SetupWriterTest, EveryMarkedSettingInOrder) {
  InstrumentSettings& s = station.instrument();
  auto& slots = station.stations()[0].slots;
  s.StationId = 3;
  slots[2].units = "FEET";
  slots[3].units = "M/SEC";
  s.SiteCalLowHeight = 2.5;
  s.SiteCalHighHeight = 3;
  s.UserBurstPeriod = 40;
  s.UserBurstInterval = 6;
  // The semicolon separates fields and the line end closes a command, so the writer must drop
  // both: "PierHeadX" is expected.
  s.SiteInformation = "Pier;Head\r\nX";
  s.RunMode = "BURST";
  s.BurstPreset = 52;
  s.OutputFormat = 4;
  s.UserCalGain = 1.025;
  // A value with no finite decimal form pins the precision: fifteen digits go out, while 2.5 and 3
  // carry no padding zeros.
  s.UserCalOffset = 1.0 / 3;
  s.RadioFitted = 1;
  s.RadioDelay = 250;
  s.BluetoothFitted = 1;
  s.BluetoothOnPeriod = 2;
  s.MetInput = 2;
  s.PressureFitted = 1;
  s.RadarFitted = 0;
  slots[6].units = "HPA";
  slots[7].units = "F";
  s.RadarDatum = 0.5;
  for (int i = 1; i < kSettingCount; ++i) marks.Mark(static_cast<Setting>(i));
  controls.ReadFileTable = 1;

  writer.WriteSetup();

  // 25 settings, plus a bare "#" after each of the two calibration heights.
  ASSERT_EQ(instrument.lines.size(), 27u);
  // The last two lines are left out because the clock line depends on the moment it is sent.
  const std::vector<std::string> before_clock(instrument.lines.begin(), instrument.lines.end() - 2);
  EXPECT_EQ(before_clock, Lines({"#013;3",
                                 "#041;2",
                                 "#043;1",
                                 "#045;2.5",
                                 "#",
                                 "#047;3",
                                 "#",
                                 "#049",
                                 "#035;40;6",
                                 "#037;PierHeadX",
                                 "#039;B52",
                                 "#033;4",
                                 "#052;1.025;0.333333333333333",
                                 "#023;5",
                                 "#009;1",
                                 "#011;250",
                                 "#025;1",
                                 "#031;2",
                                 "#017;2",
                                 "#019;1",
                                 "#021;0",
                                 "#070;1",
                                 "#072;1",
                                 "#054;0.5",
                                 "#106;0.5;20"}));
  // Day, month, century, year and the tens digit of the hour; the digits after that move with the
  // simulated time.
  EXPECT_EQ(instrument.lines[25].substr(0, 19), "$ICLK;05;03;20;24;1");
  EXPECT_EQ(instrument.lines[26], "$CLR");
  // Each setting was acknowledged once; the instrument's "ERROR" to the "#" after a calibration
  // height never passed for the answer to the next setting.
  EXPECT_EQ(status.Count(StatusSink::kActivity, "Set Parameter"), 25);
  EXPECT_EQ(status.Count(StatusSink::kLine, "ERROR!"), 0);
  EXPECT_TRUE(status.Count(StatusSink::kActivity, "Setting User Pressure Calibration") > 0);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Setup Complete");
  EXPECT_EQ(status.Last(StatusSink::kLine), "");
  EXPECT_EQ(station.link_state().LinkStep, 41);
  EXPECT_TRUE(marks.IsMarked(Setting::StationId));  // the pages clear the marks, not the write
}

// Four settings are marked but three lines go out. The refused "#035" is not repeated and the
// other two are acknowledged, hence two "Set Parameter" entries. Empty site information is still
// sent, as "#037;".
TEST_F(SetupWriterTest, RefusedSettingIsSkippedOnceAndAUnitWithoutCodeSendsNothing) {
  marks.Mark(Setting::PressureUnits);  // slot 2 has no unit text: nothing to send
  marks.Mark(Setting::UserBurst);
  marks.Mark(Setting::SiteInformation);
  marks.Mark(Setting::OutputFormat);
  instrument.Set("#035", "ERROR");
  writer.WriteSetup();
  EXPECT_EQ(instrument.lines, Lines({"#035;40;1", "#037;", "#033;0"}));
  EXPECT_EQ(status.Count(StatusSink::kLine, "ERROR!"), 1);
  EXPECT_EQ(status.Count(StatusSink::kActivity, "Set Parameter"), 2);
}

TEST_F(SetupWriterTest, UnansweredSettingIsGivenUpAfterFiveSends) {
  marks.Mark(Setting::StationId);
  marks.Mark(Setting::DisplayPeriod);
  // The one silent entry holds for all five sends; after them the writer moves on to the next
  // setting.
  instrument.Script("#013", {ScriptedInstrument::Silent()});
  const SetupResult result = writer.WriteSetup();
  EXPECT_EQ(instrument.lines, Lines({"#013;1", "#013;1", "#013;1", "#013;1", "#013;1", "#023;5"}));
  // The station ID may not have been set: that is not reported as a complete set-up.
  EXPECT_FALSE(result.Complete());
  EXPECT_EQ(result.settings, 2);
  EXPECT_EQ(result.unanswered, 1);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Setup Incomplete");
  EXPECT_EQ(status.Last(StatusSink::kLine), "1 of 2 settings unanswered");
}

TEST_F(SetupWriterTest, NothingMarkedOrUploadCancelledSendsNothing) {
  writer.WriteSetup();
  EXPECT_TRUE(instrument.lines.empty());
  // No simulated time passes, so an empty write does not even wait.
  EXPECT_EQ(scheduler.ElapsedMs(), 0);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Setup Complete");

  marks.Mark(Setting::StationId);
  controls.UploadCancelled = 1;
  writer.WriteSetup();
  EXPECT_TRUE(instrument.lines.empty());
  // The count includes the first write: a cancelled upload also ends with the "Complete" text,
  // though a setting was marked.
  EXPECT_EQ(status.Count(StatusSink::kActivity, "Instrument Setup Complete"), 2);
}

TEST_F(SetupWriterTest, WindUnitsThenTheClockAtTheMomentOfSending) {
  // Sent ahead of the clock, this setting uses up simulated time, so a clock line built when the
  // write began would be too old.
  marks.Mark(Setting::WindSpeedUnits);
  marks.Mark(Setting::RtcTime);
  station.stations()[0].slots[3].units = "MPH";
  writer.WriteSetup();
  ASSERT_EQ(instrument.lines.size(), 2u);
  EXPECT_EQ(instrument.lines[0], "#043;2");
  int d, mo, c, y, h, mi, se;
  ASSERT_EQ(std::sscanf(instrument.lines[1].c_str(), "$ICLK;%2d;%2d;%2d;%2d;%2d;%2d;%2d", &d, &mo,
                        &c, &y, &h, &mi, &se),
            7);
  EXPECT_EQ(instrument.lines[1].size(), 26u);
  const TDateTime sent = EncodeDate(c * 100 + y, mo, d) + EncodeTime(h, mi, se);
  const TDateTime read =
      EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0) + FromMilliseconds(instrument.times[1]);
  // Built just before its 28 characters went out at 100 ms each.
  EXPECT_LE(ToMilliseconds(sent), ToMilliseconds(read) - 2700);
  // The 28 characters take 2800 ms and whole seconds can hide up to 999 ms more, so the time sent
  // lags arrival by at most 3799 ms.
  EXPECT_GE(ToMilliseconds(sent), ToMilliseconds(read) - 3800);
}

TEST_F(SetupWriterTest, CalibrationHeightIsFollowedAtOnceByTheTrigger) {
  station.instrument().SiteCalLowHeight = 2.5;
  marks.Mark(Setting::SiteCalLow);
  // With the "OK" held back for 3000 ms, a trigger that waited for it would miss the 300 ms limit
  // below, which is the time the three characters of "#" and its line end take at 100 ms each.
  instrument.Script("#045", {ScriptedInstrument::Reply("OK", 3000)});
  instrument.Script("#", {ScriptedInstrument::Silent()});
  writer.WriteSetup();
  EXPECT_EQ(instrument.raw, "#045;2.5\r\n#\r\n");
  ASSERT_EQ(instrument.times.size(), 2u);
  EXPECT_LE(instrument.times[1] - instrument.times[0], 300);
  EXPECT_EQ(status.Count(StatusSink::kActivity, "Set Parameter"), 1);
}

}  // namespace
}  // namespace hl
