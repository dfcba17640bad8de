#pragma once
// The keys of the configuration file: which section and key holds each setting, its default,
// and the order in which they are read and written.

#include <array>
#include <optional>
#include <string>

#include "base/IniDocument.h"
#include "core/AppSettings.h"
#include "core/InstrumentSettings.h"
#include "core/Store.h"
#include "instrument/LinkSettings.h"

namespace hl {

class Predictions;

inline constexpr char kIniFileName[] = "HARBOURLINE.INI";
// Section "Header": the instrument's software version as text. The file's "Software Version" key
// is written twice, the station ID last, so it cannot keep the version itself.
inline constexpr char kSoftwareVersionTextKey[] = "Software Version Text";

// "View Points" of section "Display", 60 when absent, within 1 to kMaxViewPoints.
int ReadViewPoints(const IniDocument& ini);
// The Old Data Period ("Old Data Period" of "Display", in ms) the program takes: from one second
// to one day, as the settings window offers it.
inline constexpr int kDefaultOldDataPeriodMs = 300000;
inline constexpr int kMinOldDataPeriodMs = 1000;
inline constexpr int kMaxOldDataPeriodMs = 86400000;
// Why a period read from the file is refused ("... -1000 ms is not from 1 to 86400 s ..."), or
// nullopt when it is taken.
std::optional<std::string> OldDataPeriodProblem(int period_ms);

// "Index" to "Header" of the full read, in their order. An Old Data Period out of range is
// replaced by the default; OldDataPeriodProblem says why.
void ReadProgramAndInstrumentKeys(const IniDocument& ini, AppSettings& app,
                                  InstrumentSettings& instrument, Predictions& predictions);
// The three port sections.
void ReadPortKeys(const IniDocument& ini, LinkSettings& links);
// Station names and the fifteen slots of each station.
void ReadStationKeys(const IniDocument& ini, std::array<StationRecord, kStations>& stations);

// Writes every program, instrument, port, station and channel key in the file's order.
void WriteSettingsKeys(IniDocument& ini, const AppSettings& app,
                       const InstrumentSettings& instrument, const Predictions& predictions,
                       const LinkSettings& links,
                       const std::array<StationRecord, kStations>& stations);

}  // namespace hl
