/*
 * Runs the qc subcommand in-process on files small enough to work out by hand. The fixture writes
 * the settings and two inputs afresh for each test, and the Qc helper adds the subcommand name and
 * captures both streams. The tests then compare the whole flag table, or the exit status and
 * message.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ToolCommands.h"
#include "base/Clock.h"
#include "base/DateTime.h"
#include "support/TestSupport.h"

namespace hl::tool {
namespace {

struct QcRun {
  int status;
  std::string out, err;
};

QcRun Qc(std::vector<std::string> args) {
  args.insert(args.begin(), "qc");
  std::istringstream in;
  std::ostringstream out, err;
  const FixedClock clock(EncodeDate(2026, 12, 15));
  const int status = RunTool(args, in, out, err, clock);
  return {status, out.str(), err.str()};
}

class QcTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("qc.ini",
              "[Setup]\r\nView Points=60\r\n[QC Pier Tide]\r\nGross Range Fail=-1,6\r\n"
              "Spike=0.2,0.5\r\nGap=90\r\n");
    dir.Write("Pier Tide.txt",
              "Date\tTime\tPier Tide;M\tSD\r\n15/12/2026\t14:00:00\t1.000\t0.010\r\n"
              "15/12/2026\t14:01:00\t1.900\t0.010\r\n15/12/2026\t14:02:00\t1.000\t0.010\r\n");
    dir.Write("later.csv", "time,value\n2026-12-15T14:05:00Z,7.5\n2026-12-15T14:06:00Z,\n");
  }
  test::TempDir dir;
};

TEST_F(QcTool, PrintsTheFlagsOfEverySampleOfItsInputsAsOneSeries) {
  const QcRun r =
      Qc({"--config", dir.File("qc.ini"), dir.File("Pier Tide.txt"), dir.File("later.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The 14:02 value gets spike flag 4: it lies 0.9 below the sample before it and 6.5 below the
  // 14:05 one, which comes from the second file. 7.5 is over the gross limit of 6, and 180 seconds
  // after 14:02 exceeds the gap of 90. Rate and flat have no settings and stay 2 for samples with
  // a value; a 2 does not worsen the aggregate, as the first row shows.
  EXPECT_EQ(r.out,
            "time,value,gross,spike,rate,flat,gap,aggregate\n"
            "2026-12-15T14:00:00Z,1.000,1,2,2,2,1,1\n"
            "2026-12-15T14:01:00Z,1.900,1,4,2,2,1,4\n"
            "2026-12-15T14:02:00Z,1.000,1,4,2,2,1,4\n"
            "2026-12-15T14:05:00Z,7.5,4,2,2,2,3,4\n"
            "2026-12-15T14:06:00Z,,9,9,9,9,9,9\n");
}

TEST_F(QcTool, ExitStatusTellsUsageFromSettingsThatDoNotRead) {
  dir.Write("bad.ini", "[QC Pier Tide]\r\nGap=soon\r\n");
  // Status 1 means the settings file was read but cannot serve, 2 that the call itself or a file
  // it names is wrong. The two Wind cases differ in their input: the CSV names no channel, so the
  // missing section is what fails, while the daily file's header says Pier Tide and contradicts
  // the option.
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
  };
  for (const auto& c : cases) {
    const QcRun r = Qc(c.args);
    SCOPED_TRACE(c.err_part);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
  EXPECT_NE(Qc({"--help"}).out.find("harbourline-tool qc --config FILE"), std::string::npos);
}

}  // namespace
}  // namespace hl::tool
