// Two harbourline programs, offscreen, through a real mosquitto: A logs the tide from
// harbourline-sim and publishes every sample; B follows A's station into its own station 2 and
// logs what it receives. B's daily file holds A's logged rows, line for line.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Broker.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using SteadyClock = std::chrono::steady_clock;

std::vector<std::string> DataLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && !line.starts_with("Date\t")) lines.push_back(line);
  return lines;
}

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::seconds limit) {
  const auto end = SteadyClock::now() + limit;
  while (!pred()) {
    if (SteadyClock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

TEST(NetworkProgram, AFollowingProgramFilesThePublishersLoggedRows) {
  if (test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  test::Broker broker;
  ASSERT_TRUE(broker.Start()) << broker.Log();
  test::TempDir dir;
  const std::string a = dir.File("A"), b = dir.File("B");
  for (const std::string& f : {a + "/Setup", a + "/Data", b + "/Setup", b + "/Data"})
    fs::create_directories(f);
  const std::string network =
      "[Network]\nEnabled=1\nBroker Host=127.0.0.1\nBroker Port=" + std::to_string(broker.Port()) +
      "\nTopic Prefix=hl\n";
  const std::string tide = "Fitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n";
  dir.Write("A/Setup/HARBOURLINE.INI", "[File]\nDaily Save Flag=1\nDaily File Directory=" + a +
                                           "/Data/\n[Station 1]\nName=Quay\n[Serial 2]\n" + tide +
                                           network + "Site=north\n");
  // B's own station 1 has nothing fitted; its station 2 follows A's Quay and logs it.
  dir.Write("B/Setup/HARBOURLINE.INI", "[File]\nDaily Save Flag=1\nDaily File Directory=" + b +
                                           "/Data/\n[Station 2]\nName=Quay\n[Serial 17]\n" + tide +
                                           network +
                                           "Site=south\nFollow 2=north/Quay\nFollow 2 Files=1\n");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  test::ChildProcess follower;
  ASSERT_TRUE(follower.Start({HL_PROGRAM, "--root", b}, dir.File("b.out"), dir.File("b.err")));
  test::ChildProcess sim;
  ASSERT_TRUE(sim.Start(
      {HL_SIM_PROGRAM, "--root", a, "--com", "1", "--run", "--period", "1000", "--files", "1"},
      dir.File("sim.out"), dir.File("sim.err")));
  ASSERT_TRUE(test::WaitForLinks({a + "/Ports/COM1"}, std::chrono::seconds(5)));
  test::ChildProcess publisher;
  ASSERT_TRUE(publisher.Start({HL_PROGRAM, "--root", a, "--connect", "1", "--run"},
                              dir.File("a.out"), dir.File("a.err")));

  const std::string logged_a = a + "/Data/Quay Tide.txt", logged_b = b + "/Data/Quay Tide.txt";
  ASSERT_TRUE(WaitUntil([&] { return DataLines(logged_b).size() >= 8; }, std::chrono::seconds(120)))
      << "A: " << ReadFile(logged_a) << "\nB: " << ReadFile(logged_b)
      << "\nA's errors: " << ReadFile(dir.File("a.err"))
      << "\nB's errors: " << ReadFile(dir.File("b.err"));

  EXPECT_EQ(publisher.Stop(std::chrono::seconds(10)), 0) << ReadFile(dir.File("a.err"));
  // B has what A sent before its goodbye.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(follower.Stop(std::chrono::seconds(10)), 0) << ReadFile(dir.File("b.err"));
  sim.Stop(std::chrono::seconds(2));

  // B logs a sample when the next one arrives, as A does; A's last sample was logged at its
  // shutdown, after which no next one reached B.
  const auto rows_a = DataLines(logged_a), rows_b = DataLines(logged_b);
  ASSERT_GE(rows_b.size(), 8u);
  ASSERT_GE(rows_a.size(), rows_b.size());
  for (size_t i = 0; i < rows_b.size(); ++i) EXPECT_EQ(rows_b[i], rows_a[i]) << i;
  EXPECT_LE(rows_a.size() - rows_b.size(), 2u);
}

}  // namespace
}  // namespace hl
