// The communications wizard against the simulated instrument when the link misbehaves: an
// instrument left at its prompt, a device that goes or falls silent, a cancel, the program
// stopping, a rate change followed by an interrupt, ports plugged in later, the data ports after
// the wizard, and what the simulated instrument itself does when nobody holds it at its prompt.

#include <gtest/gtest.h>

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

class WizardFaultsTest : public ::testing::Test {
 protected:
  WizardFaultsTest()
      : scheduler(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 0)),
        ports(scheduler),
        pair(ports.Add(1)),
        radio(ports.Add(2)),
        station(scheduler, status, ports, dir.path()),
        ctx(station.Instrument()),
        link_control(ctx),
        wizard(station, ctx, link_control, available),
        sim(scheduler, pair.B()) {
    pair.B().Open();
    radio.B().SetBaudRate(19200);  // the radio data port's rate in the configuration
    radio.B().Open();
    sim.AttachDataPort(&radio.B(), PortId::Radio);
    station.ReadIniFile();
  }

  CommsWizard::ConnectResult Connect() {
    EXPECT_TRUE(wizard.LeaveLiveMode());
    wizard.ShowPortPage();
    EXPECT_EQ(wizard.ChooseMainPort("COM1", LinkType::Rs232, 115200), std::nullopt);
    return wizard.Connect();
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  test::RecordingStatusSink status;
  MemoryLinkProvider ports;
  MemoryLinkPair& pair;
  MemoryLinkPair& radio;
  Station station;
  InstrumentContext ctx;
  LinkControl link_control;
  std::vector<std::string> available;
  CommsWizard wizard;
  SimulatedInstrument sim;
};

TEST_F(WizardFaultsTest, LeavingTheWizardOtherwiseThanByRunSetsTheInstrumentLoggingAgain) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  EXPECT_TRUE(wizard.InstrumentHeld());
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::Command);

  // "Cancel" on the summary, then "Back" on the warning (or a page's close box).
  ASSERT_TRUE(wizard.ResumeLiveMode());
  scheduler.AdvanceBy(2000);
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::Logging);
  EXPECT_FALSE(wizard.InstrumentHeld());
  EXPECT_FALSE(station.cycle().GetTimer(AcquisitionCycle::kKeepAliveTimer).IsActive());
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Running");

  // When the run command cannot go out, the operator is told plainly.
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  pair.A().Close();
  EXPECT_FALSE(wizard.ReleaseInstrument());
  EXPECT_EQ(status.Last(StatusSink::kLine), "Instrument not logging: set it running in the wizard");
}

TEST_F(WizardFaultsTest, TheKeepAliveHoldsAnInstrumentThatWouldOtherwiseGoBackToLogging) {
  sim.SetIdleTimeoutMs(200000);
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  scheduler.AdvanceBy(900000);
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::Command);

  station.cycle().GetTimer(AcquisitionCycle::kKeepAliveTimer).Stop();
  scheduler.AdvanceBy(210000);
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::Logging);
}

TEST_F(WizardFaultsTest, AfterARateChangeTheWizardIsOutOfLiveModeAndTheNextInterruptIsAnswered) {
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  ASSERT_TRUE(wizard.ChangeBaudRate(9600));
  EXPECT_EQ(station.link_state().LinkStep, 35);
  EXPECT_FALSE(station.cycle().LineCollector().IsEnabled());
  EXPECT_TRUE(station.cycle().GetTimer(AcquisitionCycle::kKeepAliveTimer).IsActive());
  // A keep-alive's answer is no live line.
  const auto lines = station.cycle().counts().lines;
  scheduler.AdvanceBy(181000);
  EXPECT_EQ(station.cycle().counts().lines, lines);
  ASSERT_TRUE(wizard.PairBluetooth());
  EXPECT_TRUE(station.link_state().InterruptAnswered);
  EXPECT_EQ(status.Count(StatusSink::kActivity, "Failed to Interrupt"), 0);
}

TEST_F(WizardFaultsTest, ADeviceThatGoesOrFallsSilentAfterTheInterruptIsNoConnection) {
  struct Case {
    const char* name;
    int vanish_after;
    int stop_after;
    int64_t within_ms;
  };
  const Case cases[] = {
      // The USB adapter pulled: its port closes, and the sequence ends at once.
      {"device gone", 2, -1, 10000},
      // Answers the interrupt, then nothing: two unanswered questions are enough.
      {"falls silent", -1, 1, 100000},
  };
  sim.on_vanished = [this] { pair.A().Close(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.faults().vanish_after_commands = c.vanish_after;
    sim.faults().stop_after_commands = c.stop_after;
    pair.B().Open();
    const int commands = sim.CommandsReceived();
    sim.faults().vanish_after_commands += c.vanish_after >= 0 ? commands : 0;
    sim.faults().stop_after_commands += c.stop_after >= 0 ? commands : 0;
    const int64_t start = scheduler.ElapsedMs();
    EXPECT_EQ(Connect(), CommsWizard::ConnectResult::kFailed);
    EXPECT_LE(scheduler.ElapsedMs() - start, c.within_ms);
    EXPECT_EQ(status.Last(StatusSink::kActivity), "Communications Failed!");
    sim.faults() = Faults{};
  }
}

TEST_F(WizardFaultsTest, TheOperatorCancelsAndTheProgramStops) {
  // "Cancel" while the interrogation runs: back to "Setup Com Port" within a pause.
  scheduler.CallAfter(6000, [this] { wizard.Cancel(); });
  EXPECT_EQ(Connect(), CommsWizard::ConnectResult::kCancelled);
  EXPECT_LE(scheduler.ElapsedMs(), 8000);
  EXPECT_FALSE(wizard.Running());
  // The next sequence is not cancelled by the last one's request.
  EXPECT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kEstablished);

  // Exit while connecting: the sequence ends, and the shutdown sets the instrument logging.
  const int64_t before = scheduler.ElapsedMs();
  scheduler.CallAfter(4000, [this] { scheduler.RequestStop(); });
  EXPECT_EQ(wizard.Connect(), CommsWizard::ConnectResult::kCancelled);
  EXPECT_LE(scheduler.ElapsedMs() - before, 5100);
  EXPECT_TRUE(wizard.ReleaseInstrument());
  scheduler.AdvanceBy(100);
  EXPECT_EQ(sim.mode(), SimulatedInstrument::Mode::Logging);
}

TEST_F(WizardFaultsTest, PortsAreListedAgainWhenThePortPageShows) {
  EXPECT_EQ(wizard.ShowPortPage().ports, (std::vector<std::string>{"COM1", "COM2"}));
  ports.Add(7);  // an adapter plugged in after the start
  EXPECT_EQ(wizard.ShowPortPage().ports, (std::vector<std::string>{"COM1", "COM2", "COM7"}));
  // The main port, held open since the connection, is still offered.
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  EXPECT_EQ(wizard.ShowPortPage().ports, (std::vector<std::string>{"COM1", "COM2", "COM7"}));
}

TEST_F(WizardFaultsTest, DataPortStationsAreFiledThroughTheWizardAndAfterIt) {
  station.links().RadioPort = 2;
  ASSERT_TRUE(station.OpenDataPort(PortId::Radio));
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  EXPECT_TRUE(station.cycle().Capture(PortId::Radio).IsEnabled());
  ASSERT_TRUE(wizard.Run());
  EXPECT_TRUE(station.cycle().Capture(PortId::Radio).IsEnabled());
  scheduler.AdvanceBy(5000);
  EXPECT_FALSE(station.cycle().LatestLine(PortId::Radio).empty());
  EXPECT_TRUE(station.cycle().Capture(PortId::Radio).IsEnabled());
}

TEST_F(WizardFaultsTest, TheSimulatedInstrumentsRepliesCanCarryControlCharactersAndABadClock) {
  sim.faults().control_chars = true;
  sim.faults().bad_clock = true;
  sim.faults().long_replies = 600;
  ASSERT_EQ(Connect(), CommsWizard::ConnectResult::kEstablished);
  const InstrumentSettings& s = station.instrument();
  for (const std::string* text :
       {&s.HeaderText, &s.SiteInformation, &s.PressureCalibration, &s.PsuVolts, &s.ClockText}) {
    EXPECT_EQ(text->find_first_of("\r\n\x03"), std::string::npos) << *text;
    EXPECT_LE(text->size(), Interrogation::kMaxReplyText);
  }
  EXPECT_TRUE(s.HeaderText.starts_with("BRINESTAFF TIDE"));
  EXPECT_TRUE(CommsWizard::Summary(s, station.links()).instrument_error);
}

}  // namespace
}  // namespace hl::sim
