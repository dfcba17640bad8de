// The set-up and calibration pages against the simulated instrument on the virtual clock: a whole
// "Change Setup" walk, a site calibration, and the monitor after pairing.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/CommsWizard.h"
#include "app/SetupPagesHost.h"
#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument/InstrumentContext.h"
#include "instrument/LinkControl.h"
#include "support/StationFixture.h"
#include "support/TestSupport.h"

namespace hl::sim {
namespace {

class SetupWalkTest : public test::StationFixture {
 protected:
  SetupWalkTest()
      : StationFixture(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 0)),
        wizard(station, ctx, link_control, available),
        host(station, wizard, link_control),
        sim(scheduler, pair.B()) {
    pair.B().Open();
    available = {"COM1"};
    station.ReadIniFile();
    sim.on_command = [this](const std::string& line) { heard.push_back(line); };
    // A device that goes takes the program's end of the port with it, as a pulled adapter does.
    sim.on_vanished = [this] { pair.A().Close(); };
    EXPECT_TRUE(wizard.LeaveLiveMode());
    EXPECT_EQ(wizard.ChooseMainPort("COM1", LinkType::Rs232, 115200), std::nullopt);
    EXPECT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kEstablished);
    heard.clear();
  }

  // The setting commands heard, in order (wake-ups and questions left out).
  std::vector<std::string> Settings() const {
    static const std::set<std::string> kWords = {
        "#013", "#041", "#043", "#045", "#047", "#049",  "#035", "#037", "#039",
        "#033", "#052", "#023", "#009", "#011", "#025",  "#031", "#017", "#019",
        "#021", "#070", "#072", "#054", "#106", "$ICLK", "$CLR"};
    std::vector<std::string> out;
    for (const std::string& line : heard)
      if (kWords.count(line.substr(0, line.find(';')))) out.push_back(line);
    return out;
  }

  std::vector<std::string> available;
  CommsWizard wizard;
  SetupPagesHost host;
  SimulatedInstrument sim;
  std::vector<std::string> heard;
};

TEST_F(SetupWalkTest, ChangeSetupWalkLeavesTheInstrumentInTheChosenState) {
  std::unique_ptr<SetupPage> page = host.Open(host.ChangeSetup());
  ASSERT_EQ(page->id, PageId::kModeSetup);
  page->Get<Choice>("SamplingMode").Select(1);
  page = host.Open(host.Next(*page));

  ASSERT_EQ(page->id, PageId::kBurstSetup);
  page->Get<Choice>("BurstSampling").Select(5);
  page->Get<NumberField>("Interval").Type(10);
  page->Get<NumberField>("Interval").Leave();
  page->Get<NumberField>("Period").Type(120);  // confirmed by "Next" only
  page = host.Open(host.Next(*page));

  ASSERT_EQ(page->id, PageId::kTimeSetup);
  page->Get<CheckBox>("Synchronise").Set(true);
  page = host.Open(host.Next(*page));
  ASSERT_EQ(page->id, PageId::kHardwareSetup);
  EXPECT_EQ(page->Get<Choice>("TideInput").Text(), "Pressure");
  page = host.Open(host.Next(*page));

  ASSERT_EQ(page->id, PageId::kUnitsSetup);
  page->Get<Choice>("TideUnits").Select(2);  // feet
  page = host.Open(host.Next(*page));

  ASSERT_EQ(page->id, PageId::kSiteInformation);
  page->Get<TextField>("SiteInformation").Type("PIER; NORTH\rEND");
  page->Get<TextField>("SiteInformation").Leave();
  page->Get<NumberField>("StationId").Type(3);
  page->Get<NumberField>("StationId").Leave();
  page = host.Open(host.Next(*page));

  ASSERT_EQ(page->id, PageId::kOutputFormat);
  page->Get<Choice>("OutputFormat").Select(1);
  page = host.Open(host.Next(*page));
  ASSERT_EQ(page->id, PageId::kWireless);
  EXPECT_TRUE(heard.empty());  // nothing is written before the last "Next"
  EXPECT_EQ(host.Next(*page), PageId::kSummary);

  // The settings in their fixed order, each once.
  std::vector<std::string> settings = Settings();
  ASSERT_FALSE(settings.empty());
  EXPECT_TRUE(settings.back().starts_with("$ICLK;05;03;20;26;14;")) << settings.back();
  settings.pop_back();
  EXPECT_EQ(settings,
            (std::vector<std::string>{"#013;3", "#041;2", "#043;0", "#035;120;10",
                                      "#037;PIER NORTH END", "#039;B52", "#033;1", "#025;1",
                                      "#017;2", "#019;1", "#021;0", "#070;0", "#072;0"}));
  // Read back after the write.
  const auto written = std::find(heard.begin(), heard.end(), "#072;0");
  EXPECT_NE(std::find(written, heard.end(), "#029"), heard.end());

  const InstrumentState& s = sim.state();
  EXPECT_TRUE(s.burst_mode);
  EXPECT_EQ(s.burst_preset, 52);
  EXPECT_EQ(s.user_burst_period, 120);
  EXPECT_EQ(s.user_burst_interval, 10);
  EXPECT_EQ(s.tide_units, 2);
  EXPECT_EQ(s.site_information, "PIER NORTH END");
  EXPECT_EQ(s.station_id, 3);
  EXPECT_EQ(s.output_format, 1);
  EXPECT_LT(std::abs(s.clock_offset_ms), 60000);

  // The summary shows what the instrument now reports, and the configuration file keeps it.
  const WizardSummary summary = CommsWizard::Summary(station.instrument(), station.links());
  EXPECT_EQ(summary.mode, "Sampling Mode : BURST");
  EXPECT_EQ(summary.burst_period, "Burst Period : 120 seconds");
  EXPECT_EQ(summary.burst_interval, "Burst Interval : 10 minutes");
  Station reread(scheduler, status, ports, dir.path());
  reread.ReadIniFile();
  EXPECT_EQ(reread.instrument().SiteInformation, "PIER NORTH END");
  EXPECT_EQ(reread.instrument().TideUnits, 2);
  EXPECT_EQ(reread.instrument().RunMode, "BURST");
  EXPECT_EQ(reread.instrument().BurstPreset, 52);
}

TEST_F(SetupWalkTest, SiteCalibrationYieldsTheInstrumentsGainAndOffset) {
  double level = 1.0;
  sim.SetTideCurve([&level](TDateTime) { return level; });
  std::unique_ptr<SetupPage> page = host.Open(host.Calibration());
  ASSERT_EQ(page->id, PageId::kCalibrationType);
  page->Get<Choice>("CalibrationType").Select(2);
  page = host.Open(host.Next(*page));
  ASSERT_EQ(page->id, PageId::kSiteCalibration);
  EXPECT_EQ(wizard.CalibrationKind, 2);

  page->Get<NumberField>("LowHeight").Type(10);
  page->Get<Button>("LowGetReading").Click();
  EXPECT_NEAR(page->Get<NumberField>("LowReading").Value(), 1.0, 0.05);
  level = 3.0;
  page->Get<NumberField>("HighHeight").Type(14);
  page->Get<Button>("HighGetReading").Click();
  EXPECT_NEAR(page->Get<NumberField>("HighReading").Value(), 3.0, 0.05);
  page->Get<Button>("Generate").Click();

  // Each height went out with the "#" that takes its reading.
  for (const char* height : {"#045;10", "#047;14"}) {
    const auto at = std::find(heard.begin(), heard.end(), height);
    ASSERT_NE(at, heard.end()) << height;
    ASSERT_NE(at + 1, heard.end());
    EXPECT_EQ(*(at + 1), "#");
  }
  EXPECT_NE(std::find(heard.begin(), heard.end(), "#049"), heard.end());
  EXPECT_NEAR(page->Get<NumberField>("Gain").Value(), sim.state().user_cal_gain, 0.0005);
  EXPECT_NEAR(page->Get<NumberField>("Offset").Value(), sim.state().user_cal_offset, 0.0005);
  EXPECT_NEAR(sim.state().user_cal_gain, 2.0, 0.1);
  EXPECT_FALSE(wizard.Marks().IsMarked(Setting::SiteCal));

  // "Next" after "Generate" leads to the monitor, where the check runs.
  EXPECT_EQ(host.Next(*page), PageId::kInstrumentMonitor);
  ASSERT_TRUE(wizard.ShowMonitor([](std::string_view) {}));
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::CalibrationCheck);
  EXPECT_EQ(wizard.MonitorBack(), CommsWizard::MonitorReturn::kSiteCalibration);
}

// "Generate" refused by the instrument: "Next" says why and stays on the page; once the
// instrument takes it, "Next" goes on to the monitor.
TEST_F(SetupWalkTest, ARefusedGenerateIsSaidAtNextAndThePageStays) {
  double level = 1.0;
  sim.SetTideCurve([&level](TDateTime) { return level; });
  std::unique_ptr<SetupPage> page = host.Open(host.Calibration());
  page->Get<Choice>("CalibrationType").Select(2);
  page = host.Open(host.Next(*page));
  ASSERT_EQ(page->id, PageId::kSiteCalibration);
  page->Get<NumberField>("LowHeight").Type(10);
  page->Get<Button>("LowGetReading").Click();
  level = 3.0;
  page->Get<NumberField>("HighHeight").Type(14);
  page->Get<Button>("HighGetReading").Click();
  sim.faults().error_first_sends["#049"] = 1;
  page->Get<Button>("Generate").Click();
  const std::string said = page->warning;
  EXPECT_NE(said.find("refused"), std::string::npos) << said;

  page->warning.clear();
  EXPECT_EQ(host.Next(*page), PageId::kStay);
  EXPECT_EQ(page->warning, said);
  page->Get<Button>("Generate").Click();
  EXPECT_EQ(host.Next(*page), PageId::kInstrumentMonitor);
}

TEST_F(SetupWalkTest, BackFromTheMonitorAfterPairingSendsNoCalibrationCheck) {
  wizard.CalibrationKind = 1;
  ASSERT_TRUE(wizard.PairBluetooth());
  ASSERT_TRUE(wizard.ShowMonitor([](std::string_view) {}));
  scheduler.AdvanceBy(5000);
  EXPECT_EQ(wizard.MonitorBack(), CommsWizard::MonitorReturn::kSummary);
  scheduler.AdvanceBy(5000);
  EXPECT_NE(std::find(heard.begin(), heard.end(), "#027"), heard.end());
  EXPECT_EQ(std::find(heard.begin(), heard.end(), "#500"), heard.end());
}

// Walks "Change Setup" to its last page with a burst and a site text typed, nothing written.
std::unique_ptr<SetupPage> WalkToTheLastPage(SetupPagesHost& host, const std::string& site) {
  std::unique_ptr<SetupPage> page = host.Open(host.ChangeSetup());
  page->Get<Choice>("SamplingMode").Select(1);
  page = host.Open(host.Next(*page));
  page->Get<Choice>("BurstSampling").Select(5);
  page = host.Open(host.Next(*page));  // burst
  page = host.Open(host.Next(*page));  // time
  page = host.Open(host.Next(*page));  // hardware
  page = host.Open(host.Next(*page));  // units
  EXPECT_EQ(page->id, PageId::kSiteInformation);
  page->Get<TextField>("SiteInformation").Type(site);
  page->Get<TextField>("SiteInformation").Leave();
  page = host.Open(host.Next(*page));  // output format
  page = host.Open(host.Next(*page));
  EXPECT_EQ(page->id, PageId::kWireless);
  return page;
}

// A stop (SIGTERM, Exit) or the page's close box in the middle of the site text: the command is
// cancelled, not completed by the next line end, and nothing is read back or recorded.
TEST_F(SetupWalkTest, AWriteCutShortLeavesNothingHalfSentAndNothingRecorded) {
  for (const bool program_stops : {false, true}) {
    SCOPED_TRACE(program_stops ? "stop" : "close box");
    std::unique_ptr<SetupPage> page = WalkToTheLastPage(host, "NORTH QUAY WALL");
    heard.clear();
    // 1.3 s in: "#037;NORTH Q" is on the line.
    scheduler.CallAfter(1300, [&] {
      if (program_stops)
        scheduler.RequestStop();
      else
        wizard.Cancel();
    });
    EXPECT_EQ(host.Next(*page), PageId::kStay);
    EXPECT_NE(page->warning.find("not written"), std::string::npos) << page->warning;
    // What follows a cut: the instrument set logging again, as the shutdown does.
    EXPECT_TRUE(wizard.ReleaseInstrument());
    scheduler.AdvanceBy(3000);
    EXPECT_EQ(sim.state().site_information, "Harbour Pier");
    EXPECT_FALSE(sim.state().burst_mode);
    EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::Logging);
    for (const std::string& line : heard) EXPECT_FALSE(line.starts_with("#037")) << line;
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "#038"), 0);  // no read-back
    EXPECT_EQ(station.instrument().SiteInformation, "Harbour Pier");
    EXPECT_EQ(station.instrument().RunMode, "CONT");
    if (program_stops) break;
    // The close box: the wizard carries on, the instrument is interrupted again.
    EXPECT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kEstablished);
  }
}

// However a write is cut, the command cut short ends with the line cancel on the line itself, so
// that whatever line end the instrument hears next (a wake-up, a keep-alive, another program's
// command) runs nothing. The buffer discard after the cut must not drop the cancel.
TEST_F(SetupWalkTest, ACutCommandIsCancelledBeforeAnyLaterLineEnd) {
  struct Case {
    const char* how;
    const char* cut_at;  // what the instrument has of the site text when the cut comes
  };
  for (const Case c : {Case{"close box", "#037;NO"}, Case{"close box", "#037;"},
                       Case{"stop", "#037;NORTH QUAY"}}) {
    SCOPED_TRACE(std::string(c.how) + " at " + c.cut_at);
    std::unique_ptr<SetupPage> page = WalkToTheLastPage(host, "NORTH QUAY WALL");
    heard.clear();
    const bool program_stops = std::string(c.how) == "stop";
    bool cut = false;
    std::function<void()> watch = [&] {
      if (sim.PendingLine() == c.cut_at) {
        cut = true;
        program_stops ? scheduler.RequestStop() : wizard.Cancel();
      } else if (!cut) {
        scheduler.CallAfter(10, watch);
      }
    };
    scheduler.CallAfter(10, watch);
    EXPECT_EQ(host.Next(*page), PageId::kStay);
    ASSERT_TRUE(cut);
    // Said: what reached the instrument before the cut and what did not.
    EXPECT_NE(page->warning.find("Settings written: Pressure Units, Wind Speed Units, User Burst; "
                                 "not written: Site Information, Operating Mode, Output Format"),
              std::string::npos)
        << page->warning;
    // The next line end, of any origin.
    EXPECT_TRUE(link_control.WriteRaw("\r\n"));
    scheduler.AdvanceBy(1000);
    for (const std::string& line : heard) EXPECT_FALSE(line.starts_with("#037")) << line;
    EXPECT_EQ(sim.state().site_information, "Harbour Pier");
    if (program_stops) break;
    EXPECT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kEstablished);
  }
}

// Feet reached the instrument before the close box cut the write: "Run" reads the instrument
// back first, so that the configuration and the labels say feet, as the samples will be.
TEST_F(SetupWalkTest, RunAfterACutWriteTakesWhatTheInstrumentHolds) {
  std::unique_ptr<SetupPage> page = host.Open(host.ChangeSetup());
  for (int i = 0; i < 3; ++i) page = host.Open(host.Next(*page));  // mode, time, hardware
  ASSERT_EQ(page->id, PageId::kUnitsSetup);
  page->Get<Choice>("TideUnits").Select(2);  // feet
  page = host.Open(host.Next(*page));
  ASSERT_EQ(page->id, PageId::kSiteInformation);
  page->Get<TextField>("SiteInformation").Type("CLOSED");
  page->Get<TextField>("SiteInformation").Leave();
  while (page->id != PageId::kWireless) page = host.Open(host.Next(*page));
  bool cut = false;
  std::function<void()> watch = [&] {
    if (sim.PendingLine() == "#037;CL") {
      cut = true;
      wizard.Cancel();
    } else if (!cut) {
      scheduler.CallAfter(10, watch);
    }
  };
  scheduler.CallAfter(10, watch);
  EXPECT_EQ(host.Next(*page), PageId::kStay);
  ASSERT_TRUE(cut);
  ASSERT_EQ(sim.state().tide_units, 2);
  EXPECT_EQ(station.stations()[0].slots[kSlotTide].units, "M");  // not yet confirmed

  ASSERT_TRUE(wizard.Run());
  EXPECT_EQ(station.stations()[0].slots[kSlotTide].units, "FEET");
  EXPECT_EQ(station.instrument().SiteInformation, "Harbour Pier");
  Station reread(scheduler, status, ports, dir.path());
  reread.ReadIniFile();
  EXPECT_EQ(reread.stations()[0].slots[kSlotTide].units, "FEET");
  EXPECT_EQ(reread.instrument().TideUnits, 2);
}

// After the cut the operator chooses, before the instrument logs again ("Run" or the wizard
// left): the earlier settings put back, or what the instrument holds kept. Either way the
// instrument, the configuration and the labels agree.
TEST_F(SetupWalkTest, AfterACutWriteTheOperatorRestoresOrKeeps) {
  struct Case {
    const char* how;
    bool restore;
    bool run;  // "Run"; otherwise the wizard is left
    int tide_units;
    const char* unit_text;
  };
  for (const Case c :
       {Case{"restore, Run", true, true, 1, "M"}, Case{"keep, Run", false, true, 2, "FEET"},
        Case{"restore, wizard left", true, false, 1, "M"}}) {
    SCOPED_TRACE(c.how);
    std::unique_ptr<SetupPage> page = host.Open(host.ChangeSetup());
    for (int i = 0; i < 3; ++i) page = host.Open(host.Next(*page));  // mode, time, hardware
    ASSERT_EQ(page->id, PageId::kUnitsSetup);
    page->Get<Choice>("TideUnits").Select(2);  // feet
    page = host.Open(host.Next(*page));
    page->Get<TextField>("SiteInformation").Type("CLOSED");
    page->Get<TextField>("SiteInformation").Leave();
    while (page->id != PageId::kWireless) page = host.Open(host.Next(*page));
    bool cut = false;
    std::function<void()> watch = [&] {
      if (sim.PendingLine() == "#037;CL") {
        cut = true;
        wizard.Cancel();
      } else if (!cut) {
        scheduler.CallAfter(10, watch);
      }
    };
    scheduler.CallAfter(10, watch);
    EXPECT_EQ(host.Next(*page), PageId::kStay);
    ASSERT_TRUE(cut);
    ASSERT_EQ(sim.state().tide_units, 2);
    EXPECT_TRUE(wizard.CutWriteUnsettled());

    std::vector<std::string> asked;
    wizard.restore_earlier = [&](const std::string& question) {
      asked.push_back(question);
      return c.restore;
    };
    heard.clear();
    ASSERT_TRUE(c.run ? wizard.Run() : wizard.ResumeLiveMode());
    scheduler.AdvanceBy(100);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(
        asked[0].find("written: Pressure Units, Wind Speed Units; not written: Site Information"),
        std::string::npos)
        << asked[0];
    EXPECT_EQ(sim.state().tide_units, c.tide_units);
    EXPECT_EQ(sim.state().site_information, "Harbour Pier");
    EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::Logging);
    // Put back: the units written and the site text the cut may have reached, nothing else.
    const std::vector<std::string> expected_writes =
        c.restore ? std::vector<std::string>{"#041;1", "#043;0", "#037;Harbour Pier"}
                  : std::vector<std::string>{};
    EXPECT_EQ(Settings(), expected_writes);
    EXPECT_EQ(station.instrument().TideUnits, c.tide_units);
    EXPECT_EQ(station.stations()[0].slots[kSlotTide].units, c.unit_text);
    Station reread(scheduler, status, ports, dir.path());
    reread.ReadIniFile();
    EXPECT_EQ(reread.stations()[0].slots[kSlotTide].units, c.unit_text);
    // Settled: the next Run asks nothing.
    EXPECT_FALSE(wizard.CutWriteUnsettled());
    wizard.restore_earlier = nullptr;
    // Back in the wizard for the next case, with the instrument in metres again.
    ASSERT_TRUE(wizard.LeaveLiveMode());
    ASSERT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kEstablished);
    if (sim.state().tide_units != 1) {
      host.Open(host.ChangeSetup());
      wizard.Marks().Mark(Setting::PressureUnits);
      station.stations()[0].slots[kSlotTide].units = "M";
      ASSERT_TRUE(wizard.WriteSetup().Complete());
      ASSERT_TRUE(wizard.ReadBack(0));
    }
    ASSERT_EQ(sim.state().tide_units, 1);
  }
}

// The set-up write and a user calibration against the simulator's faults: text replies with line
// ends and code 3, an unreadable clock, replies padded far past their length, and the device
// going after each command of the write. Every write ends and says how; the configuration never
// holds a setting the instrument does not, unless the cut is still to be settled, and after the
// reconnection and "Run" the two agree.
TEST_F(SetupWalkTest, FaultsDuringTheWritesLeaveTheConfigurationAndTheInstrumentAgreeing) {
  struct Case {
    std::string name;
    std::function<void(Faults&)> set;
    bool vanishes;
  };
  std::vector<Case> cases = {
      {"control-chars", [](Faults& f) { f.control_chars = true; }, false},
      {"bad-clock", [](Faults& f) { f.bad_clock = true; }, false},
      {"long-replies", [](Faults& f) { f.long_replies = 600; }, false},
  };
  for (int after = 0; after < 12; ++after)
    cases.push_back(
        {"vanish-after " + std::to_string(after),
         [this, after](Faults& f) { f.vanish_after_commands = sim.CommandsReceived() + after; },
         true});
  const auto agree = [this](const char* when) {
    SCOPED_TRACE(when);
    const InstrumentState& s = sim.state();
    EXPECT_EQ(station.instrument().TideUnits, s.tide_units);
    EXPECT_EQ(station.stations()[0].slots[kSlotTide].units, s.tide_units == 2 ? "FEET" : "M");
    // Padded replies are what the instrument reports: the configuration holds the report.
    if (sim.faults().long_replies > 0)
      EXPECT_TRUE(station.instrument().SiteInformation.starts_with(s.site_information));
    else
      EXPECT_EQ(station.instrument().SiteInformation, s.site_information);
    EXPECT_DOUBLE_EQ(station.instrument().UserCalGain, s.user_cal_gain);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(sim.faults());
    bool gone = false;
    std::unique_ptr<SetupPage> page = host.Open(host.ChangeSetup());
    for (int i = 0; i < 3; ++i) page = host.Open(host.Next(*page));  // mode, time, hardware
    page->Get<Choice>("TideUnits").Select(sim.state().tide_units == 2 ? 1 : 2);
    page = host.Open(host.Next(*page));
    page->Get<TextField>("SiteInformation").Type(c.name);
    page->Get<TextField>("SiteInformation").Leave();
    while (page->id != PageId::kWireless) page = host.Open(host.Next(*page));
    const PageId after_write = host.Next(*page);
    gone = !pair.B().IsOpen();
    if (!c.vanishes) {
      EXPECT_EQ(after_write, PageId::kSummary) << page->warning;
    }
    if (after_write != PageId::kSummary) {
      EXPECT_FALSE(page->warning.empty());
      // The device gone, during the write or its read-back: said as the port closed.
      if (gone) {
        EXPECT_NE(page->warning.find("port closed"), std::string::npos) << page->warning;
      }
    }
    if (!wizard.CutWriteUnsettled()) agree("after the set-up write");

    if (!gone) {
      page = host.Open(host.Calibration());
      page->Get<Choice>("CalibrationType").Select(1);
      page = host.Open(host.Next(*page));
      ASSERT_EQ(page->id, PageId::kUserCalibration);
      page->Get<Choice>("GainChoice").Select(2);
      page->Get<NumberField>("Gain").Type(1.25 + 0.01 * static_cast<double>(&c - cases.data()));
      const PageId after_cal = host.Next(*page);
      gone = !pair.B().IsOpen();
      if (!c.vanishes) {
        EXPECT_EQ(after_cal, PageId::kInstrumentMonitor) << page->warning;
      }
      if (after_cal == PageId::kInstrumentMonitor) wizard.StopMonitor();
      if (after_cal == PageId::kStay) {
        EXPECT_FALSE(page->warning.empty());
      }
      if (!wizard.CutWriteUnsettled()) agree("after the calibration write");
    }
    EXPECT_EQ(gone, c.vanishes);

    // The device back and well: connect again and run; then the two agree whatever came before.
    sim.faults() = Faults{};
    if (!pair.B().IsOpen()) pair.B().Open();
    ASSERT_TRUE(wizard.LeaveLiveMode());
    ASSERT_EQ(wizard.ChooseMainPort("COM1", LinkType::Rs232, 115200), std::nullopt);
    ASSERT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kEstablished);
    ASSERT_TRUE(wizard.Run());
    scheduler.AdvanceBy(100);
    EXPECT_FALSE(wizard.CutWriteUnsettled());
    agree("after Run");
    ASSERT_TRUE(wizard.LeaveLiveMode());
    ASSERT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kEstablished);
  }
}

// The other set-up pages against the same faults, one table of (page, fault): the interrogation,
// the clock set, the rate change, the site calibration's "Generate" and the erase. Each ends and,
// when it did not get through, says so; after the device is back, a connection and "Run", the
// configuration, the labels and the link's rate agree with what the instrument holds.
TEST_F(SetupWalkTest, FaultsOnTheOtherSetupPagesLeaveTheConfigurationAndTheInstrumentAgreeing) {
  struct Fault {
    std::string name;
    std::function<void(Faults&)> set;
    bool vanishes;
  };
  std::vector<Fault> faults = {
      {"control-chars", [](Faults& f) { f.control_chars = true; }, false},
      {"bad-clock", [](Faults& f) { f.bad_clock = true; }, false},
      {"long-replies", [](Faults& f) { f.long_replies = 600; }, false},
  };
  for (const int after : {0, 1, 2, 3, 5, 8})
    faults.push_back(
        {"vanish-after " + std::to_string(after),
         [this, after](Faults& f) { f.vanish_after_commands = sim.CommandsReceived() + after; },
         true});

  double level = 1.0;
  sim.SetTideCurve([&level](TDateTime) { return level; });
  const auto yes = [](const std::string&) { return true; };
  // Each page's action, run with the fault set; true when it got through, with what it said.
  struct Page {
    const char* name;
    std::function<bool(std::string& said)> run;
  };
  const std::vector<Page> pages = {
      {"interrogation",
       [this](std::string&) {
         if (!wizard.LeaveLiveMode()) return false;
         if (wizard.ChooseMainPort("COM1", LinkType::Rs232, station.links().BaudRate)) return false;
         return wizard.Connect() == CommsWizard::ConnectResult::kEstablished;
       }},
      {"clock set",
       [this](std::string& said) {
         std::unique_ptr<SetupPage> page = host.Open(host.ChangeSetup());
         page = host.Open(host.Next(*page));
         EXPECT_EQ(page->id, PageId::kTimeSetup);
         page->Get<CheckBox>("Synchronise").Set(true);
         while (page->id != PageId::kWireless) page = host.Open(host.Next(*page));
         const PageId next = host.Next(*page);
         said = page->warning;
         return next == PageId::kSummary;
       }},
      {"rate change", [this](std::string&) { return wizard.ChangeBaudRate(9600); }},
      {"site calibration",
       [this, &level](std::string& said) {
         std::unique_ptr<SetupPage> page = host.Open(host.Calibration());
         page->Get<Choice>("CalibrationType").Select(2);
         page = host.Open(host.Next(*page));
         EXPECT_EQ(page->id, PageId::kSiteCalibration);
         level = 1.0;
         page->Get<NumberField>("LowHeight").Type(10);
         page->Get<Button>("LowGetReading").Click();
         level = 3.0;
         page->Get<NumberField>("HighHeight").Type(14);
         page->Get<Button>("HighGetReading").Click();
         page->Get<Button>("Generate").Click();
         const PageId next = host.Next(*page);
         said = page->warning;
         if (next == PageId::kInstrumentMonitor) wizard.StopMonitor();
         return next == PageId::kInstrumentMonitor;
       }},
      {"erase",
       [this, &yes](std::string& said) {
         const bool ran = wizard.EraseInstrumentMemory(yes, [](int) {});
         said = wizard.NotErased();
         // Never "not erased" for an erase that may have been carried out.
         if (std::count(heard.begin(), heard.end(), "$CLR") > 0) {
           EXPECT_FALSE(said.starts_with("Memory not erased")) << said;
         }
         return ran && said.empty() && sim.state().files.empty();
       }},
  };

  const std::vector<LoggedFile> files = {{"A.DAT", EncodeDate(2026, 3, 5), 1500},
                                         {"B.DAT", EncodeDate(2026, 3, 5), 1600}};
  for (const Page& p : pages) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(p.name) + ", " + f.name);
      sim.state().files = files;  // something for each erase to take away
      heard.clear();
      f.set(sim.faults());
      std::string said;
      const bool through = p.run(said);
      const bool gone = !pair.B().IsOpen();
      // A page done in fewer commands than the fault waits for meets a device that stays.
      if (!f.vanishes) {
        EXPECT_FALSE(gone);
      }
      if (!gone) {
        EXPECT_TRUE(through) << said;
      }
      // A page that stays says why; a device gone is said as the port closed.
      if (!through && !said.empty() && gone) {
        EXPECT_NE(said.find("port closed"), std::string::npos) << said;
      }

      sim.faults() = Faults{};
      if (!pair.B().IsOpen()) pair.B().Open();
      ASSERT_TRUE(wizard.LeaveLiveMode());
      ASSERT_EQ(wizard.ChooseMainPort("COM1", LinkType::Rs232, station.links().BaudRate),
                std::nullopt);
      ASSERT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kEstablished);
      ASSERT_TRUE(wizard.Run());
      scheduler.AdvanceBy(100);
      EXPECT_FALSE(wizard.CutWriteUnsettled());
      const InstrumentState& s = sim.state();
      EXPECT_EQ(station.links().BaudRate, s.baud_rate);
      EXPECT_EQ(station.instrument().TideUnits, s.tide_units);
      EXPECT_EQ(station.stations()[0].slots[kSlotTide].units, s.tide_units == 2 ? "FEET" : "M");
      EXPECT_EQ(station.instrument().SiteInformation, s.site_information);
      // As reported, to the places the instrument gives.
      EXPECT_NEAR(station.instrument().UserCalGain, s.user_cal_gain, 0.0005);
      EXPECT_NEAR(station.instrument().UserCalOffset, s.user_cal_offset, 0.0005);
      EXPECT_EQ(station.instrument().FileCount, static_cast<int>(s.files.size()));
      EXPECT_LT(std::abs(s.clock_offset_ms), 60000);
      ASSERT_TRUE(wizard.LeaveLiveMode());
      ASSERT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kEstablished);
    }
  }
}

// Pages shown and left, or the program closed half way through a branch: the configuration
// keeps what the instrument holds.
TEST_F(SetupWalkTest, PagesChangeNothingUntilTheInstrumentConfirmsIt) {
  ASSERT_EQ(station.stations()[0].slots[kSlotTide].units, "M");
  std::unique_ptr<SetupPage> page = host.Open(host.Calibration());
  ASSERT_EQ(page->id, PageId::kCalibrationType);
  EXPECT_EQ(host.Draft().TideUnits, 0);  // the page calibrates in dBar
  WalkToTheLastPage(host, "WEST");
  EXPECT_EQ(host.Draft().RunMode, "BURST");
  ASSERT_TRUE(station.Shutdown());

  Station reread(scheduler, status, ports, dir.path());
  reread.ReadIniFile();
  EXPECT_EQ(reread.instrument().TideUnits, 1);
  EXPECT_EQ(reread.stations()[0].slots[kSlotTide].units, "M");
  EXPECT_EQ(reread.instrument().RunMode, "CONT");
  EXPECT_EQ(reread.instrument().BurstPreset, 1);
  EXPECT_EQ(reread.instrument().SiteInformation, "Harbour Pier");
  EXPECT_TRUE(Settings().empty());
}

// A refused setting: said with the setting's name, the page kept, and what the instrument holds
// read back (the radar's range included).
TEST_F(SetupWalkTest, ARefusedSettingIsSaidAndReadBack) {
  sim.state().pressure_fitted = 0;
  sim.state().radar_fitted = 1;
  ASSERT_TRUE(wizard.ReadBack(0));
  sim.faults().error_first_sends["#106"] = 1;
  std::unique_ptr<SetupPage> page = host.Open(host.Calibration());
  page = host.Open(host.Next(*page));
  ASSERT_EQ(page->id, PageId::kRadarSetup);
  page->Get<NumberField>("MinimumRange").Type(2);
  page->Get<NumberField>("MinimumRange").Leave();
  page->Get<NumberField>("MaximumRange").Type(12);
  page->Get<NumberField>("MaximumRange").Leave();
  heard.clear();
  EXPECT_EQ(host.Next(*page), PageId::kStay);
  EXPECT_EQ(page->warning, "Radar Range refused by the instrument: ERROR");
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Interrogated");
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "#106;2;12"), 1);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "#107"), 1);
  EXPECT_DOUBLE_EQ(station.instrument().RadarMaxRange, 20);  // as the instrument holds it
  // "Next" again sends it again, and this time it is taken.
  EXPECT_EQ(host.Next(*page), PageId::kSummary);
  EXPECT_DOUBLE_EQ(station.instrument().RadarMaxRange, 12);
  EXPECT_DOUBLE_EQ(sim.state().radar_max_range, 12);
}

}  // namespace
}  // namespace hl::sim
