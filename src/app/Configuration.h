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

// Why the program must not start on this configuration file: it is there but nothing of it can be
// read (larger than any configuration, no permission, not a file). Running on the defaults then
// would log nothing while the station looks set up; nullopt when the file can be used (or is
// missing: a first start).
std::optional<std::string> ConfigurationRefusal(const std::string& ini_path);

// A data folder set as a relative path ("Data/Daily/") lies in the root, wherever the program was
// started from; an absolute path and an empty one (none) stay as they are.
std::string ResolveInRoot(const std::string& root, const std::string& folder);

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
// replaced by the default; OldDataPeriodProblem says why. The data folders are resolved against
// the root.
void ReadProgramAndInstrumentKeys(const IniDocument& ini, AppSettings& app,
                                  InstrumentSettings& instrument, Predictions& predictions,
                                  const std::string& root);
// The three port sections.
void ReadPortKeys(const IniDocument& ini, LinkSettings& links);
// Station names and the fifteen slots of each station.
void ReadStationKeys(const IniDocument& ini, std::array<StationRecord, kStations>& stations);

// Writes every program, instrument, port, station and channel key in the file's order. A data
// folder the file gives relative to the root keeps its relative form while it still names the
// folder in use, so a root moved elsewhere takes its folders with it.
void WriteSettingsKeys(IniDocument& ini, const AppSettings& app,
                       const InstrumentSettings& instrument, const Predictions& predictions,
                       const LinkSettings& links,
                       const std::array<StationRecord, kStations>& stations,
                       const std::string& root);

}  // namespace hl
