// A port whose device goes away while the station runs, and comes back; the link health of each
// port. The simulated instrument logs on the instrument port and the radio data port, on the
// virtual clock.

#include <gtest/gtest.h>

#include <string>

#include "app/PortWatch.h"
#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "support/TestSupport.h"

namespace hl::sim {
namespace {

class PortWatchTest : public ::testing::Test {
 protected:
  PortWatchTest()
      : scheduler(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 0)),
        ports(scheduler),
        main(ports.Add(1)),
        radio(ports.Add(2, 19200)),
        station(scheduler, status, ports, dir.path()),
        sim(scheduler, main.B()) {
    main.B().Open();
    radio.B().Open();
    sim.AttachDataPort(&radio.B(), PortId::Radio);
    station.ReadIniFile();
    station.instrument().FirmwareGeneration = sim.FirmwareGeneration();  // as interrogated
    // As after "Run": the instrument port in live mode, the radio port open and collecting.
    station.links().RadioPort = 2;
    EXPECT_TRUE(station.OpenDataPort(PortId::Radio));
    FramedPort& port = station.cycle().Port(PortId::Instrument);
    port.SetLink(ports.CreateLink(1));
    EXPECT_TRUE(port.Open());
    station.cycle().StartLiveMode();
    sim.StartLogging();
  }

  PortWatch& watch() { return station.port_watch(); }
  const std::string& InstrumentLine() { return station.cycle().LatestLine(PortId::Instrument); }

  test::TempDir dir;
  VirtualScheduler scheduler;
  test::RecordingStatusSink status;
  MemoryLinkProvider ports;
  MemoryLinkPair& main;
  MemoryLinkPair& radio;
  Station station;
  SimulatedInstrument sim;
};

TEST_F(PortWatchTest, AnUnpluggedPortIsReportedAndReopenedWhenItsDeviceComesBack) {
  scheduler.AdvanceBy(3000);
  EXPECT_EQ(watch().HealthText(PortId::Instrument), "Instrument 0 s");
  EXPECT_EQ(watch().HealthText(PortId::Radio), "Radio 0 s");
  EXPECT_EQ(watch().HealthText(PortId::Gprs), "");  // not open

  // The instrument's adapter is pulled: said once, and the radio station runs on.
  main.A().Close();
  main.A().SetOpenError("no such device");
  scheduler.AdvanceBy(10000);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Instrument port lost"), 1);
  EXPECT_TRUE(watch().HealthOf(PortId::Instrument).lost);
  EXPECT_TRUE(watch().HealthOf(PortId::Instrument).stale);
  EXPECT_EQ(watch().HealthText(PortId::Instrument), "Instrument lost");
  EXPECT_EQ(watch().HealthText(PortId::Radio), "Radio 0 s");
  const std::optional<TDateTime> radio_last = station.cycle().LastAccepted(PortId::Radio);
  ASSERT_TRUE(radio_last);
  EXPECT_NEAR(ToMilliseconds(*radio_last), ToMilliseconds(scheduler.clock().NowUtc()), 1000);

  // Plugged in again: reopened by itself, back in live mode, sentences filed again.
  main.A().SetOpenError("");
  scheduler.AdvanceBy(5000);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Instrument port reopened"), 1);
  EXPECT_FALSE(watch().HealthOf(PortId::Instrument).lost);
  EXPECT_TRUE(station.cycle().LineCollector().IsEnabled());
  const auto accepted = station.cycle().counts().accepted;
  scheduler.AdvanceBy(3000);
  EXPECT_GT(station.cycle().counts().accepted, accepted);
  EXPECT_EQ(watch().HealthText(PortId::Instrument), "Instrument 0 s");

  // The same for the radio data port.
  radio.A().Close();
  radio.A().SetOpenError("no such device");
  scheduler.AdvanceBy(5000);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Radio port lost"), 1);
  radio.A().SetOpenError("");
  scheduler.AdvanceBy(5000);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Radio port reopened"), 1);
  EXPECT_TRUE(station.cycle().Capture(PortId::Radio).IsEnabled());
  scheduler.AdvanceBy(2000);
  EXPECT_EQ(watch().HealthText(PortId::Radio), "Radio 0 s");
}

TEST_F(PortWatchTest, HealthTurnsStalePastTheOldDataPeriod) {
  scheduler.AdvanceBy(2000);
  EXPECT_FALSE(watch().HealthOf(PortId::Instrument).stale);
  sim.faults().silent = true;  // still there, but prints nothing
  scheduler.AdvanceBy(station.app().OldDataPeriodMs - 10000);
  EXPECT_FALSE(watch().HealthOf(PortId::Instrument).stale);
  EXPECT_EQ(watch().HealthText(PortId::Instrument), "Instrument 4 min");
  scheduler.AdvanceBy(12000);
  EXPECT_TRUE(watch().HealthOf(PortId::Instrument).stale);
  EXPECT_FALSE(watch().HealthOf(PortId::Instrument).lost);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Instrument port lost"), 0);
}

TEST_F(PortWatchTest, APortClosedOnPurposeIsNotWatched) {
  // The wizard takes the instrument port out of live mode and may close it.
  station.link_state().LinkStep = 1;
  station.cycle().Port(PortId::Instrument).Close();
  station.links().RadioPortOpen = 0;
  station.cycle().Port(PortId::Radio).Close();
  scheduler.AdvanceBy(10000);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Instrument port lost"), 0);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Radio port lost"), 0);
  EXPECT_EQ(watch().HealthText(PortId::Instrument), "");
  EXPECT_EQ(watch().HealthText(PortId::Radio), "");
}

TEST_F(PortWatchTest, ADataPortThatCannotBeOpenedAtStartIsReportedAndOpenedWhenItsDeviceComes) {
  // The GPRS port is set to open, but its adapter comes up late after a power cut.
  MemoryLinkPair& gprs = ports.Add(3, 19200);
  gprs.A().SetOpenError("no such device");
  station.links().GprsPort = 3;
  station.links().GprsPortOpen = 1;
  EXPECT_FALSE(station.OpenDataPort(PortId::Gprs));
  scheduler.AdvanceBy(1500);
  EXPECT_EQ(watch().HealthText(PortId::Gprs), "GPRS not opened");
  EXPECT_TRUE(watch().HealthOf(PortId::Gprs).stale);
  EXPECT_EQ(status.Count(StatusSink::kLine, "GPRS port not opened"), 1);
  ASSERT_FALSE(station.messages().Recent().empty());
  EXPECT_EQ(station.messages().Recent().back().text,
            "GPRS port (COM3) could not be opened; trying again every 2 s");
  EXPECT_EQ(station.messages().Recent().back().level, MessageLevel::kWarning);

  // Said once, tried again and again.
  scheduler.AdvanceBy(20000);
  EXPECT_EQ(status.Count(StatusSink::kLine, "GPRS port not opened"), 1);
  EXPECT_EQ(watch().HealthText(PortId::Gprs), "GPRS not opened");

  gprs.B().Open();
  sim.AttachDataPort(&gprs.B(), PortId::Gprs);
  gprs.A().SetOpenError("");
  scheduler.AdvanceBy(3000);
  EXPECT_EQ(station.messages().Recent().back().text, "GPRS port opened");
  EXPECT_TRUE(station.cycle().Port(PortId::Gprs).IsOpen());
  EXPECT_TRUE(station.cycle().Capture(PortId::Gprs).IsEnabled());
  scheduler.AdvanceBy(3000);
  EXPECT_EQ(watch().HealthText(PortId::Gprs), "GPRS 0 s");
}

}  // namespace
}  // namespace hl::sim
