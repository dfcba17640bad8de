/*
 * Implements the controls and pages of an instrument setup wizard with two branches, one for the
 * general setup and one for calibration. A page fills its controls from the shared instrument
 * settings in Show; control callbacks mark settings for writing and often store values at once.
 * Next leaves fields still pending, then OnNext takes the values and returns the id of the page to
 * go to, or kStay. FinishSetup ends the setup branch and WriteAndReadBack serves the calibration
 * pages: both write, then interrogate the instrument, and put problems in warning. SetupPagesState
 * carries choices from one page to another.
 */
#include "instrument/SetupPages.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/NumberFormat.h"
#include "instrument/BurstPresets.h"
#include "instrument/CommandSet.h"

namespace hl {

// ---- controls ----

void Choice::Select(int index) {
  // An index outside the items is ignored, so Select(-1) cannot clear a choice. Selecting the
  // current index again does not run on_change, so a page shown twice with the same value sets no
  // new marks through it.
  if (index < 0 || index >= static_cast<int>(items_.size()) || index == index_) return;
  // The index is stored before the callback runs, so a handler that asks Index() gets the new
  // choice.
  index_ = index;
  if (on_change) on_change(index);
}

void CheckBox::Set(bool checked) {
  // Only a real change reaches on_change. Pages therefore set up dependent controls for the
  // unticked state in their constructors, since Set(false) on an unticked box runs nothing.
  if (checked == checked_) return;
  checked_ = checked;
  if (on_change) on_change(checked);
}

double NumberField::Round(double v) const {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

// Typing rounds but does not clamp: the value may lie outside min and max until Leave. The field
// stays pending so that SetupPage::Next can leave it if the user goes on without moving the focus.
void NumberField::Type(double v) {
  value_ = Round(v);
  pending_ = true;
  if (on_typed) on_typed();
}

// Clamping happens before on_leave, so the handler sees a value within the limits. Pending is
// cleared first, which keeps Next from leaving the same field a second time.
void NumberField::Leave() {
  pending_ = false;
  value_ = std::clamp(value_, min, max);
  if (on_leave) on_leave();
}

// Rounds to the nearest integer instead of cutting off, so a value held as 4.9999999 gives 5 and
// not 4.
int NumberField::IntValue() const {
  return static_cast<int>(std::lround(value_));
}

namespace {

// A text field's text goes into a command: it holds nothing that could end the command or split
// its values (line ends, control characters, ";"), whatever was typed or pasted. Tabs and line
// ends of a pasted text part words, so each run of them becomes one space.
std::string OneLine(const std::string& text, size_t max_length) {
  std::string spaced;
  spaced.reserve(text.size());
  for (char c : text) {
    const bool breaks = c == '\t' || c == '\r' || c == '\n';
    // A break adds a space only after a character that is not a space: "a\t\r\nb" and "a \tb" both
    // give "a b", and breaks at the very start add nothing.
    if (!breaks)
      spaced += c;
    else if (!spaced.empty() && spaced.back() != ' ')
      spaced += ' ';
  }
  // The length is cut last, so the limit applies to the text as it will be sent and not to
  // characters the earlier steps removed.
  return command::CutCharacters(command::CommandTextValue(spaced), max_length);
}

}  // namespace

// Text loaded from the settings passes the same filter as typed text, so text_ holds a single line
// within max_length whichever way it came in.
void TextField::Show(const std::string& t) {
  text_ = OneLine(t, max_length);
}

void TextField::Type(const std::string& t) {
  text_ = OneLine(t, max_length);
  pending_ = true;
}

// The text needs no correction here because Type has already filtered it. What is left is to
// report the end of editing, which pages use to mark the setting.
void TextField::Leave() {
  pending_ = false;
  if (on_leave) on_leave();
}

// The order is part of the data: a station's port code is the position here plus one, so "Radio
// Port" at index 1 is code 2. Reordering the list would change the meaning of stored codes.
const std::vector<std::string>& StationGrid::PortTexts() {
  static const std::vector<std::string> kTexts = {"Serial Port", "Radio Port", "GPRS Port"};
  return kTexts;
}

// ---- helpers ----

const char* ContinuousRateText(int radar_fitted) {
  // Only the value 1 counts as fitted; any other value gives the slower rate.
  return radar_fitted == 1 ? "0.1Hz" : "0.5Hz";
}

// Corrects both values in place and returns one sentence for each correction, or an empty string
// when nothing changed. Values that have been corrected once pass unchanged the next time, so a
// caller can show them and accept them on a second try.
std::string CorrectBurst(int& interval_min, int& period_s) {
  std::string why;
  const auto say = [&why](const std::string& text) { why += (why.empty() ? "" : " ") + text; };
  // The interval is corrected first because the longest period is worked out from it. With an
  // interval of at least 1 that limit is at least 53 seconds, so the cut below can never push the
  // period under 1.
  if (interval_min < 1) {
    interval_min = 1;
    say("Interval set to 1 minute, the shortest there is.");
  }
  if (period_s < 1) {
    period_s = 1;
    say("Period set to 1 second, the shortest there is.");
  }
  // An interval of 2 minutes allows 60 * 2 - 7 = 113 seconds: a period of 120 is cut to 113, while
  // 113 itself is kept.
  if (period_s > 60 * interval_min - 7) {
    const int typed = period_s;
    period_s = 60 * interval_min - 7;
    say("Period cut from " + std::to_string(typed) + " to " + std::to_string(period_s) +
        " seconds: a burst must end 7 seconds before the next " + std::to_string(interval_min) +
        "-minute interval starts.");
  }
  return why;
}

// Returns the reasons as a phrase without a capital or full stop, because callers build it into
// their own sentences. An empty result means the calibration is plausible. The limits are in
// metres and are scaled when tide_units is 2, feet.
std::string ImplausibleCalibration(double gain, double offset, int tide_units) {
  const bool feet = tide_units == 2;
  const double scale = feet ? kFeetPerMetre : 1.0;
  const char* unit = feet ? " feet" : " m";
  std::string why;
  // The test is written as "not within the limits" so that a NaN, which fails every comparison, is
  // reported too. Only the size of the gain is checked, not its sign.
  if (!(std::abs(gain) >= kPlausibleGainMin * scale && std::abs(gain) <= kPlausibleGainMax * scale))
    why = "a gain of " + FormatReal(gain) + " is far from the fresh and sea water gains";
  if (!(std::abs(offset) <= kPlausibleOffsetMetres * scale)) {
    if (!why.empty()) why += " and ";
    why += "an offset of " + FormatReal(offset) + unit + " is more than " +
           FormatReal(ToThreeDecimals(kPlausibleOffsetMetres * scale)) + unit + " from zero";
  }
  return why;
}

double ToThreeDecimals(double v) {
  return std::round(v * 1000.0) / 1000.0;
}

// ---- the page base ----

PageControl* SetupPage::Find(const std::string& control_name) const {
  // Returns the first control with this name, or null when the page has none. The control still
  // belongs to the page, so the pointer must not outlive it.
  for (const auto& c : controls_)
    if (c->name == control_name) return c.get();
  return nullptr;
}

PageId SetupPage::Next() {
  // Pressing "Next" can come before the focus leaves a field. Leaving the pending fields first
  // clamps their numbers and runs the on_leave handlers that set marks; OnNext may write to the
  // instrument straight away and would otherwise go without them.
  for (const auto& c : controls_) {
    if (auto* number = dynamic_cast<NumberField*>(c.get()); number && number->Pending())
      number->Leave();
    if (auto* text = dynamic_cast<TextField*>(c.get()); text && text->Pending()) text->Leave();
  }
  return OnNext();
}

namespace {

// Which settings reached the instrument before the cut and which did not.
std::string CutShortWarning(const SetupResult& result) {
  // The two causes of a cut are told apart by port_closed alone. The settings are named only when
  // CutShort gives some, so the text never ends in an empty list.
  std::string text = result.port_closed ? "Setup not written: the instrument port closed."
                                        : "Setup not written: cancelled.";
  if (const std::string which = result.CutShort(); !which.empty())
    text += " Settings " + which + ".";
  return text;
}

}  // namespace

// Without a read_back_port_closed callback the reason given is a cancellation.
std::string SetupPage::NotReadBackWarning() const {
  return env_.read_back_port_closed && env_.read_back_port_closed()
             ? "Setup written but not read back: the instrument port closed."
             : "Setup written but not read back: cancelled.";
}

// Returns true only when the write ran to its end, the read-back succeeded and the result is
// complete. In the other cases warning says why and the calling pages act on the false. scope is
// passed on to interrogate and limits nothing else here.
bool SetupPage::WriteAndReadBack(int scope) {
  const SetupResult result = env_.write_setup ? env_.write_setup() : SetupResult{};
  if (!result.Ended()) {
    // What was sent before the cut stays unconfirmed until the next read-back.
    warning = CutShortWarning(result);
    return false;
  }
  // A missing interrogate callback counts as a successful read-back, so the method can go on
  // without one.
  if (env_.interrogate && !env_.interrogate(scope)) {
    warning = NotReadBackWarning();
    return false;
  }
  // After a read-back the settings hold what the instrument reports. These units become the ones
  // that "Back" on the calibration type page restores, even when some settings were refused, hence
  // the update before Complete() is looked at.
  SetupPagesState::Units& units = state_.CalibrationUnits;
  if (units.active) {
    units.tide_units = in().TideUnits;
    units.text = UnitText(kSlotTide);
    units.marked = env_.marks.IsMarked(Setting::PressureUnits);
  }
  // A complete write also clears a warning left by an earlier attempt.
  warning = result.Complete() ? std::string() : result.Problem();
  return result.Complete();
}

// Last step of the "Change Setup" branch. It differs from WriteAndReadBack in interrogating with
// scope 0, in writing the configuration, and in returning a page id. Every failure keeps the
// current page so that its warning can be read.
PageId SetupPage::FinishSetup() {
  const SetupResult result = env_.write_setup ? env_.write_setup() : SetupResult{};
  if (!result.Ended()) {
    warning = CutShortWarning(result);
    return PageId::kStay;
  }
  // The configuration records what the read-back confirmed, refusals included.
  if (env_.interrogate && !env_.interrogate(0)) {
    warning = NotReadBackWarning();
    return PageId::kStay;
  }
  // This must follow the read-back: written earlier, the configuration would record the values
  // asked for and not those the instrument confirmed. A cancelled write or read-back never gets
  // this far.
  if (env_.write_configuration) env_.write_configuration();
  if (!result.Complete()) {
    warning = result.Problem();
    return PageId::kStay;
  }
  return PageId::kSummary;
}

namespace {

constexpr int kContinuousRateCode = 1;
constexpr int kBurstRateCode = 8;
// A bit mask for InstrumentErrors. It has nothing to do with the burst rate code of the same value
// above.
constexpr int kTimeIncorrect = 8;

// ---- "Change Setup" ----

class ModeSetupPage final : public SetupPage {
 public:
  ModeSetupPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kModeSetup, "TModeSetup", "Mode Setup", env, state) {
    // The controls are created by the member initialisers below, which run before this constructor
    // body, so the references are already bound when the handlers are attached.
    mode_.on_change = [this](int index) {
      env_.marks.Mark(Setting::OperatingMode);
      continuous_.visible = index == 0;
      burst_.visible = index == 1;
    };
    continuous_.visible = burst_.visible = false;
  }
  // Selecting runs the handler when the index changes, so showing the page can by itself mark
  // OperatingMode. Any RunMode other than "BURST" is shown as continuous.
  void Show() override { mode_.Select(in().RunMode == "BURST" ? 1 : 0); }
  PageId OnNext() override {
    // The rate code is set together with the mode because each mode has its own. Only the burst
    // branch visits the burst page; continuous mode goes straight to the time page.
    if (mode_.Index() == 1) {
      in().RunMode = "BURST";
      in().SamplingRateCode = kBurstRateCode;
      return PageId::kBurstSetup;
    }
    in().RunMode = "CONT";
    in().SamplingRateCode = kContinuousRateCode;
    return PageId::kTimeSetup;
  }
  PageId Back() override { return PageId::kSummary; }

 private:
  Choice& mode_ =
      Add<Choice>("SamplingMode", "Sampling Mode", std::vector<std::string>{"Continuous", "Burst"});
  // Only the explanation of the mode chosen is shown.
  Label& continuous_ = Add<Label>("ContinuousText", std::string("Takes data samples at ") +
                                                        ContinuousRateText(in().RadarFitted));
  Label& burst_ =
      Add<Label>("BurstText", "Takes a number of samples and then sleeps for a defined period");
};

// Offers the presets and, as the last item, a user-defined burst. Items count from 0 and stored
// presets from 1, so item 2 is stored as preset 3; the user item has the separate code
// kUserBurstPreset.
class BurstSetupPage final : public SetupPage {
 public:
  static constexpr int kUserItem = static_cast<int>(kBurstPresets.size());
  BurstSetupPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kBurstSetup, "TBurstSetup", "Burst Setup", env, state) {
    interval_.visible = period_.visible = false;
    burst_.on_change = [this](int index) {
      const bool user = index == kUserItem;
      // The two fields appear only for the user item. They are filled from the settings each time
      // that item is newly chosen, so figures typed before switching to a preset and back are
      // replaced.
      interval_.visible = period_.visible = user;
      if (user) {
        interval_.Show(in().UserBurstInterval);
        period_.Show(in().UserBurstPeriod);
      }
    };
  }
  void Show() override {
    // A stored preset that is neither in the table nor the user code selects nothing, and the
    // choice stays as it was.
    if (in().BurstPreset >= 1 && in().BurstPreset <= static_cast<int>(kBurstPresets.size()))
      burst_.Select(in().BurstPreset - 1);
    if (in().BurstPreset == kUserBurstPreset) burst_.Select(kUserItem);
  }
  PageId OnNext() override {
    const int index = burst_.Index();
    // Both fields together: a correction made from one field alone would depend on the order
    // in which they were filled. A correction is shown, and said, before anything is taken.
    warning.clear();
    if (index == kUserItem) {
      int interval = interval_.IntValue();
      int period = period_.IntValue();
      warning = CorrectBurst(interval, period);
      // The corrected numbers go back into the fields before the page is held. With interval 1 and
      // period 60, the first "Next" shows 53 and the warning; the second finds nothing to correct
      // and goes on.
      interval_.Show(interval);
      period_.Show(period);
      state_.BurstCorrected = warning.empty() ? 0 : 1;
      if (state_.BurstCorrected == 1) return PageId::kStay;
    }
    // With no item chosen, index is -1: neither branch applies and the stored preset is kept.
    if (index >= 0 && index < kUserItem) in().BurstPreset = index + 1;
    if (index == kUserItem) {
      in().BurstPreset = kUserBurstPreset;
      env_.marks.Mark(Setting::UserBurst);
      in().UserBurstInterval = interval_.IntValue();
      in().UserBurstPeriod = period_.IntValue();
    }
    in().SamplingRateCode = kBurstRateCode;
    return PageId::kTimeSetup;
  }
  PageId Back() override { return PageId::kModeSetup; }

 private:
  static std::vector<std::string> BurstItems() {
    std::vector<std::string> items;
    items.reserve(kBurstPresets.size() + 1);
    for (const BurstPreset& p : kBurstPresets) items.push_back(BurstPresetItem(p));
    items.push_back("User Defined");
    return items;
  }
  Choice& burst_ = Add<Choice>("BurstSampling", "Burst Sampling Selection", BurstItems());
  // The lower limit is the page's own correction, so that the next "Next" shows it.
  NumberField& interval_ =
      Add<NumberField>("Interval", "Interval, minutes", 0, 9999, 0, 1, "User Burst Settings");
  NumberField& period_ =
      Add<NumberField>("Period", "Period, seconds", 0, 9999, 0, 40, "User Burst Settings");
};

class TimeSetupPage final : public SetupPage {
 public:
  TimeSetupPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kTimeSetup, "TTimeSetup", "Time Setup", env, state) {}
  void Show() override {
    Tick();
    // The box starts ticked when the instrument reports a wrong time: an error value of 12
    // contains the bit 8 and ticks it, a value of 4 does not.
    sync_.Set((in().InstrumentErrors & kTimeIncorrect) != 0);
  }
  void Tick() override {
    // The live clock is used when the environment supplies one. Otherwise the time stored in the
    // settings is shown, and that changes only when the settings do.
    const TDateTime now = env_.instrument_clock ? env_.instrument_clock() : in().InstrumentClock;
    clock_.text = "Current instrument time : " + FormatDateTime(now);
  }
  PageId OnNext() override {
    // A box cleared again after an earlier "Next" no longer sets the clock.
    if (sync_.Checked())
      env_.marks.Mark(Setting::RtcTime);
    else
      env_.marks.Unmark(Setting::RtcTime);
    return PageId::kHardwareSetup;
  }
  PageId Back() override {
    // Mirrors the way in: only burst mode came through the burst page.
    return in().RunMode == "BURST" ? PageId::kBurstSetup : PageId::kModeSetup;
  }

 private:
  Label& clock_ = Add<Label>("Clock", "Current instrument time : ");
  CheckBox& sync_ =
      Add<CheckBox>("Synchronise", "Synchronise instrument to PC when setting instrument.");
};

// Chooses the tide sensor and the met sensor. The handlers write to the settings at once, so
// OnNext has nothing to take over and "Back" does not undo a choice.
class HardwareSetupPage final : public SetupPage {
 public:
  HardwareSetupPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kHardwareSetup, "THardwareSetup", "Hardware Setup", env, state) {
    // The two flags are derived from one index, so pressure and radar are never both fitted after
    // a choice. Both settings are marked because changing from one sensor to the other alters
    // both.
    tide_.on_change = [this](int index) {
      in().PressureFitted = index == 1 ? 1 : 0;
      in().RadarFitted = index == 2 ? 1 : 0;
      env_.marks.Mark(Setting::PressureInput);
      env_.marks.Mark(Setting::RadarInput);
    };
    met_.on_change = [this](int index) {
      in().MetInput = index;
      env_.marks.Mark(Setting::MetInput);
    };
  }
  void Show() override {
    // The sensors as read: preselecting "None" first must not lose them.
    const int pressure = in().PressureFitted, radar = in().RadarFitted;
    // Going through "None" runs the handler, which sets both flags to 0. With pressure 1 and radar
    // 0, the following Select(1) sets PressureFitted back to 1. If both were read as fitted, radar
    // is selected last and wins.
    tide_.Select(0);
    if (pressure == 1) tide_.Select(1);
    if (radar == 1) tide_.Select(2);
    met_.Select(in().MetInput);
    // The met choice is offered only when no CT probe is fitted, but its value is loaded either
    // way.
    met_.visible = in().CtProbeFitted == 0;
  }
  PageId OnNext() override { return PageId::kUnitsSetup; }
  PageId Back() override { return PageId::kTimeSetup; }

 private:
  Choice& tide_ =
      Add<Choice>("TideInput", "Tide Input", std::vector<std::string>{"None", "Pressure", "Radar"});
  Choice& met_ =
      Add<Choice>("MetInput", "Met Input", std::vector<std::string>{"None", "WindSonic", "Metpak"});
};

// Offers units only for the sensors chosen on the hardware page. Each handler keeps three things
// in step: the numeric code in the settings, the unit text of the slots concerned, and the mark
// for writing.
class UnitsSetupPage final : public SetupPage {
 public:
  UnitsSetupPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kUnitsSetup, "TUnitsSetup", "Units Setup", env, state) {
    for (Choice* c : {&tide_, &wind_, &air_pressure_, &air_temperature_}) c->visible = false;
    tide_.on_change = [this](int index) {
      static const char* const kPressure[] = {"DBAR", "M", "FEET"};
      static const char* const kRadar[] = {"M", "FEET"};
      UnitText(0) = UnitText(1) = "M";
      // Tide codes are 0 for dBar, 1 for metres and 2 for feet. The radar list has no dBar, so its
      // index is shifted by one: "Feet" is item 1 and code 2. The pressure list uses the index as
      // the code.
      if (radar_items_) {
        in().TideUnits = index + 1;
        UnitText(kSlotTide) = kRadar[index];
      } else {
        in().TideUnits = index;
        UnitText(kSlotTide) = kPressure[index];
      }
      env_.marks.Mark(Setting::PressureUnits);
    };
    wind_.on_change = [this](int index) {
      static const char* const kTexts[] = {"KNOTS", "M/SEC", "MPH"};
      in().WindSpeedUnits = index;
      UnitText(3) = UnitText(4) = kTexts[index];
      env_.marks.Mark(Setting::WindSpeedUnits);
    };
    air_pressure_.on_change = [this](int index) {
      in().AirPressureUnits = index;
      UnitText(6) = index == 0 ? "MBAR" : "HPA";
      env_.marks.Mark(Setting::AirPressureUnits);
    };
    air_temperature_.on_change = [this](int index) {
      in().AirTemperatureUnits = index;
      UnitText(7) = UnitText(8) = index == 0 ? "C" : "F";
      env_.marks.Mark(Setting::AirTemperatureUnits);
    };
  }
  void Show() override {
    // Copies are taken because tide_.Select runs the handler, which rewrites TideUnits. The radar
    // branch must still see the units that were read.
    const int pressure = in().PressureFitted, radar = in().RadarFitted, units = in().TideUnits;
    if (pressure == 1 || radar == 1) tide_.visible = true;
    if (pressure == 1) {
      // radar_items_ has to be set before Select, since the handler uses it to decide how to turn
      // the index into a code and a text.
      radar_items_ = false;
      tide_.SetItems({"dBar", "Metres", "Feet"});
      tide_.Select(units);
    }
    if (radar == 1) {
      radar_items_ = true;
      tide_.SetItems({"Metres", "Feet"});
      // Units a radar cannot have (dBar) fall back to metres rather than to no choice.
      tide_.Select(units == 2 ? 1 : 0);
    }
    const int met = in().MetInput;
    // Both met sensors give wind, but only met input 2 brings the air pressure and temperature
    // units. Hidden choices are not selected, so their settings are neither changed nor marked.
    wind_.visible = met == 1 || met == 2;
    air_pressure_.visible = air_temperature_.visible = met == 2;
    if (met == 1 || met == 2) wind_.Select(in().WindSpeedUnits);
    if (met == 2) {
      air_pressure_.Select(in().AirPressureUnits);
      air_temperature_.Select(in().AirTemperatureUnits);
    }
  }
  PageId OnNext() override { return PageId::kSiteInformation; }
  PageId Back() override { return PageId::kHardwareSetup; }

 private:
  bool radar_items_ = false;
  Choice& tide_ = Add<Choice>("TideUnits", "Tide Units", std::vector<std::string>{});
  Choice& wind_ = Add<Choice>("WindSpeedUnits", "Wind Speed Units",
                              std::vector<std::string>{"knots", "m/sec", "mph"});
  Choice& air_pressure_ = Add<Choice>("AirPressureUnits", "Air Pressure Units",
                                      std::vector<std::string>{"mBar", "hPa"});
  Choice& air_temperature_ = Add<Choice>("AirTemperatureUnits", "Air Temperature Units",
                                         std::vector<std::string>{"Degrees C", "Degrees F"});
};

// Values are taken from the fields in OnNext, while the marks are set as fields are left.
// SetupPage::Next leaves pending fields before OnNext, so both are in place when the settings are
// written later in the branch.
class SiteInformationPage final : public SetupPage {
 public:
  SiteInformationPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kSiteInformation, "TSiteInformation", "Setup Site Information", env,
                  state) {
    site_.Show("CORVANE TEST SITE");
    rejection_.visible = false;
    site_.on_leave = [this] { env_.marks.Mark(Setting::SiteInformation); };
    // A station number outside 1 to 5 is replaced by the stored one as soon as it is typed.
    // Waiting for Leave would clamp it instead, turning a typed 9 into station 5.
    station_.on_typed = [this] {
      if (station_.Value() < 1 || station_.Value() > 5) station_.Show(in().StationId);
    };
    station_.on_leave = [this] { env_.marks.Mark(Setting::StationId); };
    display_.on_leave = [this] { env_.marks.Mark(Setting::DisplayPeriod); };
    display_.unit = "seconds";
  }
  void Show() override {
    site_.Show(in().SiteInformation);
    station_.Show(in().StationId);
    display_.Show(in().DisplayPeriod);
    // The choice is hidden but still carries the setting through the page. OnNext stores 60 when
    // it was 60, and 50 for any other value.
    rejection_.Select(in().RejectionRate == 60 ? 1 : 0);
  }
  PageId OnNext() override {
    in().SiteInformation = site_.Text();
    in().StationId = station_.IntValue();
    in().DisplayPeriod = display_.IntValue();
    in().RejectionRate = rejection_.Index() == 1 ? 60 : 50;
    return PageId::kOutputFormat;
  }
  PageId Back() override { return PageId::kHardwareSetup; }

 private:
  [[maybe_unused]] Label& intro_ = Add<Label>("Intro", "Enter Site Information if required.");
  TextField& site_ = Add<TextField>("SiteInformation", "Site Information", 30);
  NumberField& station_ = Add<NumberField>("StationId", "Station ID", 1, 5, 0, 1);
  NumberField& display_ = Add<NumberField>("DisplayPeriod", "Display Period", 0, 9999, 0, 5);
  Choice& rejection_ =
      Add<Choice>("Rejection", "Rejection, Hz", std::vector<std::string>{"50", "60"});
};

class OutputFormatPage final : public SetupPage {
 public:
  OutputFormatPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kOutputFormat, "TOutputFormatSetup", "Output Format Setup", env, state) {
    format_.on_change = [this](int) { env_.marks.Mark(Setting::OutputFormat); };
  }
  void Show() override { format_.Select(in().OutputFormat); }
  PageId OnNext() override {
    // Without a selection the index is -1, and the stored format is left alone.
    if (format_.Index() >= 0) in().OutputFormat = format_.Index();
    return PageId::kWireless;
  }
  PageId Back() override { return PageId::kSiteInformation; }

 private:
  Choice& format_ = Add<Choice>("OutputFormat", "Output Format",
                                std::vector<std::string>{"Brinestaff", "Series 4", "Series 1 TIDE",
                                                         "Series 1 MET", "Series 1 LED"});
};

// Sets up Bluetooth and radio. The tick boxes store their flags at once, while the pattern and the
// delay are stored in OnNext. It is the last page of the branch unless multi_gauge is 1, when the
// data port pages follow.
class WirelessPage final : public SetupPage {
 public:
  WirelessPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kWireless, "TWirelessSetup", "Wireless Setup", env, state) {
    for (const char* line :
         {"1 - available every burst", "2 - available every other burst",
          "3 - available every three bursts etc.", "NB. Once connected Bluetooth will",
          "stay connected until host PC drops", "connection."}) {
      // The first character of each line completes the control's name. The six lines start with 1,
      // 2, 3, N, s and c, so the names stay distinct for Find; a new line needs its own first
      // character.
      Add<Label>(std::string("BluetoothNote") + line[0], line, "Bluetooth");
    }
    // The radio controls are added here and not in member initialisers so that they come after the
    // Bluetooth notes in the page's control order. That is why they are held by pointer.
    radio_ = &Add<CheckBox>("RadioEnabled", "Enabled", "Radio");
    delay_ = &Add<NumberField>("TransmitDelay", "Transmit Delay", 0, 9999, 0, 0, "Radio");
    delay_->unit = "seconds";
    // Matches two unticked boxes. Show enables a field only through the handler of a box that
    // becomes ticked.
    pattern_.enabled = delay_->enabled = false;
    bluetooth_.on_change = [this](bool on) {
      in().BluetoothFitted = on ? 1 : 0;
      pattern_.enabled = on;
      env_.marks.Mark(Setting::BluetoothFitted);
    };
    radio_->on_change = [this](bool on) {
      in().RadioFitted = on ? 1 : 0;
      delay_->enabled = on;
      env_.marks.Mark(Setting::RadioFitted);
    };
    pattern_.on_leave = [this] { env_.marks.Mark(Setting::BluetoothOnPeriod); };
    delay_->on_leave = [this] { env_.marks.Mark(Setting::TransmissionDelay); };
  }
  void Show() override {
    pattern_.Show(in().BluetoothOnPeriod);
    delay_->Show(in().RadioDelay);
    bluetooth_.Set(in().BluetoothFitted == 1);
    radio_->Set(in().RadioFitted == 1);
  }
  PageId OnNext() override {
    in().BluetoothOnPeriod = pattern_.IntValue();
    in().RadioDelay = delay_->IntValue();
    // With the data port pages ahead nothing is written yet; otherwise this "Next" writes the
    // whole setup and may hold the page on failure.
    return env_.multi_gauge == 1 ? PageId::kRadioDataPort : FinishSetup();
  }
  PageId Back() override { return PageId::kOutputFormat; }

 private:
  CheckBox& bluetooth_ = Add<CheckBox>("BluetoothEnabled", "Enabled", "Bluetooth");
  NumberField& pattern_ = Add<NumberField>("Pattern", "Pattern", 0, 9999, 0, 1, "Bluetooth");
  CheckBox* radio_ = nullptr;
  NumberField* delay_ = nullptr;
};

// The radio and the GPRS data port pages.
class DataPortPage final : public SetupPage {
 public:
  DataPortPage(SetupEnvironment& env, SetupPagesState& state, bool radio)
      : SetupPage(radio ? PageId::kRadioDataPort : PageId::kGprsDataPort,
                  radio ? "TRadioDataPort" : "TGprsDataPort",
                  radio ? "Setup Radio Data Port" : "Setup GPRS Data Port", env, state),
        radio_(radio),
        box_(Add<CheckBox>(radio ? "RadioDataInput" : "GprsDataInput",
                           radio ? "Radio Data Input" : "GPRS Data Input")),
        port_(Add<Choice>(radio ? "RadioComPort" : "GprsComPort",
                          radio ? "Radio Com Port" : "GPRS Com Port", std::vector<std::string>{})),
        rate_(Add<Choice>(radio ? "RadioBaud" : "GprsBaudRate",
                          radio ? "Radio Baud" : "GPRS Baud Rate", RateTexts())) {
    // Port and rate can be used only while the input is ticked; the handler below keeps them in
    // step with the box.
    port_.enabled = rate_.enabled = false;
    box_.on_change = [this](bool on) {
      Fitted() = on ? 1 : 0;
      port_.enabled = rate_.enabled = on;
    };
  }
  void Show() override {
    const std::vector<std::string> ports =
        env_.list_ports ? env_.list_ports() : std::vector<std::string>{};
    // Without ports there is nothing to choose, so the page names the station page as its redirect
    // and leaves its controls and the settings untouched.
    if (ports.empty()) {
      redirect_ = PageId::kStationSetup;
      return;
    }
    box_.Set(Fitted() == 1);
    std::vector<std::string> slots = ports;
    // At most ten ports are offered. A last used port beyond the tenth is not found below, and the
    // first port stays selected.
    slots.resize(std::min<size_t>(slots.size(), 10));
    port_.SetItems(slots);
    port_.Select(0);
    const std::string last =
        "COM" + std::to_string(radio_ ? state_.LastRadioPort : state_.LastGprsPort);
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i] == last) port_.Select(static_cast<int>(i));
    const int code = radio_ ? state_.LastRadioRateCode : state_.LastGprsRateCode;
    // A stored code that gives no baud rate falls back to 115200. The match is made on the text,
    // so the rate is selected only if it is in the list.
    const int rate = DataPortBaudRate(code) > 0 ? DataPortBaudRate(code) : 115200;
    const auto& texts = rate_.Items();
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == std::to_string(rate)) rate_.Select(static_cast<int>(i));
  }
  PageId OnNext() override {
    if (Fitted() == 1 && port_.Index() >= 0 && rate_.Index() >= 0) {
      const std::string name = port_.Text();
      int number = 0;
      // The number is read after the three letters of the port name: "COM12" gives 12. A name too
      // short, or without digits there, leaves number at 0.
      if (name.size() > 3) std::from_chars(name.data() + 3, name.data() + name.size(), number);
      // Rate items are built from kRateCodes in order, so the item index is also the index of the
      // code.
      const int code = kRateCodes[size_t(rate_.Index())];
      if (radio_) {
        // The link gets the port and rate before open_data_port is called. The same values go into
        // the state, from which Show selects them next time.
        env_.links.RadioPort = state_.LastRadioPort = number;
        env_.links.RadioBaud = state_.LastRadioRateCode = code;
        if (env_.open_data_port) env_.open_data_port(PortId::Radio);
        env_.links.RadioPortOpen = 1;
      } else {
        env_.links.GprsPort = state_.LastGprsPort = number;
        env_.links.GprsBaud = state_.LastGprsRateCode = code;
        if (env_.open_data_port) env_.open_data_port(PortId::Gprs);
        env_.links.GprsPortOpen = 1;
      }
    }
    return radio_ ? PageId::kGprsDataPort : PageId::kStationSetup;
  }
  PageId Back() override { return radio_ ? PageId::kWireless : PageId::kRadioDataPort; }

 private:
  // The codes are not consecutive: 8 and 11 are left out. The items on screen come from this
  // array, so adding or removing a code here changes both together.
  static constexpr int kRateCodes[] = {5, 6, 7, 9, 10, 12, 13};
  static std::vector<std::string> RateTexts() {
    std::vector<std::string> texts;
    for (int code : kRateCodes) texts.push_back(std::to_string(DataPortBaudRate(code)));
    return texts;
  }
  // The radio flag lives in the instrument settings, the GPRS flag in the links. Returning a
  // reference lets the rest of the page treat both alike.
  int& Fitted() { return radio_ ? in().RadioFitted : env_.links.GprsInput; }

  bool radio_;
  CheckBox& box_;
  Choice& port_;
  Choice& rate_;
};

// Edits the station records through a grid. A tick takes over all rows at once, skipping names
// that are not acceptable; "Next" first checks every name and takes nothing over while one is
// wrong.
class StationSetupPage final : public SetupPage {
 public:
  StationSetupPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kStationSetup, "TStationSetup", "Station Setup Screen", env, state) {
    grid_.hint = "Serial channel setup page.";
    notes.push_back("Changes to the stations take effect when Harbourline is next started.");
    grid_.on_tick = [this](int station, bool fitted) {
      auto& slots = env_.stations[size_t(station)].slots;
      // One tick stands for the whole station, so slots 0 to 12 all get the same flag. Show reads
      // it back from slot 0 alone.
      for (int s = 0; s <= 12; ++s) slots[size_t(s)].fitted = fitted ? "1" : "0";
      TakeOver();
    };
  }
  void Show() override {
    for (int k = 0; k < kStations; ++k) {
      const StationRecord& st = env_.stations[size_t(k)];
      auto& row = grid_.rows[size_t(k)];
      row.fitted = st.slots[0].IsFitted();
      row.name = st.name;
      const int code = st.slots[0].port_code;
      row.port = code >= 1 && code <= 3 ? StationGrid::PortTexts()[size_t(code - 1)] : "";
    }
  }
  // Names and ports edited without a tick are kept too. A name that cannot be part of a file
  // name keeps the page.
  PageId OnNext() override {
    for (int k = 0; k < kStations; ++k) {
      const std::string& name = grid_.rows[size_t(k)].name;
      std::string why = StationNameProblem(name);
      // A name that is bad in itself is reported before a duplicate. For duplicates the later row
      // is blamed: if rows 1 and 3 agree, the message is about station 3 and names station 1.
      if (const int other = HolderOf(k); why.empty() && other >= 0)
        why = "is already the name of station " + std::to_string(other + 1);
      if (!why.empty()) {
        warning = "Station " + std::to_string(k + 1) + " name \"" + name + "\" " + why;
        return PageId::kStay;
      }
    }
    warning.clear();
    TakeOver();
    return FinishSetup();
  }
  // The data port pages pass straight on to this page when no serial port is free: "Back" then
  // goes past them.
  PageId Back() override {
    const bool free_ports = env_.list_ports && !env_.list_ports().empty();
    return free_ports ? PageId::kGprsDataPort : PageId::kWireless;
  }

 private:
  // The station before `k` whose name row k repeats, -1 when none does: two stations of one
  // name would file their channels under the same daily file names.
  int HolderOf(int k) const {
    const std::string& name = grid_.rows[size_t(k)].name;
    // Empty names do not count as duplicates, so several stations may be left unnamed as far as
    // this check goes.
    if (name.empty()) return -1;
    for (int j = 0; j < k; ++j)
      if (grid_.rows[size_t(j)].name == name) return j;
    return -1;
  }
  void TakeOver() {
    for (int k = 0; k < kStations; ++k) {
      StationRecord& st = env_.stations[size_t(k)];
      const auto& row = grid_.rows[size_t(k)];
      // A name that cannot be part of a file name, or that another station holds, is not taken.
      if (StationNameProblem(row.name).empty() && HolderOf(k) < 0) st.name = row.name;
      const auto& texts = StationGrid::PortTexts();
      const auto at = std::find(texts.begin(), texts.end(), row.port);
      // The list position plus one is the port code, the reverse of the lookup in Show. An empty
      // or unknown port text leaves the stored code alone.
      if (at != texts.end()) st.slots[0].port_code = static_cast<int>(at - texts.begin()) + 1;
    }
  }
  StationGrid& grid_ = Add<StationGrid>("Stations");
};

// ---- "Calibration" ----

class CalibrationTypePage final : public SetupPage {
 public:
  CalibrationTypePage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kCalibrationType, "TCalibrationSetup", "Calibration Setup", env, state) {
    // The calibration kind is the item index for a pressure sensor (0 none, 1 user, 2 site) and 3
    // for a radar. "None" works in dBar only, so the units list is replaced along with the type.
    type_.on_change = [this](int index) {
      if (radar_) {
        units_.SetItems({"Metres", "Feet"});
        state_.CalibrationKind = 3;
      } else {
        units_.SetItems(index == 0 ? std::vector<std::string>{"dBar"}
                                   : std::vector<std::string>{"Metres", "Feet"});
        state_.CalibrationKind = index;
      }
      units_.Select(0);
    };
  }
  void Show() override {
    // What "Back" puts back: the units as the branch found them or last wrote them.
    SetupPagesState::Units& before = state_.CalibrationUnits;
    // The units are remembered only once per visit to the branch. Coming back here from a later
    // page must not overwrite them with units that were chosen but not written.
    if (!before.active) {
      before.active = true;
      before.tide_units = in().TideUnits;
      before.text = UnitText(kSlotTide);
      // The mark is read before the page sets it below; otherwise "Back" could not tell an earlier
      // mark from its own.
      before.marked = env_.marks.IsMarked(Setting::PressureUnits);
    }
    env_.marks.Mark(Setting::PressureUnits);
    const int pressure = in().PressureFitted, radar = in().RadarFitted;
    if (pressure == 1) {
      radar_ = false;
      type_.SetItems({"None", "User", "Site"});
      type_.Select(0);
      UnitText(kSlotTide) = "DBAR";
      in().TideUnits = 0;
    }
    if (radar == 1) {
      radar_ = true;
      type_.SetItems({"User"});
      type_.Select(0);
      UnitText(kSlotTide) = "M";
      in().TideUnits = 1;
    }
  }
  PageId OnNext() override {
    const int index = type_.Index();
    // Neither sensor fitted: nothing to calibrate and nothing changed.
    if (index < 0) return Back();
    env_.marks.Mark(Setting::PressureUnits);
    // The sensor has to be checked along with the index: item 0 is "None" for a pressure sensor
    // but "User" for a radar. "None" has no page of its own, so it is written from here.
    if (!radar_ && index == 0) {
      UnitText(kSlotTide) = "DBAR";
      in().TideUnits = 0;
      state_.CalibrationKind = 0;
      return WriteAndReadBack(kCalibrationPagesScope) ? PageId::kSummary : PageId::kStay;
    }
    const bool feet = units_.Index() == 1;
    UnitText(kSlotTide) = feet ? "FEET" : "M";
    in().TideUnits = feet ? 2 : 1;
    if (radar_) {
      state_.CalibrationKind = 3;
      return PageId::kRadarSetup;
    }
    state_.CalibrationKind = index;
    return index == 1 ? PageId::kUserCalibration : PageId::kSiteCalibration;
  }
  // The units go back to what the instrument has, and so does their mark.
  PageId Back() override {
    SetupPagesState::Units& before = state_.CalibrationUnits;
    if (before.active) {
      in().TideUnits = before.tide_units;
      UnitText(kSlotTide) = before.text;
      // A mark that was there before the branch was entered stays, so a unit change still waiting
      // to be written is not lost.
      if (!before.marked) env_.marks.Unmark(Setting::PressureUnits);
      before.active = false;
    }
    return PageId::kSummary;
  }

 private:
  bool radar_ = false;
  Choice& type_ = Add<Choice>("CalibrationType", "Calibration Type", std::vector<std::string>{});
  Choice& units_ = Add<Choice>("Units", "Units", std::vector<std::string>{"dBar"});
};

const char* UnitLabel(int tide_units) {
  return tide_units == 2 ? "Feet" : "M";
}

// Takes a gain, either preset for fresh or sea water or typed, and an offset. Nothing reaches the
// settings until the values pass the plausibility check or the user confirms them.
class UserCalibrationPage final : public SetupPage {
 public:
  UserCalibrationPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kUserCalibration, "TUserCalSetup", "User Cal. Setup", env, state) {
    gain_choice_.on_change = [this](int index) {
      env_.marks.Mark(Setting::UserPressureCalibration);
      const bool feet = in().TideUnits == 2;
      // "User" has to return before the table lookup, which has columns only for the two waters.
      // It is also the only item that leaves the gain editable.
      if (index == 2) {
        gain_.Show(in().UserCalGain);
        gain_.enabled = true;
        return;
      }
      // The rows are metres and feet per decibar, the columns fresh and sea water. The second row
      // is the first converted: 1.025 m is about 3.363 feet.
      static constexpr double kGains[2][2] = {{1.025, 0.993}, {3.363, 3.258}};
      gain_.Show(kGains[feet ? 1 : 0][index]);
      gain_.enabled = false;
    };
    gain_.on_leave =
        offset_.on_leave = [this] { env_.marks.Mark(Setting::UserPressureCalibration); };
  }
  void Show() override {
    const bool feet = in().TideUnits == 2;
    // New texts for the same items: "User" stays the current one.
    const int current = gain_choice_.Index();
    // The handler is taken off while the items are replaced. Otherwise selecting the current item
    // again could mark the calibration and put a preset gain in the field although the user chose
    // nothing.
    auto handler = std::move(gain_choice_.on_change);
    gain_choice_.SetItems(feet ? std::vector<std::string>{"Fresh (3.363)", "Sea (3.258)", "User"}
                               : std::vector<std::string>{"Fresh (1.025)", "Sea (0.993)", "User"});
    gain_choice_.Select(current);
    gain_choice_.on_change = std::move(handler);
    // The gain turns decibars into the level's units; the offset is a level.
    offset_.unit = UnitLabel(in().TideUnits);
    gain_.unit = offset_.unit + "/dbar";
    gain_.Show(in().UserCalGain);
    offset_.Show(in().UserCalOffset);
  }
  PageId OnNext() override {
    const std::string implausible =
        ImplausibleCalibration(gain_.Value(), offset_.Value(), in().TideUnits);
    if (!implausible.empty() &&
        !Confirm("The calibration looks wrong: " + implausible + ". Write it all the same?")) {
      // The settings still hold the old gain and offset here, and the typed values stay in the
      // fields for correction.
      warning = "Calibration not written: " + implausible + ".";
      return PageId::kStay;
    }
    in().UserCalGain = gain_.Value();
    in().UserCalOffset = offset_.Value();
    return WriteAndReadBack(kCalibrationPagesScope) ? PageId::kInstrumentMonitor : PageId::kStay;
  }
  PageId Back() override { return PageId::kCalibrationType; }

 private:
  Choice& gain_choice_ = [this]() -> Choice& {
    Choice& c = Add<Choice>("GainChoice", "Water",
                            std::vector<std::string>{"Fresh (1.025)", "Sea (0.993)", "User"});
    // "User" is selected before the constructor body attaches the handler. This way no mark is
    // set, and the handler does not touch gain_, which is declared later and not bound yet.
    c.Select(2);
    return c;
  }();
  NumberField& gain_ = Add<NumberField>("Gain", "Gain", -9999, 9999, 3, 1);
  NumberField& offset_ = Add<NumberField>("Offset", "Offset", -9999, 9999, 3, 0);
};

// Derives a calibration from two points. "Get Reading" sends a height and fetches the reading that
// goes with it, once for low and once for high; "Generate" then has the instrument work out gain
// and offset. The computed fields are read-only.
class SiteCalibrationPage final : public SetupPage {
 public:
  SiteCalibrationPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kSiteCalibration, "TSiteCalSetup", "Calibration Setup", env, state) {
    low_get_.on_click = [this] { GetReading(true); };
    high_get_.on_click = [this] { GetReading(false); };
    generate_.on_click = [this] { Generate(); };
    for (NumberField* f : {&low_reading_, &high_reading_, &gain_, &offset_}) f->read_only = true;
  }
  void Show() override {
    // As on the user calibration page: readings are the instrument's own, in decibars; the
    // gain turns them into the level.
    low_height_.unit = high_height_.unit = offset_.unit = UnitLabel(in().TideUnits);
    low_reading_.unit = high_reading_.unit = "dbar";
    gain_.unit = offset_.unit + "/dbar";
    low_height_.Show(in().SiteCalLowHeight);
    low_reading_.Show(in().SiteCalLowReading);
    high_height_.Show(in().SiteCalHighHeight);
    high_reading_.Show(in().SiteCalHighReading);
    gain_.Show(in().UserCalGain);
    offset_.Show(in().UserCalOffset);
  }
  PageId OnNext() override {
    // The flag is used up here, so one generated calibration leads to the monitor once. With
    // nothing generated and nothing refused, "Next" simply returns to the summary.
    if (state_.SiteCalGenerated == 1) {
      state_.SiteCalGenerated = 0;
      return PageId::kInstrumentMonitor;
    }
    // A calibration asked for and not made is said again, never passed over: "Back" leaves
    // without one.
    if (!refused_.empty()) {
      warning = refused_;
      return PageId::kStay;
    }
    return PageId::kSummary;
  }
  PageId Back() override { return PageId::kCalibrationType; }

 private:
  // The instrument computes gain and offset from the two points; the same sums tell beforehand
  // whether it can, and whether the result is plausible.
  void Generate() {
    // The sums use the stored settings, not the fields. A height typed without pressing "Get
    // Reading" has no reading of its own and does not count.
    const InstrumentSettings& i = in();
    const double span = i.SiteCalHighReading - i.SiteCalLowReading;
    // Equal readings would mean dividing by zero, and nearly equal ones would give a meaningless
    // gain.
    if (std::abs(span) < 1e-6) {
      warning =
          "Generate refused: the low and high readings are equal. Take the readings again at two "
          "different levels.";
      refused_ = warning;
      return;
    }
    // A straight line through both points. Heights 1.0 and 5.1 m at readings 2.0 and 6.0 dbar give
    // a gain of 4.1 / 4.0 = 1.025 and an offset of 1.0 - 1.025 * 2.0 = -1.05.
    const double gain = (i.SiteCalHighHeight - i.SiteCalLowHeight) / span;
    const double offset = i.SiteCalLowHeight - gain * i.SiteCalLowReading;
    const std::string implausible = ImplausibleCalibration(gain, offset, i.TideUnits);
    if (!implausible.empty() && !Confirm("The readings give an implausible calibration: " +
                                         implausible + ". Generate it all the same?")) {
      warning = "Calibration not generated: " + implausible + ".";
      refused_ = warning;
      return;
    }
    env_.marks.Mark(Setting::SiteCal);
    const bool written = WriteAndReadBack(kCalibrationPagesScope);
    // The fields show the settings after the read-back, not the sums made above, which serve only
    // for the check.
    gain_.Show(in().UserCalGain);
    offset_.Show(in().UserCalOffset);
    env_.marks.Unmark(Setting::SiteCal);
    // Only a calibration the instrument generated is checked on the monitor.
    state_.SiteCalGenerated = written ? 1 : 0;
    // WriteAndReadBack normally leaves a reason in warning. The fixed text covers a failure
    // without one, because an empty refused_ would let "Next" pass over it.
    refused_ = written           ? std::string()
               : warning.empty() ? std::string("Calibration not generated by the instrument.")
                                 : warning;
  }

  void GetReading(bool low) {
    // A height typed and not yet left is the one to send.
    NumberField& height = low ? low_height_ : high_height_;
    if (height.Pending()) height.Leave();
    const Setting setting = low ? Setting::SiteCalLow : Setting::SiteCalHigh;
    // The mark asks for this one reading. It is removed below whatever the outcome, so that a
    // later write does not ask for the reading again.
    env_.marks.Mark(setting);
    (low ? in().SiteCalLowHeight : in().SiteCalHighHeight) = height.Value();
    WriteAndReadBack(kCalibrationPagesScope);
    // The height is shown again from the settings because the read-back may have changed it. A
    // failed write is not handled specially here: its warning stays and the fields show the stored
    // values.
    height.Show(low ? in().SiteCalLowHeight : in().SiteCalHighHeight);
    (low ? low_reading_ : high_reading_)
        .Show(low ? in().SiteCalLowReading : in().SiteCalHighReading);
    env_.marks.Unmark(setting);
  }

  static constexpr char kLow[] = "Low Calibration";
  static constexpr char kHigh[] = "High Calibration";
  static constexpr char kGenerate[] = "Generate Calibration Coefficients";
  NumberField& low_height_ = Add<NumberField>("LowHeight", "Height", -9999, 9999, 3, 0, kLow);
  Button& low_get_ = Add<Button>("LowGetReading", "Get Reading", kLow);
  NumberField& low_reading_ = Add<NumberField>("LowReading", "Reading", -9999, 9999, 3, 0, kLow);
  NumberField& high_height_ = Add<NumberField>("HighHeight", "Height", -9999, 9999, 3, 0, kHigh);
  Button& high_get_ = Add<Button>("HighGetReading", "Get Reading", kHigh);
  NumberField& high_reading_ = Add<NumberField>("HighReading", "Reading", -9999, 9999, 3, 0, kHigh);
  NumberField& gain_ = Add<NumberField>("Gain", "Gain", -9999, 9999, 3, 1, kGenerate);
  NumberField& offset_ = Add<NumberField>("Offset", "Offset", -9999, 9999, 3, 0, kGenerate);
  Button& generate_ = Add<Button>("Generate", "Generate", kGenerate);
  // Why the last "Generate" made no calibration; empty when it did or was not pressed.
  std::string refused_;
};

// Edits the radar's datum and range. The settings hold metres; the fields hold the chosen units,
// so Show and OnNext convert in opposite directions.
class RadarSetupPage final : public SetupPage {
 public:
  RadarSetupPage(SetupEnvironment& env, SetupPagesState& state)
      : SetupPage(PageId::kRadarSetup, "TRadarSetup", "Radar Setup", env, state) {
    datum_.on_leave = [this] { env_.marks.Mark(Setting::RadarDatum); };
    min_.on_leave = max_.on_leave = [this] { env_.marks.Mark(Setting::RadarRange); };
  }
  void Show() override {
    const bool feet = in().TideUnits == 2;
    const double scale = feet ? kFeetPerMetre : 1.0;
    datum_.unit = min_.unit = max_.unit = UnitLabel(in().TideUnits);
    // The limits are the instrument's, in metres; in feet they are shown in feet.
    min_.min = ToThreeDecimals(0.5 * scale);
    min_.max = ToThreeDecimals(20 * scale);
    max_.max = ToThreeDecimals(9999 * scale);
    datum_.min = ToThreeDecimals(-9999 * scale);
    datum_.max = ToThreeDecimals(9999 * scale);
    datum_.Show(in().RadarDatum * scale);
    min_.Show(in().RadarMinRange * scale);
    max_.Show(in().RadarMaxRange * scale);
  }
  PageId OnNext() override {
    // Both values are in the same units here, so they can be compared before conversion. Equal
    // ranges are refused as well.
    if (max_.Value() <= min_.Value()) {
      warning = "Maximum Range must be above Minimum Range.";
      return PageId::kStay;
    }
    // The instrument works in metres: the datum is converted like the ranges.
    const bool feet = in().TideUnits == 2;
    // Rounding brings the limits back exactly: 65.617 feet is 20.00006 m and becomes 20, and 1.640
    // feet is 0.49987 m and becomes 0.5. Without it a value at the limit could fall just outside
    // it.
    const auto metres = [feet](double v) { return feet ? ToThreeDecimals(v * kMetresPerFoot) : v; };
    in().RadarDatum = metres(datum_.Value());
    in().RadarMinRange = metres(min_.Value());
    in().RadarMaxRange = metres(max_.Value());
    return WriteAndReadBack(kCalibrationPagesScope) ? PageId::kSummary : PageId::kStay;
  }
  PageId Back() override { return PageId::kCalibrationType; }

 private:
  NumberField& datum_ = Add<NumberField>("Datum", "Datum", -9999, 9999, 3, 0);
  NumberField& min_ = Add<NumberField>("MinimumRange", "Minimum Range", 0.5, 20, 3, 0.5);
  NumberField& max_ = Add<NumberField>("MaximumRange", "Maximum Range", 0, 9999, 3, 20);
};

}  // namespace

// Creates a new page on each call and hands ownership to the caller. What has to survive from one
// page to the next must therefore be kept in env or state, not in the page.
std::unique_ptr<SetupPage> MakeSetupPage(PageId id, SetupEnvironment& env, SetupPagesState& state) {
  switch (id) {
    case PageId::kModeSetup:
      return std::make_unique<ModeSetupPage>(env, state);
    case PageId::kBurstSetup:
      return std::make_unique<BurstSetupPage>(env, state);
    case PageId::kTimeSetup:
      return std::make_unique<TimeSetupPage>(env, state);
    case PageId::kHardwareSetup:
      return std::make_unique<HardwareSetupPage>(env, state);
    case PageId::kUnitsSetup:
      return std::make_unique<UnitsSetupPage>(env, state);
    case PageId::kSiteInformation:
      return std::make_unique<SiteInformationPage>(env, state);
    case PageId::kOutputFormat:
      return std::make_unique<OutputFormatPage>(env, state);
    case PageId::kWireless:
      return std::make_unique<WirelessPage>(env, state);
    case PageId::kRadioDataPort:
      // One class serves both data ports; the flag selects its names, its page id and the stored
      // values it uses.
      return std::make_unique<DataPortPage>(env, state, true);
    case PageId::kGprsDataPort:
      return std::make_unique<DataPortPage>(env, state, false);
    case PageId::kStationSetup:
      return std::make_unique<StationSetupPage>(env, state);
    case PageId::kCalibrationType:
      return std::make_unique<CalibrationTypePage>(env, state);
    case PageId::kUserCalibration:
      return std::make_unique<UserCalibrationPage>(env, state);
    case PageId::kSiteCalibration:
      return std::make_unique<SiteCalibrationPage>(env, state);
    case PageId::kRadarSetup:
      return std::make_unique<RadarSetupPage>(env, state);
    default:
      // Ids without a page here, such as kStay, kSummary and kInstrumentMonitor, give null, so a
      // caller has to deal with those itself.
      return nullptr;
  }
}

}  // namespace hl
