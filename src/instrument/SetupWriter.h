#pragma once
// Writing the instrument's set-up: the settings the pages marked, one command each, in a fixed
// order, each acknowledged before the next goes out. Site calibration and the memory erase are
// settings too.

#include <array>
#include <string>
#include <vector>

#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkControl.h"

namespace hl {

// The settings in the order they are written.
enum class Setting : int {
  StationId = 1,
  PressureUnits,
  WindSpeedUnits,
  SiteCalLow,
  SiteCalHigh,
  SiteCal,
  UserBurst,
  SiteInformation,
  OperatingMode,
  OutputFormat,
  UserPressureCalibration,
  DisplayPeriod,
  RadioFitted,
  TransmissionDelay,
  BluetoothFitted,
  BluetoothOnPeriod,
  MetInput,
  PressureInput,
  RadarInput,
  AirPressureUnits,
  AirTemperatureUnits,
  RadarDatum,
  RadarRange,
  RtcTime,
  EraseMemory,  // marked by InterrogationControls::ReadFileTable, not here
};

inline constexpr int kSettingCount = static_cast<int>(Setting::EraseMemory);

// Which settings the next write sends. The pages mark what they change and clear the marks;
// writing leaves them as they are.
struct SetupMarks {
  void Mark(Setting s) { At(s) = 1; }
  void Unmark(Setting s) { At(s) = 0; }
  bool IsMarked(Setting s) const { return marks_[Index(s)] == 1; }
  // Unmarks first to last, both included.
  void Clear(Setting first, Setting last) {
    for (int i = static_cast<int>(first); i <= static_cast<int>(last); ++i)
      Unmark(static_cast<Setting>(i));
  }

 private:
  static size_t Index(Setting s) { return static_cast<size_t>(s) - 1; }
  int& At(Setting s) { return marks_[Index(s)]; }
  std::array<int, kSettingCount - 1> marks_{};
};

// How a set-up write ended.
struct SetupResult {
  int settings = 0;    // settings sent
  int unanswered = 0;  // of those, given up without any reply
  // Settings the instrument refused, with its reply.
  struct Refusal {
    Setting setting;
    std::string reply;
  };
  std::vector<Refusal> refused;
  // The settings the instrument acknowledged, and, when the write was cut short, those marked
  // that it did not (the one in progress included), each in the order of writing.
  std::vector<Setting> written;
  std::vector<Setting> not_written;
  bool stopped = false;
  bool port_closed = false;
  // Whether the write ran to its end, so that a read-back may follow it.
  bool Ended() const { return !stopped && !port_closed; }
  bool Complete() const { return Ended() && unanswered == 0 && refused.empty(); }
  // What went wrong, in the operator's words ("Radar Range refused by the instrument: ERROR");
  // empty when the write was complete.
  std::string Problem() const;
  // For a write cut short: "written: Pressure Units; not written: Site Information, Operating
  // Mode" (either part left out when it has none).
  std::string CutShort() const;
};

class SetupWriter {
 public:
  // Plugs the acknowledgement into the command set for its lifetime.
  SetupWriter(InstrumentContext& ctx, LinkControl& link_control, CommandSet& commands,
              InterrogationControls& controls, SetupMarks& marks);
  ~SetupWriter();
  SetupWriter(const SetupWriter&) = delete;
  SetupWriter& operator=(const SetupWriter&) = delete;

  // Sends the marked settings; returns when every one was acknowledged, refused or given up, or
  // at once on a stop or cancel request or when the main port closes. Status panel 0 ends with
  // "Instrument Setup Complete" only when every setting sent had a reply.
  SetupResult WriteSetup();
  // The settings and unit texts the commands are built from; by default the station's own. The
  // set-up pages edit copies, which become the station's only through the read-back.
  void SetSource(const InstrumentSettings* instrument,
                 const std::array<StationRecord, kStations>* stations) {
    source_instrument_ = instrument;
    source_stations_ = stations;
  }

  bool IsMarked(Setting s) const;
  // The command that writes a setting now, from InstrumentSettings, station 1's unit texts and the
  // local clock; empty when a unit text has no code.
  std::string Command(Setting s) const;
  // The status text shown while a setting is written ("Setting Station ID").
  static const char* SettingText(Setting s);

 private:
  InstrumentContext& ctx_;
  LinkControl& link_control_;
  CommandSet& commands_;
  InterrogationControls& controls_;
  SetupMarks& marks_;
  const InstrumentSettings* source_instrument_ = nullptr;
  const std::array<StationRecord, kStations>* source_stations_ = nullptr;
  int acknowledged_ = 0;
};

}  // namespace hl
