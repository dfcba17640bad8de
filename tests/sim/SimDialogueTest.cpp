// The program's side of the command dialogue (interrupt, interrogation, set-up writing, rate
// change) against the simulated instrument, both on the virtual clock over a memory link.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimOptions.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkControl.h"
#include "instrument/SetupWriter.h"
#include "support/StationFixture.h"

namespace hl::sim {
namespace {

class SimDialogueTest : public test::CommandDialogueFixture {
 protected:
  SimDialogueTest()
      : CommandDialogueFixture(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 0)),
        sim(scheduler, pair.B()) {
    pair.B().Open();
    EXPECT_TRUE(link_control.OpenMainPort());
  }

  void Configure(const std::string& version, const std::string& sensors) {
    SimOptions options;
    options.version = version;
    options.sensors = sensors;
    std::string error;
    ASSERT_TRUE(ApplySimOptions(options, sim, &error)) << error;
  }
  // What the wizard's connect step does: interrupt, then a full interrogation with the file table.
  void Connect() {
    link_control.InterruptInstrument();
    ASSERT_TRUE(station.link_state().InterruptAnswered);
    controls.ReadVersion = 1;
    controls.QuestionScope = 0;
    controls.ReadFileTable = 1;
    interrogation.Interrogate();
  }
  std::string FittedFlags() const {
    std::string flags;
    for (const SensorSlot& slot : station.stations()[0].slots) flags += slot.fitted;
    return flags;
  }

  SimulatedInstrument sim;
};

TEST_F(SimDialogueTest, InterruptOutcomes) {
  struct Case {
    const char* name;
    bool silent;
    int power_source_wakeups;
    bool answered;
    int64_t min_ms, max_ms;  // time the interrupt took
    int min_wakeups, max_wakeups;
    const char* line_panel;  // what panel 1 shows afterwards holds this
  };
  const Case cases[] = {
      {"answers", false, 0, true, 2000, 2100, 1, 1, ""},
      // Given up after the two-minute time-out, having been woken about once a second.
      {"silent", true, 0, false, 120000, 123000, 119, 121, ""},
      {"power source", false, 1, false, 2000, 2100, 1, 1, kPowerSourceMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.faults().silent = c.silent;
    sim.faults().power_source_wakeups = c.power_source_wakeups;
    const int heard_before = sim.CommandsReceived();
    const int64_t start = scheduler.ElapsedMs();

    link_control.InterruptInstrument();

    EXPECT_EQ(station.link_state().InterruptAnswered, c.answered);
    EXPECT_EQ(station.link_state().AttemptCounter == 6, !c.answered);
    EXPECT_GE(scheduler.ElapsedMs() - start, c.min_ms);
    EXPECT_LE(scheduler.ElapsedMs() - start, c.max_ms);
    EXPECT_GE(sim.CommandsReceived() - heard_before, c.min_wakeups);
    EXPECT_LE(sim.CommandsReceived() - heard_before, c.max_wakeups);
    EXPECT_EQ(status.Last(StatusSink::kActivity),
              c.answered ? "Interrupted Instrument" : "Failed to Interrupt");
    const std::string line = status.Last(StatusSink::kLine);
    if (*c.line_panel)
      EXPECT_NE(line.find(c.line_panel), std::string::npos) << line;
    else
      EXPECT_EQ(line, "");
    EXPECT_FALSE(ctx.cycle.PromptCollector().IsEnabled());
    EXPECT_FALSE(ctx.cycle.GetTimer(AcquisitionCycle::kInterruptTimer).IsActive());
  }
  // Once the instrument has initialised it answers the next attempt.
  sim.faults().silent = false;
  link_control.InterruptInstrument();
  EXPECT_TRUE(station.link_state().InterruptAnswered);
}

// Each firmware generation with each tide sensor: what differs in the questions and the answers.
TEST_F(SimDialogueTest, FullInterrogationPerGenerationAndTideSensor) {
  struct Case {
    const char* version;
    const char* sensors;
    int generation;
    bool radar;
    const char* fitted;  // station 1's fitted flags, slot 0 first
  };
  const Case cases[] = {
      {"05623000C1", "pressure,met", 0, false, "111111111100110"},
      // Generation 0 is never asked about the probe, so its slots stay off.
      {"05623000C1", "radar,wind,ct", 0, true, "111111000000110"},
      {"0562301B2", "pressure,met", 1, false, "111111111100110"},
      {"0562318B2", "radar,wind,ct", 1, true, "111111000011110"},
      {"0562301A5", "pressure,met,ct", 2, false, "111111111111110"},
      {"0562301A5", "radar", 2, true, "111000000000110"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.sensors);
    station.instrument() = InstrumentSettings{};
    station.stations()[0] = StationRecord{};
    status.writes.clear();
    Configure(c.version, c.sensors);
    sim.state().air_pressure_units = 1;
    sim.state().air_temperature_units = 1;
    sim.state().radar_datum = 2.75;

    Connect();

    const InstrumentSettings& s = station.instrument();
    EXPECT_EQ(s.FirmwareGeneration, c.generation);
    EXPECT_EQ(s.FamilyName, "Brinestaff");
    const bool later = c.generation >= 1;
    EXPECT_EQ((status.Count(StatusSink::kActivity, "Getting Kelpie Fitted") > 0), later);
    EXPECT_EQ((status.Count(StatusSink::kActivity, "Getting Air Pressure Units") > 0), later);
    EXPECT_EQ((status.Count(StatusSink::kActivity, "Getting Air Temperature Units") > 0), later);
    EXPECT_EQ(s.AirPressureUnits, later ? 1 : 0);
    EXPECT_EQ(s.AirTemperatureUnits, later ? 1 : 0);
    EXPECT_EQ((status.Count(StatusSink::kActivity, "Getting Radar Datum") > 0), c.radar);
    EXPECT_EQ((status.Count(StatusSink::kActivity, "Getting Radar Range") > 0), c.radar);
    EXPECT_EQ(s.RadarFitted, c.radar ? 1 : 0);
    EXPECT_EQ(s.PressureFitted, c.radar ? 0 : 1);
    EXPECT_DOUBLE_EQ(s.RadarDatum, c.radar ? 2.75 : 0);
    // Without the probe question the probe stays as it was, whatever is fitted.
    EXPECT_EQ(s.CtProbeFitted, later ? sim.state().ct_probe_fitted : 0);

    EXPECT_EQ(FittedFlags(), c.fitted);
    const auto& slots = station.stations()[0].slots;
    EXPECT_EQ(slots[2].units, "M");
    EXPECT_EQ(slots[3].units, "KNOTS");
    EXPECT_EQ(slots[6].units, later ? "HPA" : "");
    EXPECT_EQ(slots[7].units, later ? "F" : "");

    // Answers every generation gives alike, and nothing the instrument reported was refused.
    EXPECT_EQ(s.SerialNumber, sim.state().serial_number);
    EXPECT_EQ(s.SiteInformation, sim.state().site_information);
    EXPECT_EQ(s.FileCount, static_cast<int>(sim.state().files.size()));
    EXPECT_GT(s.FileCount, 0);
    EXPECT_EQ(s.MemoryFitted, sim.state().memory_fitted);
    EXPECT_EQ(s.InstrumentErrors, 0);
    EXPECT_FALSE(s.ClockText.empty());
    EXPECT_EQ(status.Count(StatusSink::kLine, "ERROR!"), 0);
    EXPECT_EQ(station.link_state().LinkStep, LinkStep::kInterrogated);
    EXPECT_EQ(status.Last(StatusSink::kActivity), "Instrument Interrogated");
    sim.state().files.clear();
  }
}

TEST_F(SimDialogueTest, WrittenSetupReadsBackChanged) {
  Connect();
  InstrumentSettings& s = station.instrument();
  auto& slots = station.stations()[0].slots;
  s.StationId = 4;
  slots[2].units = "FEET";
  slots[3].units = "MPH";
  // The text field's limit and the command's own cleaning both apply on the way out.
  s.SiteInformation = "North;Quay\r\nBerth 7 beside the lifeboat station";
  s.RunMode = "BURST";
  s.BurstPreset = 3;
  s.OutputFormat = 1;
  s.UserCalGain = 1.025;
  s.UserCalOffset = -0.5;
  s.RadioFitted = 1;
  s.RadioDelay = 250;
  slots[6].units = "HPA";
  slots[7].units = "F";
  for (Setting setting :
       {Setting::StationId, Setting::PressureUnits, Setting::WindSpeedUnits,
        Setting::SiteInformation, Setting::OperatingMode, Setting::OutputFormat,
        Setting::UserPressureCalibration, Setting::RadioFitted, Setting::TransmissionDelay,
        Setting::AirPressureUnits, Setting::AirTemperatureUnits})
    marks.Mark(setting);

  writer.WriteSetup();
  EXPECT_EQ(status.Count(StatusSink::kLine, "ERROR!"), 0);

  // Forget everything, then read it all back from the instrument.
  station.instrument() = InstrumentSettings{};
  station.stations()[0] = StationRecord{};
  Connect();

  EXPECT_EQ(s.StationId, 4);
  EXPECT_EQ(s.TideUnits, 2);
  EXPECT_EQ(s.WindSpeedUnits, 2);
  EXPECT_EQ(s.SiteInformation, "NorthQuayBerth 7 beside the li");
  EXPECT_EQ(s.RunMode, "BURST");
  EXPECT_EQ(s.BurstPreset, 3);
  EXPECT_EQ(s.SamplingRateCode, 8);
  EXPECT_EQ(s.OutputFormat, 1);
  EXPECT_DOUBLE_EQ(s.UserCalGain, 1.025);
  EXPECT_DOUBLE_EQ(s.UserCalOffset, -0.5);
  EXPECT_EQ(s.RadioFitted, 1);
  EXPECT_EQ(s.RadioDelay, 250);
  EXPECT_EQ(s.AirPressureUnits, 1);
  EXPECT_EQ(s.AirTemperatureUnits, 1);
  EXPECT_EQ(slots[2].units, "FEET");
  EXPECT_EQ(slots[3].units, "MPH");
  EXPECT_EQ(slots[4].units, "MPH");
  EXPECT_EQ(slots[6].units, "HPA");
  EXPECT_EQ(slots[8].units, "F");
  // What was not marked was not changed.
  EXPECT_EQ(s.DisplayPeriod, sim.state().display_period);
  EXPECT_EQ(sim.state().display_period, 5);
}

TEST_F(SimDialogueTest, RateChangeIsFollowedByTheInstrument) {
  Connect();
  sim.state().user_cal_gain = 1.5;
  station.links().BaudRate = 9600;

  link_control.ChangeInstrumentBaud(9600);

  EXPECT_EQ(sim.state().baud_rate, 9600);
  EXPECT_EQ(pair.B().BaudRate(), 9600);
  EXPECT_EQ(ctx.MainPort().BaudRate(), 9600);
  EXPECT_TRUE(station.link_state().InterruptAnswered);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Baud Rate Changed to 9600 baud");

  // The dialogue goes on at the new rate.
  controls.QuestionScope = 1;
  interrogation.Interrogate();
  EXPECT_DOUBLE_EQ(station.instrument().UserCalGain, 1.5);
  EXPECT_EQ(status.Count(StatusSink::kLine, "ERROR!"), 0);
}

}  // namespace
}  // namespace hl::sim
