/*
 * Checks the interrogate command in two halves that need no instrument. The usage half passes
 * argument lists to RunTool and looks at the exit status and the two output streams. The report
 * half fills the settings and a station record by hand and gives them straight to
 * PrintInterrogation, so what is printed depends on those values alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Interrogate.h"
#include "ToolCommands.h"

namespace hl::tool {
namespace {

TEST(ToolInterrogate, UsageErrorsAndAPortThatCannotBeOpenedExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"interrogate"}, "either --port or --device"},
      {{"interrogate", "--port", "3", "--device", "/dev/null"}, "either --port or --device"},
      {{"interrogate", "--device", "/dev/null", "--root", "/tmp"}, "--root goes with --port"},
      {{"interrogate", "--port", "51"}, "--port must be a whole number from 1 to 50"},
      {{"interrogate", "--device", "x", "--baud", "1200"}, "--baud must be 2400"},
      {{"interrogate", "--device", "x", "--link-type", "usb"}, "--link-type must be rs232"},
      {{"interrogate", "--device", "x", "--speed", "9600"}, "unknown argument --speed"},
      {{"interrogate", "--device", "/nonexistent/tty0"}, "cannot open /nonexistent/tty0"},
  };
  // Streams are made anew for each case, so text left by one refusal cannot satisfy the check of
  // the next.
  for (const Case& c : cases) {
    std::istringstream in;
    std::ostringstream out, err;
    const FixedClock clock(EncodeDate(2026, 12, 14));
    EXPECT_EQ(RunTool(c.args, in, out, err, clock), 2) << c.message;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
  }
}

TEST(ToolInterrogate, PrintsTheSettingsInOrderThenStationOnesSlots) {
  InstrumentSettings s;
  s.SoftwareVersion = "0562301";
  // A third has no finite decimal form: the report must cut it to 15 significant digits, while
  // 1.025 below prints without padding.
  s.SiteCalLowHeight = 1.0 / 3;
  s.UserCalGain = 1.025;
  s.InstrumentClock = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9);
  s.ClockOffsetMs = -242;
  // Rows hold five fields but print four: the blank second one leaves no empty column between the
  // name and the date.
  s.FileTable = {{"PIER0001.DAT", "", "05/03/2024", "14:00:00", "2048"},
                 {"PIER0002.DAT", "", "05/03/2024", "15:00:00", "0"}};
  s.FileCount = 2;
  StationRecord one;
  one.slots[2].fitted = "1";
  one.slots[2].units = "M";
  std::ostringstream out;
  PrintInterrogation(s, one, out);
  const std::string text = out.str();

  const char* const in_order[] = {"SoftwareVersion=0562301\n",
                                  "SiteCalLowHeight=0.333333333333333\n",
                                  "UserCalGain=1.025\n",
                                  "InstrumentClock=05/03/2024 14:07:09\n",
                                  "ClockOffsetMs=-242\n",
                                  "FileTable[0]=PIER0001.DAT\t05/03/2024\t14:00:00\t2048\n",
                                  "FileTable[1]=PIER0002.DAT\t05/03/2024\t15:00:00\t0\n",
                                  "FileCount=2\n",
                                  "InstrumentErrors=0\n",
                                  "Slot[0]=0,\n",
                                  "Slot[2]=1,M\n",
                                  "Slot[14]=0,\n"};
  // Each search starts at the previous hit, so a line that is present but too early counts as
  // missing. The assertion stops the loop before npos could become a start position.
  size_t at = 0;
  for (const char* line : in_order) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "in\n" << text;
    at = found;
  }
  EXPECT_TRUE(text.ends_with("Slot[14]=0,\n"));
  // The 52 settings besides the file table, its two entries and the 15 slots.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 52 + 2 + 15);
}

}  // namespace
}  // namespace hl::tool
