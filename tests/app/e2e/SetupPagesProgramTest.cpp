// The set-up and calibration pages against harbourline-sim over a real pseudo-terminal, in real
// time: a "Change Setup" walk and a site calibration, checked by what the instrument logs as
// received, by a fresh read-back and by the configuration file.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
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

// The commands the simulator logged, in order.
std::vector<std::string> Commands(const std::string& log) {
  std::vector<std::string> commands;
  std::istringstream in(log);
  // Only lines that begin with the nine characters "command: " count, so anything else in the
  // simulator's error output is skipped: "command: #041;2" gives "#041;2".
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("command: ")) commands.push_back(line.substr(9));
  return commands;
}

TEST(SetupPagesProgram, ChangeSetupAndSiteCalibrationOverARealPort) {
  hl::test::TempDir dir;
  const std::string root = dir.path();
  fs::create_directories(root + "/Setup");
  dir.Write("Setup/HARBOURLINE.INI", "[Station 1]\nName=Quay\n");

  hl::test::ChildProcess sim;
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--root", root, "--com", "1", "--log-commands"},
                        dir.File("sim.out"), dir.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({root + "/Ports/COM1"}, std::chrono::seconds(5)))
      << ReadFile(dir.File("sim.err"));

  int argc = 1;
  char name[] = "app_e2e_tests";
  // QCoreApplication keeps references to argc and argv, so both are locals that outlive it, and
  // the array ends in a null pointer as main's does.
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  hl::QtScheduler scheduler;
  hl::QtSerialLinkProvider ports(root);
  hl::test::RecordingStatusSink status;
  {
    // The station and all that refers to it live in an inner scope: they are destroyed while the
    // scheduler, ports and status sink still exist, and before the simulator is stopped.
    hl::Station station(scheduler, status, ports, root);
    // The number is looked up at each call, because the main port is chosen only later, by
    // ChooseMainPort.
    ports.SetMainPortNumber([&station] { return station.links().MainPort; });
    hl::InstrumentContext ctx = station.Instrument();
    hl::LinkControl link_control(ctx);
    std::vector<std::string> available;
    hl::CommsWizard wizard(station, ctx, link_control, available);
    hl::SetupPagesHost host(station, wizard, link_control);
    station.ReadIniFile();
    ASSERT_TRUE(wizard.LeaveLiveMode());
    wizard.ShowPortPage();
    ASSERT_EQ(wizard.ChooseMainPort("COM1", hl::LinkType::Rs232, 115200), std::nullopt);
    ASSERT_EQ(wizard.Connect(), hl::CommsWizard::ConnectResult::kEstablished)
        << status.Last(hl::StatusSink::kLine);
    // Connecting sends commands of its own. Their count marks where the walk begins in the log, so
    // that none of them can pass for a command the pages sent.
    const size_t connected = Commands(ReadFile(dir.File("sim.err"))).size();

    // "Change Setup": burst with a user burst, feet, a new site text.
    auto page = host.Open(host.ChangeSetup());
    page->Get<hl::Choice>("SamplingMode").Select(1);
    // Next gets the page being left and runs before the assignment replaces it; controls have to
    // be fetched again from the new page.
    page = host.Open(host.Next(*page));
    page->Get<hl::Choice>("BurstSampling").Select(5);
    // Interval 2 and period 90 reach the instrument in the opposite order, as "#035;90;2".
    page->Get<hl::NumberField>("Interval").Type(2);
    page->Get<hl::NumberField>("Period").Type(90);
    page = host.Open(host.Next(*page));
    // These two pages are passed with nothing changed; the check on each id pins their place in
    // the walk.
    for (hl::PageId id : {hl::PageId::kTimeSetup, hl::PageId::kHardwareSetup}) {
      ASSERT_EQ(page->id, id);
      page = host.Open(host.Next(*page));
    }
    ASSERT_EQ(page->id, hl::PageId::kUnitsSetup);
    page->Get<hl::Choice>("TideUnits").Select(2);
    page = host.Open(host.Next(*page));
    ASSERT_EQ(page->id, hl::PageId::kSiteInformation);
    // A semicolon separates the parameters of a command, so the text cannot carry one. It is
    // dropped and the carriage return becomes a space: "QUAY EAST BERTH" is what is sent, read
    // back and saved.
    page->Get<hl::TextField>("SiteInformation").Type("QUAY; EAST\rBERTH");
    page = host.Open(host.Next(*page));
    page = host.Open(host.Next(*page));
    ASSERT_EQ(page->id, hl::PageId::kWireless);
    ASSERT_EQ(host.Next(*page), hl::PageId::kSummary);

    std::vector<std::string> commands = Commands(ReadFile(dir.File("sim.err")));
    commands.erase(commands.begin(), commands.begin() + static_cast<long>(connected));
    // Each command is looked for by itself, so their order is left open.
    for (const char* sent : {"#035;90;2", "#037;QUAY EAST BERTH", "#039;B52", "#041;2"})
      EXPECT_NE(std::find(commands.begin(), commands.end(), sent), commands.end()) << sent;
    // Read back: the settings as the instrument now reports them.
    EXPECT_EQ(station.instrument().RunMode, "BURST");
    EXPECT_EQ(station.instrument().UserBurstPeriod, 90);
    EXPECT_EQ(station.instrument().TideUnits, 2);
    EXPECT_EQ(station.instrument().SiteInformation, "QUAY EAST BERTH");
    // Read before Shutdown, so the site text must already have been saved during the walk.
    const std::string ini = ReadFile(dir.File("Setup/HARBOURLINE.INI"));
    EXPECT_NE(ini.find("Site Info=QUAY EAST BERTH"), std::string::npos);

    // A site calibration: each height with its "#", then the instrument's gain and offset.
    page = host.Open(host.Calibration());
    page->Get<hl::Choice>("CalibrationType").Select(2);
    page = host.Open(host.Next(*page));
    ASSERT_EQ(page->id, hl::PageId::kSiteCalibration);
    page->Get<hl::NumberField>("LowHeight").Type(1);
    page->Get<hl::Button>("LowGetReading").Click();
    page->Get<hl::NumberField>("HighHeight").Type(3);
    page->Get<hl::Button>("HighGetReading").Click();
    page->Get<hl::Button>("Generate").Click();
    // The field holds a rounded gain, so the instrument's value goes through the same rounding
    // before the two are compared.
    EXPECT_DOUBLE_EQ(page->Get<hl::NumberField>("Gain").Value(),
                     page->Get<hl::NumberField>("Gain").Round(station.instrument().UserCalGain));
    commands = Commands(ReadFile(dir.File("sim.err")));
    const auto low = std::find(commands.begin(), commands.end(), "#045;1");
    // Both checks must stop the test: stepping past the end, or reading there, would be undefined.
    ASSERT_NE(low, commands.end());
    ASSERT_NE(low + 1, commands.end());
    EXPECT_EQ(*(low + 1), "#");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "#049"), commands.end());
    EXPECT_EQ(host.Next(*page), hl::PageId::kInstrumentMonitor);
    // Shut down while the simulator still runs, so the instrument is there to answer.
    EXPECT_TRUE(station.Shutdown());
  }
  EXPECT_EQ(sim.Stop(std::chrono::milliseconds(2000)), 0);
}

}  // namespace
