#pragma once
// The set-up and calibration pages of the wizard as plain models: their controls, what each
// control changes and marks, and which page comes next. A window draws a model's controls and
// forwards what the user does; tests drive the models directly.
//
// Controls follow one marking rule: a choice or check box that the page preselects runs its own
// handler when the preselection changes its state (a choice whose items were just rebuilt has no
// current item, so its preselection always runs it), exactly as a pick by the user would. Number
// and text fields act when the user leaves them or confirms them with Enter; a field still being
// edited when "Next" is pressed is left first, so a value typed there is never dropped.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "core/InstrumentSettings.h"
#include "core/LinkState.h"
#include "core/Store.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkSettings.h"
#include "instrument/SetupWriter.h"

namespace hl {

enum class PageId {
  kStay,  // the page stays (a "Next" that only showed a correction)
  kSummary,
  kModeSetup,
  kBurstSetup,
  kTimeSetup,
  kHardwareSetup,
  kUnitsSetup,
  kSiteInformation,
  kOutputFormat,
  kWireless,
  kRadioDataPort,
  kGprsDataPort,
  kStationSetup,
  kCalibrationType,
  kUserCalibration,
  kSiteCalibration,
  kRadarSetup,
  kInstrumentMonitor,
};

// One control of a page. A window builds a widget per control and copies the state back after
// every event.
class PageControl {
 public:
  enum class Kind { kLabel, kChoice, kCheck, kNumber, kText, kButton, kGrid };
  PageControl(Kind kind, std::string name, std::string caption, std::string group)
      : kind(kind), name(std::move(name)), caption(std::move(caption)), group(std::move(group)) {}
  virtual ~PageControl() = default;
  const Kind kind;
  const std::string name;     // the object name of its widget
  const std::string caption;  // its label (a label's text, a button's caption)
  const std::string group;    // the group box it sits in, empty for none
  std::string hint;
  bool visible = true;
  bool enabled = true;
};

class Label : public PageControl {
 public:
  Label(std::string name, std::string text, std::string group = {})
      : PageControl(Kind::kLabel, std::move(name), std::move(text), std::move(group)) {}
  std::string text = caption;
};

class Choice : public PageControl {
 public:
  Choice(std::string name, std::string caption, std::vector<std::string> items,
         std::string group = {})
      : PageControl(Kind::kChoice, std::move(name), std::move(caption), std::move(group)),
        items_(std::move(items)) {}
  // New items and no current item.
  void SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    index_ = -1;
  }
  // The page's preselection and the user's pick alike: the handler runs when the current item
  // changes. An index outside the items selects nothing and runs nothing.
  void Select(int index);
  int Index() const { return index_; }
  std::string Text() const { return index_ >= 0 ? items_[size_t(index_)] : std::string(); }
  const std::vector<std::string>& Items() const { return items_; }
  std::function<void(int)> on_change;

 private:
  std::vector<std::string> items_;
  int index_ = -1;
};

class CheckBox : public PageControl {
 public:
  CheckBox(std::string name, std::string caption, std::string group = {})
      : PageControl(Kind::kCheck, std::move(name), std::move(caption), std::move(group)) {}
  // Preselection and click alike: the handler runs when the state changes.
  void Set(bool checked);
  bool Checked() const { return checked_; }
  std::function<void(bool)> on_change;

 private:
  bool checked_ = false;
};

// A number entry with limits and decimals (0 decimals: whole numbers).
class NumberField : public PageControl {
 public:
  NumberField(std::string name, std::string caption, double min, double max, int decimals,
              double initial, std::string group = {})
      : PageControl(Kind::kNumber, std::move(name), std::move(caption), std::move(group)),
        min(min),
        max(max),
        decimals(decimals),
        value_(initial) {}
  double min, max;
  const int decimals;
  std::string unit;        // shown after the field
  bool read_only = false;  // shows what the instrument reported; not for typing
  // The page fills it (a typed value not yet left is replaced); nothing runs.
  void Show(double v) {
    value_ = Round(v);
    pending_ = false;
  }
  // The user types: the value changes and is pending until the field is left. `on_typed` may
  // put it back (a station ID outside its range).
  void Type(double v);
  // The field is left or Enter confirms it: the value is held to the limits and on_leave runs.
  void Leave();
  bool Pending() const { return pending_; }
  double Value() const { return value_; }
  int IntValue() const;
  std::function<void()> on_leave;
  std::function<void()> on_typed;
  double Round(double v) const;

 private:
  double value_;
  bool pending_ = false;
};

class TextField : public PageControl {
 public:
  TextField(std::string name, std::string caption, size_t max_length, std::string group = {})
      : PageControl(Kind::kText, std::move(name), std::move(caption), std::move(group)),
        max_length(max_length) {}
  const size_t max_length;
  void Show(const std::string& t);
  void Type(const std::string& t);
  void Leave();
  bool Pending() const { return pending_; }
  const std::string& Text() const { return text_; }
  std::function<void()> on_leave;

 private:
  std::string text_;
  bool pending_ = false;
};

class Button : public PageControl {
 public:
  Button(std::string name, std::string caption, std::string group = {})
      : PageControl(Kind::kButton, std::move(name), std::move(caption), std::move(group)) {}
  std::function<void()> on_click;
  void Click() {
    if (on_click && enabled) on_click();
  }
};

// The station grid: a row per station with its box, name and port.
class StationGrid : public PageControl {
 public:
  StationGrid(std::string name) : PageControl(Kind::kGrid, std::move(name), {}, {}) {}
  struct Row {
    bool fitted = false;
    std::string name;
    std::string port;  // "Serial Port", "Radio Port", "GPRS Port"
  };
  std::array<Row, kStations> rows;
  static const std::vector<std::string>& PortTexts();
  // The user ticks or clears a station's box; the grid is then taken over.
  std::function<void(int station, bool fitted)> on_tick;
  void Tick(int station, bool fitted) {
    rows[size_t(station)].fitted = fitted;
    if (on_tick) on_tick(station, fitted);
  }
};

// What the pages work on, and the sequences they start.
struct SetupEnvironment {
  SetupEnvironment(InstrumentSettings& instrument, std::array<StationRecord, kStations>& stations,
                   SetupMarks& marks, LinkSettings& links)
      : instrument(instrument), stations(stations), marks(marks), links(links) {}
  InstrumentSettings& instrument;
  std::array<StationRecord, kStations>& stations;
  SetupMarks& marks;
  LinkSettings& links;
  int multi_gauge = 0;
  // WriteSetup and how it ended; an interrogation of every question (0) or the calibration ones
  // (1), false when it was stopped; the configuration write; the serial ports free now; opening
  // a data port.
  std::function<SetupResult()> write_setup;
  std::function<bool(int scope)> interrogate;
  // After an interrogation that failed: whether it ended because the instrument port closed.
  std::function<bool()> read_back_port_closed;
  std::function<void()> write_configuration;
  // A question with Yes and No (a value outside its plausible range); none answers Yes.
  std::function<bool(const std::string& question)> confirm;
  std::function<std::vector<std::string>()> list_ports;
  std::function<void(PortId)> open_data_port;
  // The instrument's clock now, as the interrogation measured it against the PC's.
  std::function<TDateTime()> instrument_clock;
};

// What the pages remember between them for the run.
struct SetupPagesState {
  int BurstCorrected = 0;
  int SiteCalGenerated = 0;
  int CalibrationKind = 0;  // 0 none, 1 user, 2 site, 3 radar
  // The tide units the instrument has, as the calibration branch found them or last wrote them:
  // what the calibration type page's "Back" puts back. Not active outside the branch.
  struct Units {
    bool active = false;
    int tide_units = 0;
    std::string text;  // station 1's tide unit text
    bool marked = false;
  } CalibrationUnits;
  int LastRadioPort = 2, LastRadioRateCode = static_cast<int>(DataPortBaud::k115200);
  int LastGprsPort = 3, LastGprsRateCode = static_cast<int>(DataPortBaud::k115200);
};

class SetupPage {
 public:
  SetupPage(PageId id, std::string name, std::string caption, SetupEnvironment& env,
            SetupPagesState& state)
      : id(id), name(std::move(name)), caption(std::move(caption)), env_(env), state_(state) {}
  virtual ~SetupPage() = default;
  SetupPage(const SetupPage&) = delete;
  SetupPage& operator=(const SetupPage&) = delete;

  const PageId id;
  const std::string name;
  const std::string caption;
  std::vector<std::string> notes;  // lines of text the page shows under its controls
  // What the page has to tell: a value it changed and why, a setting the instrument refused.
  // Empty when there is nothing to say.
  std::string warning;

  // Runs the page's "on show": the preselections (and their marks).
  virtual void Show() {}
  // "Next": pending fields are left first. kStay keeps the page.
  PageId Next();
  virtual PageId Back() = 0;
  // Once a second while shown (the clock page).
  virtual void Tick() {}
  // A page that has nothing to show passes on to this one when it is shown (kStay: it shows).
  PageId Redirect() const { return redirect_; }

  const std::vector<std::unique_ptr<PageControl>>& Controls() const { return controls_; }
  PageControl* Find(const std::string& control_name) const;
  template <class T>
  T& Get(const std::string& control_name) const {
    return dynamic_cast<T&>(*Find(control_name));
  }

 protected:
  virtual PageId OnNext() = 0;
  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto control = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *control;
    controls_.push_back(std::move(control));
    return ref;
  }
  // The end of the "Change Setup" branch: write, read everything back, save the configuration.
  // The page stays, saying why, when the instrument did not take every setting.
  PageId FinishSetup();
  // WriteSetup and, when it ran to its end, the read-back of `scope`, so that the settings become
  // what the instrument reports. False, with the warning saying why, when a setting was refused
  // or unanswered or the write was cut short (no read-back follows a cut write).
  bool WriteAndReadBack(int scope);
  // What a failed read-back after a write says: the port closed, or the read-back cancelled.
  std::string NotReadBackWarning() const;
  bool Confirm(const std::string& question) { return !env_.confirm || env_.confirm(question); }

  SetupEnvironment& env_;
  SetupPagesState& state_;
  InstrumentSettings& in() { return env_.instrument; }
  std::string& UnitText(int slot) { return env_.stations[0].slots[size_t(slot)].units; }
  PageId redirect_ = PageId::kStay;

 private:
  std::vector<std::unique_ptr<PageControl>> controls_;
};

// Makes the model of a page. nullptr for the summary and the monitor, which are not set-up pages.
std::unique_ptr<SetupPage> MakeSetupPage(PageId id, SetupEnvironment& env, SetupPagesState& state);

// The continuous sampling rate, as the summary and the mode page both say it.
const char* ContinuousRateText(int radar_fitted);

// The burst timing rule: the period cannot outlast the interval less 7 s, and neither is below
// 1. Returns what was corrected and why, in the operator's words; empty when nothing was.
std::string CorrectBurst(int& interval_min, int& period_s);

// Plausible tide calibrations: a gain (level per decibar) within kPlausibleGain of the fresh and
// sea water gains, an offset within kPlausibleOffsetMetres; both in feet for tide units 2.
// Outside them the operator is asked to confirm.
inline constexpr double kPlausibleGainMin = 0.5, kPlausibleGainMax = 2.0;
inline constexpr double kPlausibleOffsetMetres = 100;
// Why a calibration is implausible, empty when it is plausible.
std::string ImplausibleCalibration(double gain, double offset, int tide_units);

// The feet and metres of the radar page.
inline constexpr double kFeetPerMetre = 3.28084;
inline constexpr double kMetresPerFoot = 0.3048;
// A value held to three decimals, as the number fields show it.
double ToThreeDecimals(double v);

}  // namespace hl
