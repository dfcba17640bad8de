/*
 * Checks which questions an interrogation sends, in what order and how often, and what each reply
 * leaves in the station's settings. Tests of the sequence script the instrument's answers, set the
 * controls that choose the questions, and then call Interrogate. Tests of parsing use Parse, which
 * hands one reply to the handler at a chosen step without sending anything. Both routes write to
 * the same station.instrument(), and it is not cleared between the cases of a test unless the test
 * does so, so the order of the cases often matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "DialogueFixture.h"
#include "instrument/LoggedUpload.h"

namespace hl {
namespace {

using test::ScriptedInstrument;

class InterrogationTest : public test::DialogueFixture {
 protected:
  // An instrument with a CT probe, a full met station and a radar.
  void AnswerEverything() {
    // Keyed by the command text without its line end, in the order the questions are asked. The
    // position is therefore the step number that Parse takes: "#029" is the sixteenth entry and
    // step 16, "$DIR" is step 34.
    const std::pair<const char*, const char*> answers[] = {
        {"$CODE", "0562301A5"},
        {"#075", "1"},
        {"#016", "0"},
        {"#018", "2"},
        {"#020", "0"},
        {"#022", "1"},
        {"#004", "BRINESTAFF LOGGER"},
        {"#014", "3"},
        {"#042", "2"},
        {"#044", "0"},
        {"#046", "0.5;1.25"},
        {"#048", "4.5;9.75"},
        {"#003", "40123"},
        {"#036", "60;10"},
        {"#038", "Pier Head"},
        {"#029", "B3"},
        {"#034", "2"},
        {"#051", "CAL 1234"},
        {"#053", "1.025;-0.5"},
        {"#008", "12;06;23"},
        {"#024", "7"},
        {"#006", "60"},
        {"#010", "1"},
        {"#012", "250"},
        {"#026", "1"},
        {"#032", "2"},
        {"#071", "1"},
        {"#073", "1"},
        {"#055", "2.75"},
        {"#107", "0.8;15"},
        {"$OCLK", "05/03/2024 14:08:30"},
        {"$VOLT", "Batt\tVolts = 12.6"},
        {"$FREE", "Memory used 100 of 900 bytes"},
        {"$DIR",
         "Directory\r\n"
         "1\tPIER0001.DAT\t05/03/2024 14:00:00\tlog [2048] (closed)\r\n"
         "2\tPIER0002.DAT\t05/03/2024 15:00:00\tlog [0] (open)"},
    };
    // An answer given with Set holds for every later time the question is asked, so a test can
    // interrogate twice without scripting again. A test may also replace single answers after this
    // call.
    for (const auto& [question, answer] : answers) instrument.Set(question, answer);
  }
  // What a connect sets before its interrogation.
  void Connect() {
    // ReadVersion asks for "$CODE", scope 0 asks the full list instead of the calibration
    // questions alone, and ReadFileTable adds "$DIR".
    controls.ReadVersion = 1;
    controls.QuestionScope = 0;
    controls.ReadFileTable = 1;
  }
  std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    return std::vector<std::string>(lines.begin(), lines.end());
  }
  // Parses a reply as the handler does at a step; true when the step was answered.
  bool Parse(int step, const std::string& reply) {
    station.link_state().LinkStep = step;
    // The count as it stands after a first send. At 6, the fifth pass, an unreadable reply would
    // also move the step on, and a parse failure would look like an answer here.
    station.link_state().AttemptCounter = 2;
    commands.HandleReply(reply);
    return station.link_state().LinkStep == step + 1;
  }
};

TEST_F(InterrogationTest, FullInterrogationFillsTheSettingsAndStationOne) {
  AnswerEverything();
  Connect();
  // Switched on beforehand, so that the false expected below can only come from the interrogation.
  station.links().Rs485Mode = true;
  int menus_enabled = 0;
  interrogation.enable_display_menus = [&] { ++menus_enabled; };

  interrogation.Interrogate();

  EXPECT_EQ(instrument.lines,
            Lines({"$CODE", "#075", "#016", "#018",  "#020",  "#022",  "#004", "#014", "#042",
                   "#044",  "#046", "#048", "#003",  "#036",  "#038",  "#029", "#034", "#051",
                   "#053",  "#008", "#024", "#006",  "#010",  "#012",  "#026", "#032", "#071",
                   "#073",  "#055", "#107", "$OCLK", "$VOLT", "$FREE", "$DIR"}));
  const InstrumentSettings& s = station.instrument();
  // The reply is split at its letter: "0562301A5" gives version 0562301, issue A and release 5.
  // The number of digits before the letter is not fixed, as the eight-digit version in a later
  // test shows.
  EXPECT_EQ(s.SoftwareVersion, "0562301");
  EXPECT_EQ(s.SoftwareIssue, "A");
  EXPECT_EQ(s.SoftwareRelease, "5");
  EXPECT_EQ(s.FirmwareGeneration, 2);
  EXPECT_EQ(s.FamilyName, "Brinestaff");
  EXPECT_FALSE(station.links().Rs485Mode);
  EXPECT_EQ(s.CtProbeFitted, 1);
  EXPECT_EQ(s.OledFitted, 0);
  EXPECT_EQ(s.MetInput, 2);
  EXPECT_EQ(s.PressureFitted, 0);
  EXPECT_EQ(s.RadarFitted, 1);
  EXPECT_EQ(s.HeaderText, "BRINESTAFF LOGGER");
  EXPECT_EQ(s.StationId, 3);
  EXPECT_EQ(s.TideUnits, 2);
  EXPECT_EQ(s.WindSpeedUnits, 0);
  EXPECT_DOUBLE_EQ(s.SiteCalLowHeight, 0.5);
  EXPECT_DOUBLE_EQ(s.SiteCalLowReading, 1.25);
  EXPECT_DOUBLE_EQ(s.SiteCalHighHeight, 4.5);
  EXPECT_DOUBLE_EQ(s.SiteCalHighReading, 9.75);
  EXPECT_EQ(s.SerialNumber, 40123);
  EXPECT_EQ(s.UserBurstPeriod, 60);
  EXPECT_EQ(s.UserBurstInterval, 10);
  EXPECT_EQ(s.SiteInformation, "Pier Head");
  // "B3" is taken apart into the mode letter and a preset number. The mode also decides the
  // sampling rate code, 8 for this burst reply.
  EXPECT_EQ(s.RunMode, "BURST");
  EXPECT_EQ(s.BurstPreset, 3);
  EXPECT_EQ(s.SamplingRateCode, 8);
  EXPECT_EQ(menus_enabled, 1);
  EXPECT_EQ(s.OutputFormat, 2);
  EXPECT_EQ(s.PressureCalibration, "CAL 1234");
  EXPECT_DOUBLE_EQ(s.UserCalGain, 1.025);
  EXPECT_DOUBLE_EQ(s.UserCalOffset, -0.5);
  // The three date parts stay text, which is why the month keeps its leading zero.
  EXPECT_EQ(s.Doi, "12");
  EXPECT_EQ(s.Moi, "06");
  EXPECT_EQ(s.Yoi, "23");
  EXPECT_EQ(s.DisplayPeriod, 7);
  EXPECT_EQ(s.RejectionRate, 60);
  EXPECT_EQ(s.RadioFitted, 1);
  EXPECT_EQ(s.RadioDelay, 250);
  EXPECT_EQ(s.BluetoothFitted, 1);
  EXPECT_EQ(s.BluetoothOnPeriod, 2);
  EXPECT_EQ(s.AirPressureUnits, 1);
  EXPECT_EQ(s.AirTemperatureUnits, 1);
  EXPECT_DOUBLE_EQ(s.RadarDatum, 2.75);
  EXPECT_DOUBLE_EQ(s.RadarMinRange, 0.8);
  EXPECT_DOUBLE_EQ(s.RadarMaxRange, 15);
  EXPECT_EQ(s.ClockText, "05/03/2024 14:08:30");
  EXPECT_EQ(s.InstrumentErrors, 0);
  EXPECT_EQ(s.PsuVolts, "12.6");
  EXPECT_EQ(s.MemoryUsed, 100);
  EXPECT_EQ(s.MemoryFitted, 900);
  // Not sent by the instrument but worked out from the two counts it gives: 900 - 100.
  EXPECT_EQ(s.MemoryFree, 800);
  // The heading line "Directory" does not count as an entry.
  ASSERT_EQ(s.FileCount, 2);
  ASSERT_EQ(s.FileTable.size(), 2u);
  EXPECT_EQ(s.FileTable[0].Name, "PIER0001.DAT");
  EXPECT_EQ(s.FileTable[0].Date, "05/03/2024");
  EXPECT_EQ(s.FileTable[0].Time, "14:00:00");
  EXPECT_EQ(s.FileTable[0].Size, "2048");
  EXPECT_EQ(s.FileTable[0].SiteInfo, "");
  EXPECT_EQ(s.FileTable[1].Name, "PIER0002.DAT");
  EXPECT_EQ(s.FileTable[1].Size, "0");

  // The tide slots follow the radar, the met slots the full met station, 10 and 11 the probe.
  const auto& slots = station.stations()[0].slots;
  // Joins the flags of the 15 slots into one string, so that a mismatch shows at a glance which
  // slot is wrong.
  std::string fitted;
  for (const auto& slot : slots) fitted += slot.fitted;
  EXPECT_EQ(fitted, "111111111111110");
  // The unit names follow from the codes answered earlier: tide units 2 gives FEET, wind speed 0
  // KNOTS, air pressure 1 HPA and air temperature 1 F.
  EXPECT_EQ(slots[2].units, "FEET");
  EXPECT_EQ(slots[3].units, "KNOTS");
  EXPECT_EQ(slots[4].units, "KNOTS");
  EXPECT_EQ(slots[6].units, "HPA");
  EXPECT_EQ(slots[7].units, "F");
  EXPECT_EQ(slots[8].units, "F");
  EXPECT_EQ(station.stations()[1].slots[2].units, "");  // only station 1 is touched

  EXPECT_EQ(station.link_state().LinkStep, 35);
  // Cleared by the run, so the next interrogation does not ask for the version again unless a
  // caller sets it.
  EXPECT_EQ(controls.ReadVersion, 0);
  EXPECT_TRUE(ctx.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).IsActive());
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Interrogated");
  EXPECT_EQ(status.Last(StatusSink::kLine), "");
  // These texts are replaced by later ones during the run, so they are looked for in the whole
  // record and not with Last.
  EXPECT_TRUE(0 < status.Count(StatusSink::kActivity, "Getting Manufacture and Cal Dates"));
  EXPECT_TRUE(0 < status.Count(StatusSink::kActivity, "Received DOI, MOI, YOI"));
  EXPECT_TRUE(0 < status.Count(StatusSink::kActivity, "Received File Table"));
}

TEST_F(InterrogationTest, WithoutRadarTheRadarQuestionsAreNotAsked) {
  AnswerEverything();
  // The radar answer comes at step 6, well before the radar questions at steps 29 and 30, so it
  // can still rule them out. The pressure sensor is reported fitted instead.
  instrument.Set("#022", "0");
  instrument.Set("#020", "1");
  Connect();
  controls.ReadFileTable = 0;
  interrogation.Interrogate();
  EXPECT_EQ(instrument.Count("#055"), 0);
  EXPECT_EQ(instrument.Count("#107"), 0);
  EXPECT_EQ(instrument.Count("$DIR"), 0);
  EXPECT_EQ(instrument.lines.back(), "$FREE");
  // An answer to "$DIR" is scripted, but with ReadFileTable at 0 it is never asked for.
  EXPECT_EQ(station.instrument().FileCount, 0);
}

TEST_F(InterrogationTest, CalibrationScopeAsksOnlyTheCalibrationQuestions) {
  AnswerEverything();
  instrument.Set("$CODE", "0562318B2");
  controls.ReadVersion = 1;
  controls.QuestionScope = 1;
  controls.ReadFileTable = 1;
  interrogation.Interrogate();
  EXPECT_EQ(instrument.lines,
            Lines({"$CODE", "#075", "#046", "#048", "#053", "#071", "#073", "$FREE", "$DIR"}));
  // Generation 1 is what lets "#075", "#071" and "#073" into the calibration list; generation 0
  // leaves them out.
  EXPECT_EQ(station.instrument().FirmwareGeneration, 1);

  // A later interrogation in the same run keeps the generation without asking again.
  instrument.lines.clear();
  // The first run cleared ReadVersion, so "$CODE" is gone from the list. The probe and air unit
  // questions remain, because the stored generation is still 1.
  interrogation.Interrogate();
  EXPECT_EQ(instrument.lines,
            Lines({"#075", "#046", "#048", "#053", "#071", "#073", "$FREE", "$DIR"}));
}

TEST_F(InterrogationTest, GenerationZeroSkipsTheProbeAndAirUnitQuestions) {
  AnswerEverything();
  // Eight digits before the letter, where the other versions have seven.
  instrument.Set("$CODE", "05623000C1");
  controls.ReadVersion = 1;
  controls.QuestionScope = 1;
  interrogation.Interrogate();
  EXPECT_EQ(instrument.lines, Lines({"$CODE", "#046", "#048", "#053"}));
  EXPECT_EQ(station.instrument().SoftwareVersion, "05623000");
  EXPECT_EQ(station.instrument().SoftwareIssue, "C");
  EXPECT_EQ(station.instrument().SoftwareRelease, "1");
  EXPECT_EQ(station.instrument().FirmwareGeneration, 0);
}

TEST_F(InterrogationTest, CancelledUploadAsksNothing) {
  AnswerEverything();
  Connect();
  controls.UploadCancelled = 1;
  interrogation.Interrogate();
  // Nothing is sent, yet the step still runs through to 35 and the closing text is the same as
  // after a real interrogation. Neither of them tells a caller that questions were asked.
  EXPECT_TRUE(instrument.lines.empty());
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Interrogated");
  EXPECT_EQ(station.link_state().LinkStep, 35);
}

// Calibration scope on a generation 0 instrument asks #046, #048 and #053.
TEST_F(InterrogationTest, RetryRules) {
  struct Case {
    const char* name;
    // Answers are used up one per send, and the last one repeats: a single "ERROR" refuses the
    // second send as well.
    std::vector<ScriptedInstrument::Answer> low, high;
    std::vector<std::string> expected_lines;
    // The heights and the low reading expected at the end. A 0 means that the field was never
    // written, as the settings are cleared before each case.
    double low_height, low_reading, high_height;
  };
  using A = ScriptedInstrument;
  // Silence and unreadable replies cost four sends, and the pass that follows goes to the next
  // step. The attempt count is carried over, so "#048" then starts in its fifth pass: a good reply
  // is still taken, but "3.5;x" gets no second send. That is why the last case ends with 3.5 and
  // its scripted "3;4" is never used. Numbers are stored one by one as they convert, which leaves
  // 1.5 in the height although "x" fails.
  const Case cases[] = {
      {"error to the first send repeats the step",
       {A::Reply("ERROR"), A::Reply("1;2")},
       {A::Reply("3;4")},
       {"#046", "#046", "#048", "#053"},
       1,
       2,
       3},
      {"error to the second send moves on",
       {A::Reply("ERROR")},
       {A::Reply("3;4")},
       {"#046", "#046", "#048", "#053"},
       0,
       0,
       3},
      {"silent step: four sends, then the next step in the fifth pass",
       {A::Silent()},
       {A::Reply("3;4")},
       {"#046", "#046", "#046", "#046", "#048", "#053"},
       0,
       0,
       3},
      {"garbled answers are no answers",
       {A::Garbled("1;2")},
       {A::Reply("3;4")},
       {"#046", "#046", "#046", "#046", "#048", "#053"},
       0,
       0,
       3},
      {"a parse failure keeps the fields converted before it and asks again",
       {A::Reply("1.5;x")},
       {A::Reply("3;4")},
       {"#046", "#046", "#046", "#046", "#048", "#053"},
       1.5,
       0,
       3},
      {"a parse failure in the fifth pass skips that step too",
       {A::Silent()},
       {A::Reply("3.5;x"), A::Reply("3;4")},
       {"#046", "#046", "#046", "#046", "#048", "#053"},
       0,
       0,
       3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also puts the firmware generation back to 0, which keeps the questions down to the three
    // calibration ones.
    station.instrument() = InstrumentSettings{};
    // Each interrogation leaves this timer running, and a "#" sent by it would be one more entry
    // in the lines compared below.
    ctx.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer)
        .Stop();  // no keep-alive between the cases
    instrument.lines.clear();
    instrument.times.clear();
    instrument.Script("#046", c.low);
    instrument.Script("#048", c.high);
    instrument.Set("#053", "1;0");
    controls.QuestionScope = 1;
    interrogation.Interrogate();
    EXPECT_EQ(instrument.lines, c.expected_lines);
    EXPECT_DOUBLE_EQ(station.instrument().SiteCalLowHeight, c.low_height);
    EXPECT_DOUBLE_EQ(station.instrument().SiteCalLowReading, c.low_reading);
    EXPECT_DOUBLE_EQ(station.instrument().SiteCalHighHeight, c.high_height);
    // However a step fails, the sequence goes on to its end, and "#053" is still asked.
    EXPECT_EQ(station.link_state().LinkStep, 35);
    EXPECT_EQ(instrument.lines.back(), "#053");
  }
}

TEST_F(InterrogationTest, UnansweredSendsAreTenSecondsApart) {
  instrument.Script("#046", {ScriptedInstrument::Silent()});
  instrument.Set("#048", "3;4");
  instrument.Set("#053", "1;0");
  controls.QuestionScope = 1;
  interrogation.Interrogate();
  ASSERT_EQ(instrument.Count("#046"), 4);
  // Five sends give four gaps: three between the repeats of "#046", and one from the last repeat
  // to "#048". Moving on to the next question thus takes a full reply wait too.
  for (int i = 1; i < 5; ++i) {
    // At least the ten-second reply wait, with up to 100 ms more for sending and polling.
    const int64_t gap = instrument.times[i] - instrument.times[i - 1];
    EXPECT_GE(gap, 10000);
    EXPECT_LE(gap, 10100);
  }
}

TEST_F(InterrogationTest, LateFileTableIsAcceptedInTheSequence) {
  instrument.Set("#046", "1;2");
  instrument.Set("#048", "3;4");
  instrument.Set("#053", "1;0");
  instrument.Script("$DIR", {ScriptedInstrument::Reply(
                                "Dir\r\n1\tA.DAT\t01/03/2024 10:00:00\tx [5] (y)", 4 * 60000)});
  controls.QuestionScope = 1;
  controls.ReadFileTable = 1;
  interrogation.Interrogate();
  // The table comes after four minutes. Under the ten-second limit of the other questions, "$DIR"
  // would have been sent again long before.
  EXPECT_EQ(instrument.Count("$DIR"), 1);
  ASSERT_EQ(station.instrument().FileCount, 1);
  EXPECT_EQ(station.instrument().FileTable[0].Name, "A.DAT");
}

TEST_F(InterrogationTest, RepliesParsedStepByStep) {
  InstrumentSettings& s = station.instrument();
  // The rows build on each other, as the settings are not reset between them. A check after a
  // refused reply therefore often expects the value of an earlier row: "7a" leaves the 7 stored
  // just before.
  struct Case {
    int step;
    const char* reply;
    bool answered;
    std::function<void()> check;
  };
  // The generation depends on both number and letter: 0562318 with B gives 1, while 0999999 gives
  // 2 with A but 0 with B.
  const Case cases[] = {
      {1, "0562318B2", true, [&] { EXPECT_EQ(s.FirmwareGeneration, 1); }},
      {1, "0562301a5", true,
       [&] {
         // The issue letter is stored in upper case, whatever the instrument sent.
         EXPECT_EQ(s.SoftwareIssue, "A");
         EXPECT_EQ(s.FirmwareGeneration, 2);
       }},
      {1, "0999999A5", true, [&] { EXPECT_EQ(s.FirmwareGeneration, 2); }},
      {1, "0999999B5", true, [&] { EXPECT_EQ(s.FirmwareGeneration, 0); }},
      {1, "05623", true,
       [&] {
         // Without a letter there is nothing to split at, so the whole reply is the version, and
         // the step still counts as answered.
         EXPECT_EQ(s.SoftwareVersion, "05623");
         EXPECT_EQ(s.SoftwareIssue, "");
       }},
      {8, "7", true, [&] { EXPECT_EQ(s.StationId, 7); }},
      {8, "7a", false, [&] { EXPECT_EQ(s.StationId, 7); }},
      {8, "", false, [] {}},
      {14, "120;15", true,
       [&] {
         // The next row sends "30" alone and the 120 stays: a reply without its separator is
         // refused before the first number is stored.
         EXPECT_EQ(s.UserBurstPeriod, 120);
         EXPECT_EQ(s.UserBurstInterval, 15);
       }},
      {14, "30", false, [&] { EXPECT_EQ(s.UserBurstPeriod, 120); }},
      {16, "B3", true,
       [&] {
         EXPECT_EQ(s.RunMode, "BURST");
         EXPECT_EQ(s.BurstPreset, 3);
         EXPECT_EQ(s.SamplingRateCode, 8);
       }},
      {16, "X", true,
       [&] {
         // An unknown mode letter is accepted without changing anything, so the values from "B3"
         // still stand and the question is not repeated.
         EXPECT_EQ(s.RunMode, "BURST");
         EXPECT_EQ(s.SamplingRateCode, 8);
       }},
      {16, "M1", true,
       [&] {
         EXPECT_EQ(s.RunMode, "CONT");
         EXPECT_EQ(s.SamplingRateCode, 1);
         // Continuous mode has no preset of its own and leaves the one from "B3" in place.
         EXPECT_EQ(s.BurstPreset, 3);
       }},
      {16, "B", false,
       [&] {
         EXPECT_EQ(s.RunMode, "BURST");  // set before the number failed
         // Still the 1 that came with "M1", because the burst rate is set only once the number has
         // been read.
         EXPECT_EQ(s.SamplingRateCode, 1);
       }},
      {19, "1.5;x", false,
       [&] {
         // Here the separator is present, so the gain is stored before the offset fails to
         // convert. The row after this one, "2" without a separator, does not replace the 1.5.
         EXPECT_DOUBLE_EQ(s.UserCalGain, 1.5);
         EXPECT_DOUBLE_EQ(s.UserCalOffset, 0);
       }},
      {19, "2", false, [&] { EXPECT_DOUBLE_EQ(s.UserCalGain, 1.5); }},
      {20, "a;b", true,
       [&] {
         // With one separator the month is the part left empty; with none, as in the next row, the
         // whole text lands in the year. Nothing is converted, so neither reply is refused.
         EXPECT_EQ(s.Doi, "a");
         EXPECT_EQ(s.Moi, "");
         EXPECT_EQ(s.Yoi, "b");
       }},
      {20, "abc", true,
       [&] {
         EXPECT_EQ(s.Doi, "");
         EXPECT_EQ(s.Moi, "");
         EXPECT_EQ(s.Yoi, "abc");
       }},
      {31, "??", true,
       [&] {
         // An unreadable clock is kept as text and flagged as an error, but it counts as answered,
         // so the clock is not asked for again.
         EXPECT_EQ(s.ClockText, "??");
         EXPECT_EQ(s.InstrumentErrors, Interrogation::kTimeIncorrect);
       }},
      {32, "12.6", true, [&] { EXPECT_EQ(s.PsuVolts, "12.6"); }},
      {32, "Batt\tVolts = 12.6", true, [&] { EXPECT_EQ(s.PsuVolts, "12.6"); }},
      {33, "Memory used 100 of 900 bytes", true,
       [&] {
         EXPECT_EQ(s.MemoryUsed, 100);
         EXPECT_EQ(s.MemoryFitted, 900);
         EXPECT_EQ(s.MemoryFree, 800);
       }},
      {33, "Memory used 300 of 1000", false,
       [&] {
         // The used count is stored before the missing " bytes" makes the second count fail. Free
         // memory stays at 800 and is not worked out as 900 - 300, since that needs both counts
         // from the same reply.
         EXPECT_EQ(s.MemoryUsed, 300);
         EXPECT_EQ(s.MemoryFitted, 900);
         EXPECT_EQ(s.MemoryFree, 800);
       }},
      // Counts whose difference does not fit are refused instead of overflowing.
      {33, "Memory used -9223372036854775808 of 1 bytes", false,
       [&] {
         // The difference would be 1 + 2^63, more than int64_t can hold. Both counts are stored by
         // then, and only the free figure keeps its earlier value.
         EXPECT_EQ(s.MemoryUsed, std::numeric_limits<int64_t>::min());
         EXPECT_EQ(s.MemoryFitted, 1);
         EXPECT_EQ(s.MemoryFree, 800);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + " " + c.reply);
    // Has to run before the check, which reads what this reply left behind.
    EXPECT_EQ(Parse(c.step, c.reply), c.answered);
    c.check();
  }
}

TEST_F(InterrogationTest, FittedFlagsFollowTheHardwareAnswers) {
  struct Case {
    int ct, met, pressure, radar;
    const char* fitted;  // slots 0 to 14
  };
  // Pressure or radar fits slots 0 to 2 and 12 to 13, the probe 10 and 11. Met input 1 fits slots
  // 3 to 5, and input 2 fits 3 to 9. Slot 14 stays unfitted throughout. The last row depends on
  // the one before it: input 5 leaves slots 3 to 9 as input 2 had set them, while the tide and
  // probe slots are cleared.
  const Case cases[] = {
      {0, 1, 0, 0, "000111000000000"},
      {0, 0, 1, 0, "111000000000110"},
      {1, 2, 0, 1, "111111111111110"},
      {0, 5, 0, 0, "000111111100000"},  // an unknown met input leaves the met slots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fitted);
    station.instrument().CtProbeFitted = c.ct;
    station.instrument().MetInput = c.met;
    station.instrument().PressureFitted = c.pressure;
    // The flags are worked out when the radar answer arrives, the last of the four, so the other
    // three have to be in the settings before it.
    ASSERT_TRUE(Parse(6, std::to_string(c.radar)));
    std::string fitted;
    for (const auto& slot : station.stations()[0].slots) fitted += slot.fitted;
    EXPECT_EQ(fitted, c.fitted);
  }
}

TEST_F(InterrogationTest, ClockOffsetIsMeasuredAgainstTheLastTick) {
  scheduler.SetLocalTime(EncodeDate(2023, 12, 31) + EncodeTime(23, 59, 49));
  station.cycle().Tick();
  // Moves the clock 0.7 s past the tick. Against the present time the offset would be 9300 ms;
  // against the tick it is 59 - 49 s, the 10000 expected below. It is positive when the instrument
  // is ahead.
  scheduler.SetLocalTime(EncodeDate(2023, 12, 31) + EncodeTime(23, 59, 49, 700));
  ASSERT_TRUE(Parse(31, "31/12/2023 23:59:59"));
  EXPECT_EQ(station.instrument().ClockOffsetMs, 10000);
  EXPECT_EQ(station.instrument().InstrumentClock,
            EncodeDate(2023, 12, 31) + EncodeTime(23, 59, 59));
  EXPECT_EQ(station.instrument().InstrumentErrors, 0);
}

TEST_F(InterrogationTest, FileTableLinesBecomeEntries) {
  const std::string long_name(70, 'N');
  // Mixes both kinds of line end. The size is what stands between the square brackets, whatever
  // surrounds them, and the last line is no entry because it has no ")".
  const std::string reply =
      "Directory of files\n"
      "1\t" +
      long_name +
      "\t05/03/2024 14:00:00\tlog [2048] (closed) tail\r\n"
      "2\tB.DAT\t06/03/2024 15:30:00\t[12]x)\n"
      "no closing bracket on this last line";
  ASSERT_TRUE(Parse(34, reply));
  const InstrumentSettings& s = station.instrument();
  ASSERT_EQ(s.FileCount, 2);
  // Cut from 70 characters to the 60 that an entry's name may hold.
  EXPECT_EQ(s.FileTable[0].Name, std::string(60, 'N'));
  EXPECT_EQ(s.FileTable[0].Size, "2048");
  EXPECT_EQ(s.FileTable[1].Name, "B.DAT");
  EXPECT_EQ(s.FileTable[1].Date, "06/03/2024");
  EXPECT_EQ(s.FileTable[1].Time, "15:30:00");
  EXPECT_EQ(s.FileTable[1].Size, "12");

  // Read again, the table starts afresh.
  ASSERT_TRUE(Parse(34, "Directory\n"));
  EXPECT_EQ(s.FileCount, 0);
  EXPECT_TRUE(s.FileTable.empty());
}

// Each kind of file table line, what it becomes, and whether the upload would take the name.
TEST_F(InterrogationTest, FileTableCasesAndTheNamesTheUploadRefuses) {
  // One expected entry. The refused field is the reason UnusableEntryReason must give for its
  // name.
  struct Row {
    std::string name, date, time, size, refused;
  };
  struct Case {
    const char* what;
    std::string lines;  // after the heading line
    std::vector<Row> rows;
  };
  // Every line built here starts with number 1, and the entries are still stored one after
  // another, so the number sent does not decide an entry's place.
  const auto line = [](const std::string& name, const char* size = "10") {
    return "1\t" + name + "\t05/03/2024 14:00:00\tlog [" + size + "] (closed)\r\n";
  };
  const auto row = [](const std::string& name, const char* size = "10", const char* refused = "") {
    return Row{name, "05/03/2024", "14:00:00", size, refused};
  };
  const std::string e_acute = "\xC3\x89";  // two bytes
  std::string e_acutes;
  // 31 characters but 62 bytes. The name limit counts bytes, so this name is cut to 60 bytes, or
  // 30 whole characters, and refused, although site information with the same letters would be
  // counted by character.
  for (int i = 0; i < 31; ++i) e_acutes += e_acute;  // 62 bytes
  const std::string separator = "the name holds a path separator";
  const std::string control = "the name holds a control character";
  // Entries are stored as sent, bad names included, and judged only by UnusableEntryReason. Only a
  // line feed ends a line, so the lone "\r" stays inside its name. The first rule that applies
  // gives the reason: "../x" is reported for its separator, not for its dots, and ".." for holding
  // "..", not for starting with a dot. A line with text but no ")" ends the table, so the B.DAT
  // after it is lost, while blank lines are merely skipped.
  const Case cases[] = {
      {"no entry line", "", {}},
      {"entry of size 0 is listed", line("A.DAT", "0"), {row("A.DAT", "0")}},
      {"last line without line feed",
       line("A.DAT") + "2\tB.DAT\t06/03/2024 15:30:00\t[12])",
       {row("A.DAT"), {"B.DAT", "06/03/2024", "15:30:00", "12", ""}}},
      {"a line without \")\" ends the table",
       line("A.DAT") + "3\tC.DAT\t05/03/2024 14:00:00\tlog [7] open\r\n" + line("B.DAT"),
       {row("A.DAT")}},
      {"blank lines are passed over",
       "\r\n" + line("A.DAT") + "  \r\n" + line("B.DAT"),
       {row("A.DAT"), row("B.DAT")}},
      {"a line without a size keeps to itself",
       "1\tA.DAT\t05/03/2024 14:00:00\tno size (closed)\r\n" + line("B.DAT", "5"),
       {row("A.DAT", ""), row("B.DAT", "5")}},
      {"a line without tabs keeps to itself",
       "garbage (x)\r\n" + line("B.DAT", "5"),
       {{"", "garbage", "", "", "the name is empty"}, row("B.DAT", "5")}},
      {"UNNAMED is kept as sent", line("UNNAMED"), {row("UNNAMED")}},
      {"hostile names",
       line("../x") + line("/etc/x") + line("a\\b") + line("..") + line(".hidden") + line("A;B") +
           line("A\x1B[2JB") + line("C\rD") + line("E\x7F") + line("OK_1.DAT"),
       {row("../x", "10", separator.c_str()), row("/etc/x", "10", separator.c_str()),
        row("a\\b", "10", separator.c_str()), row("..", "10", "the name holds \"..\""),
        row(".hidden", "10", "the name starts with \".\""),
        row("A;B", "10", "the name would change the request"),
        row("A\x1B[2JB", "10", control.c_str()), row("C\rD", "10", control.c_str()),
        row("E\x7F", "10", control.c_str()), row("OK_1.DAT")}},
      {"names of 60 characters are taken, longer ones are cut and refused",
       line(std::string(60, 'M')) + line(std::string(61, 'L')) + line(e_acutes),
       {row(std::string(60, 'M')),
        row(std::string(60, 'L'), "10", "the name is longer than 60 characters"),
        row(e_acutes.substr(0, 60), "10", "the name is longer than 60 characters")}},
  };
  const InstrumentSettings& s = station.instrument();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each parse replaces the table, so the rows of one case never mix with those of the next.
    ASSERT_TRUE(Parse(34, "Directory of files\r\n" + c.lines));
    ASSERT_EQ(s.FileCount, static_cast<int>(c.rows.size()));
    // An ASSERT, as the loop below indexes the table by the expected rows and must not run past
    // its end.
    ASSERT_EQ(s.FileTable.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const FileLogEntry& e = s.FileTable[i];
      const Row& want = c.rows[i];
      EXPECT_EQ(e.Name, want.name) << i;
      EXPECT_EQ(e.Date, want.date) << i;
      EXPECT_EQ(e.Time, want.time) << i;
      EXPECT_EQ(e.Size, want.size) << i;
      EXPECT_EQ(e.SiteInfo, "") << i;
      EXPECT_EQ(UnusableEntryReason(e), want.refused) << i;
    }
  }

  // Room for 65,535 entries: the lines after them are not stored. The screen's rows name the
  // unnamed entries FILE n, counting down from the number of entries.
  std::string table = "Directory of files\r\n";
  // Odd lines are UNNAMED and even ones F with their number. The size repeats the line number, so
  // the last entry shows which line was stored last.
  for (int i = 1; i <= 65536; ++i)
    table += std::to_string(i) + "\t" +
             (i % 2 == 1 ? std::string("UNNAMED") : "F" + std::to_string(i)) +
             "\t05/03/2024 14:00:00\t[" + std::to_string(i) + "] ()\r\n";
  ASSERT_TRUE(Parse(34, table));
  ASSERT_EQ(s.FileCount, 65535);
  EXPECT_EQ(s.FileTable.back().Size, "65535");
  const std::vector<FileLogEntry> rows = UploadScreenRows(s.FileTable);
  ASSERT_EQ(rows.size(), 65535u);
  // The number is the count of entries less the index: 65535 - 0 here, and 65535 - 65534 = 1 for
  // the last row. Named rows keep their names but still use up a number.
  EXPECT_EQ(rows[0].Name, "FILE65535");
  EXPECT_EQ(rows[1].Name, "F2");
  EXPECT_EQ(rows[65533].Name, "F65534");
  EXPECT_EQ(rows[65534].Name, "FILE1");
  // The numbering exists only in the returned rows; the stored table keeps the name as the
  // instrument sent it.
  EXPECT_EQ(s.FileTable[65534].Name, "UNNAMED");
}

}  // namespace
}  // namespace hl
