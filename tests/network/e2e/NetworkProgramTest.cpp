// Two harbourline programs, offscreen, through a real mosquitto: A logs the tide from
// harbourline-sim and publishes every sample; B follows A's station into its own station 2 and
// logs what it receives. B's daily file holds A's logged rows, line for line.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

// Drops empty lines and the column heading, so sizes and indexes count logged rows only.
// std::getline also yields a last line that has no line end yet, so a row still being written can
// be counted.
std::vector<std::string> DataLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && !line.starts_with("Date\t")) lines.push_back(line);
  return lines;
}

// Runs on real time, since the programs watched are separate processes. The condition is tested
// before the deadline, so it is tried at least once even with a limit of zero, and once more after
// the last sleep; a wait can therefore overrun its limit by about 200 ms plus the time the
// condition takes.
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
  // Has to come last in each settings file: the Site and Follow lines appended after it belong to
  // the [Network] section it opens.
  const std::string network =
      "[Network]\nEnabled=1\nBroker Host=127.0.0.1\nBroker Port=" + std::to_string(broker.Port()) +
      "\nTopic Prefix=hl\n";
  // Shared by both programs so that their rows can be compared as text. The same label and the
  // same station name, Quay, also give both daily files the name "Quay Tide.txt".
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
  // Started ahead of the publisher because rows are compared by index from the first one: a row B
  // missed at the start would shift every later comparison.
  ASSERT_TRUE(follower.Start({HL_PROGRAM, "--root", b}, dir.File("b.out"), dir.File("b.err")));
  test::ChildProcess sim;
  ASSERT_TRUE(sim.Start(
      {HL_SIM_PROGRAM, "--root", a, "--com", "1", "--run", "--period", "1000", "--files", "1"},
      dir.File("sim.out"), dir.File("sim.err")));
  // The publisher is told to connect to port 1 as it starts, so the simulator's link has to be
  // there first.
  ASSERT_TRUE(test::WaitForLinks({a + "/Ports/COM1"}, std::chrono::seconds(5)));
  test::ChildProcess publisher;
  ASSERT_TRUE(publisher.Start({HL_PROGRAM, "--root", a, "--connect", "1", "--run"},
                              dir.File("a.out"), dir.File("a.err")));

  const std::string logged_a = a + "/Data/Quay Tide.txt", logged_b = b + "/Data/Quay Tide.txt";
  // Waiting on B's file covers the whole path, from simulator through A and the broker to B. The
  // texts streamed here are read only if the wait fails.
  ASSERT_TRUE(WaitUntil([&] { return DataLines(logged_b).size() >= 8; }, std::chrono::seconds(120)))
      << "A: " << ReadFile(logged_a) << "\nB: " << ReadFile(logged_b)
      << "\nA's errors: " << ReadFile(dir.File("a.err"))
      << "\nB's errors: " << ReadFile(dir.File("b.err"));

  // The publisher stops first. If B went first, A would go on logging rows B could never receive,
  // and the limit on the difference at the end would no longer hold.
  EXPECT_EQ(publisher.Stop(std::chrono::seconds(10)), 0) << ReadFile(dir.File("a.err"));
  // B has what A sent before its goodbye.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(follower.Stop(std::chrono::seconds(10)), 0) << ReadFile(dir.File("b.err"));
  sim.Stop(std::chrono::seconds(2));

  // B logs a sample when the next one arrives, as A does; A's last sample was logged at its
  // shutdown, after which no next one reached B.
  const auto rows_a = DataLines(logged_a), rows_b = DataLines(logged_b);
  ASSERT_GE(rows_b.size(), 8u);
  // Keeps the index into rows_a in range in the loop, and keeps the unsigned subtraction after it
  // from wrapping round to a huge number.
  ASSERT_GE(rows_a.size(), rows_b.size());
  for (size_t i = 0; i < rows_b.size(); ++i) EXPECT_EQ(rows_b[i], rows_a[i]) << i;
  // With 10 rows in A and 9 in B the difference is 1; a B that stopped following early would leave
  // a larger one.
  EXPECT_LE(rows_a.size() - rows_b.size(), 2u);
}

// A's daily file serves as the reference: the rows logged while no broker was running are later
// compared with what a subscriber receives once the broker is up and the program runs again.
TEST(NetworkProgram, AProgramKilledWhileTheBrokerIsAwayDrainsItsSpoolAfterTheRestart) {
  if (test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  test::Broker broker;  // not started yet: the broker is away
  test::TempDir dir;
  const std::string a = dir.File("A");
  for (const std::string& f : {a + "/Setup", a + "/Data"}) fs::create_directories(f);
  // The port is read before the broker starts, so the file already names the place where it will
  // listen later. The restarted program uses this same file.
  dir.Write("A/Setup/HARBOURLINE.INI",
            "[File]\nDaily Save Flag=1\nDaily File Directory=" + a +
                "/Data/\n[Station 1]\nName=Quay\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\n"
                "Local Update=1\n[Network]\nEnabled=1\nBroker Host=127.0.0.1\nBroker Port=" +
                std::to_string(broker.Port()) + "\nTopic Prefix=hl\nSite=north\n");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string logged = a + "/Data/Quay Tide.txt";
  {
    test::ChildProcess sim;
    ASSERT_TRUE(sim.Start(
        {HL_SIM_PROGRAM, "--root", a, "--com", "1", "--run", "--period", "1000", "--files", "1"},
        dir.File("sim.out"), dir.File("sim.err")));
    ASSERT_TRUE(test::WaitForLinks({a + "/Ports/COM1"}, std::chrono::seconds(5)));
    // Held by pointer so that the process can be ended at a chosen moment, while the simulator is
    // still running, rather than at the end of the scope.
    auto program = std::make_unique<test::ChildProcess>();
    ASSERT_TRUE(program->Start({HL_PROGRAM, "--root", a, "--connect", "1", "--run"},
                               dir.File("a.out"), dir.File("a.err")));
    ASSERT_TRUE(WaitUntil([&] { return DataLines(logged).size() >= 6; }, std::chrono::seconds(120)))
        << ReadFile(dir.File("a.err"));
    program.reset();  // SIGKILL: no shutdown, no goodbye
    sim.Stop(std::chrono::seconds(2));
  }
  // The kill may fall between a row's daily line and its spool line: the last row is left out.
  auto rows = DataLines(logged);
  // The wait above saw at least six rows, so there is one to remove and at least five remain to
  // compare.
  rows.pop_back();
  size_t spool_files = 0;
  // The iterator throws if the spool folder does not exist, which also fails the test. Each
  // comparison adds 1 or 0 to the count.
  for (const auto& e : fs::directory_iterator(a + "/Data/Spool"))
    spool_files += e.path().extension() == ".spool";
  EXPECT_GE(spool_files, 1u);

  ASSERT_TRUE(broker.Start()) << broker.Log();
  test::ChildProcess follow;
  // The count is taken after the last row was dropped, so the tool is not made to wait for a row
  // that may never have reached the spool.
  ASSERT_TRUE(follow.Start({HL_TOOL, "follow", "--broker", broker.Address(), "--count",
                            std::to_string(rows.size()), "--timeout", "60", "hl/north/Quay/Tide"},
                           dir.File("follow.out"), dir.File("follow.err")));
  // The subscription must be in place before the program restarts, or the first spooled rows could
  // pass through the broker with nobody listening.
  ASSERT_TRUE(broker.WaitForSubscription("hl/north/Quay/Tide", std::chrono::seconds(10)))
      << broker.Log();
  test::ChildProcess restarted;
  // Started without --connect and --run and with the simulator gone, so what it publishes for the
  // tide has to come from the earlier run.
  ASSERT_TRUE(restarted.Start({HL_PROGRAM, "--root", a}, dir.File("a2.out"), dir.File("a2.err")));
  int status = 0;
  // Longer than the tool's own 60 second timeout, so the tool can give up first and its exit
  // status and error output are there to report.
  ASSERT_TRUE(follow.Wait(std::chrono::seconds(90), status)) << ReadFile(dir.File("follow.out"));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir.File("follow.err"));
  EXPECT_EQ(restarted.Stop(std::chrono::seconds(10)), 0) << ReadFile(dir.File("a2.err"));

  // Every logged row arrived, in order: "dd/MM/yyyy<TAB>HH:mm:ss" against the payload's time.
  std::istringstream in(ReadFile(dir.File("follow.out")));
  std::vector<std::string> times;
  for (std::string line; std::getline(in, line);) {
    // The searched text is 8 characters long, so the value starts at at + 8. Its first 19
    // characters run from the year to the seconds, and anything finer is left off.
    const size_t at = line.find("\"time\":\"");
    if (at != std::string::npos) times.push_back(line.substr(at + 8, 19));
  }
  // More times than rows are accepted, as the dropped last row may have been spooled after all.
  // The check also keeps times[i] in range below.
  ASSERT_GE(times.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& r = rows[i];  // dd/MM/yyyy\tHH:mm:ss\t...
    // Rearranges the row's fixed columns: day at 0, month at 3, year at 6, the tab at 10 and the
    // time at 11. A row starting "05/01/2027", tab, "12:34:56" becomes "2027-01-05T12:34:56".
    const std::string iso =
        r.substr(6, 4) + "-" + r.substr(3, 2) + "-" + r.substr(0, 2) + "T" + r.substr(11, 8);
    EXPECT_EQ(times[i], iso) << i;
  }
}

}  // namespace
}  // namespace hl
