/*
 * Runs the qc subcommand on small files written to a temporary directory and checks its exit
 * status, error text and CSV or daily output. The fixture writes the shared settings and gauge
 * files before each test; a test then adds its own inputs, calls Qc and reads the captured
 * streams. The later tests build synthetic gauge records with a known fault, so the row at which a
 * flag must change follows from the loop that wrote the record. Columns are picked by position,
 * which ties these tests to the column order of the header.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ToolCommands.h"
#include "base/Clock.h"
#include "base/DateTime.h"
#include "quality/DailyQc.h"
#include "quality/DifferenceQc.h"
#include "quality/QcFile.h"
#include "support/TestSupport.h"
#include "support/ToolRunner.h"
#include "tides/PredictionFileWriter.h"

namespace hl::tool {
namespace {

using QcRun = test::ToolRun;

// Takes the arguments by value because it puts the subcommand name in front of them, so callers
// list only what follows "qc". The clock is fixed at 15 December 2026, the day of the fixture's
// samples, which keeps a run independent of the real date.
QcRun Qc(std::vector<std::string> args) {
  args.insert(args.begin(), "qc");
  return test::RunToolAt(EncodeDate(2026, 12, 15), args);
}

class QcTool : public ::testing::Test {
 protected:
  // The tab-separated file names its channel in the header, and that name leads to the [QC Pier
  // Tide] section without --channel. The time,value file carries no name, so a test that passes it
  // alone has to give one.
  void SetUp() override {
    dir.Write("qc.ini",
              "[Setup]\r\nView Points=60\r\n[QC Pier Tide]\r\nGross Range Fail=-1,6\r\n"
              "Spike=0.2,0.5\r\nGap=90\r\n");
    dir.Write("Pier Tide.txt",
              "Date\tTime\tPier Tide;M\tSD\r\n15/12/2026\t14:00:00\t1.000\t0.010\r\n"
              "15/12/2026\t14:01:00\t1.900\t0.010\r\n15/12/2026\t14:02:00\t1.000\t0.010\r\n");
    dir.Write("later.csv", "time,value\n2026-12-15T14:05:00Z,7.5\n2026-12-15T14:06:00Z,\n");
  }
  // GoogleTest constructs a new fixture object for each test, so files that one test adds are not
  // seen by another.
  test::TempDir dir;
};

// Worked from qc.ini: 1.900 stands 0.9 above both neighbours, beyond the 0.5 limit of Spike, so
// its spike flag is 4. From 14:02 in the first file to 14:05 in the second is 180 s, more than
// Gap=90, so gap is 3; this shows that the files are judged as one series. 7.5 is above the gross
// limit of 6. The row without a value has 9 in its flag columns, and the aggregate repeats the
// worst flag of a row.
TEST_F(QcTool, PrintsTheFlagsOfEverySampleOfItsInputsAsOneSeries) {
  const QcRun r =
      Qc({"--config", dir.File("qc.ini"), dir.File("Pier Tide.txt"), dir.File("later.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "time,value,gross,spike,rate,flat,gap,residual_range,residual_rate,shift,timing,attenuation,"
      "aggregate,lag,difference\n"
      "2026-12-15T14:00:00Z,1.000,1,2,2,2,1,2,2,2,2,2,1,,2\n"
      "2026-12-15T14:01:00Z,1.900,1,4,2,2,1,2,2,2,2,2,4,,2\n"
      "2026-12-15T14:02:00Z,1.000,1,2,2,2,1,2,2,2,2,2,1,,2\n"
      "2026-12-15T14:05:00Z,7.5,4,2,2,2,3,2,2,2,2,2,4,,2\n"
      "2026-12-15T14:06:00Z,,9,9,9,9,9,9,9,9,9,9,9,,9\n");
}

// Status 1 stands for settings that are read but cannot serve, such as a bad value or an absent
// section. Status 2 covers wrong arguments, files that cannot be read and a channel that the input
// does not hold. "Wind" appears twice for this reason: the nameless later.csv gets as far as the
// settings lookup and ends with 1, while Pier Tide.txt contradicts the name and ends with 2.
TEST_F(QcTool, ExitStatusTellsUsageFromSettingsThatDoNotRead) {
  dir.Write("bad.ini", "[QC Pier Tide]\r\nGap=soon\r\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err_part;
  } cases[] = {
      {{"--help"}, 0, ""},
      {{"--config", dir.File("bad.ini"), dir.File("Pier Tide.txt")}, 1, "line 2: Gap=soon"},
      {{"--config", dir.File("qc.ini"), "--channel", "Wind", dir.File("later.csv")},
       1,
       "no [QC Wind] section"},
      {{dir.File("Pier Tide.txt")}, 2, "needs --config"},
      {{"--config", dir.File("qc.ini")}, 2, "at least one INPUT"},
      {{"--config", dir.File("qc.ini"), dir.File("absent.txt")}, 2, "absent.txt"},
      {{"--config", dir.File("absent.ini"), dir.File("later.csv")}, 2, "no settings"},
      {{"--config", dir.File("qc.ini"), "--channel", "Wind", dir.File("Pier Tide.txt")},
       2,
       "not \"Wind\""},
      {{"--config", dir.File("qc.ini"), "--frobnicate"}, 2, "unknown option"},
      {{"--config", dir.File("qc.ini"), "--prediction", dir.File("absent.kp04"),
        dir.File("later.csv")},
       2,
       "absent.kp04"},
  };
  for (const auto& c : cases) {
    const QcRun r = Qc(c.args);
    SCOPED_TRACE(c.err_part);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
  EXPECT_NE(Qc({"--help"}).out.find("harbourline-tool qc --config FILE"), std::string::npos);
}

// A prediction file of 2027 and three days of a gauge that follows it, with its level 0.30 m
// higher from noon on the second day: the shift column finds it, the lag column says the gauge
// keeps time, and without the prediction those columns are 2.
TEST_F(QcTool, APredictionFileLetsTheResidualTestsJudgeTheSeries) {
  // Height in metres at a Unix time, counted in hours from 2027-01-01T00:00Z. The two amplitudes
  // add up to 1.5 around a mean of 3.0, so heights stay between 1.5 and 4.5 m and the prediction
  // file gets no negative value.
  const auto tide = [](double unix_seconds) {
    const double hours = (unix_seconds - 1798761600.0) / 3600;
    return 3.0 + 1.2 * std::cos(2 * M_PI * hours / 12.4206) +
           0.3 * std::cos(2 * M_PI * hours / 23.9345 + 1);
  };
  std::vector<long> heights_mm;
  // 2027 is not a leap year, so its 365 days give 8760 hourly heights, rounded to whole
  // millimetres.
  for (int h = 0; h < 8760; ++h)
    heights_mm.push_back(std::lround(1000 * tide(1798761600.0 + 3600.0 * h)));
  dir.Write("pier.kp04", tides::FormatPredictionFile("Pier predictions, year 2027", heights_mm));
  std::string csv = "time,value\n";
  // One sample a minute for three days, 4320 rows. The level rises from m = 2160, which is 1440
  // minutes of the first day plus 720 to noon.
  for (int m = 0; m < 3 * 1440; ++m) {
    const double t = 1798761600.0 + 60.0 * m;
    AppendIsoTime(csv, t);
    char value[32];
    std::snprintf(value, sizeof value, ",%.3f\n", tide(t) + (m >= 1440 + 720 ? 0.30 : 0.0));
    csv += value;
  }
  dir.Write("gauge.csv", csv);
  dir.Write("residual.ini",
            "[QC Pier Tide]\r\nLevel Shift=on\r\nTiming=on\r\nAttenuation=on\r\n"
            "Residual Range Suspect=-0.2,0.2\r\n");

  // Returns one column of the rows below the header, with field counted from 0. For the last
  // column the second find gives npos, and substr then runs to the end of the line. The field must
  // exist: npos + 1 is 0, so a number too high would start again at the beginning of the line.
  const auto column = [](const std::string& out, size_t field) {
    std::vector<std::string> values;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      size_t start = 0;
      for (size_t i = 0; i < field; ++i) start = line.find(',', start) + 1;
      values.push_back(line.substr(start, line.find(',', start) - start));
    }
    return values;
  };
  const QcRun with = Qc({"--config", dir.File("residual.ini"), "--channel", "Pier Tide",
                         "--prediction", dir.File("pier.kp04"), dir.File("gauge.csv")});
  ASSERT_EQ(with.status, 0) << with.err;
  // Checked before any column is read, since the numbers 9, 7 and 13 below mean shift,
  // residual_range and lag only in this order.
  ASSERT_EQ(with.out.substr(0, with.out.find('\n')), kQcFileHeader);
  const auto shift = column(with.out, 9);
  const auto range = column(with.out, 7);
  const auto lag = column(with.out, 13);
  // Stops the test on a wrong row count, because the iterator arithmetic and the indexing below
  // would otherwise leave the vector.
  ASSERT_EQ(shift.size(), 3u * 1440);
  const size_t step = 1440 + 720;
  EXPECT_EQ(std::count(shift.begin(), shift.begin() + step, "3"), 0);
  // Found within the hour, suspect from then to the end.
  EXPECT_EQ(std::count(shift.begin() + step + 60, shift.end(), "3"),
            static_cast<std::ptrdiff_t>(shift.size() - step - 60));
  // The residual range test looks at single samples, so it turns at the very first raised row:
  // 0.30 is outside the limits of -0.2 and 0.2. The shift test is allowed an hour.
  EXPECT_EQ(range[step - 1], "1");
  EXPECT_EQ(range[step], "3");
  // The prediction file's hourly heights, joined by the spline, follow the tide closely.
  ASSERT_FALSE(lag.back().empty());
  EXPECT_LT(std::fabs(std::stod(lag.back())), 30);

  const QcRun without =
      Qc({"--config", dir.File("residual.ini"), "--channel", "Pier Tide", dir.File("gauge.csv")});
  ASSERT_EQ(without.status, 0) << without.err;
  // Fields 7 to 11 are residual_range, residual_rate, shift, timing and attenuation. Three of them
  // are switched on in the settings, yet they stay at 2 when there is no prediction to form a
  // residual.
  for (size_t field = 7; field <= 11; ++field) {
    const auto flags = column(without.out, field);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), "2"),
              static_cast<std::ptrdiff_t>(flags.size()));
  }
}

// The gauge beside a second sensor that steps by 5 cm after four hours: the difference column
// finds it from the partner's file, and without --partner it is 2.
TEST_F(QcTool, APartnerFileLetsTheDifferenceTestJudgeThePair) {
  std::string gauge = "time,value\n", radar = "time,value\n";
  // The radar reads a constant 0.5 m above the gauge, and that alone must not raise a flag; only
  // the further 0.05 m from m = 240 counts as a change.
  for (int m = 0; m < 6 * 60; ++m) {
    const double t = 1798761600.0 + 60.0 * m;
    const double level = 2 + std::sin(m / 100.0);
    char value[32];
    AppendIsoTime(gauge, t);
    std::snprintf(value, sizeof value, ",%.3f\n", level);
    gauge += value;
    // The radar's samples come 20 s after the gauge's, one of them missing.
    AppendIsoTime(radar, t + 20);
    std::snprintf(value, sizeof value, ",%.3f\n", level + 0.5 + (m >= 240 ? 0.05 : 0.0));
    radar += m == 100 ? std::string(",\n") : std::string(value);
  }
  dir.Write("gauge.csv", gauge);
  dir.Write("radar.csv", radar);
  dir.Write("pair.ini", "[QC Pier Tide]\r\nDifference=Pier Radar\r\n");
  const QcRun r = Qc({"--config", dir.File("pair.ini"), "--channel", "Pier Tide", "--partner",
                      dir.File("radar.csv"), dir.File("gauge.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, kQcFileHeader);
  std::string difference, aggregate;
  while (std::getline(lines, line)) {
    // The last character is the difference flag. With no prediction the lag is empty, so a row
    // ends like "1,,2" and the aggregate is the fourth character from the end.
    difference += line.back();
    aggregate += line[line.size() - 4];
  }
  ASSERT_EQ(difference.size(), 360u);
  // The test needs kFewest pairs before it judges, so the rows before that one are 2.
  const std::string not_yet(DifferenceQc::kFewest - 1, '2');
  EXPECT_EQ(difference.substr(0, not_yet.size()), not_yet);
  EXPECT_EQ(difference[100], '2');  // the radar's value is missing
  // Position 240 is the first row after the step, so it is noticed at once with no false alarm
  // before it. The flag then holds for the remaining 120 rows and sets the aggregate too.
  EXPECT_EQ(difference.find('3'), 240u);
  EXPECT_EQ(difference.substr(240), std::string(120, '3'));
  EXPECT_EQ(aggregate.substr(240), std::string(120, '3'));

  const QcRun alone =
      Qc({"--config", dir.File("pair.ini"), "--channel", "Pier Tide", dir.File("gauge.csv")});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out.find(",3\n"), std::string::npos);
}

TEST_F(QcTool, DailyPrintsALinePerUtcDay) {
  std::string csv = "time,value\n";
  // Starting at midnight UTC with a row each two minutes gives 720 rows a day. On the second day m
  // is even and must also divide by 3, so a value comes at each sixth minute: 240 of 720.
  for (int m = 0; m < 2 * 1440; m += 2) {
    AppendIsoTime(csv, 1798761600.0 + 60.0 * m);
    // The second day stuck at one value, with a third of its samples.
    csv += m < 1440 ? "," + std::to_string(2 + std::sin(m / 100.0)) + "\n"
                    : (m % 3 == 0 ? ",1.5\n" : ",\n");
  }
  dir.Write("days.csv", csv);
  const QcRun r = Qc(
      {"--config", dir.File("qc.ini"), "--channel", "Pier Tide", "--daily", dir.File("days.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string header, first, second;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(header, kDailyQcHeader);
  // Only the start of each line is compared, up to the counts and a few characters after them. The
  // second day shows 240 of 720 and a 4 among its flags, where the first day has a 1.
  EXPECT_EQ(first.substr(0, 31), "2027-01-01,1,1,1,2,1,720,720,72");
  EXPECT_EQ(second.substr(0, 36), "2027-01-02,1,4,1,2,1,240,720,1,0,0,1");
}

}  // namespace
}  // namespace hl::tool
