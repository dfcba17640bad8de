// The harbourline program as an operator starts it: offscreen, on a temporary root, ended by
// SIGTERM as a service manager or a shutdown ends it. What it leaves in the root is checked.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/IniDocument.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using hl::test::ReadFile;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStartLimit = 30s;
constexpr auto kStopLimit = 30s;

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = SteadyClock::now() + limit;
  while (!done()) {
    if (SteadyClock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// True once the process has its own handler for the signal (its bit in SigCgt).
bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1U;
  }
  return false;
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::create_directories(root + "/Setup");
    fs::create_directories(daily);
    fs::create_directories(backup);
  }

  // Station 1, Quay, logs its tide and wind to daily files; every start creates a backup file,
  // which tells the test that the start-up read has run. Keys and a section the program does not
  // know are there too.
  std::string Configuration() const {
    return "; kept by hand\r\n"
           "[File]\r\nDaily Save Flag=1\r\nDaily File Directory=" +
           daily + "/\r\nData Save Flag=1\r\nBackup File Directory=" + backup +
           "/\r\nUser Defined=kept\r\n"
           "[Station 1]\r\nName=Quay\r\n"
           "[Serial 2]\r\nFitted=1\r\nLabel=Tide\r\nUnits=M\r\nLocal Update=1\r\n"
           "[Serial 3]\r\nFitted=1\r\nLabel=Wind\r\nUnits=M/SEC\r\nLocal Update=1\r\n"
           "[Mystery]\r\nColour=teal\r\n";
  }
  std::string Ini() const { return root + "/Setup/HARBOURLINE.INI"; }
  std::string Err() const { return dir.File("harbourline.err"); }

  void Start() {
    program = std::make_unique<hl::test::ChildProcess>();
    ASSERT_TRUE(program->Start({HL_PROGRAM, "--root", root}, "/dev/null", Err()));
  }
  // Waits until the start-up read has created the backup file.
  void WaitForStartUp() {
    ASSERT_TRUE(WaitFor([&] { return !fs::is_empty(backup); }, kStartLimit)) << ReadFile(Err());
  }
  // SIGTERM, and the exit status.
  int Stop() {
    const int status = program->Stop(kStopLimit);
    program.reset();
    return status;
  }

  hl::test::TempDir dir;
  std::string root = dir.File("root");
  std::string daily = root + "/Data/Daily";
  std::string backup = root + "/Data/Backup";
  std::unique_ptr<hl::test::ChildProcess> program;
};

TEST_F(ProgramTest, SigtermAfterTheStartWritesTheConfigurationAndKeepsUnknownKeys) {
  dir.Write("root/Setup/HARBOURLINE.INI", Configuration());
  Start();
  WaitForStartUp();
  EXPECT_EQ(Stop(), 0) << ReadFile(Err());

  hl::IniDocument ini;
  ASSERT_FALSE(ini.Load(Ini()));
  // Written: a key only the program's write adds, and the settings it read.
  EXPECT_EQ(ini.Get("Site", "Old Data Period"), "300000");
  EXPECT_EQ(ini.Get("File", "Daily Save Flag"), "1");
  EXPECT_EQ(ini.Get("File", "Daily File Directory"), daily + "/");
  EXPECT_EQ(ini.Get("Station 1", "Name"), "Quay");
  EXPECT_EQ(ini.Get("Serial 3", "Units"), "M/SEC");
  // Kept: what the program does not know, and the keys it only reads.
  EXPECT_EQ(ini.Get("File", "User Defined"), "kept");
  EXPECT_EQ(ini.Get("Mystery", "Colour"), "teal");
  EXPECT_EQ(ini.Get("Serial 2", "Label"), "Tide");
  EXPECT_EQ(ini.Get("Serial 2", "Local Update"), "1");
  EXPECT_EQ(ReadFile(Ini()).rfind("; kept by hand\r\n", 0), 0u);
  EXPECT_FALSE(fs::exists(Ini() + ".tmp"));
}

TEST_F(ProgramTest, SigtermBeforeTheStartUpReadChangesNothing) {
  const std::string text = Configuration();
  dir.Write("root/Setup/HARBOURLINE.INI", text);
  Start();
  // The program takes SIGTERM as soon as its window is up; the read follows a second later.
  ASSERT_TRUE(WaitFor([&] { return CatchesSignal(program->Pid(), SIGTERM); }, kStartLimit));
  EXPECT_EQ(Stop(), 0) << ReadFile(Err());

  EXPECT_EQ(ReadFile(Ini()), text);
  EXPECT_TRUE(fs::is_empty(daily));
  EXPECT_TRUE(fs::is_empty(backup));
  EXPECT_NE(ReadFile(Err()).find("configuration not written"), std::string::npos)
      << ReadFile(Err());
}

TEST_F(ProgramTest, ASecondStartContinuesTheDailyFiles) {
  dir.Write("root/Setup/HARBOURLINE.INI", Configuration());
  // A day's work of an earlier run: the tide file with its header and 179 data lines, and a wind
  // file from before the wind's units were changed.
  std::string tide = "Date\tTime\tQuay Tide;M\tSD\r\n";
  for (int i = 0; i < 179; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "14/12/2026\t%02d:%02d:00\t%d.250\t0.010\r\n", i / 60, i % 60,
                  i % 4);
    tide += line;
  }
  dir.Write("root/Data/Daily/Quay Tide.txt", tide);
  dir.Write("root/Data/Daily/Quay Wind.txt",
            "Date\tTime\tQuay Wind;KNOTS\tSD\r\n14/12/2026\t00:00:00\t12.000\t1.000\r\n");
  const std::string wind = "Date\tTime\tQuay Wind;M/SEC\tSD\r\n";

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    fs::remove_all(backup);
    fs::create_directories(backup);
    Start();
    WaitForStartUp();
    EXPECT_EQ(Stop(), 0) << ReadFile(Err());
    EXPECT_EQ(ReadFile(daily + "/Quay Tide.txt"), tide);
    EXPECT_EQ(ReadFile(daily + "/Quay Wind.txt"), wind);
    EXPECT_EQ(FileNames(daily), (std::vector<std::string>{"Quay Tide.txt", "Quay Wind.txt"}));
  }
}

TEST_F(ProgramTest, RelativeDataFoldersLieInTheRootAndStayRelativeInTheFile) {
  // Folders a hand-made configuration gives relative to the root; the program is started from
  // another folder (the test's own).
  std::string text = Configuration();
  text.replace(text.find(daily + "/"), daily.size() + 1, "Data/Relative Daily/");
  text.replace(text.find(backup + "/"), backup.size() + 1, "Data/Relative Backup/");
  dir.Write("root/Setup/HARBOURLINE.INI", text);
  const fs::path started_in = fs::current_path();
  ASSERT_NE(started_in, fs::path(root));
  Start();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(root + "/Data/Relative Backup"); }, kStartLimit))
      << ReadFile(Err());
  EXPECT_EQ(Stop(), 0) << ReadFile(Err());

  EXPECT_TRUE(fs::exists(root + "/Data/Relative Daily/Quay Tide.txt"));
  EXPECT_FALSE(fs::is_empty(root + "/Data/Relative Backup"));
  EXPECT_FALSE(fs::exists(started_in / "Data/Relative Daily"));
  EXPECT_FALSE(fs::exists(started_in / "Data/Relative Backup"));
  hl::IniDocument ini;
  ASSERT_FALSE(ini.Load(Ini()));
  EXPECT_EQ(ini.Get("File", "Daily File Directory"), "Data/Relative Daily/");
  EXPECT_EQ(ini.Get("File", "Backup File Directory"), "Data/Relative Backup/");
}

TEST_F(ProgramTest, ADamagedConfigurationIsNeverReplaced) {
  // What a power cut can leave: the file's blocks zeroed after its first lines.
  const std::string text = Configuration().substr(0, 80) + std::string(4096, '\0');
  dir.Write("root/Setup/HARBOURLINE.INI", text);
  Start();
  ASSERT_TRUE(
      WaitFor([&] { return ReadFile(Err()).find("will not be written over") != std::string::npos; },
              kStartLimit))
      << ReadFile(Err());
  EXPECT_EQ(Stop(), 0) << ReadFile(Err());

  EXPECT_EQ(ReadFile(Ini()), text);
  EXPECT_FALSE(fs::exists(Ini() + ".tmp"));
  EXPECT_NE(ReadFile(Err()).find("configuration not written"), std::string::npos)
      << ReadFile(Err());
}

TEST_F(ProgramTest, AConfigurationThatCannotBeWrittenAtTheEndIsSaidAndEndsWithAFailure) {
  dir.Write("root/Setup/HARBOURLINE.INI", Configuration());
  Start();
  WaitForStartUp();
  // Something in the way of the temporary file: the write fails.
  fs::create_directories(Ini() + ".tmp");
  EXPECT_EQ(Stop(), 1) << ReadFile(Err());
  EXPECT_NE(ReadFile(Err()).find("error configuration: Failed to write Ini File: " + Ini() +
                                 ".tmp: File exists"),
            std::string::npos)
      << ReadFile(Err());
  EXPECT_EQ(ReadFile(Ini()), Configuration());
  // The same failure is kept in the message log under the root.
  EXPECT_NE(ReadFile(root + "/Data/messages.log").find("Failed to write Ini File"),
            std::string::npos);
}

// Traced with strace (when it can run here): the configuration's rename is followed by a sync of
// its folder, so that the new file survives a power cut.
TEST_F(ProgramTest, TheConfigurationsFolderIsSyncedAfterItsRename) {
  const std::string strace_program = "/usr/bin/strace";
  if (std::system((strace_program + " -o /dev/null true >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "strace cannot run here";
  dir.Write("root/Setup/HARBOURLINE.INI", Configuration());
  const std::string trace = dir.File("trace.txt");
  hl::test::ChildProcess strace;
  ASSERT_TRUE(
      strace.Start({strace_program, "-f", "-y", "-e", "trace=rename,renameat,renameat2,fsync", "-o",
                    trace, HL_PROGRAM, "--root", root},
                   "/dev/null", Err()));
  WaitForStartUp();
  // The program's own process id is in its lock file.
  pid_t pid = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        pid = std::atoi(ReadFile(root + "/harbourline.lock").c_str());
        return pid > 0;
      },
      kStartLimit));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(strace.Wait(kStopLimit, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(Err());

  const std::string text = ReadFile(trace);
  const size_t renamed = text.find("rename");
  ASSERT_NE(renamed, std::string::npos) << text;
  ASSERT_NE(text.substr(renamed, text.find('\n', renamed) - renamed).find("HARBOURLINE.INI.tmp"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<" + fs::canonical(root).string() + "/Setup>) = 0", renamed),
            std::string::npos)
      << text;
}

// Every file under folder with its size and modification time, to tell that nothing changed.
std::string Snapshot(const std::string& folder) {
  std::ostringstream out;
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::ostringstream line;
    line << entry.path().string();
    if (entry.is_regular_file())
      line << ' ' << entry.file_size() << ' ' << entry.last_write_time().time_since_epoch().count();
    lines.push_back(line.str());
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) out << line << '\n';
  return out.str();
}

// Runs the program with args to its end; its exit status (-1 when it does not end by itself).
int RunToEnd(const std::vector<std::string>& args, const std::string& err) {
  hl::test::ChildProcess child;
  std::vector<std::string> all = {HL_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  if (!child.Start(all, "/dev/null", err)) return -1;
  int status = 0;
  if (!child.Wait(kStartLimit, status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ProgramTest, AConfigurationOfWhichNothingCanBeReadStopsTheStartWithItsReason) {
  // The settings followed by more than any configuration can hold: running on the defaults would
  // log nothing while the operator believes the station set up.
  const std::string text = Configuration() + ";" + std::string(17 << 20, 'x') + "\r\n";
  dir.Write("root/Setup/HARBOURLINE.INI", text);
  EXPECT_EQ(RunToEnd({"--root", root}, Err()), 1);
  const std::string said = ReadFile(Err());
  EXPECT_NE(said.find(Ini() + ": larger than a configuration file can be"), std::string::npos)
      << said.substr(0, 2000);
  EXPECT_NE(said.find("the program does not start on it"), std::string::npos)
      << said.substr(0, 2000);
  EXPECT_EQ(said.find("running on what could be read"), std::string::npos);
  EXPECT_TRUE(ReadFile(Ini()) == text);
  EXPECT_TRUE(fs::is_empty(daily));
  EXPECT_TRUE(fs::is_empty(backup));
}

TEST_F(ProgramTest, AMistypedRootIsRefusedAndOnlyCreatedWhenAskedFor) {
  const std::string mistyped = dir.File("roat");
  EXPECT_EQ(RunToEnd({"--root", mistyped}, Err()), 2);
  EXPECT_NE(ReadFile(Err()).find(mistyped + " (--root) does not exist"), std::string::npos)
      << ReadFile(Err());
  EXPECT_FALSE(fs::exists(mistyped));

  // The same through the environment.
  setenv("HARBOURLINE_ROOT", mistyped.c_str(), 1);
  const int from_environment = RunToEnd({}, Err());
  unsetenv("HARBOURLINE_ROOT");
  EXPECT_EQ(from_environment, 2);
  EXPECT_NE(ReadFile(Err()).find("($HARBOURLINE_ROOT) does not exist"), std::string::npos)
      << ReadFile(Err());
  EXPECT_FALSE(fs::exists(mistyped));

  // Asked for, the root is made and the program runs on it.
  program = std::make_unique<hl::test::ChildProcess>();
  ASSERT_TRUE(
      program->Start({HL_PROGRAM, "--root", mistyped, "--create-root"}, "/dev/null", Err()));
  ASSERT_TRUE(WaitFor([&] { return CatchesSignal(program->Pid(), SIGTERM); }, kStartLimit))
      << ReadFile(Err());
  EXPECT_TRUE(fs::exists(mistyped + "/Setup"));
  EXPECT_EQ(Stop(), 0) << ReadFile(Err());
}

TEST_F(ProgramTest, ASecondProgramOnTheSameRootIsRefusedAndTouchesNothing) {
  dir.Write("root/Setup/HARBOURLINE.INI", Configuration());
  Start();
  WaitForStartUp();
  const pid_t first = program->Pid();
  // What the first program has left so far, after its start-up has settled.
  std::this_thread::sleep_for(1500ms);
  const std::string before = Snapshot(root);

  const std::string second_err = dir.File("second.err");
  EXPECT_EQ(RunToEnd({"--root", root}, second_err), 1);
  EXPECT_NE(ReadFile(second_err).find("is in use by process " + std::to_string(first)),
            std::string::npos)
      << ReadFile(second_err);
  EXPECT_EQ(Snapshot(root), before);

  // A program killed outright leaves no stale lock: the next one starts.
  kill(first, SIGKILL);
  int status = 0;
  ASSERT_TRUE(program->Wait(kStopLimit, status));
  program.reset();
  fs::remove_all(backup);
  fs::create_directories(backup);
  Start();
  WaitForStartUp();
  EXPECT_EQ(Stop(), 0) << ReadFile(Err());
}

}  // namespace
