// The communications wizard's walk against harbourline-sim over a real pseudo-terminal: the real
// serial stack, the real Qt event loop and real time, from leaving live mode to live sentences in
// the daily file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommsWizard.h"
#include "app/SerialPortMap.h"
#include "app/Station.h"
#include "base/QtScheduler.h"
#include "instrument/InstrumentContext.h"
#include "instrument/LinkControl.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using hl::test::ReadFile;
using SteadyClock = std::chrono::steady_clock;

constexpr int kRate = 115200;

constexpr char kPortAndStation[] = R"(
[Comm Port 1]
Port Number=5
Baud Rate=4800
Comms Mode=0
Open=0

[Station 1]
Name=Quay

[Serial 2]
Fitted=1
Label=Tide
Units=M
Local Update=1
)";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(CommsWizardProgram, WalksTheWizardToLiveDataInTheDailyFile) {
  const auto start = SteadyClock::now();
  hl::test::TempDir dir;
  const std::string root = dir.path();
  fs::create_directories(root + "/Setup");
  fs::create_directories(root + "/Data");
  // Station 1 logs its tide to a daily file; the stored main port is another one, at another
  // rate, as the wizard finds it before the port is chosen.
  dir.Write("Setup/HARBOURLINE.INI",
            "[File]\nPeriod=1\nDaily Save Flag=1\nData Save Flag=0\n"
            "Daily File Directory=" +
                root + "/Data/\n" + kPortAndStation);

  hl::test::ChildProcess sim;
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--root", root, "--com", "1", "--run", "--baud",
                         std::to_string(kRate), "--files", "1"},
                        dir.File("sim.out"), dir.File("sim.err")));
  const std::string com1 = root + "/Ports/COM1";
  ASSERT_TRUE(hl::test::WaitForLinks({com1}, std::chrono::seconds(5)))
      << ReadFile(dir.File("sim.err"));

  int argc = 1;
  char name[] = "app_e2e_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  hl::QtScheduler scheduler;
  hl::QtSerialLinkProvider ports(root);
  hl::test::RecordingStatusSink status;
  {
    hl::Station station(scheduler, status, ports, root);
    ports.SetMainPortNumber([&station] { return station.links().MainPort; });
    hl::InstrumentContext ctx = station.Instrument();
    hl::LinkControl link_control(ctx);
    std::vector<std::string> available;
    hl::CommsWizard wizard(station, ctx, link_control, available);

    // The start-up: the port list, then the full read.
    link_control.ListSerialPorts(available);
    ASSERT_NE(std::find(available.begin(), available.end(), "COM1"), available.end());
    station.ReadIniFile(hl::Station::kFullRead);
    EXPECT_EQ(station.links().MainPort, 5);
    const std::string daily = root + "/Data/Quay Tide.txt";
    ASSERT_TRUE(fs::exists(daily));
    EXPECT_EQ(Lines(ReadFile(daily)).size(), 1u);

    // "Next" on the warning; "Setup Com Port" with COM1 as a radio link at the sim's rate.
    ASSERT_TRUE(wizard.LeaveLiveMode());
    const hl::CommsWizard::PortPage page = wizard.ShowPortPage();
    EXPECT_EQ(page.ports, available);
    EXPECT_EQ(page.type, hl::LinkType::Rs232);
    EXPECT_EQ(page.rate, 4800);
    const auto choice = wizard.PickLinkType(hl::LinkType::Radio);
    ASSERT_NE(std::find(choice.rates.begin(), choice.rates.end(), kRate), choice.rates.end());
    EXPECT_TRUE(station.links().RadioMode);
    ASSERT_EQ(wizard.ChooseMainPort("COM1", hl::LinkType::Radio, kRate), std::nullopt);
    EXPECT_EQ(station.links().MainPort, 1);

    // "Communicate" > "Next".
    const auto before_connect = SteadyClock::now();
    ASSERT_EQ(wizard.Connect(), hl::CommsWizard::ConnectResult::kEstablished)
        << status.Last(hl::StatusSink::kLine);
    const double connect_s =
        std::chrono::duration<double>(SteadyClock::now() - before_connect).count();
    EXPECT_EQ(station.instrument().SerialNumber, 54321);
    // The file given on its command line and the day's file its logging run started.
    EXPECT_EQ(station.instrument().FileCount, 2);
    EXPECT_EQ(station.instrument().FirmwareGeneration, 2);
    const hl::WizardSummary summary =
        hl::CommsWizard::Summary(station.instrument(), station.links());
    EXPECT_EQ(summary.link, "Radio @ 115200 baud.");
    std::cout << "Connect: " << connect_s << " s\n";

    // "Run" > "Next" on "Prepare to Run".
    ASSERT_TRUE(wizard.Run());
    EXPECT_EQ(status.Last(hl::StatusSink::kActivity), "Instrument Running");
    EXPECT_EQ(station.link_state().LinkStep, hl::LinkStep::kLive);

    // Real time passes, with the events pumped, until live lines have been filed.
    const auto run_at = SteadyClock::now();
    const auto accepted_at_run = station.cycle().counts().accepted;
    const auto live_limit = SteadyClock::now() + std::chrono::seconds(10);
    size_t daily_lines = 0;
    while (SteadyClock::now() < live_limit) {
      scheduler.PauseWithEvents(200);
      daily_lines = Lines(ReadFile(daily)).size();
      if (station.cycle().counts().accepted - accepted_at_run >= 2 && daily_lines >= 2) break;
    }
    std::cout << "live lines accepted: " << station.cycle().counts().accepted - accepted_at_run
              << " in " << std::chrono::duration<double>(SteadyClock::now() - run_at).count()
              << " s\n";
    EXPECT_GE(station.cycle().counts().accepted - accepted_at_run, 2)
        << "rejected " << station.cycle().counts().rejected << ", last line "
        << station.cycle().LatestLine(hl::PortId::Instrument);
    const std::vector<std::string> lines = Lines(ReadFile(daily));
    ASSERT_GE(lines.size(), 2u) << ReadFile(daily);
    EXPECT_TRUE(lines[0].starts_with("Date\tTime\t")) << lines[0];
    // A data line: a date, a time and the tide's value and spread.
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), '\t'), 3) << lines[1];
    EXPECT_EQ(lines[1].find("Date"), std::string::npos) << lines[1];

    EXPECT_TRUE(station.Shutdown());
  }

  EXPECT_EQ(sim.Stop(std::chrono::milliseconds(2000)), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(com1)));

  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::cout << "comms wizard walk: wall " << wall << " s\n";
}

}  // namespace
