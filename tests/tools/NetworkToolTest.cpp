// harbourline-tool publish and follow against a real mosquitto on 127.0.0.1.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolCommands.h"
#include "support/Broker.h"
#include "support/TestSupport.h"
#include "support/ToolRunner.h"

namespace hl::tool {
namespace {

using test::ToolRun;

// Runs the tool with its clock at midnight on 14 December 2026.
ToolRun Tool(std::vector<std::string> args) {
  return test::RunToolAt(EncodeDate(2026, 12, 14), args);
}

// A final newline adds no empty entry, so the size equals the number of messages printed; empty
// text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The daily file has two tide rows and the backup one row with two channels, which makes four
// messages. They have to arrive in the order of the files, then rows, then channels.
TEST(ToolNetwork, PublishedDailyAndBackupFilesArriveInOrderAtAFollower) {
  if (test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  test::TempDir dir;
  dir.Write("Pier Tide.txt",
            "Date\tTime\tPier Tide;M\tSD\r\n"
            "15/12/2026\t10:00:00\t1.250\t0.010\r\n"
            "15/12/2026\t10:01:00\t9999.999\t0.000\r\n");
  dir.Write("backup.txt",
            "Firmware version:\t0562301\r\nBrinestaff S/N:\t54321\r\n"
            "Timestamp\tPier Tide;M\tstddev\tPier Air Pressure;HPA\tstddev\t\r\n\x03\r\n"
            "15/12/2026 10:02:00\t1.300\t0.011\t1013.250\t0.000\t\r\n");

  // The follower listens first; it ends after the four messages.
  auto follow = std::async(std::launch::async, [&] {
    // The lambda borrows the broker from the test. That holds even if an assertion returns early:
    // the future from std::async waits in its destructor for this run, and it is destroyed before
    // the broker.
    return Tool(
        {"follow", "--broker", broker.Address(), "--count", "4", "--timeout", "20", "hl/north/#"});
  });
  // Publishing has to wait for the subscription. A follower that came later would get just the
  // retained last message of each topic and never count to four.
  ASSERT_TRUE(broker.WaitForSubscription("hl/north/#", std::chrono::seconds(10))) << broker.Log();
  const ToolRun published =
      Tool({"publish", "--broker", broker.Address(), "--prefix", "hl", "--site", "north",
            dir.File("Pier Tide.txt"), dir.File("backup.txt")});
  ASSERT_EQ(published.status, 0) << published.err;
  // Equal numbers mean that the broker confirmed every message before the tool ended.
  EXPECT_EQ(published.out, "published=4 acknowledged=4\n");
  const ToolRun followed = follow.get();
  ASSERT_EQ(followed.status, 0) << followed.err;
  const auto lines = Lines(followed.out);
  ASSERT_EQ(lines.size(), 4u) << followed.out;
  EXPECT_TRUE(lines[0].starts_with("hl/north/Pier/Tide {")) << lines[0];
  EXPECT_NE(lines[0].find("\"time\":\"2026-12-15T10:00:00Z\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"value\":1.25"), std::string::npos) << lines[0];
  // The second daily row holds 9999.999, which is passed on as null and not as a level.
  EXPECT_NE(lines[1].find("\"value\":null"), std::string::npos) << lines[1];
  // The serial number comes from the header of the backup file.
  EXPECT_NE(lines[2].find("\"serial\":54321"), std::string::npos) << lines[2];
  // The station's name becomes a topic level of its own, and the space left in "Air Pressure"
  // turns into an underscore.
  EXPECT_TRUE(lines[3].starts_with("hl/north/Pier/Air_Pressure {")) << lines[3];
  EXPECT_NE(lines[3].find("\"slot\":6"), std::string::npos) << lines[3];

  // The retained latest value is there for whoever comes later.
  const ToolRun later = Tool({"follow", "--broker", broker.Address(), "--count", "1", "--timeout",
                              "5", "hl/north/Pier/Tide"});
  ASSERT_EQ(later.status, 0) << later.err;
  // The time is that of the backup row, the last tide message sent, not of the first at 10:00.
  EXPECT_NE(later.out.find("2026-12-15T10:02:00Z"), std::string::npos) << later.out;
}

// Status 2 marks arguments, inputs or credentials that are refused, 1 a broker that cannot be
// reached. The missing input gives 2 although nobody listens at the address, so inputs are judged
// before a failed connection is.
TEST(ToolNetwork, ExitStatusesSayWhatWentWrong) {
  test::TempDir dir;
  dir.Write("Pier Tide.txt",
            "Date\tTime\tPier Tide;M\tSD\r\n15/12/2026\t10:00:00\t1.250\t0.010\r\n");
  // Given mode 0644 before the cases run, whatever the umask, because one case expects a file that
  // others may read to be refused.
  dir.Write("creds", "username=u\npassword=p\n");
  const std::string nobody = "127.0.0.1:" + std::to_string(test::FreePort());
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"publish", "--help"}, 0, ""},
      {{"follow", "--help"}, 0, ""},
      {{"publish", dir.File("Pier Tide.txt")}, 2, "needs --broker"},
      {{"publish", "--broker", "nohost", dir.File("Pier Tide.txt")}, 2, "HOST:PORT"},
      {{"follow", "--broker", nobody}, 2, "TOPIC_FILTER"},
      {{"follow", "--broker", nobody, "--count", "x", "t"}, 2, "--count"},
      {{"publish", "--broker", nobody, dir.File("missing.txt")}, 2, "cannot read"},
      {{"publish", "--broker", nobody, "--credentials", dir.File("creds"),
        dir.File("Pier Tide.txt")},
       2,
       "may be read by others"},
      {{"publish", "--broker", nobody, "--timeout", "3", dir.File("Pier Tide.txt")},
       1,
       "cannot connect"},
      {{"follow", "--broker", nobody, "--timeout", "2", "#"}, 1, "cannot connect"},
  };
  ::chmod(dir.File("creds").c_str(), 0644);
  for (const auto& c : cases) {
    const ToolRun r = Tool(c.args);
    // Names the failing case by its first two arguments, so each entry needs at least two.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // For help the text to look for is the usage line on standard output.
    if (c.status == 0) {
      EXPECT_NE(r.out.find("harbourline-tool " + c.args[0]), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace hl::tool
