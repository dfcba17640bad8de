#pragma once
// The keys of the configuration file: which section and key holds each setting, its default,
// and the order in which they are read and written.

#include <array>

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
// "Index" to "Header" of the full read, in their order.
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
