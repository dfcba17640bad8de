// The program killed (SIGKILL: no chance to tidy up) in the middle of the erase and of a site
// calibration's reading, against harbourline-sim over a real pseudo-terminal: the next start
// finds a configuration it can read, reaches the instrument, and takes what the instrument holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommsWizard.h"
#include "app/SerialPortMap.h"
#include "app/SetupPagesHost.h"
#include "app/Station.h"
#include "base/QtScheduler.h"
#include "instrument/InstrumentContext.h"
#include "instrument/LinkControl.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using hl::test::ReadFile;

int CountCommands(const std::string& log, const std::string& command) {
  int n = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) n += line == "command: " + command;
  return n;
}

// The program's wizard on the root's COM1, connected; `then` runs on it.
using Sequence = std::function<void(hl::CommsWizard&, hl::SetupPagesHost&)>;
void RunConnected(const std::string& root, const Sequence& then,
                  hl::CommsWizard::ConnectResult* connected = nullptr,
                  hl::InstrumentSettings* instrument = nullptr) {
  int argc = 1;
  char name[] = "app_e2e_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  hl::QtScheduler scheduler;
  hl::QtSerialLinkProvider ports(root);
  hl::test::RecordingStatusSink status;
  hl::Station station(scheduler, status, ports, root);
  ports.SetMainPortNumber([&station] { return station.links().MainPort; });
  hl::InstrumentContext ctx = station.Instrument();
  hl::LinkControl link_control(ctx);
  std::vector<std::string> available;
  hl::CommsWizard wizard(station, ctx, link_control, available);
  hl::SetupPagesHost host(station, wizard, link_control);
  station.ReadIniFile();
  wizard.LeaveLiveMode();
  wizard.ShowPortPage();
  wizard.ChooseMainPort("COM1", hl::LinkType::Rs232, 115200);
  const auto result = wizard.Connect();
  if (connected) *connected = result;
  if (then) then(wizard, host);
  if (instrument) *instrument = station.instrument();
  station.Shutdown();
}

// Runs the sequence in a child process and kills it with SIGKILL once the instrument has heard
// `command`. True when the kill came while the child was still running.
bool KillWhenHeard(const std::string& root, const std::string& sim_log, const std::string& command,
                   const Sequence& sequence) {
  const pid_t child = ::fork();
  if (child == 0) {
    RunConnected(root, sequence);
    ::_exit(0);
  }
  bool killed = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (CountCommands(ReadFile(sim_log), command) > 0) {
      killed = ::kill(child, SIGKILL) == 0;
      break;
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

struct Walk {
  hl::test::TempDir dir;
  hl::test::ChildProcess sim;
  bool Start(std::vector<std::string> faults) {
    fs::create_directories(dir.path() + "/Setup");
    dir.Write("Setup/HARBOURLINE.INI", "[Station 1]\nName=Quay\n");
    std::vector<std::string> args = {HL_SIM_PROGRAM, "--root", dir.path(),
                                     "--com",        "1",      "--log-commands"};
    for (const std::string& f : faults) {
      args.push_back("--fault");
      args.push_back(f);
    }
    return sim.Start(args, dir.File("sim.out"), dir.File("sim.err")) &&
           hl::test::WaitForLinks({dir.path() + "/Ports/COM1"}, std::chrono::seconds(5));
  }
};

// Killed while the erase's file table is read again (the table is slow to come): the memory is
// erased, and the next start says so.
TEST(KilledMidSequence, DuringTheEraseTheNextStartSeesTheMemoryErased) {
  Walk walk;
  ASSERT_TRUE(walk.Start({"slow-dir=3000"})) << ReadFile(walk.dir.File("sim.err"));
  ASSERT_TRUE(KillWhenHeard(walk.dir.path(), walk.dir.File("sim.err"), "$CLR",
                            [](hl::CommsWizard& wizard, hl::SetupPagesHost&) {
                              wizard.EraseInstrumentMemory([](const std::string&) { return true; },
                                                           [](int) {});
                            }));
  hl::CommsWizard::ConnectResult connected{};
  hl::InstrumentSettings instrument;
  RunConnected(walk.dir.path(), nullptr, &connected, &instrument);
  EXPECT_EQ(connected, hl::CommsWizard::ConnectResult::kEstablished);
  EXPECT_EQ(instrument.FileCount, 0);
  EXPECT_EQ(CountCommands(ReadFile(walk.dir.File("sim.err")), "$CLR"), 1);
  EXPECT_EQ(walk.sim.Stop(std::chrono::milliseconds(2000)), 0);
}

// Killed as the low height's reading is asked for: the next start reaches the instrument, reads
// the calibration it holds, and the configuration file that the killed run left is whole.
TEST(KilledMidSequence, DuringTheCalibrationWriteTheNextStartTakesWhatTheInstrumentHolds) {
  Walk walk;
  ASSERT_TRUE(walk.Start({})) << ReadFile(walk.dir.File("sim.err"));
  ASSERT_TRUE(KillWhenHeard(walk.dir.path(), walk.dir.File("sim.err"), "#045;2",
                            [](hl::CommsWizard&, hl::SetupPagesHost& host) {
                              auto page = host.Open(host.Calibration());
                              page->Get<hl::Choice>("CalibrationType").Select(2);
                              page = host.Open(host.Next(*page));
                              page->Get<hl::NumberField>("LowHeight").Type(2);
                              page->Get<hl::Button>("LowGetReading").Click();
                            }));
  hl::CommsWizard::ConnectResult connected{};
  hl::InstrumentSettings instrument;
  RunConnected(walk.dir.path(), nullptr, &connected, &instrument);
  EXPECT_EQ(connected, hl::CommsWizard::ConnectResult::kEstablished);
  EXPECT_DOUBLE_EQ(instrument.SiteCalLowHeight, 2);  // the instrument took the height
  const std::string ini = ReadFile(walk.dir.File("Setup/HARBOURLINE.INI"));
  EXPECT_NE(ini.find("Name=Quay"), std::string::npos);
  EXPECT_EQ(walk.sim.Stop(std::chrono::milliseconds(2000)), 0);
}

}  // namespace
