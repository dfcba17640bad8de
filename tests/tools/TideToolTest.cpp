/*
 * Runs the tide subcommands of the tool in-process and checks their status, messages and written
 * files. Much of the checking is a round trip: one command's output becomes the input of another,
 * such as a predicted series that is analysed again, so expected values come from the constants
 * that went in. Inputs are fixture files of constants, named reference stations and small files
 * written to a temporary directory. The run result is reused within a test, so what is needed from
 * one run has to be taken before the next one replaces it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ToolCommands.h"
#include "support/TestSupport.h"
#include "support/ToolRunner.h"

namespace hl::tool {
namespace {

using test::ToolRun;

// Runs the tool with its clock held at 09:30:15.250 on 14 December 2026, so results do not depend
// on when the tests run.
ToolRun Tool(std::vector<std::string> args) {
  return test::RunToolAt(EncodeDate(2026, 12, 14) + EncodeTime(9, 30, 15, 250), args);
}

// The build must define HL_TIDES_FIXTURES as the path of the fixture directory; file names are
// appended with a leading slash.
const std::string kFixtures = HL_TIDES_FIXTURES;

// 2028 is a leap year, so 366 days give 8784 hours, and 732 lines mean twelve hourly heights on
// each.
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
  // The same instant as --from and --to gives a single row, as both ends are included. Its time
  // takes 20 characters and a tab follows, so the height starts at position 21.
  r = Tool({"tides", "--constants", kFixtures + "/eastport.csv", "--from", "2028-01-01T00:00Z",
            "--to", "2028-01-01T00:00Z"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 21), "2028-01-01T00:00:00Z\t");
  // The file holds heights raised by the datum offset, so 1.5 is added to the plain prediction.
  // The tolerance leaves room for rounding to a millimetre, which can move a height by 0.0005.
  EXPECT_NEAR(first, std::stod(r.out.substr(21)) + 1.5, 0.0006);

  r = Tool({"prediction-file", "--tcd-station", "Eastport, Passamaquoddy Bay, Maine", "--year",
            "2027", "--output", dir.File("tcd.kp04"), "--datum-offset", "1.5"});
  ASSERT_EQ(r.status, 0) << r.err;
}

// Status 1 is for input that was read or looked up but cannot give a result: heights that need an
// offset, an unknown constituent, an unknown station. Status 2 is for a wrong set of options or a
// file that cannot be read. The message must name the cause, with the line number counted from 1.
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
  // Checked after the loop because several of the refused runs share this output path: none of
  // them may leave a partly written file behind.
  EXPECT_TRUE(hl::test::ReadFile(out).empty());
  for (const char* command : {"prediction-file", "tcd-stations", "tides", "analyse"}) {
    const ToolRun r = Tool({command, "--help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the start, so the usage line must be the first thing
    // printed.
    EXPECT_EQ(r.out.rfind(std::string("Usage: harbourline-tool ") + command, 0), 0u) << r.out;
  }
}

TEST(ToolTides, StationsAndTheTideTable) {
  // The search text is in lower case and the station's name is not, so the match must ignore case.
  ToolRun r = Tool({"tcd-stations", "--search", "passamaquoddy bay, maine"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Eastport, Passamaquoddy Bay, Maine\t44.90"), std::string::npos) << r.out;
  r = Tool({"tcd-stations", "--near", "44.9,-67.0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The search by position prints the nearest stations as a list of 20, one to a line.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 20);

  r = Tool({"tides", "--constants", kFixtures + "/eastport.csv", "--from", "2027-03-01T00:00Z",
            "--to", "2027-03-02T00:00Z", "--high-low"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line, previous_kind;
  int count = 0;
  // Each line is a time of 20 characters, a tab, the kind and another tab. Two equal kinds in a
  // row would mean that a turning point was missed or reported twice.
  while (std::getline(lines, line)) {
    const std::string kind = line.substr(21, line.find('\t', 21) - 21);
    EXPECT_TRUE(kind == "High" || kind == "Low") << line;
    EXPECT_NE(kind, previous_kind);
    previous_kind = kind;
    ++count;
  }
  // At Eastport the tide turns about every 6.2 hours, so a day holds about four high and low
  // waters; the bounds leave room for where the day begins.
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
    // The comma in "L2," keeps the test to that one constituent, and position 0 keeps it to the
    // start of the line.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("L2,", 0) != 0) truth += line + "\n";
  }
  dir.Write("truth.csv", truth);
  ToolRun r = Tool({"tides", "--constants", dir.File("truth.csv"), "--from", "2027-05-01T00:00Z",
                    "--to", "2027-05-31T00:00Z", "--step", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string csv = "time,value\n";
  // The table separates time and height by a tab; turning tabs into commas and putting a header in
  // front makes it a time,value file. This has to happen before r is assigned again.
  for (char& ch : r.out)
    if (ch == '\t') ch = ',';
  dir.Write("record.csv", csv + r.out);
  const std::string constants = dir.File("found.csv");
  r = Tool({"analyse", "--channel", "Tide", dir.File("record.csv"), "--output", constants});
  ASSERT_EQ(r.status, 0) << r.err;
  // The analysis must return the M2 amplitude that went in, 2.68 to two decimals, both in the
  // printed table and in the constants file. The newline in front ties the match to the start of a
  // line, so a longer name ending in M2 cannot satisfy it.
  EXPECT_NE(r.out.find("\nM2         2.68"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("residual RMS"), std::string::npos);
  const std::string text = hl::test::ReadFile(constants);
  EXPECT_NE(text.find("\nM2,2.68"), std::string::npos) << text;

  // Thirty days with the station's own constants as the reference: L2 is inferred from M2 at
  // their ratio, so M2 keeps its amplitude; a reference the file lacks is refused.
  r = Tool({"analyse", "--channel", "Tide", dir.File("record.csv"), "--output", constants,
            "--reference-station", "Eastport, Passamaquoddy Bay, Maine", "--min-snr", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("inferred: L2 from M2 (ratio "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("deg of TCD station Eastport"), std::string::npos) << r.out;
  // An unknown reference station ends with status 2 here, while prediction-file answers an unknown
  // --tcd-station with 1.
  r = Tool({"analyse", "--channel", "Tide", dir.File("record.csv"), "--output", constants,
            "--reference-station", "Nowhere Harbour"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Nowhere Harbour"), std::string::npos) << r.err;

  // Here --from and --to cut the record down to 12 hours, less than one M2 period of about 12.42
  // hours, so no M2 can be found. The record itself was read without trouble, hence status 1.
  r = Tool({"analyse", "--channel", "Tide", "--from", "2027-05-01T00:00Z", "--to",
            "2027-05-01T12:00Z", dir.File("record.csv"), "--output", constants});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too short for M2"), std::string::npos) << r.err;
}

// The datums subcommand's output: the header, fifteen datums in their order, the epoch; --from
// and --to choose another epoch; from records, the analysis comes first and MSL is the record's.
TEST(ToolTides, DatumsFromConstantsAndFromARecord) {
  ToolRun r = Tool({"datums", "--constants", kFixtures + "/new-york-noaa.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> names;
  // Keeps the text before the first comma of each line. Comparing the whole list checks the order
  // and also that nothing is missing or added: a header, fifteen datums and the epoch make 17
  // names.
  for (std::string line; std::getline(lines, line);)
    names.push_back(line.substr(0, line.find(',')));
  const std::vector<std::string> expected = {"datum", "HAT", "MHHW", "MHW",  "DHQ",  "MTL",
                                             "DTL",   "MSL", "MLW",  "MLLW", "DLQ",  "LAT",
                                             "GT",    "MN",  "MHWS", "MLWS", "epoch"};
  EXPECT_EQ(names, expected) << r.out;
  EXPECT_NE(r.out.find("\nMSL,1.785\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nepoch,1983-2001\n"), std::string::npos);

  // For datums these options are the first and last year of the epoch, not instants as for tides
  // and analyse. Without them the epoch is 1983-2001.
  r = Tool({"datums", "--constants", kFixtures + "/new-york-noaa.csv", "--from", "2027", "--to",
            "2027"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nepoch,2027-2027\n"), std::string::npos);

  // A 60-day record made from the constants, offset by 0.2 m: MSL is its own mean.
  hl::test::TempDir dir;
  r = Tool({"tides", "--constants", kFixtures + "/new-york-noaa.csv", "--from", "2027-03-01T00:00Z",
            "--to", "2027-04-30T00:00Z", "--step", "30"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string csv = "time,value\n";
  std::istringstream predicted(r.out);
  double sum = 0;
  int n = 0;
  // Raises each predicted height by 0.2 m and sums the same values that go into the file.
  // to_string keeps six decimals, far finer than the three that are compared, so the mean here and
  // the tool's should print alike.
  for (std::string line; std::getline(predicted, line);) {
    const std::size_t tab = line.find('\t');
    const double v = std::stod(line.substr(tab + 1)) + 0.2;
    sum += v;
    ++n;
    csv += line.substr(0, tab) + "," + std::to_string(v) + "\n";
  }
  dir.Write("record.csv", csv);
  // The years choose the epoch for the datums; the record covers only March and April of 2027, and
  // MSL is still expected to be the mean of its samples.
  r = Tool({"datums", "--records", dir.File("record.csv"), "--channel", "Tide", "--from", "2027",
            "--to", "2027"});
  ASSERT_EQ(r.status, 0) << r.err;
  char msl[32];
  std::snprintf(msl, sizeof msl, "\nMSL,%.3f\n", sum / n);
  EXPECT_NE(r.out.find(msl), std::string::npos) << r.out;

  // Two samples six hours apart reach the same limit as the short analysis does, which shows that
  // the command analyses the record first.
  dir.Write("short.csv", "time,value\n2027-03-01T00:00Z,1\n2027-03-01T06:00Z,2\n");
  r = Tool({"datums", "--records", dir.File("short.csv"), "--channel", "Tide"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too short for M2"), std::string::npos) << r.err;
  // Z0 is the mean level and SA has a period of a year, so nothing is left that makes daily high
  // and low waters, and the datums built on them cannot be formed.
  dir.Write("flat.csv", "Z0,1\nSA,0.1,30\n");
  r = Tool({"datums", "--constants", dir.File("flat.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no semidiurnal or diurnal constituent"), std::string::npos) << r.err;
  // An epoch needs both years. The same file alone gives status 1, so the 2 shows that the options
  // are checked before the constants are judged.
  EXPECT_EQ(Tool({"datums", "--constants", dir.File("flat.csv"), "--from", "2001"}).status, 2);
}

// Referred to LAT, a year whose heights would go below the constants' datum is written, its
// lowest hour at or above 0, and the header names the chart datum; a datum offset set by hand
// is still refused when it leaves a negative hour.
TEST(ToolTides, PredictionFileOnChartDatumLat) {
  hl::test::TempDir dir;
  const std::string path = dir.File("NewYork.kp04");
  // Lowering the heights by 1.5 m puts some hours below 0, which the file is not allowed to hold.
  ToolRun r = Tool({"prediction-file", "--constants", kFixtures + "/new-york-noaa.csv", "--year",
                    "2027", "--output", path, "--datum-offset", "-1.5"});
  EXPECT_EQ(r.status, 1);
  r = Tool({"prediction-file", "--constants", kFixtures + "/new-york-noaa.csv", "--year", "2027",
            "--output", path, "--chart-datum", "lat"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = hl::test::ReadFile(path);
  // Only the first line is searched, as the chart datum has to stand in the file's header.
  EXPECT_NE(text.substr(0, text.find('\n')).find("chart datum LAT 1983-2001"), std::string::npos)
      << text.substr(0, 200);
  // The offset is minus LAT of the epoch: 0.541 m above the station datum, so -0.541 m.
  EXPECT_NE(r.out.find("datum offset -0.541 m"), std::string::npos) << r.out;
  // An offset of 1 would raise the heights and so be accepted by itself; the refusal comes from
  // giving both options, since each of them sets the offset.
  EXPECT_EQ(Tool({"prediction-file", "--constants", kFixtures + "/new-york-noaa.csv", "--year",
                  "2027", "--output", path, "--chart-datum", "lat", "--datum-offset", "1"})
                .status,
            2);
}

}  // namespace
}  // namespace hl::tool
