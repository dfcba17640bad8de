/*
 * Checks what the warning code reads from and writes to disk: the per-channel settings in an ini
 * document and the daily CSV log. The settings are parsed from text, written to a second document
 * and read again, so reader and writer are held to each other. The log tests append points to a
 * temporary folder and compare whole files, so a change of column, decimals or header shows up
 * here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/IniDocument.h"
#include "support/TestSupport.h"
#include "warning/WarningConfig.h"
#include "warning/WarningLog.h"

namespace hl::warn {
namespace {

TEST(WarningConfig, KeysReadBackAsWrittenAndWhatDoesNotReadIsReportedAndKeepsItsDefault) {
  IniDocument ini;
  ini.Parse(
      "[Warning Pier Tide]\r\nEnabled=1\r\nInterval=60\r\nLong Window=150\r\nShort Window=12\r\n"
      "Ratio=2.5\r\nAdd=x\r\nThreshold=-1\r\nDatum=MHW\r\nDatum Height=3.9\r\n"
      "Surge Class1=minor flooding,0.5\r\nSurge Class2=major flooding,1.2\r\n"
      "Surge Class3=no height\r\nSkew Surge=0.6\r\n");
  std::vector<std::string> problems;
  const ChannelWarningConfig c = ReadWarningKeys(ini, "Pier Tide", &problems);
  // Enabled=1 wins over the argument, which only decides when the key is absent, as the last two
  // checks of this test show.
  EXPECT_TRUE(c.On(false));
  const AnomalyParams p = c.ParamsFor(60);
  EXPECT_EQ(p.long_window, 150);
  EXPECT_EQ(p.short_window, 12);
  EXPECT_DOUBLE_EQ(p.ratio, 2.5);
  EXPECT_DOUBLE_EQ(p.add, DefaultAnomalyParams(60).add);
  EXPECT_DOUBLE_EQ(p.threshold, DefaultAnomalyParams(60).threshold);
  ASSERT_EQ(c.classes.size(), 2u);
  EXPECT_EQ(c.classes[1].name, "major flooding");
  EXPECT_DOUBLE_EQ(c.classes[1].above_datum, 1.2);
  // The three are Add=x, Threshold=-1 and the third surge class, which has no height. Each is left
  // out on its own and the keys around it still count.
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "[Warning Pier Tide] Add=x: not a number in range");

  IniDocument out;
  WriteWarningKeys(out, "Pier Tide", c);
  const ChannelWarningConfig back = ReadWarningKeys(out, "Pier Tide");
  EXPECT_EQ(back.ParamsFor(60).long_window, 150);
  EXPECT_EQ(back.datum, "MHW");
  EXPECT_DOUBLE_EQ(*back.datum_height, 3.9);
  EXPECT_EQ(back.classes.size(), 2u);
  EXPECT_DOUBLE_EQ(back.skew_surge, 0.6);
  EXPECT_FALSE(back.add.has_value()) << "a default is not written as a setting";

  // A short window as long as the long one is refused; without a section the detector runs on
  // the tide channels only.
  IniDocument bad;
  bad.Parse("[Warning X]\r\nEnabled=1\r\nLong Window=10\r\nShort Window=10\r\n");
  problems.clear();
  // With 10 and 10 only the short window is discarded, at the cost of one problem.
  EXPECT_FALSE(ReadWarningKeys(bad, "X", &problems).short_window.has_value());
  EXPECT_EQ(problems.size(), 1u);
  EXPECT_TRUE(ReadWarningKeys(bad, "Other").On(true));
  EXPECT_FALSE(ReadWarningKeys(bad, "Other").On(false));
}

TEST(WarningLog, OneFilePerChannelAndUtcDayWithItsHeaderOnce) {
  test::TempDir dir;
  WarningLog log(dir.path() + "/Warning/", nullptr);
  AnomalyPoint p;
  // TDateTime counts days, so 23:59 is 1439/1440 of one. Adding 1/1440 further down reaches
  // midnight, and that line must open the file of 2 March with a header of its own.
  p.utc = EncodeDate(2026, 3, 1) + (23 * 60 + 59) / 1440.0;
  p.value = 3.152;
  ASSERT_TRUE(log.Append("Pier Tide", p));  // forecasts not known yet: empty fields
  p.step.long_forecast = 3.149;
  p.step.short_forecast = 3.1544;
  p.step.signal = 0.0054;
  p.step.rms = 0.0041;
  p.step.level = 2;
  ASSERT_TRUE(log.Append("Pier Tide", p));
  p.utc += 1 / 1440.0;
  ASSERT_TRUE(log.Append("Pier Tide", p));
  // The files are read back while the log is still open, so its lines have to be written out
  // first.
  log.Sync();
  EXPECT_EQ(test::ReadFile(dir.path() + "/Warning/Pier Tide_20260301.csv"),
            "time,level_m,long_forecast_m,short_forecast_m,signal_m,rms_m,alert_level\n"
            "2026-03-01T23:59:00Z,3.1520,,,,,0\n"
            "2026-03-01T23:59:00Z,3.1520,3.1490,3.1544,0.0054,0.0041,2\n");
  EXPECT_EQ(test::ReadFile(dir.path() + "/Warning/Pier Tide_20260302.csv"),
            "time,level_m,long_forecast_m,short_forecast_m,signal_m,rms_m,alert_level\n"
            "2026-03-02T00:00:00Z,3.1520,3.1490,3.1544,0.0054,0.0041,2\n");
}

TEST(WarningLog, AFileThatIsNotRegularIsRefusedAndReportedOnce) {
  test::TempDir dir;
  const std::string folder = dir.path() + "/Warning/";
  std::filesystem::create_directories(folder);
  // The FIFO has the very name the log would use for this channel and day. An ordinary blocking
  // open for writing would wait for a reader, so Append has to refuse it without hanging.
  ASSERT_EQ(::mkfifo((folder + "Pier Tide_20260301.csv").c_str(), 0600), 0);
  FixedClock clock(EncodeDate(2026, 3, 1));
  MessageLog messages(clock);
  WarningLog log(folder, &messages);
  AnomalyPoint p;
  p.utc = EncodeDate(2026, 3, 1);
  EXPECT_FALSE(log.Append("Pier Tide", p));
  EXPECT_FALSE(log.Append("Pier Tide", p));
  // Both appends fail, but the second adds no message, so a lasting fault does not fill the log.
  ASSERT_EQ(messages.Recent().size(), 1u);
  EXPECT_NE(messages.Recent().front().text.find("not a regular file"), std::string::npos);
}

}  // namespace
}  // namespace hl::warn
