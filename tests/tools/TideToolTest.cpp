#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ToolCommands.h"
#include "support/TestSupport.h"

namespace hl::tool {
namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun Tool(std::vector<std::string> args) {
  std::istringstream in;
  std::ostringstream out, err;
  const FixedClock clock(EncodeDate(2026, 12, 14) + EncodeTime(9, 30, 15, 250));
  const int status = RunTool(args, in, out, err, clock);
  return {status, out.str(), err.str()};
}

const std::string kFixtures = HL_TIDES_FIXTURES;

TEST(ToolTides, PredictionFileFromConstantsOrAStationReadsBackAsTheYear) {
  hl::test::TempDir dir;
  const std::string path = dir.File("Eastport.kp04");
  ToolRun r = Tool({"prediction-file", "--constants", kFixtures + "/eastport.csv", "--year", "2028",
                    "--output", path, "--datum-offset", "1.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("wrote " + path + ": 8784 hourly heights of 2028"), std::string::npos);
  const std::string text = hl::test::ReadFile(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 733);  // header and 732 lines
  // The program's own reader, through the predict command, finds the same first hour.
  r = Tool({"predict", path, "--year", "2028", "--at", "01/01/2028 00:00:00"});
  ASSERT_EQ(r.status, 0) << r.err;
  const double first = std::stod(r.out);
  r = Tool({"tides", "--constants", kFixtures + "/eastport.csv", "--from", "2028-01-01T00:00Z",
            "--to", "2028-01-01T00:00Z"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 21), "2028-01-01T00:00:00Z\t");
  EXPECT_NEAR(first, std::stod(r.out.substr(21)) + 1.5, 0.0006);

  r = Tool({"prediction-file", "--tcd-station", "Eastport, Passamaquoddy Bay, Maine", "--year",
            "2027", "--output", dir.File("tcd.kp04"), "--datum-offset", "1.5"});
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST(ToolTides, RefusalsAndUsage) {
  hl::test::TempDir dir;
  dir.Write("unknown.csv", "Z0,1\nM2,0.5,10\nK1,0.1,20\nQQ7,0.1,30\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::string out = dir.File("x.kp04");
  for (const Case& c : {
           Case{{"prediction-file", "--constants", kFixtures + "/pensacola.csv", "--year", "2028",
                 "--output", out},
                1,
                "a datum offset of at least"},
           Case{{"prediction-file", "--constants", dir.File("unknown.csv"), "--year", "2027",
                 "--output", out},
                1,
                "line 4: unknown constituent \"QQ7\""},
           Case{{"prediction-file", "--tcd-station", "Atlantis Harbour", "--year", "2027",
                 "--output", out},
                1,
                "no reference station named \"Atlantis Harbour\""},
           Case{{"prediction-file", "--constants", dir.File("none.csv"), "--year", "2027",
                 "--output", out},
                2,
                "cannot read"},
           Case{{"prediction-file", "--constants", kFixtures + "/eastport.csv", "--output", out},
                2,
                "prediction-file needs --year and --output"},
           Case{{"tides", "--tcd-station", "Eastport", "--constants", "x.csv", "--from", "1/1/2027",
                 "--to", "2/1/2027"},
                2,
                "needs either --constants or --tcd-station"},
           Case{{"analyse", "--channel", "Tide"}, 2, "analyse needs --channel, --output"},
       }) {
    SCOPED_TRACE(c.args[0] + " " + c.says);
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_TRUE(hl::test::ReadFile(out).empty());
  for (const char* command : {"prediction-file", "tcd-stations", "tides", "analyse"}) {
    const ToolRun r = Tool({command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(std::string("Usage: harbourline-tool ") + command, 0), 0u) << r.out;
  }
}

TEST(ToolTides, StationsAndTheTideTable) {
  ToolRun r = Tool({"tcd-stations", "--search", "passamaquoddy bay, maine"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Eastport, Passamaquoddy Bay, Maine\t44.90"), std::string::npos) << r.out;
  r = Tool({"tcd-stations", "--near", "44.9,-67.0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 20);

  r = Tool({"tides", "--constants", kFixtures + "/eastport.csv", "--from", "2027-03-01T00:00Z",
            "--to", "2027-03-02T00:00Z", "--high-low"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line, previous_kind;
  int count = 0;
  while (std::getline(lines, line)) {
    const std::string kind = line.substr(21, line.find('\t', 21) - 21);
    EXPECT_TRUE(kind == "High" || kind == "Low") << line;
    EXPECT_NE(kind, previous_kind);
    previous_kind = kind;
    ++count;
  }
  EXPECT_GE(count, 3);
  EXPECT_LE(count, 5);
}

TEST(ToolTides, AnalyseWritesConstantsThatPredictTheRecord) {
  hl::test::TempDir dir;
  // Thirty days of ten-minute values from the fixture's constants, as a time,value file. L2 is
  // taken out: thirty days cannot tell it from M2, and it would fold into M2's amplitude.
  std::string truth;
  {
    std::istringstream in(hl::test::ReadFile(kFixtures + "/eastport.csv"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("L2,", 0) != 0) truth += line + "\n";
  }
  dir.Write("truth.csv", truth);
  ToolRun r = Tool({"tides", "--constants", dir.File("truth.csv"), "--from", "2027-05-01T00:00Z",
                    "--to", "2027-05-31T00:00Z", "--step", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string csv = "time,value\n";
  for (char& ch : r.out)
    if (ch == '\t') ch = ',';
  dir.Write("record.csv", csv + r.out);
  const std::string constants = dir.File("found.csv");
  r = Tool({"analyse", "--channel", "Tide", dir.File("record.csv"), "--output", constants});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nM2         2.68"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("residual RMS"), std::string::npos);
  const std::string text = hl::test::ReadFile(constants);
  EXPECT_NE(text.find("\nM2,2.68"), std::string::npos) << text;

  r = Tool({"analyse", "--channel", "Tide", "--from", "2027-05-01T00:00Z", "--to",
            "2027-05-01T12:00Z", dir.File("record.csv"), "--output", constants});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too short for M2"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace hl::tool
