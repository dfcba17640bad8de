// harbourline-tool interrogate reading harbourline-sim over a pseudo-terminal: the real serial
// stack, the real event loop and real time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Starts a program with stdout and stderr sent to files ("/dev/null" drops them).
pid_t Spawn(std::vector<std::string> args, const std::string& out_path,
            const std::string& err_path) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Ends the simulator however the test went.
struct SimProcess {
  pid_t pid = -1;
  ~SimProcess() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

TEST(InterrogateProgram, ReadsTheSimulatedInstrumentOverAPseudoTerminal) {
  hl::test::TempDir dir;
  const std::string link = dir.File("instrument");
  SimProcess sim;
  sim.pid = Spawn({HL_SIM_PROGRAM, "--link", link, "--sensors", "pressure,wind,ct", "--serial",
                   "40123", "--station", "3", "--files", "2"},
                  "/dev/null", dir.File("sim.err"));
  ASSERT_GT(sim.pid, 0);
  const auto ready = SteadyClock::now() + std::chrono::seconds(5);
  while (!fs::is_symlink(link) && SteadyClock::now() < ready)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::is_symlink(link)) << ReadFile(dir.File("sim.err"));

  const auto start = SteadyClock::now();
  const pid_t tool =
      Spawn({HL_TOOL_PROGRAM, "interrogate", "--device", link, "--link-type", "radio"},
            dir.File("tool.out"), dir.File("tool.err"));
  ASSERT_GT(tool, 0);
  // About a second a question on a radio link; a hung tool is stopped well after that.
  const auto limit = start + std::chrono::seconds(240);
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  while ((done = ::wait4(tool, &status, WNOHANG, &usage)) == 0 && SteadyClock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (done == 0) {
    ::kill(tool, SIGKILL);
    ::waitpid(tool, &status, 0);
    FAIL() << "harbourline-tool did not finish\n" << ReadFile(dir.File("tool.err"));
  }
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  const double user = Seconds(usage.ru_utime);
  const double system = Seconds(usage.ru_stime);
  std::cout << "harbourline-tool interrogate: wall " << wall << " s, cpu " << user + system
            << " s (user " << user << " s, system " << system << " s)\n";

  const std::string out = ReadFile(dir.File("tool.out"));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir.File("tool.err"));
  for (const char* line :
       {"\nSerialNumber=40123\n", "\nStationId=3\n", "\nFirmwareGeneration=2\n",
        "\nCtProbeFitted=1\n", "\nMetInput=1\n", "\nFileCount=2\n", "\nSlot[2]=1,M\n",
        "\nSlot[5]=1,\n", "\nSlot[6]=0,MBAR\n", "\nSlot[10]=1,\n", "\nInstrumentErrors=0\n"})
    EXPECT_NE(out.find(line), std::string::npos) << "missing " << line << "in\n" << out;
  EXPECT_TRUE(out.starts_with("SoftwareVersion=0562301\n")) << out;
  EXPECT_NE(out.find("\nFileTable[1]=BS"), std::string::npos) << out;
  EXPECT_EQ(out.find("\nFileTable[2]="), std::string::npos) << out;
  // The tool waits in the event loop; it does not spin while the instrument answers.
  EXPECT_LT(user + system, 0.5 * wall);
}

}  // namespace
