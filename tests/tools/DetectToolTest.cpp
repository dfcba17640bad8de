/*
 * Runs the tool's detect and alert-test commands in-process style helpers at a fixed time, then
 * checks exit status, standard output and error text. The detection tests write CSV records into a
 * temporary directory, made from a quiet fixture with or without a wave train added, so the
 * expected onset is known beforehand. The alert test starts a broker, sends to it, and reads the
 * message back with the follow command. Where no mosquitto program is found it is skipped.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolCommands.h"
#include "base/Clock.h"
#include "base/DateTime.h"
#include "support/Broker.h"
#include "support/TestSupport.h"
#include "support/ToolRunner.h"

namespace hl::tool {
namespace {

using test::ToolRun;

// The arguments come by value because the subcommand name is put in front of them here; callers
// pass just what follows "detect".
ToolRun Detect(std::vector<std::string> args) {
  args.insert(args.begin(), "detect");
  return test::RunToolAt(EncodeDate(2026, 3, 1), args);
}

// The first three days of the quiet one-minute record, with the 0.3 m train from 12:00 on the
// second day when `wave` is set.
std::string ThreeDays(bool wave) {
  // Both fixtures are read line by line. The train gives one offset for each second, which the
  // sampling further down relies on.
  std::ifstream quiet(std::string(HL_WARNING_FIXTURES) + "/quiet_1min.csv");
  std::ifstream train(std::string(HL_WARNING_FIXTURES) + "/train_0.3m_20min.csv");
  std::vector<double> offsets;
  std::string line;
  // Drops the train's header row, so that offsets[0] is the first data row.
  std::getline(train, line);
  while (std::getline(train, line)) offsets.push_back(std::stod(line.substr(line.find(',') + 1)));
  std::string text;
  std::getline(quiet, line);
  text += line + "\n";
  // The first day is 1440 minutes and noon is 720 more, so the train starts at row 2160.
  const size_t onset = 1440 + 720;
  // The row count is tested before the read, so the text ends after 4320 data rows or where the
  // fixture does.
  for (size_t i = 0; i < 3 * 1440 && std::getline(quiet, line); ++i) {
    const size_t comma = line.find(',');
    double v = std::stod(line.substr(comma + 1));
    // Row i is a minute and the offsets are seconds: row 2161 takes offsets[60]. The test against
    // onset comes first because the unsigned subtraction would wrap for earlier rows. Rows past
    // the end of the train keep their quiet value.
    if (wave && i >= onset && (i - onset) * 60 < offsets.size()) v += offsets[(i - onset) * 60];
    char buf[32];
    // Quiet and wave records both go through this format, so they differ by the train alone and
    // not by rounding.
    std::snprintf(buf, sizeof buf, "%.4f", v);
    text += line.substr(0, comma + 1) + buf + "\n";
  }
  return text;
}

// A quiet record is a success with the header row and no alert; the wave record has to give at
// least one alert row.
TEST(DetectTool, PrintsEachAlertWithOnsetPeakAndEndAndNothingForAQuietSea) {
  test::TempDir dir;
  dir.Write("quiet.csv", ThreeDays(false));
  dir.Write("wave.csv", ThreeDays(true));
  const ToolRun quiet = Detect({"--channel", "Pier Tide", dir.File("quiet.csv")});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "onset,peak_time,peak_signal_m,end,level_max\n");

  const ToolRun wave = Detect({"--channel", "Pier Tide", dir.File("wave.csv")});
  ASSERT_EQ(wave.status, 0) << wave.err;
  std::istringstream lines(wave.out);
  std::string header, first;
  std::getline(lines, header);
  ASSERT_TRUE(std::getline(lines, first)) << wave.out;
  // The onset within five minutes of the wave's, at 12:00 on the second day.
  EXPECT_GE(first.substr(0, 20), "2026-03-02T12:00:00Z") << first;
  // ISO times of equal width sort as text in time order, and 20 characters take in the whole time
  // with its Z.
  EXPECT_LE(first.substr(0, 20), "2026-03-02T12:05:00Z") << first;
  std::vector<std::string> fields;
  std::istringstream f(first);
  // Splitting this way keeps an empty field between commas but yields none after a final comma, so
  // the count of five also needs a level_max.
  for (std::string x; std::getline(f, x, ',');) fields.push_back(x);
  ASSERT_EQ(fields.size(), 5u) << first;
  EXPECT_GT(std::stod(fields[2]), 0.1);
  EXPECT_FALSE(fields[3].empty()) << "the alert ends within the record";
  EXPECT_GE(std::stoi(fields[4]), 1);

  // The same with windows from the settings too long to follow a wave at all.
  dir.Write("slow.ini",
            "[Warning Pier Tide]\r\nLong Window=200\r\nShort Window=50\r\n"
            "Ratio=4\r\nAdd=0.1\r\nThreshold=0.08\r\n");
  // The same wave.csv raised an alert above, so a bare header here shows that the windows from the
  // file were used.
  const ToolRun slow =
      Detect({"--channel", "Pier Tide", "--config", dir.File("slow.ini"), dir.File("wave.csv")});
  EXPECT_EQ(slow.status, 0) << slow.err;
  EXPECT_EQ(slow.out, "onset,peak_time,peak_signal_m,end,level_max\n");
}

// Wrong arguments and an unreadable input give 2, a settings value that is not a number gives 1.
// With --help the missing input does not matter and the status is 0.
TEST(DetectTool, ExitStatusTellsUsageFromSettingsThatDoNotRead) {
  test::TempDir dir;
  dir.Write("in.csv", "time,value\n2026-03-01T00:00:00Z,1.0\n2026-03-01T00:01:00Z,1.0\n");
  dir.Write("bad.ini", "[Warning Pier Tide]\r\nRatio=many\r\n");
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{dir.File("in.csv")}, 2},                                 // no channel
      {{"--channel", "Pier Tide"}, 2},                           // no input
      {{"--channel", "Pier Tide", dir.File("missing.csv")}, 2},  // unreadable input
      {{"--channel", "Pier Tide", "--config", dir.File("bad.ini"), dir.File("in.csv")}, 1},
      {{"--channel", "Pier Tide", "--help"}, 0},
  };
  for (const auto& c : cases) {
    const ToolRun r = Detect(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
  }
}

}  // namespace
}  // namespace hl::tool

namespace hl::tool {
namespace {

using test::ToolRun;

// The clock stands at noon on 1 March 2026, which the alert has to repeat in its sent element.
ToolRun Tool(std::vector<std::string> args) {
  return test::RunToolAt(EncodeDate(2026, 3, 1) + EncodeTime(12, 0, 0), args);
}

TEST(AlertTestTool, SendsATestAlertOnTheRetainedTopicAndSaysWhenTheBrokerIsAway) {
  if (test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  test::TempDir dir;
  // Just the port varies, so the delivered and the undelivered run differ in nothing but the
  // broker they look for.
  const auto config = [&](int port) {
    return "[Station 1]\r\nName=Pier\r\n[Network]\r\nEnabled=1\r\nBroker Host=127.0.0.1\r\n"
           "Broker Port=" +
           std::to_string(port) + "\r\nTopic Prefix=hl\r\nSite=north\r\n";
  };
  dir.Write("station.ini", config(broker.Port()));
  const ToolRun sent = Tool({"alert-test", "--to", "mqtt", "--config", dir.File("station.ini")});
  ASSERT_EQ(sent.status, 0) << sent.err;
  // The topic is put together from the prefix hl, the site north and the station name Pier.
  EXPECT_EQ(sent.out, "sent mqtt hl/north/Pier/$alert\n");
  // Retained: a later subscriber gets it.
  const ToolRun got = Tool({"follow", "--broker", broker.Address(), "--count", "1", "--timeout",
                            "5", "hl/north/Pier/$alert"});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("<status>Test</status>"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("<sent>2026-03-01T12:00:00+00:00</sent>"), std::string::npos);

  // A port from FreePort, where no broker was started, makes the delivery fail.
  dir.Write("away.ini", config(test::FreePort()));
  const ToolRun away =
      Tool({"alert-test", "--to", "mqtt", "--config", dir.File("away.ini"), "--timeout", "5"});
  EXPECT_EQ(away.status, 1);
  EXPECT_NE(away.err.find("not delivered"), std::string::npos) << away.err;
  // A route without its settings, and no route at all.
  EXPECT_EQ(Tool({"alert-test", "--to", "webhook", "--config", dir.File("station.ini")}).status, 1);
  // A route name the tool does not know is a usage error, 2; a known route that lacks its
  // settings, as above, is a failure, 1.
  EXPECT_EQ(Tool({"alert-test", "--to", "pager", "--config", dir.File("station.ini")}).status, 2);
}

}  // namespace
}  // namespace hl::tool
