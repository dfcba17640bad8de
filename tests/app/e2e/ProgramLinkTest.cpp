// The harbourline program itself against harbourline-sim on pseudo-terminals, in real time: a
// SIGTERM in the middle of an interrogation, and a data port whose device goes away and comes
// back while the station logs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#ifdef HL_PROGRAM

namespace {

namespace fs = std::filesystem;
using hl::test::ReadFile;
using SteadyClock = std::chrono::steady_clock;

// Waits until pred() holds or the time is up.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit) {
  const auto end = SteadyClock::now() + limit;
  while (!pred()) {
    if (SteadyClock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

size_t LineCount(const std::string& path) {
  const std::string text = ReadFile(path);
  size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

int64_t ModifiedNs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

TEST(ProgramLink, SigtermDuringAnInterrogationExitsCleanlyAndSetsTheInstrumentLogging) {
  hl::test::TempDir dir;
  const std::string root = dir.path();
  fs::create_directories(root + "/Setup");
  // A key the program does not know: a written configuration keeps it.
  dir.Write("Setup/HARBOURLINE.INI", "[Operator]\nNote=kept\n");

  hl::test::ChildProcess sim;
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--root", root, "--com", "1", "--run", "--log-commands"},
                        dir.File("sim.out"), dir.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({root + "/Ports/COM1"}, std::chrono::seconds(5)));

  hl::test::ChildProcess program;
  ASSERT_TRUE(program.Start({HL_PROGRAM, "--root", root, "--connect", "1"}, dir.File("app.out"),
                            dir.File("app.err")));
  // The interrogation has begun once its second question reaches the instrument.
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadFile(dir.File("sim.err")).find("command: #075") != std::string::npos; },
      std::chrono::seconds(20)))
      << ReadFile(dir.File("sim.err")) << ReadFile(dir.File("app.err"));
  const std::string ini = root + "/Setup/HARBOURLINE.INI";
  const int64_t before = ModifiedNs(ini);

  const auto signalled = SteadyClock::now();
  EXPECT_EQ(program.Stop(std::chrono::seconds(5)), 0) << ReadFile(dir.File("app.err"));
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - signalled).count();
  EXPECT_LT(seconds, 5.0);
  std::printf("exit after SIGTERM: %.2f s\n", seconds);

  // The shutdown wrote the configuration, keeping what it does not know.
  EXPECT_GT(ModifiedNs(ini), before);
  const std::string written = ReadFile(ini);
  EXPECT_NE(written.find("Note=kept"), std::string::npos) << written;
  EXPECT_NE(written.find("Port Number=1"), std::string::npos) << written;
  // The instrument, woken into its prompt, was set logging again on the way out.
  const std::string heard = ReadFile(dir.File("sim.err"));
  EXPECT_NE(heard.find("command: #028", heard.find("command: #075")), std::string::npos) << heard;

  EXPECT_EQ(sim.Stop(std::chrono::seconds(2)), 0);
}

TEST(ProgramLink, ARadioPortWhoseDeviceGoesAwayIsReopenedWhenItComesBack) {
  hl::test::TempDir dir;
  const std::string root = dir.path();
  fs::create_directories(root + "/Setup");
  fs::create_directories(root + "/Data");
  // Station 1 reports over the radio data port (COM2, open at start-up) and logs its tide daily.
  dir.Write("Setup/HARBOURLINE.INI",
            "[Instrument]\nVersion=2\n\n"
            "[File]\nPeriod=1\nDaily Save Flag=1\nData Save Flag=0\nDaily File Directory=" +
                root +
                "/Data/\n\n"
                "[Comm Port 2]\nPort Number=2\nBaud Rate=9\nOpen=1\n\n"
                "[Station 1]\nName=Quay\n\n"
                "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n");
  const std::vector<std::string> sim_args = {
      HL_SIM_PROGRAM, "--root", root, "--com", "1", "--data-link", root + "/Ports/COM2", "--run"};
  const std::string com2 = root + "/Ports/COM2";
  const std::string daily = root + "/Data/Quay Tide.txt";

  auto sim = std::make_unique<hl::test::ChildProcess>();
  ASSERT_TRUE(sim->Start(sim_args, dir.File("sim.out"), dir.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({com2}, std::chrono::seconds(5)));
  hl::test::ChildProcess program;
  ASSERT_TRUE(
      program.Start({HL_PROGRAM, "--root", root}, dir.File("app.out"), dir.File("app.err")));
  // Live from the first start, without the wizard.
  ASSERT_TRUE(WaitUntil([&] { return LineCount(daily) >= 3; }, std::chrono::seconds(15)))
      << ReadFile(daily) << ReadFile(dir.File("app.err"));

  // The device goes: the pseudo-terminal and its link are removed.
  ASSERT_EQ(sim->Stop(std::chrono::seconds(2)), 0);
  sim.reset();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  int status = 0;
  ASSERT_FALSE(program.Wait(std::chrono::milliseconds(0), status)) << "the program ended";
  const size_t during = LineCount(daily);

  // It comes back under the same name: the program opens it again by itself.
  sim = std::make_unique<hl::test::ChildProcess>();
  ASSERT_TRUE(sim->Start(sim_args, dir.File("sim2.out"), dir.File("sim2.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({com2}, std::chrono::seconds(5)));
  EXPECT_TRUE(WaitUntil([&] { return LineCount(daily) >= during + 3; }, std::chrono::seconds(15)))
      << "lines before " << during << ", now " << LineCount(daily);

  EXPECT_EQ(program.Stop(std::chrono::seconds(5)), 0);
  EXPECT_EQ(sim->Stop(std::chrono::seconds(2)), 0);
}

TEST(ProgramLink, ADataPortWhoseDeviceAppearsAfterTheStartIsReportedAndOpened) {
  hl::test::TempDir dir;
  const std::string root = dir.path();
  fs::create_directories(root + "/Setup");
  fs::create_directories(root + "/Data");
  // Station 1 reports over the radio data port (COM2, set to open) and logs its tide daily.
  dir.Write("Setup/HARBOURLINE.INI",
            "[Instrument]\nVersion=2\n\n"
            "[File]\nPeriod=1\nDaily Save Flag=1\nData Save Flag=0\nDaily File Directory=" +
                root +
                "/Data/\n\n"
                "[Comm Port 2]\nPort Number=2\nBaud Rate=9\nOpen=1\n\n"
                "[Station 1]\nName=Quay\n\n"
                "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n");
  const std::string com2 = root + "/Ports/COM2";
  const std::string daily = root + "/Data/Quay Tide.txt";

  // The program starts before the device: an adapter that comes up late after a power cut.
  hl::test::ChildProcess program;
  ASSERT_TRUE(
      program.Start({HL_PROGRAM, "--root", root}, dir.File("app.out"), dir.File("app.err")));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadFile(dir.File("app.err")).find("Radio port (COM2) could not be opened") !=
               std::string::npos;
      },
      std::chrono::seconds(20)))
      << ReadFile(dir.File("app.err"));
  EXPECT_NE(ReadFile(root + "/Data/messages.log").find("Radio port (COM2) could not be opened"),
            std::string::npos);

  hl::test::ChildProcess sim;
  ASSERT_TRUE(
      sim.Start({HL_SIM_PROGRAM, "--root", root, "--com", "1", "--data-link", com2, "--run"},
                dir.File("sim.out"), dir.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({com2}, std::chrono::seconds(5)));
  EXPECT_TRUE(WaitUntil([&] { return LineCount(daily) >= 3; }, std::chrono::seconds(20)))
      << ReadFile(daily) << ReadFile(dir.File("app.err"));
  EXPECT_NE(ReadFile(root + "/Data/messages.log").find("info port: Radio port opened"),
            std::string::npos)
      << ReadFile(root + "/Data/messages.log");

  EXPECT_EQ(program.Stop(std::chrono::seconds(5)), 0);
  EXPECT_EQ(sim.Stop(std::chrono::seconds(2)), 0);
}

}  // namespace

#endif  // HL_PROGRAM
