// The set-up and calibration page models without windows: what each page marks, its
// corrections and conversions, and the order of the pages.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "instrument/SetupPages.h"

namespace hl {
namespace {

class SetupPagesTest : public ::testing::Test {
 protected:
  SetupPagesTest() {
    env.write_setup = [this] {
      actions.push_back("write");
      return write_result;
    };
    env.interrogate = [this](int scope) {
      actions.push_back("interrogate " + std::to_string(scope));
      return true;
    };
    env.confirm = [this](const std::string& question) {
      questions.push_back(question);
      return confirm_answer;
    };
    env.write_configuration = [this] { actions.push_back("configuration"); };
    env.list_ports = [this] { return ports; };
    env.open_data_port = [this](PortId p) {
      actions.push_back(p == PortId::Radio ? "open radio" : "open gprs");
    };
    for (auto& st : stations)
      for (auto& slot : st.slots) slot.fitted = "0";
  }

  std::unique_ptr<SetupPage> Open(PageId id) {
    auto page = MakeSetupPage(id, env, state);
    page->Show();
    return page;
  }
  std::set<int> Marked() const {
    std::set<int> marked;
    for (int s = 1; s < kSettingCount; ++s)
      if (marks.IsMarked(static_cast<Setting>(s))) marked.insert(s);
    return marked;
  }

  InstrumentSettings instrument;
  std::array<StationRecord, kStations> stations;
  SetupMarks marks;
  LinkSettings links;
  SetupEnvironment env{instrument, stations, marks, links};
  SetupPagesState state;
  std::vector<std::string> actions;
  std::vector<std::string> ports = {"COM4", "COM6"};
  SetupResult write_result;  // what every write reports
  std::vector<std::string> questions;
  bool confirm_answer = false;
};

// The marking rule: a preselection that changes a control runs its handler, one that leaves it as
// it is does not, and a field marks when it is left, or when "Next" finds it still being edited.
TEST_F(SetupPagesTest, MarkingRule) {
  struct Case {
    const char* what;
    std::function<void(InstrumentSettings&)> settings;
    PageId page;
    std::function<void(SetupPage&)> act;  // after the page shows
    std::set<int> marked;
  };
  const auto none = [](InstrumentSettings&) {};
  const auto nothing = [](SetupPage&) {};
  const std::vector<Case> cases = {
      {"the mode is marked even when it stays continuous", none, PageId::kModeSetup, nothing, {9}},
      {"and when it stays burst",
       [](InstrumentSettings& i) { i.RunMode = "BURST"; },
       PageId::kModeSetup,
       nothing,
       {9}},
      {"a choice with no current item always runs", none, PageId::kOutputFormat, nothing, {10}},
      {"hardware: both choices start without an item",
       none,
       PageId::kHardwareSetup,
       nothing,
       {17, 18, 19}},
      {"boxes preselected unticked change nothing",
       [](InstrumentSettings& i) { i.BluetoothFitted = 0, i.RadioFitted = 0; },
       PageId::kWireless,
       nothing,
       {}},
      {"a box preselected ticked runs its handler",
       [](InstrumentSettings& i) { i.BluetoothFitted = 1, i.RadioFitted = 0; },
       PageId::kWireless,
       nothing,
       {15}},
      {"a field left unchanged still marks",
       [](InstrumentSettings& i) { i.BluetoothFitted = 0; },
       PageId::kWireless,
       [](SetupPage& p) { p.Get<NumberField>("TransmitDelay").Leave(); },
       {14}},
      {"a field typed in and not left is written by Next",
       none,
       PageId::kSiteInformation,
       [](SetupPage& p) {
         p.Get<NumberField>("StationId").Type(3);
         p.Get<TextField>("SiteInformation").Type("NEW");
         p.Next();
       },
       {1, 8}},
      {"a field shown and never touched marks nothing",
       none,
       PageId::kSiteInformation,
       [](SetupPage& p) { p.Next(); },
       {}},
      {"units: pressure, wind only",
       [](InstrumentSettings& i) { i.PressureFitted = 1, i.RadarFitted = 0, i.MetInput = 1; },
       PageId::kUnitsSetup,
       nothing,
       {2, 3}},
      {"units: no sensors",
       [](InstrumentSettings& i) { i.PressureFitted = 0, i.MetInput = 0; },
       PageId::kUnitsSetup,
       nothing,
       {}},
      {"units: full met station",
       [](InstrumentSettings& i) { i.PressureFitted = 1, i.MetInput = 2; },
       PageId::kUnitsSetup,
       nothing,
       {2, 3, 20, 21}},
      {"clock: an incorrect clock preselects synchronising",
       [](InstrumentSettings& i) { i.InstrumentErrors = 8; },
       PageId::kTimeSetup,
       [](SetupPage& p) { p.Next(); },
       {24}},
      {"clock: cleared, it is not set",
       [](InstrumentSettings& i) { i.InstrumentErrors = 8; },
       PageId::kTimeSetup,
       [](SetupPage& p) {
         p.Get<CheckBox>("Synchronise").Set(false);
         p.Next();
       },
       {}},
      {"the calibration type page marks the units on show",
       none,
       PageId::kCalibrationType,
       nothing,
       {2}},
      {"user calibration: picking a gain",
       [](InstrumentSettings& i) { i.TideUnits = 1; },
       PageId::kUserCalibration,
       [](SetupPage& p) { p.Get<Choice>("GainChoice").Select(0); },
       {11}},
      {"user calibration: picking the current item changes nothing",
       none,
       PageId::kUserCalibration,
       [](SetupPage& p) { p.Get<Choice>("GainChoice").Select(2); },
       {}},
      {"radar: leaving a range",
       [](InstrumentSettings& i) { i.RadarFitted = 1; },
       PageId::kRadarSetup,
       [](SetupPage& p) { p.Get<NumberField>("MaximumRange").Leave(); },
       {23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    instrument = InstrumentSettings{};
    marks = SetupMarks{};
    c.settings(instrument);
    auto page = Open(c.page);
    c.act(*page);
    EXPECT_EQ(Marked(), c.marked);
  }
}

TEST_F(SetupPagesTest, BurstIsCorrectedFromBothFieldsWhenNextIsPressed) {
  instrument.RunMode = "BURST";
  instrument.BurstPreset = 52;
  instrument.UserBurstInterval = 1;
  instrument.UserBurstPeriod = 40;
  auto page = Open(PageId::kBurstSetup);
  auto& interval = page->Get<NumberField>("Interval");
  auto& period = page->Get<NumberField>("Period");
  ASSERT_TRUE(interval.visible);

  // The period typed while the interval is still 1, then the interval: no field is cut on its
  // own, so the order of filling does not matter.
  period.Type(200);
  period.Leave();
  EXPECT_EQ(period.Value(), 200);
  interval.Type(2);
  interval.Leave();
  EXPECT_EQ(page->Next(), PageId::kStay);
  EXPECT_EQ(period.Value(), 113);
  EXPECT_NE(page->warning.find("Period cut from 200 to 113 seconds"), std::string::npos)
      << page->warning;
  EXPECT_EQ(instrument.UserBurstPeriod, 40);  // nothing stored yet
  EXPECT_FALSE(marks.IsMarked(Setting::UserBurst));

  EXPECT_EQ(page->Next(), PageId::kTimeSetup);
  EXPECT_TRUE(page->warning.empty());
  EXPECT_EQ(instrument.BurstPreset, 52);
  EXPECT_EQ(instrument.UserBurstInterval, 2);
  EXPECT_EQ(instrument.UserBurstPeriod, 113);
  EXPECT_EQ(instrument.SamplingRateCode, 8);
  EXPECT_TRUE(marks.IsMarked(Setting::UserBurst));

  // An interval below one minute becomes one, and says so; a preset hides the user group.
  interval.Type(0);
  period.Type(30);
  EXPECT_EQ(page->Next(), PageId::kStay);
  EXPECT_EQ(interval.Value(), 1);
  EXPECT_EQ(period.Value(), 30);
  EXPECT_NE(page->warning.find("Interval set to 1 minute"), std::string::npos);
  page->Get<Choice>("BurstSampling").Select(1);
  EXPECT_FALSE(interval.visible);
  EXPECT_EQ(page->Next(), PageId::kTimeSetup);
  EXPECT_EQ(instrument.BurstPreset, 2);
}

TEST_F(SetupPagesTest, UnitsAndGainsInFeet) {
  // Radar units: the tide choice lists metres and feet; dBar falls back to metres.
  instrument.PressureFitted = 0;
  instrument.RadarFitted = 1;
  instrument.TideUnits = 0;
  auto units = Open(PageId::kUnitsSetup);
  auto& tide = units->Get<Choice>("TideUnits");
  EXPECT_EQ(tide.Items(), (std::vector<std::string>{"Metres", "Feet"}));
  EXPECT_EQ(tide.Text(), "Metres");
  tide.Select(1);
  EXPECT_EQ(instrument.TideUnits, 2);
  EXPECT_EQ(stations[0].slots[kSlotTide].units, "FEET");
  EXPECT_EQ(stations[0].slots[0].units, "M");

  // User gains in feet and in metres.
  struct Gain {
    int tide_units;
    int item;
    double gain;
    bool field_enabled;
  };
  for (const Gain& g : {Gain{2, 1, 3.258, false}, Gain{2, 0, 3.363, false},
                        Gain{1, 1, 0.993, false}, Gain{1, 0, 1.025, false}}) {
    SCOPED_TRACE(g.gain);
    instrument.TideUnits = g.tide_units;
    instrument.UserCalGain = 1.5;
    auto page = Open(PageId::kUserCalibration);
    page->Get<Choice>("GainChoice").Select(g.item);
    EXPECT_EQ(page->Get<NumberField>("Gain").enabled, g.field_enabled);
    // The gain is a level per decibar; the offset a level.
    const std::string level = g.tide_units == 2 ? "Feet" : "M";
    EXPECT_EQ(page->Get<NumberField>("Gain").unit, level + "/dbar");
    EXPECT_EQ(page->Get<NumberField>("Offset").unit, level);
    EXPECT_EQ(page->Next(), PageId::kInstrumentMonitor);
    EXPECT_DOUBLE_EQ(instrument.UserCalGain, g.gain);
  }
  // "User" puts the stored gain back and lets it be typed.
  auto page = Open(PageId::kUserCalibration);
  EXPECT_EQ(page->Get<Choice>("GainChoice").Items()[1], "Sea (0.993)");
  page->Get<Choice>("GainChoice").Select(0);
  page->Get<Choice>("GainChoice").Select(2);
  EXPECT_TRUE(page->Get<NumberField>("Gain").enabled);
  EXPECT_DOUBLE_EQ(page->Get<NumberField>("Gain").Value(), 1.025);  // the last one stored
}

TEST_F(SetupPagesTest, RadarRangesShownInFeetAndStoredInMetres) {
  struct Case {
    double metres;
    double shown_feet;
    double stored;
  };
  instrument.RadarFitted = 1;
  instrument.TideUnits = 2;
  for (const Case& c : {Case{20, 65.617, 20}, Case{0.75, 2.461, 0.75}, Case{12.345, 40.502, 12.345},
                        Case{3, 9.843, 3.0}}) {
    SCOPED_TRACE(c.metres);
    instrument.RadarMinRange = 0.5;
    instrument.RadarMaxRange = c.metres;
    instrument.RadarDatum = 4.25;
    auto page = Open(PageId::kRadarSetup);
    EXPECT_DOUBLE_EQ(page->Get<NumberField>("MaximumRange").Value(), c.shown_feet);
    EXPECT_EQ(page->Get<NumberField>("Datum").unit, "Feet");
    // The datum is a level like the ranges: shown in feet, stored in metres.
    EXPECT_DOUBLE_EQ(page->Get<NumberField>("Datum").Value(), 13.944);
    actions.clear();
    EXPECT_EQ(page->Next(), PageId::kSummary);
    EXPECT_DOUBLE_EQ(instrument.RadarMaxRange, c.stored);
    EXPECT_DOUBLE_EQ(instrument.RadarMinRange, 0.5);
    EXPECT_DOUBLE_EQ(instrument.RadarDatum, 4.25);
    EXPECT_EQ(actions, (std::vector<std::string>{"write", "interrogate 2"}));
  }
  // A maximum not above the minimum is not sent.
  {
    instrument.TideUnits = 1;
    auto page = Open(PageId::kRadarSetup);
    page->Get<NumberField>("MinimumRange").Type(10);
    page->Get<NumberField>("MaximumRange").Type(5);
    actions.clear();
    EXPECT_EQ(page->Next(), PageId::kStay);
    EXPECT_EQ(page->warning, "Maximum Range must be above Minimum Range.");
    EXPECT_TRUE(actions.empty());
  }
  // In metres nothing is converted; the minimum range keeps to 0.5 .. 20.
  instrument.TideUnits = 1;
  auto page = Open(PageId::kRadarSetup);
  auto& min = page->Get<NumberField>("MinimumRange");
  min.Type(25);
  page->Get<NumberField>("MaximumRange").Type(30);
  page->Next();
  EXPECT_DOUBLE_EQ(instrument.RadarMinRange, 20);
}

// A setting the instrument refused keeps the page and says which and why; every calibration
// path reads back what the instrument holds.
TEST_F(SetupPagesTest, RefusedSettingsKeepThePage) {
  write_result.refused.push_back({Setting::RadarRange, "ERROR"});
  instrument.RadarFitted = 1;
  instrument.TideUnits = 1;
  auto radar = Open(PageId::kRadarSetup);
  EXPECT_EQ(radar->Next(), PageId::kStay);
  EXPECT_EQ(radar->warning, "Radar Range refused by the instrument: ERROR");
  EXPECT_EQ(actions, (std::vector<std::string>{"write", "interrogate 2"}));

  instrument.RadarFitted = 0;
  instrument.PressureFitted = 1;
  actions.clear();
  auto user = Open(PageId::kUserCalibration);
  EXPECT_EQ(user->Next(), PageId::kStay);
  auto type = Open(PageId::kCalibrationType);
  EXPECT_EQ(type->Next(), PageId::kStay);  // "None"
  EXPECT_EQ(actions,
            (std::vector<std::string>{"write", "interrogate 2", "write", "interrogate 2"}));

  // The end of "Change Setup": read back and recorded, but the page stays.
  actions.clear();
  auto wireless = Open(PageId::kWireless);
  EXPECT_EQ(wireless->Next(), PageId::kStay);
  EXPECT_EQ(actions, (std::vector<std::string>{"write", "interrogate 0", "configuration"}));

  // A write cut short is neither read back nor recorded.
  write_result = SetupResult{};
  write_result.stopped = true;
  actions.clear();
  EXPECT_EQ(Open(PageId::kWireless)->Next(), PageId::kStay);
  EXPECT_EQ(actions, (std::vector<std::string>{"write"}));
}

// Calibrations outside the plausible ranges are written only when the operator confirms; equal
// site readings are not sent at all.
TEST_F(SetupPagesTest, ImplausibleCalibrationsAreConfirmed) {
  struct Case {
    double gain, offset;
    int tide_units;
    bool plausible;
  };
  for (const Case& c : {Case{1.025, 0, 1, true}, Case{0.993, -2.5, 1, true},
                        Case{3.258, 0, 2, true}, Case{0, -9999, 1, false}, Case{1.0, 150, 1, false},
                        Case{3.3, 150, 2, true}, Case{393.991, 0, 1, false}}) {
    SCOPED_TRACE(c.gain);
    EXPECT_EQ(ImplausibleCalibration(c.gain, c.offset, c.tide_units).empty(), c.plausible);
  }

  instrument.TideUnits = 1;
  auto user = Open(PageId::kUserCalibration);
  user->Get<NumberField>("Gain").Type(0);
  user->Get<NumberField>("Offset").Type(-9999);
  EXPECT_EQ(user->Next(), PageId::kStay);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(actions.empty());
  confirm_answer = true;
  EXPECT_EQ(user->Next(), PageId::kInstrumentMonitor);
  EXPECT_EQ(actions, (std::vector<std::string>{"write", "interrogate 2"}));

  // Site readings a few seconds apart: nearly equal, a gain of hundreds.
  instrument.SiteCalLowHeight = 1.0;
  instrument.SiteCalHighHeight = 3.0;
  instrument.SiteCalLowReading = 2.000;
  instrument.SiteCalHighReading = 2.005;
  auto site = Open(PageId::kSiteCalibration);
  EXPECT_TRUE(site->Get<NumberField>("LowReading").read_only);
  // Units as on the user calibration page.
  const std::string level = site->Get<NumberField>("LowHeight").unit;
  EXPECT_FALSE(level.empty());
  EXPECT_EQ(site->Get<NumberField>("Offset").unit, level);
  EXPECT_EQ(site->Get<NumberField>("Gain").unit, level + "/dbar");
  EXPECT_EQ(site->Get<NumberField>("LowReading").unit, "dbar");
  EXPECT_EQ(site->Get<NumberField>("HighReading").unit, "dbar");
  confirm_answer = false;
  questions.clear();
  actions.clear();
  EXPECT_EQ(site->Next(), PageId::kSummary);  // nothing asked for: nothing to check
  site->Get<Button>("Generate").Click();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_TRUE(actions.empty());
  // A calibration asked for and declined: "Next" says why and stays.
  site->warning.clear();
  EXPECT_EQ(site->Next(), PageId::kStay);
  EXPECT_NE(site->warning.find("Calibration not generated"), std::string::npos) << site->warning;
  // Equal readings: refused before anything is sent, and said, at "Generate" and at "Next".
  instrument.SiteCalHighReading = 2.0;
  site->Get<Button>("Generate").Click();
  EXPECT_NE(site->warning.find("readings are equal"), std::string::npos);
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(state.SiteCalGenerated, 0);
  site->warning.clear();
  EXPECT_EQ(site->Next(), PageId::kStay);
  EXPECT_NE(site->warning.find("readings are equal"), std::string::npos);
  EXPECT_EQ(site->Back(), PageId::kCalibrationType);  // the way out without a calibration
}

// Walks by "Next" and returns the pages passed, the first included.
std::vector<PageId> Walk(PageId first, SetupEnvironment& env, SetupPagesState& state) {
  std::vector<PageId> passed;
  PageId id = first;
  while (id != PageId::kSummary && id != PageId::kInstrumentMonitor && passed.size() < 20) {
    auto page = MakeSetupPage(id, env, state);
    page->Show();
    if (page->Redirect() != PageId::kStay) {
      id = page->Redirect();
      continue;
    }
    passed.push_back(id);
    id = page->Next();
  }
  passed.push_back(id);
  return passed;
}

TEST_F(SetupPagesTest, OrderOfTheChangeSetupPages) {
  using P = PageId;
  EXPECT_EQ(Walk(P::kModeSetup, env, state),
            (std::vector<P>{P::kModeSetup, P::kTimeSetup, P::kHardwareSetup, P::kUnitsSetup,
                            P::kSiteInformation, P::kOutputFormat, P::kWireless, P::kSummary}));
  EXPECT_EQ(actions, (std::vector<std::string>{"write", "interrogate 0", "configuration"}));

  instrument.RunMode = "BURST";
  env.multi_gauge = 1;
  links.GprsInput = 1;
  actions.clear();
  EXPECT_EQ(Walk(P::kModeSetup, env, state),
            (std::vector<P>{P::kModeSetup, P::kBurstSetup, P::kTimeSetup, P::kHardwareSetup,
                            P::kUnitsSetup, P::kSiteInformation, P::kOutputFormat, P::kWireless,
                            P::kRadioDataPort, P::kGprsDataPort, P::kStationSetup, P::kSummary}));
  EXPECT_EQ(actions,
            (std::vector<std::string>{"open gprs", "write", "interrogate 0", "configuration"}));
  EXPECT_EQ(links.GprsPortOpen, 1);
  EXPECT_EQ(links.GprsPort, 4);  // the first port, the last applied one (COM3) not being free
  EXPECT_EQ(links.GprsBaud, static_cast<int>(DataPortBaud::k115200));

  // No free port: the data port pages pass straight on to the stations, and "Back" passes them
  // too.
  ports.clear();
  actions.clear();
  const auto walked = Walk(P::kRadioDataPort, env, state);
  EXPECT_EQ(walked, (std::vector<P>{P::kStationSetup, P::kSummary}));
  EXPECT_EQ(MakeSetupPage(P::kStationSetup, env, state)->Back(), P::kWireless);
  ports = {"COM4"};
  EXPECT_EQ(MakeSetupPage(P::kStationSetup, env, state)->Back(), P::kGprsDataPort);

  // Back: the clock page goes back to the burst page in burst mode.
  EXPECT_EQ(MakeSetupPage(P::kTimeSetup, env, state)->Back(), P::kBurstSetup);
  instrument.RunMode = "CONT";
  EXPECT_EQ(MakeSetupPage(P::kTimeSetup, env, state)->Back(), P::kModeSetup);
}

TEST_F(SetupPagesTest, HardwarePageKeepsTheSensorsAsRead) {
  instrument.PressureFitted = 0;
  instrument.RadarFitted = 1;
  instrument.MetInput = 2;
  instrument.CtProbeFitted = 1;
  auto page = Open(PageId::kHardwareSetup);
  EXPECT_EQ(page->Get<Choice>("TideInput").Text(), "Radar");
  EXPECT_EQ(instrument.RadarFitted, 1);
  EXPECT_EQ(instrument.PressureFitted, 0);
  EXPECT_FALSE(page->Get<Choice>("MetInput").visible);
  page->Get<Choice>("TideInput").Select(1);
  EXPECT_EQ(instrument.PressureFitted, 1);
  EXPECT_EQ(instrument.RadarFitted, 0);
}

TEST_F(SetupPagesTest, SiteInformationFields) {
  instrument.StationId = 2;
  auto page = Open(PageId::kSiteInformation);
  auto& id = page->Get<NumberField>("StationId");
  id.Type(7);  // outside 1..5: put back
  EXPECT_EQ(id.Value(), 2);
  auto& site = page->Get<TextField>("SiteInformation");
  site.Type("NORTH; PIER\r\nEND OF THE LONG SEA WALL");
  // Nothing that could end or split the command, and at most 30 characters; a line end parts
  // the words it stood between.
  EXPECT_EQ(site.Text(), "NORTH PIER END OF THE LONG SEA");
  site.Type("Quay\tWall\r\n\r\nLine2\x03");
  EXPECT_EQ(site.Text(), "Quay Wall Line2");
  page->Next();
  EXPECT_EQ(instrument.SiteInformation, "Quay Wall Line2");
  EXPECT_EQ(page->Get<NumberField>("DisplayPeriod").unit, "seconds");
}

TEST_F(SetupPagesTest, ModePageExplainsOnlyTheModeChosen) {
  auto page = Open(PageId::kModeSetup);
  EXPECT_TRUE(page->Get<Label>("ContinuousText").visible);
  EXPECT_FALSE(page->Get<Label>("BurstText").visible);
  page->Get<Choice>("SamplingMode").Select(1);
  EXPECT_FALSE(page->Get<Label>("ContinuousText").visible);
  EXPECT_TRUE(page->Get<Label>("BurstText").visible);
  // The user calibration's choice and field have captions of their own; the gain is a level per
  // decibar, not a level.
  auto user = Open(PageId::kUserCalibration);
  EXPECT_NE(user->Get<Choice>("GainChoice").caption, user->Get<NumberField>("Gain").caption);
  EXPECT_EQ(user->Get<NumberField>("Gain").unit, "M/dbar");
  EXPECT_EQ(Open(PageId::kWireless)->Get<NumberField>("TransmitDelay").unit, "seconds");
}

TEST_F(SetupPagesTest, CalibrationTypeRoutesAndBackRestoresTheUnits) {
  using P = PageId;
  stations[0].slots[kSlotTide].units = "M";
  instrument.TideUnits = 1;
  instrument.PressureFitted = 1;
  {
    auto page = Open(P::kCalibrationType);
    EXPECT_EQ(instrument.TideUnits, 0);  // pressure calibrates in dBar
    EXPECT_EQ(stations[0].slots[kSlotTide].units, "DBAR");
    EXPECT_EQ(page->Back(), P::kSummary);
    EXPECT_EQ(instrument.TideUnits, 1);
    EXPECT_EQ(stations[0].slots[kSlotTide].units, "M");
    EXPECT_FALSE(marks.IsMarked(Setting::PressureUnits));
  }
  {
    // Feet chosen, then back through the user page: the units the instrument has come back.
    auto page = Open(P::kCalibrationType);
    page->Get<Choice>("CalibrationType").Select(1);
    page->Get<Choice>("Units").Select(1);
    EXPECT_EQ(page->Next(), P::kUserCalibration);
    EXPECT_EQ(instrument.TideUnits, 2);
    EXPECT_EQ(Open(P::kUserCalibration)->Back(), P::kCalibrationType);
    EXPECT_EQ(Open(P::kCalibrationType)->Back(), P::kSummary);
    EXPECT_EQ(instrument.TideUnits, 1);
    EXPECT_EQ(stations[0].slots[kSlotTide].units, "M");
    EXPECT_FALSE(marks.IsMarked(Setting::PressureUnits));

    // Once written (the user calibration's "Next"), feet are the instrument's and stay.
    confirm_answer = true;  // a gain of 1 in feet is implausible
    page = Open(P::kCalibrationType);
    page->Get<Choice>("CalibrationType").Select(1);
    page->Get<Choice>("Units").Select(1);
    page->Next();
    EXPECT_EQ(Open(P::kUserCalibration)->Next(), P::kInstrumentMonitor);
    EXPECT_EQ(Open(P::kCalibrationType)->Back(), P::kSummary);
    EXPECT_EQ(instrument.TideUnits, 2);
    EXPECT_EQ(stations[0].slots[kSlotTide].units, "FEET");
  }
  struct Route {
    int pressure, radar, type, units;
    PageId next;
    int kind;
    const char* unit_text;
    bool writes;
  };
  for (const Route& r : {Route{1, 0, 0, 0, P::kSummary, 0, "DBAR", true},
                         Route{1, 0, 1, 1, P::kUserCalibration, 1, "FEET", false},
                         Route{1, 0, 2, 0, P::kSiteCalibration, 2, "M", false},
                         Route{0, 1, 0, 1, P::kRadarSetup, 3, "FEET", false},
                         Route{0, 0, -1, -1, P::kSummary, 0, "M", false}}) {
    SCOPED_TRACE(static_cast<int>(r.next));
    instrument.PressureFitted = r.pressure;
    instrument.RadarFitted = r.radar;
    instrument.TideUnits = 1;
    stations[0].slots[kSlotTide].units = "M";
    marks = SetupMarks{};
    state = SetupPagesState{};
    actions.clear();
    auto page = Open(P::kCalibrationType);
    page->Get<Choice>("CalibrationType").Select(r.type);
    page->Get<Choice>("Units").Select(r.units);
    EXPECT_EQ(page->Next(), r.next);
    EXPECT_EQ(state.CalibrationKind, r.kind);
    EXPECT_EQ(stations[0].slots[kSlotTide].units, r.unit_text);
    EXPECT_EQ(!actions.empty(), r.writes);
    // With neither sensor "Next" changes nothing and marks nothing.
    EXPECT_EQ(marks.IsMarked(Setting::PressureUnits), r.pressure + r.radar > 0);
  }
}

TEST_F(SetupPagesTest, StationGridTickTakesTheGridOver) {
  stations[0].slots[0].fitted = "1";
  stations[0].name = "Pier";
  stations[1].name = "Breakwater";
  stations[1].slots[0].port_code = 2;
  auto page = Open(PageId::kStationSetup);
  auto& grid = page->Get<StationGrid>("Stations");
  EXPECT_TRUE(grid.rows[0].fitted);
  EXPECT_EQ(grid.rows[1].port, "Radio Port");
  EXPECT_FALSE(page->notes.empty());
  grid.rows[0].name = "Inner Pier";
  grid.rows[2].name = "Outfall";
  grid.rows[2].port = "GPRS Port";
  grid.Tick(1, true);
  for (int s = 0; s < kSlotsPerStation; ++s)
    EXPECT_EQ(stations[1].slots[size_t(s)].fitted, s <= 12 ? "1" : "0") << s;
  EXPECT_EQ(stations[0].name, "Inner Pier");
  EXPECT_EQ(stations[2].name, "Outfall");
  EXPECT_EQ(stations[2].slots[0].port_code, 3);
  // A name typed without a tick is kept by "Next".
  grid.rows[3].name = "Spare";
  EXPECT_EQ(page->Next(), PageId::kSummary);
  EXPECT_EQ(stations[3].name, "Spare");

  // Names that cannot begin a file name in the data folder keep the page, said as typed.
  for (const char* bad : {"Break/water;x", "..", "North;Pier", "   ", "Pier ", "a\\b"}) {
    SCOPED_TRACE(bad);
    actions.clear();
    grid.rows[4].name = bad;
    EXPECT_EQ(page->Next(), PageId::kStay);
    EXPECT_NE(page->warning.find(std::string("Station 5 name \"") + bad + "\""), std::string::npos)
        << page->warning;
    EXPECT_TRUE(actions.empty());
    grid.Tick(4, false);
    EXPECT_NE(stations[4].name, bad);
  }

  // A name another station holds keeps the page too, and is not taken.
  grid.rows[4].name = "Five";
  grid.rows[2].name = "Inner Pier";
  actions.clear();
  EXPECT_EQ(page->Next(), PageId::kStay);
  EXPECT_EQ(page->warning, "Station 3 name \"Inner Pier\" is already the name of station 1");
  EXPECT_TRUE(actions.empty());
  grid.Tick(2, true);
  EXPECT_EQ(stations[2].name, "Outfall");
  grid.rows[2].name = "Outfall";
  EXPECT_EQ(page->Next(), PageId::kSummary);
}

}  // namespace
}  // namespace hl
