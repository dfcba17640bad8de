/*
 * Pins down how a channel's INI section becomes a ChannelQcConfig and how a configuration is
 * written back. Most tests parse a literal text, pass it to ReadChannelQc and check both the
 * configuration and the problem list, because a key that does not read has to show up there and
 * not just vanish. The last test goes the other way: WriteChannelQc edits an existing document,
 * which is serialized, parsed again and compared with the configuration it came from. The tests
 * share no state, since each builds its own IniDocument.
 */
#include <gtest/gtest.h>

#include "quality/QcConfig.h"

namespace hl {
namespace {

// The section is written "Pier Tide" but asked for as "pier tide", and one key is in lower case
// with blanks around its "=" and comma: lookup ignores case and numbers may have blanks around
// them.
TEST(QcConfig, ReadsEveryKeyOfTheChannelsSection) {
  IniDocument ini;
  ini.Parse(
      "[QC Pier Tide]\r\n"
      "Gross Range Fail=-1,6\r\n"
      "gross range suspect = 0 , 5.5\r\n"
      "Spike=0.2,0.5\r\n"
      "Rate Of Change=0.01\r\n"
      "Flat Line=600,1800,0.001\r\n"
      "Gap=90\r\n"
      "Alarm High=0.5,0.4,3\r\n"
      "Alarm Low=-0.5,-0.4\r\n"
      "Alarm QC Fail=1\r\n"
      "Residual Range Suspect=-0.5,0.5\r\n"
      "Residual Rate=0.0005,0.002\r\n"
      "Level Shift=3600,0.1\r\n"
      "Timing=on\r\n"
      "Attenuation=ON\r\n"
      "Flat Line Distinct=2\r\n"
      "Daily Checks=0.5,0.2,4\r\n"
      "Daily Spike=30,5,2\r\n"
      "Difference=Pier Radar \r\n"
      "Difference Window=43200\r\n"
      "[QC Other]\r\n"
      "Spike=9,9\r\n");
  std::vector<QcConfigProblem> problems;
  const ChannelQcConfig c = ReadChannelQc(ini, "pier tide", &problems);
  EXPECT_TRUE(problems.empty());
  // The members are optionals, so this has to stop the test before the lines below dereference
  // them.
  ASSERT_TRUE(c.gross && c.spike && c.rate && c.flat && c.gap && c.high && c.low);
  EXPECT_EQ(c.gross->fail, std::make_pair(-1.0, 6.0));
  EXPECT_EQ(c.gross->suspect, std::make_pair(0.0, 5.5));
  // Also shows that the sections stay apart: had "Spike=9,9" of "[QC Other]" leaked in, this would
  // be 9.
  EXPECT_EQ(c.spike->fail, 0.5);
  EXPECT_EQ(c.rate->suspect, 0.01);
  // A lone number is the suspect limit; the fail limit then stays empty rather than becoming 0 or
  // a copy.
  EXPECT_FALSE(c.rate->fail);
  EXPECT_EQ(c.flat->fail_seconds, 1800);
  EXPECT_EQ(c.gap->seconds, 90);
  EXPECT_EQ(c.high->samples, 3);
  // "Alarm Low" gives no third number, so one sample is enough to raise it.
  EXPECT_EQ(c.low->samples, 1);
  EXPECT_EQ(c.low->clear, -0.4);
  EXPECT_TRUE(c.qc_fail_alarm);
  ASSERT_TRUE(c.residual_range && c.residual_rate && c.shift && c.timing && c.attenuation);
  // Range limits come from two separate keys. With just the suspect key present the test is on and
  // its fail half is empty.
  EXPECT_FALSE(c.residual_range->fail);
  EXPECT_EQ(c.residual_range->suspect, std::make_pair(-0.5, 0.5));
  EXPECT_EQ(c.residual_rate->fail, 0.002);
  EXPECT_EQ(*c.shift, (LevelShiftTest{3600, 0.1}));
  // "on" takes the documented defaults.
  EXPECT_EQ(*c.timing, (TimingTest{120, 600, 0.3}));
  EXPECT_EQ(*c.attenuation, (AttenuationTest{0.8, 0.5}));
  EXPECT_EQ(c.flat_distinct, 2);
  // Starts from the defaults and changes just what "Daily Checks" and "Daily Spike" name, so the
  // comparison of the whole struct also catches a key that disturbs a neighbouring field.
  DailyQcConfig daily;
  daily.completeness_fail = 0.5;
  daily.distinct_fail = 0.2;
  daily.range_factor = 4;
  daily.spike_window = 30;
  daily.spike_mads = 5;
  daily.spike_sds = 2;
  EXPECT_EQ(c.daily, daily);  // the shift and the spike's passes keep their defaults
  // The blank after "Pier Radar" in the text is gone from the name. No limit key is given, so
  // suspect is the default 0.03 and there is no fail limit.
  EXPECT_EQ(c.difference, (DifferenceTest{"Pier Radar", 0.03, std::nullopt, 43200}));
  // Names come without the "QC " prefix, in file order and in the case of the file, not that of
  // the lookup above.
  EXPECT_EQ(QcChannelNames(ini), (std::vector<std::string>{"Pier Tide", "Other"}));

  // No section: every test off, no problem.
  const ChannelQcConfig none = ReadChannelQc(ini, "Harbour Wind", &problems);
  EXPECT_FALSE(none.AnyTest() || none.AnyAlarm());
  EXPECT_TRUE(problems.empty());
}

TEST(QcConfig, AKeyThatDoesNotReadIsReportedWithItsLineAndItsTestStaysOff) {
  // Each case is one bad line and a fragment of the reason it must give; matching a fragment
  // leaves the rest of the wording free to change.
  const struct {
    const char* line;
    const char* reason_part;
  } cases[] = {
      {"Gross Range Fail=6,-1", "MIN is above MAX"},
      {"Gross Range Suspect=1", "MIN,MAX"},
      {"Spike=0.5,0.2", "SUSPECT <= FAIL"},
      {"Spike=0.2;0.5", "not a number"},
      {"Rate Of Change=fast", "not a number"},
      {"Rate Of Change=0.1,0.2,0.3", "SUSPECT[,FAIL]"},
      {"Flat Line=600,300,0.1", "SUSPECT_SECONDS <= FAIL_SECONDS"},
      {"Flat Line=600,1800,-1", "TOLERANCE"},
      {"Gap=0", "above 0"},
      {"Gap=nan", "not a number"},
      {"Alarm High=0.4,0.5", "CLEAR"},
      {"Alarm Low=0.5,0.4", "CLEAR"},
      {"Alarm High=0.5,0.4,2.5", "SAMPLES"},
      {"Alarm QC Fail=yes", "1 or 0"},
      {"Residual Range Fail=1,-1", "MIN is above MAX"},
      {"Residual Rate=-1", "SUSPECT <= FAIL"},
      {"Level Shift=1800", "WINDOW_SECONDS,MIN_STEP"},
      {"Level Shift=0,0.05", "above 0"},
      {"Timing=600,120", "FAIL_SECONDS"},
      {"Timing=120,86400", "7200"},
      {"Attenuation=0.5,0.8", "FAIL <= SUSPECT"},
      {"Attenuation=off", "not a number"},
      {"Flat Line Distinct=2.5", "whole number"},
      {"Alarm Delays=10", "ON_SECONDS,OFF_SECONDS"},
      {"Alarm Delays=-1,60", "from 0 to 86400"},
      {"Alarm Delays=0,90000", "from 0 to 86400"},
      {"Daily Checks=1.5,0.1,3", "shares from 0 to 1"},
      {"Daily Shift=0.9,0.1", "LOW < HIGH"},
      {"Daily Shift=0.1,0.9,40", "MIN_DAYS"},
      {"Daily Spike=61,6,3", "even"},
      {"Daily Spike=60,6", "WINDOW,MADS,SDS[,PASSES]"},
      {"Difference= ", "needs CHANNEL"},
  };
  for (const auto& c : cases) {
    IniDocument ini;
    ini.Parse(std::string("; quality\r\n[QC Pier Tide]\r\nUnknown=kept\r\n") + c.line + "\r\n");
    std::vector<QcConfigProblem> problems;
    const ChannelQcConfig config = ReadChannelQc(ini, "Pier Tide", &problems);
    SCOPED_TRACE(c.line);
    EXPECT_FALSE(config.AnyTest() || config.AnyAlarm());
    // A bad daily key falls back to the default values, which takes a comparison of its own.
    EXPECT_EQ(config.daily, DailyQcConfig{});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 4);
    EXPECT_NE(problems[0].Text().find("[QC Pier Tide] line 4: "), std::string::npos);
    EXPECT_NE(problems[0].reason.find(c.reason_part), std::string::npos) << problems[0].reason;
  }
}

// The limit belongs to a test that another key switches on. "Difference=Pier Radar" reads well
// here, yet a bad limit must not let the test run quietly on the default one.
TEST(QcConfig, ADifferenceLimitThatDoesNotReadTakesTheTestOff) {
  for (const auto& [limit, reason] :
       {std::pair{"0", "0 < SUSPECT <= FAIL"}, std::pair{"0.05,0.01", "0 < SUSPECT <= FAIL"},
        std::pair{"three cm", "not a number"}}) {
    IniDocument ini;
    ini.Parse(std::string("[QC Pier Tide]\r\nDifference=Pier Radar\r\nDifference Limit=") + limit +
              "\r\n");
    std::vector<QcConfigProblem> problems;
    const ChannelQcConfig c = ReadChannelQc(ini, "Pier Tide", &problems);
    SCOPED_TRACE(limit);
    EXPECT_FALSE(c.difference);
    // One bad limit gives one problem: the valid "Difference" key is not blamed as well.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].reason.find(reason), std::string::npos) << problems[0].reason;
  }
  // A window that does not read keeps the day.
  IniDocument ini;
  ini.Parse("[QC Pier Tide]\r\nDifference=Pier Radar\r\nDifference Window=60\r\n");
  std::vector<QcConfigProblem> problems;
  const ChannelQcConfig c = ReadChannelQc(ini, "Pier Tide", &problems);
  ASSERT_TRUE(c.difference);
  // 60 is a valid number but is refused as a window, so the default of 86400 s stays. Unlike a bad
  // limit, this leaves the test on, though the problem is still reported.
  EXPECT_EQ(c.difference->window_seconds, 86400);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].reason.find("600"), std::string::npos);
}

TEST(QcConfig, WrittenKeysReadBackAndOtherKeysStay) {
  ChannelQcConfig c;
  // Here the suspect half is empty, while residual_range below has both halves and residual_rate
  // lacks its fail limit, so partly filled tests make the round trip too.
  c.gross = GrossRangeTest{std::make_pair(-1.25, 6.0), std::nullopt};
  c.spike = SpikeTest{0.1, 0.3};
  c.rate = RateTest{0.001, 0.002};
  c.flat = FlatLineTest{600, 1800, 0.0001};
  c.gap = GapTest{120};
  c.high = ThresholdAlarm{0.5, 0.4, 3};
  c.qc_fail_alarm = true;
  c.residual_range = GrossRangeTest{std::make_pair(-2.0, 2.0), std::make_pair(-1.0, 1.0)};
  c.residual_rate = RateTest{0.0005, std::nullopt};
  c.shift = LevelShiftTest{2400, 0.04};
  c.timing = TimingTest{90, 300, 0.5};
  c.attenuation = AttenuationTest{0.7, 0.4};
  c.flat_distinct = 4;
  c.alarm_delays = AlarmDelays{15, 120};
  // Only a field that differs from its default proves anything in the round trip. Give a newly
  // added setting such a value here, or a writer that forgets it goes unnoticed.
  c.daily.shift_min_days = 20;
  c.difference = DifferenceTest{"Pier Radar", 0.04, 0.1, 43200};
  IniDocument ini;
  // The document already holds an "Alarm Low" that c leaves unset, and a key the configuration
  // does not know. Writing must remove the first and leave the second.
  ini.Parse("[QC Pier Tide]\r\nUnknown=kept\r\nAlarm Low=-1,-0.9\r\n");
  WriteChannelQc(ini, "Pier Tide", c);
  EXPECT_EQ(ini.Get("QC Pier Tide", "Unknown"), "kept");
  EXPECT_FALSE(ini.Get("QC Pier Tide", "Alarm Low"));  // off now
  EXPECT_EQ(ini.Get("QC Pier Tide", "Flat Line"), "600,1800,0.0001");
  EXPECT_EQ(ini.Get("QC Pier Tide", "Alarm Delays"), "15,120");
  // Changing one daily field writes its whole key: 20 is the new value, 0.1 and 0.9 are the
  // defaults beside it.
  EXPECT_EQ(ini.Get("QC Pier Tide", "Daily Shift"), "0.1,0.9,20");
  EXPECT_FALSE(ini.Get("QC Pier Tide", "Daily Spike"));  // the defaults are not written
  EXPECT_EQ(ini.Get("QC Pier Tide", "Difference Limit"), "0.04,0.1");
  IniDocument again;
  // Going through the serialized text checks what would land in a file, not just what the first
  // document holds in memory.
  again.Parse(ini.Serialize());
  std::vector<QcConfigProblem> problems;
  EXPECT_EQ(ReadChannelQc(again, "Pier Tide", &problems), c);
  EXPECT_TRUE(problems.empty());
}

}  // namespace
}  // namespace hl
