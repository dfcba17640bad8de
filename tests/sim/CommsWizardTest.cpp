// The communications wizard's sequences against the simulated instrument on the virtual clock:
// choosing the port, connecting, the failure outcomes, running, the rate change and leaving and
// resuming live mode; and the summary lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CommsWizard.h"
#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument/InstrumentContext.h"
#include "instrument/LinkControl.h"
#include "support/TestSupport.h"

namespace hl::sim {
namespace {

// Fixture that puts the wizard and a simulated instrument at the two ends of one in-memory COM1.
// The station opens its end through `ports`, the simulator holds end B, and both run on the same
// virtual scheduler, so a two-minute time-out costs no real waiting and elapsed times can be
// asserted exactly.
class CommsWizardTest : public ::testing::Test {
 protected:
  CommsWizardTest()
      : scheduler(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 0)),
        ports(scheduler),
        pair(ports.Add(1)),
        station(scheduler, status, ports, dir.path()),
        ctx(station.Instrument([this](bool busy) { busy_depth += busy ? 1 : -1; })),
        link_control(ctx),
        wizard(station, ctx, link_control, available),
        sim(scheduler, pair.B()) {
    // End B is opened before a test connects, so the simulator can hear the first command. The
    // three demo files are what the file table is later expected to list. `available` is filled
    // after the wizard was built with it; the port page test relies on the wizard seeing the later
    // contents.
    pair.B().Open();
    sim.AddDemoFiles(3);
    available = {"COM1", "COM7"};
    station.ReadIniFile();
  }

  // "Setup Com Port" > "Next" with COM1, then "Communicate" > "Next".
  CommsWizard::ConnectResult Connect() {
    // The order follows the wizard's pages: live mode is left first, then the port is chosen, then
    // the connection is tried. EXPECT is used rather than ASSERT because a function that returns a
    // value cannot contain a fatal Google Test assertion.
    EXPECT_TRUE(wizard.LeaveLiveMode());
    EXPECT_EQ(wizard.ChooseMainPort("COM1", LinkType::Rs232, 115200), std::nullopt);
    return wizard.Connect();
  }

  // Members are constructed in the order declared here, whatever the initialiser list says. Each
  // must follow those it is built from: the scheduler before the ports, the ports before `pair`
  // and the station, and the context before the link control and the wizard.
  test::TempDir dir;
  VirtualScheduler scheduler;
  test::RecordingStatusSink status;
  MemoryLinkProvider ports;
  MemoryLinkPair& pair;
  Station station;
  // Goes up by one when the instrument context reports busy and down by one when it reports idle.
  // A value of 0 after a sequence means each busy was matched by an idle; a positive value would
  // be a wait state left on.
  int busy_depth = 0;
  InstrumentContext ctx;
  LinkControl link_control;
  std::vector<std::string> available;
  CommsWizard wizard;
  SimulatedInstrument sim;
};

TEST_F(CommsWizardTest, ChoosingThePortWritesTheConfiguration) {
  station.links().Type = LinkType::Radio;
  station.links().BaudRate = 9600;
  const CommsWizard::PortPage page = wizard.ShowPortPage();
  EXPECT_EQ(page.ports, available);
  EXPECT_EQ(page.type, LinkType::Radio);
  EXPECT_EQ(page.rate, 9600);
  EXPECT_TRUE(station.links().RadioMode);

  EXPECT_EQ(wizard.ChooseMainPort("COM12", LinkType::Rs485, 38400), std::nullopt);
  EXPECT_EQ(station.links().MainPort, 12);
  // Written to the configuration file: a fresh start reads the choice back.
  Station reread(scheduler, status, ports, dir.path());
  reread.ReadIniFile();
  EXPECT_EQ(reread.links().MainPort, 12);
  EXPECT_EQ(reread.links().Type, LinkType::Rs485);
  EXPECT_EQ(reread.links().BaudRate, 38400);

  // No port chosen: the conversion error, and nothing applied.
  const auto error = wizard.ChooseMainPort("", LinkType::Rs232, 115200);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(station.links().MainPort, 12);
  EXPECT_EQ(station.links().Type, LinkType::Rs485);
}

TEST_F(CommsWizardTest, ConnectsAndInterrogatesWithTheFileTable) {
  sim.state().serial_number = 60123;
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);

  EXPECT_TRUE(ctx.MainPort().IsOpen());
  EXPECT_EQ(station.instrument().SerialNumber, 60123);
  EXPECT_EQ(station.instrument().FileCount, 3);
  EXPECT_EQ(station.instrument().FirmwareGeneration, 2);  // the version was asked
  EXPECT_EQ(wizard.Controls().QuestionScope, 1);
  EXPECT_EQ(wizard.Controls().ReadFileTable, 0);
  EXPECT_EQ(busy_depth, 0);

  const WizardSummary s = CommsWizard::Summary(station.instrument(), station.links());
  EXPECT_EQ(s.established_with, station.instrument().FamilyName + " S/N 60123.");
  EXPECT_EQ(s.link, "RS232 @ 115200 baud.");
  EXPECT_EQ(s.volts, "Battery Volts : 12.60 V");
  EXPECT_FALSE(s.instrument_error);
}

TEST_F(CommsWizardTest, FailureOutcomes) {
  // A silent instrument is given up after the two-minute interrupt time-out.
  sim.faults().silent = true;
  // Elapsed time is compared with a start value because the clock runs on through all three
  // attempts of this test. The upper bound of 125000 ms leaves five seconds for the steps around
  // the wait.
  const int64_t start = scheduler.ElapsedMs();
  EXPECT_EQ(Connect(), CommsWizard::ConnectResult::kFailed);
  EXPECT_GE(scheduler.ElapsedMs() - start, 120000);
  EXPECT_LE(scheduler.ElapsedMs() - start, 125000);
  // Both kinds of failure return kFailed, so the last status line is what tells a silent
  // instrument from one that has just been powered.
  EXPECT_FALSE(CommsWizard::PowerSourceReported(status.Last(StatusSink::kLine)));

  // One that has just been powered says so, and the attempt ends at once.
  sim.faults().silent = false;
  sim.faults().power_source_wakeups = 1;
  const int64_t again = scheduler.ElapsedMs();
  // Called directly rather than through the helper: COM1 is still the chosen port from the first
  // attempt, so a retry needs no new choice.
  EXPECT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kFailed);
  EXPECT_LT(scheduler.ElapsedMs() - again, 10000);
  EXPECT_TRUE(CommsWizard::PowerSourceReported(status.Last(StatusSink::kLine)));

  // A port that does not exist fails without waiting for the time-out.
  EXPECT_EQ(wizard.ChooseMainPort("COM9", LinkType::Rs232, 115200), std::nullopt);
  const int64_t missing = scheduler.ElapsedMs();
  EXPECT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kFailed);
  EXPECT_LT(scheduler.ElapsedMs() - missing, 10000);
}

// A run killed half way through a command (kill -9, a crash, a power cut) leaves a half line at
// the instrument's prompt: the next connection's wake-up drops it instead of completing it, and
// the interrogation reads what the instrument held before.
TEST_F(CommsWizardTest, TheWakeUpNeverCompletesAHalfLineLeftAtThePrompt) {
  std::vector<std::string> heard;
  sim.on_command = [&heard](const std::string& line) { heard.push_back(line); };
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  const std::string site = sim.state().site_information;
  ASSERT_FALSE(site.empty());
  ASSERT_EQ(sim.mode(), SimulatedInstrument::Mode::Command);
  ASSERT_TRUE(link_control.WriteRaw("#037;KI"));
  scheduler.AdvanceBy(500);
  heard.clear();

  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  for (const std::string& line : heard) EXPECT_FALSE(line.starts_with("#037")) << line;
  EXPECT_EQ(sim.state().site_information, site);
  EXPECT_EQ(station.instrument().SiteInformation, site);
}

TEST_F(CommsWizardTest, RunSetsTheInstrumentLoggingAndLiveLinesReachTheStore) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  int layout_reads = 0;
  int entries = 0;
  station.SetWindowHooks({.layout_read = [&](const IniDocument&) { ++layout_reads; }});
  wizard.append_window_entry = [&] { ++entries; };

  ASSERT_TRUE(wizard.Run());
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::Logging);
  EXPECT_EQ(station.link_state().LinkStep, LinkStep::kLive);
  EXPECT_EQ(layout_reads, 1);
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Running");
  EXPECT_FALSE(station.cycle().GetTimer(AcquisitionCycle::kKeepAliveTimer).IsActive());
  EXPECT_EQ(busy_depth, 0);

  const auto before = station.cycle().counts().accepted;
  scheduler.AdvanceBy(10000);
  EXPECT_GE(station.cycle().counts().accepted - before, 5);
  EXPECT_FALSE(station.cycle().LatestLine(PortId::Instrument).empty());
}

TEST_F(CommsWizardTest, RunGoesAheadWhenTheInterruptFails) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  sim.faults().silent = true;
  ASSERT_TRUE(wizard.Run());
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Running");
  EXPECT_EQ(station.link_state().LinkStep, LinkStep::kLive);
}

TEST_F(CommsWizardTest, RateChangeIsFollowed) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  ASSERT_TRUE(wizard.ChangeBaudRate(9600));
  EXPECT_EQ(station.links().BaudRate, 9600);
  EXPECT_EQ(sim.state().baud_rate, 9600);
  EXPECT_EQ(ctx.MainPort().BaudRate(), 9600);
  EXPECT_TRUE(station.link_state().InterruptAnswered);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Baud Rate Changed to 9600 baud");
  EXPECT_EQ(busy_depth, 0);
}

TEST_F(CommsWizardTest, PairingPutsTheCommandOnTheLineAndKeepsTheInstrumentAwake) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  const int heard = sim.CommandsReceived();
  ASSERT_TRUE(wizard.PairBluetooth());
  EXPECT_EQ(wizard.PairingRequested, 1);
  EXPECT_GE(sim.CommandsReceived() - heard, 2);  // the wake-up and the pairing request
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument in Bluetooth Pair Mode");
  EXPECT_TRUE(station.cycle().GetTimer(AcquisitionCycle::kKeepAliveTimer).IsActive());
}

TEST_F(CommsWizardTest, MonitorTakesTheCalibrationCheckAndNextInterruptsIt) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  std::string shown;
  ASSERT_TRUE(wizard.ShowMonitor([&](std::string_view b) { shown.append(b); }));
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::CalibrationCheck);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Running Cal Check");
  EXPECT_EQ(status.Last(StatusSink::kLine), "");
  EXPECT_EQ(busy_depth, 0);
  scheduler.AdvanceBy(3000);
  EXPECT_NE(shown.find("CALIBRATION CHECK\r\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("P= "), std::string::npos) << shown;
  // The reply collector is armed for lines but has taken none: the terminal had them all.
  EXPECT_TRUE(station.cycle().LineCollector().IsEnabled());
  EXPECT_TRUE(ctx.MainPort().Held().empty());

  const int heard = sim.CommandsReceived();
  ASSERT_TRUE(wizard.MonitorNext());
  EXPECT_FALSE(ctx.MainPort().Diverted());
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::Command);
  EXPECT_TRUE(station.link_state().InterruptAnswered);
  EXPECT_GT(sim.CommandsReceived(), heard);
  const size_t after = shown.size();
  scheduler.AdvanceBy(3000);
  EXPECT_EQ(shown.size(), after);
}

// The keep-alive's "#" would end the check after three minutes; "Back" must not leave it running,
// or the next upload or erase meets a deaf instrument.
TEST_F(CommsWizardTest, TheCalibrationCheckRunsUntilTheMonitorIsLeftEitherWay) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  wizard.CalibrationKind = 2;
  std::string shown;
  ASSERT_TRUE(wizard.ShowMonitor([&](std::string_view b) { shown.append(b); }));
  scheduler.AdvanceBy(400000);
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::CalibrationCheck);
  EXPECT_EQ(shown.find("ERROR"), std::string::npos);

  EXPECT_EQ(wizard.MonitorBack(), CommsWizard::MonitorReturn::kSiteCalibration);
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::Command);
  EXPECT_FALSE(ctx.MainPort().Diverted());
  // Held at its prompt by the keep-alive again.
  EXPECT_TRUE(station.cycle().GetTimer(AcquisitionCycle::kKeepAliveTimer).IsActive());
}

// The link type in force sets the pace whenever the port is opened: a stored RS232 link does not
// keep the radio pace the program starts with.
TEST_F(CommsWizardTest, OpeningTheMainPortAppliesTheStoredLinkType) {
  for (const LinkType type : {LinkType::Rs232, LinkType::Radio, LinkType::Rs485}) {
    station.links().Type = type;
    station.links().RadioMode = type != LinkType::Radio;
    station.links().Rs485Mode = type != LinkType::Rs485;
    ASSERT_TRUE(link_control.OpenMainPort());
    EXPECT_EQ(station.links().RadioMode, type == LinkType::Radio);
    EXPECT_EQ(station.links().Rs485Mode, type == LinkType::Rs485);
  }
}

TEST_F(CommsWizardTest, MonitorKeysReachTheInstrument) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  // With a pairing request pending, ShowMonitor starts no calibration check, so the instrument
  // stays at its prompt and can answer the typed command.
  wizard.PairingRequested = 1;
  std::string shown;
  ASSERT_TRUE(wizard.ShowMonitor([&](std::string_view b) { shown.append(b); }));
  const int heard = sim.CommandsReceived();
  wizard.MonitorKeys("$CODE\r");
  scheduler.AdvanceBy(2000);
  // Exactly one more: the keys pass through as one command, and nothing else, such as a
  // keep-alive, may be sent within these two seconds.
  EXPECT_EQ(sim.CommandsReceived(), heard + 1);
  EXPECT_NE(shown.find(sim.state().version), std::string::npos) << shown;
}

TEST_F(CommsWizardTest, MonitorAfterPairingStartsNoCheckAndBackReturnsToTheSummary) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  wizard.CalibrationKind = 1;
  ASSERT_TRUE(wizard.PairBluetooth());
  std::string shown;
  ASSERT_TRUE(wizard.ShowMonitor([&](std::string_view b) { shown.append(b); }));
  scheduler.AdvanceBy(3000);
  EXPECT_NE(sim.mode(), SimulatedInstrument::Mode::CalibrationCheck);
  EXPECT_EQ(shown.find("CALIBRATION"), std::string::npos);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument in Bluetooth Pair Mode");

  // A pending pairing takes precedence over CalibrationKind, which is 1 here, and going back
  // clears the request. That is why the same call further down returns to the user calibration.
  EXPECT_EQ(wizard.MonitorBack(), CommsWizard::MonitorReturn::kSummary);
  EXPECT_EQ(wizard.PairingRequested, 0);
  EXPECT_FALSE(ctx.MainPort().Diverted());

  // Without pairing, "Back" returns to the calibration that led here.
  wizard.StopMonitor();
  EXPECT_EQ(wizard.MonitorBack(), CommsWizard::MonitorReturn::kUserCalibration);
  wizard.CalibrationKind = 2;
  EXPECT_EQ(wizard.MonitorBack(), CommsWizard::MonitorReturn::kSiteCalibration);
}

TEST_F(CommsWizardTest, LeavingAndResumingLiveMode) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  ASSERT_TRUE(wizard.Run());
  scheduler.AdvanceBy(3000);

  int closed = 0;
  station.SetWindowHooks({.close_all_windows = [&] { ++closed; }});
  ASSERT_TRUE(wizard.LeaveLiveMode());
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(station.link_state().LinkStep, 1);
  EXPECT_EQ(wizard.Controls().ReadVersion, 1);
  EXPECT_FALSE(station.cycle().LineCollector().IsEnabled());
  // The instrument still logs, but nothing is filed any more.
  const auto filed = station.cycle().counts().accepted;
  scheduler.AdvanceBy(5000);
  EXPECT_EQ(station.cycle().counts().accepted, filed);

  // "Back" on the warning runs the start-up sequence again on the start-up timer.
  int startups = 0;
  station.cycle().on_startup = [&] {
    ++startups;
    station.cycle().GetTimer(AcquisitionCycle::kStartUpTimer).Stop();
  };
  ASSERT_TRUE(wizard.ResumeLiveMode());
  scheduler.AdvanceBy(1000);
  EXPECT_EQ(startups, 1);
}

// Units the interrogation reads are in the channel captions as soon as the layout reopens, not
// only after a restart.
TEST_F(CommsWizardTest, UnitsReadAtTheConnectionNameTheChannelsAtRun) {
  sim.state().wind_units = 1;
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  ASSERT_TRUE(wizard.Run());
  ASSERT_EQ(station.WriteIniFile(), std::nullopt);
  station.ReadIniFile(Station::kFullRead);  // a restart
  const int wind = (station.store().ColumnOf(1, kSlotWindSpeed) + 1) / 2;
  ASSERT_GT(wind, 0);
  const auto units = [&] {
    const std::string& name = station.store().Channel(wind - 1).full_name;
    return name.substr(name.find(';') + 1);
  };
  EXPECT_EQ(units(), "M/SEC");

  sim.state().wind_units = 0;
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  ASSERT_TRUE(wizard.Run());
  EXPECT_EQ(units(), "KNOTS");
}

TEST_F(CommsWizardTest, NoPortChosenAndASilentInstrumentSayWhatIsGoingOn) {
  ASSERT_TRUE(wizard.LeaveLiveMode());
  EXPECT_EQ(wizard.ChooseMainPort("", LinkType::Rs232, 115200), "Choose a port");
  // While the instrument stays silent the wizard counts down the seconds it keeps trying.
  sim.faults().silent = true;
  ASSERT_EQ(wizard.ChooseMainPort("COM1", LinkType::Rs232, 115200), std::nullopt);
  std::vector<int> left;
  wizard.waking = [&](int seconds) { left.push_back(seconds); };
  EXPECT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kFailed);
  ASSERT_GE(left.size(), 100u);
  EXPECT_EQ(left.front(), 120);
  // Sorted when read backwards means the countdown never rises. Equal neighbours are allowed, so a
  // second may be reported twice.
  EXPECT_TRUE(std::is_sorted(left.rbegin(), left.rend()));
  EXPECT_LE(left.back(), 2);
}

TEST_F(CommsWizardTest, ASequenceCannotBeStartedTwice) {
  sim.faults().silent = true;
  std::vector<bool> started;
  // Clicks that arrive while the connection is still being attempted.
  scheduler.CallAfter(5000, [&] {
    started.push_back(wizard.Run());
    started.push_back(wizard.ChangeBaudRate(9600));
    started.push_back(wizard.PairBluetooth());
    started.push_back(wizard.LeaveLiveMode());
    started.push_back(wizard.ResumeLiveMode());
    started.push_back(wizard.Connect() != CommsWizard::ConnectResult::kBusy);
    started.push_back(wizard.ShowMonitor([](std::string_view) {}));
    started.push_back(wizard.MonitorNext());
    started.push_back(wizard.MonitorBack().has_value());
  });
  EXPECT_EQ(Connect(), CommsWizard::ConnectResult::kFailed);
  EXPECT_EQ(started, std::vector<bool>(9, false));
  EXPECT_FALSE(ctx.MainPort().Diverted());
  EXPECT_EQ(station.links().BaudRate, 115200);
  EXPECT_FALSE(wizard.Running());
}

// Needs no station or port, so it is a plain TEST. It has a suite name of its own because Google
// Test does not allow TEST and TEST_F to share one.
TEST(CommsWizardSummary, Lines) {
  InstrumentSettings in;
  LinkSettings links;
  in.FamilyName = "Brinestaff";
  in.SerialNumber = 42;
  in.RunMode = "CONT";
  in.MemoryUsed = 0;
  WizardSummary s = CommsWizard::Summary(in, links);
  EXPECT_EQ(s.established_with, "Brinestaff S/N 42.");
  EXPECT_EQ(s.mode, "Sampling Mode : CONT");
  EXPECT_FALSE(s.burst_lines_visible);
  EXPECT_EQ(s.memory, "Memory Free : 100%");
  EXPECT_EQ(s.sensor1, "Pressure Transducer Enabled");
  EXPECT_EQ(s.sensor2, "");
  EXPECT_TRUE(s.change_baud_visible);

  // With 800 fitted and 400 used, half is free and the line says 50. Nothing used has a text of
  // its own without the padding, as above, and more used than fitted gives 0 rather than a
  // negative figure.
  in.MemoryFitted = 800;
  in.MemoryUsed = 400;
  EXPECT_EQ(CommsWizard::Summary(in, links).memory, "Memory Free :       50 %");
  in.MemoryUsed = 500;
  EXPECT_EQ(CommsWizard::Summary(in, links).memory, "Memory Free :        0 %");
  in.MemoryUsed = 900;  // more than fitted
  EXPECT_EQ(CommsWizard::Summary(in, links).memory, "Memory Free :        0 %");

  in.RunMode = "BURST";
  // Preset 52 takes the user's own period and interval, hence 40 seconds and 6 minutes. Preset 1
  // below ignores those two fields, although they are still set, and gives 30 seconds and 1
  // minute, with the singular word.
  in.BurstPreset = 52;
  in.UserBurstPeriod = 40;
  in.UserBurstInterval = 6;
  s = CommsWizard::Summary(in, links);
  EXPECT_TRUE(s.burst_lines_visible);
  EXPECT_EQ(s.burst_period, "Burst Period : 40 seconds");
  EXPECT_EQ(s.burst_interval, "Burst Interval : 6 minutes");
  in.BurstPreset = 1;
  s = CommsWizard::Summary(in, links);
  EXPECT_EQ(s.burst_period, "Burst Period : 30 seconds");
  EXPECT_EQ(s.burst_interval, "Burst Interval : 1 minute");

  // Both sensor lines have an order of precedence. With radar and pressure both fitted, the first
  // line names the radar; with the CT probe and the met input both set, the second names the
  // probe, and the met input appears once the probe is cleared.
  in.RadarFitted = 1;
  in.PressureFitted = 1;
  in.CtProbeFitted = 1;
  in.MetInput = 1;
  links.Type = LinkType::Bluetooth;
  links.BaudRate = 57600;
  s = CommsWizard::Summary(in, links);
  EXPECT_EQ(s.sensor1, "Radar Enabled");
  EXPECT_EQ(s.sensor2, "Kelpie Enabled");
  EXPECT_EQ(s.sampling_rate, "Sampling Rate : 0.1 Hz");
  EXPECT_EQ(s.link, "Bluetooth @ 57600 baud.");
  EXPECT_FALSE(s.change_baud_visible);
  in.CtProbeFitted = 0;
  EXPECT_EQ(CommsWizard::Summary(in, links).sensor2, "Met Input Enabled");

  in.InstrumentErrors = Interrogation::kTimeIncorrect;
  EXPECT_TRUE(CommsWizard::Summary(in, links).instrument_error);
  EXPECT_EQ(CommsWizard::InstrumentErrorText(in.InstrumentErrors), " Instrument Time Incorrect");
}

TEST_F(CommsWizardTest, TheDataPortsKeepFilingWhileTheWizardTalksToTheInstrument) {
  // Breakwater reports over the radio data port from an instrument of its own.
  MemoryLinkPair& radio = ports.Add(2, 19200);
  radio.B().Open();
  SimulatedInstrument breakwater(scheduler, radio.B());
  station.instrument().FirmwareGeneration = breakwater.FirmwareGeneration();
  station.links().RadioPort = 2;
  ASSERT_TRUE(station.OpenDataPort(PortId::Radio));
  station.cycle().StartLiveMode();
  breakwater.StartLogging();
  scheduler.AdvanceBy(5000);
  const auto accepted = station.cycle().counts().accepted;
  ASSERT_GT(accepted, 0);

  // The whole walk to the summary, and a minute on it, with radio lines arriving throughout:
  // they neither end the wait for a reply nor stop being filed.
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  scheduler.AdvanceBy(60000);
  const auto last = station.cycle().LastAccepted(PortId::Radio);
  ASSERT_TRUE(last);
  EXPECT_NEAR(ToMilliseconds(*last), ToMilliseconds(scheduler.clock().NowUtc()), 2000);
  EXPECT_GE(station.cycle().counts().accepted, accepted + 55);
  EXPECT_TRUE(station.cycle().Capture(PortId::Radio).IsEnabled());
}

}  // namespace
}  // namespace hl::sim
