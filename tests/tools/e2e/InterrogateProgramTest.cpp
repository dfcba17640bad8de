// harbourline-tool interrogate reading harbourline-sim over a pseudo-terminal: the real serial
// stack, the real event loop and real time.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using hl::test::ReadFile;
using SteadyClock = std::chrono::steady_clock;

// A timeval splits a time into whole seconds and microseconds, so tv_sec=1 with tv_usec=250000
// comes out as 1.25.
double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

TEST(InterrogateProgram, ReadsTheSimulatedInstrumentOverAPseudoTerminal) {
  hl::test::TempDir dir;
  const std::string link = dir.File("instrument");
  hl::test::ChildProcess sim;
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--link", link, "--sensors", "pressure,wind,ct",
                         "--serial", "40123", "--station", "3", "--files", "2"},
                        "/dev/null", dir.File("sim.err")));
  // The tool opens the device by this path, so it must not start before the simulator has made the
  // link. If the link never appears, the simulator's own error output becomes the failure message.
  ASSERT_TRUE(hl::test::WaitForLinks({link}, std::chrono::seconds(5)))
      << ReadFile(dir.File("sim.err"));

  // Taken once the link is up, so the wall time covers the tool's run and not the simulator's
  // start.
  const auto start = SteadyClock::now();
  hl::test::ChildProcess tool;
  ASSERT_TRUE(tool.Start({HL_TOOL_PROGRAM, "interrogate", "--device", link, "--link-type", "radio"},
                         dir.File("tool.out"), dir.File("tool.err")));
  // About a second a question on a radio link; a hung tool is stopped well after that.
  int status = 0;
  rusage usage{};
  // FAIL() returns from the test, so nothing below reads the status or the CPU times of a program
  // that did not finish.
  if (!tool.Wait(std::chrono::seconds(240), status, &usage))
    FAIL() << "harbourline-tool did not finish\n" << ReadFile(dir.File("tool.err"));
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  // User and system time are added for the last check, which wants them under half the wall time:
  // a run of 30 s may use less than 15 s of CPU.
  const double user = Seconds(usage.ru_utime);
  const double system = Seconds(usage.ru_stime);
  std::cout << "harbourline-tool interrogate: wall " << wall << " s, cpu " << user + system
            << " s (user " << user << " s, system " << system << " s)\n";

  const std::string out = ReadFile(dir.File("tool.out"));
  // WEXITSTATUS means something only after a normal exit, so this check has to come first.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir.File("tool.err"));
  // Each text has a line end on both sides and so matches a whole line: FileCount=20 would not
  // pass for FileCount=2. The very first line has no line end before it, which is why
  // SoftwareVersion is checked with starts_with.
  for (const char* line :
       {"\nSerialNumber=40123\n", "\nStationId=3\n", "\nFirmwareGeneration=2\n",
        "\nCtProbeFitted=1\n", "\nMetInput=1\n", "\nFileCount=2\n", "\nSlot[2]=1,M\n",
        "\nSlot[5]=1,\n", "\nSlot[6]=0,MBAR\n", "\nSlot[10]=1,\n", "\nInstrumentErrors=0\n"})
    EXPECT_NE(out.find(line), std::string::npos) << "missing " << line << "in\n" << out;
  EXPECT_TRUE(out.starts_with("SoftwareVersion=0562301\n")) << out;
  EXPECT_NE(out.find("\nFileTable[1]=BS"), std::string::npos) << out;
  // With two files the last index printed is 1, so an entry at index 2 would be one too many.
  EXPECT_EQ(out.find("\nFileTable[2]="), std::string::npos) << out;
  // The tool waits in the event loop; it does not spin while the instrument answers.
  EXPECT_LT(user + system, 0.5 * wall);
}

TEST(InterrogateProgram, AnInstrumentThatGoesAwayExitsOneWithoutPrintingDefaults) {
  hl::test::TempDir dir;
  const std::string link = dir.File("instrument");
  hl::test::ChildProcess sim;
  // Answers the wake-up and two questions, then the device is gone.
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--link", link, "--fault", "vanish-after=3"}, "/dev/null",
                        dir.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({link}, std::chrono::seconds(5)));

  const auto start = SteadyClock::now();
  hl::test::ChildProcess tool;
  ASSERT_TRUE(tool.Start({HL_TOOL_PROGRAM, "interrogate", "--device", link}, dir.File("tool.out"),
                         dir.File("tool.err")));
  int status = 0;
  if (!tool.Wait(std::chrono::seconds(60), status))
    FAIL() << "harbourline-tool did not finish\n" << ReadFile(dir.File("tool.err"));
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::cout << "harbourline-tool interrogate of a vanishing instrument: " << wall << " s\n";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Two questions were answered before the device went, so a tool that printed each answer as it
  // came would fail here.
  EXPECT_EQ(ReadFile(dir.File("tool.out")), "");
  EXPECT_NE(ReadFile(dir.File("tool.err")).find("went away during the interrogation"),
            std::string::npos)
      << ReadFile(dir.File("tool.err"));
  // The 60 s limit above only catches a hang; this tighter one catches a tool that gives up too
  // slowly.
  EXPECT_LT(wall, 20.0);
}

}  // namespace
