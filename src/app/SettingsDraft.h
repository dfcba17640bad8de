#pragma once
// What the Settings window edits: a copy of the station's settings that the operator changes
// field by field, the checks of each field (with the range said), and how an accepted draft
// goes into the station and its configuration file.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/AppSettings.h"
#include "core/Store.h"
#include "prediction/PredictionSeries.h"

namespace hl {

class Station;

struct SettingsDraft {
  int view_points = 60;
  int old_data_seconds = 300;
  FilePeriod period = FilePeriod::kContinuous;
  std::string daily_directory;
  std::string backup_directory;
  std::string remote_directory;
  std::array<std::string, Predictions::kSlots> prediction_files;
  // Names, and per slot: fitted, label, units and the spread limits of the last-data window.
  std::array<StationRecord, kStations> stations;
  // The station's root: a folder typed as a relative path lies in it.
  std::string root;

  static SettingsDraft From(const Station& station);
};

// The ranges of the numeric fields, as the window shows them beside the field.
struct WholeRange {
  int low;
  int high;
  std::string Text() const;  // "1 to 100000"
};
inline constexpr WholeRange kViewPointsRange{1, kMaxViewPoints};
inline constexpr WholeRange kOldDataSecondsRange{1, 86400};
// Spread limits are standard deviations in the channel's units.
inline constexpr double kSpreadLimitHigh = 100000.0;
std::string SpreadLimitRange();  // "0 to 100000"

// Each check returns the problem in the operator's words, the range included; nullopt when the
// text is acceptable (and then sets the value).
std::optional<std::string> CheckWhole(std::string_view what, std::string_view text,
                                      WholeRange range, int& value);
std::optional<std::string> CheckSpreadLimit(std::string_view what, std::string_view text);
// A label or units text becomes part of a channel's name ("Pier Tide;M") and of the data files'
// title lines: no ";" and no tab or other control character.
std::optional<std::string> CheckNamePart(std::string_view what, std::string_view text);
// A folder setting: empty (none) or an existing folder (a relative path is taken in the root).
std::optional<std::string> CheckFolder(std::string_view what, std::string_view path,
                                       const std::string& root = {});
// A prediction file: empty (none) or an existing file.
std::optional<std::string> CheckPredictionFile(std::string_view what, std::string_view path);

// Every problem of a draft, in the order of the window's fields; empty when it may be applied.
std::vector<std::string> Problems(const SettingsDraft& draft);

// What applying a draft did.
struct SettingsApplied {
  // The configuration file could not be written (the station's settings hold the draft anyway).
  std::optional<std::string> write_failure;
  // Fitted channels or View Points changed: the store is built on them, so they take effect when
  // live mode starts again (the Comms Wizard, or the next start).
  bool needs_restart = false;
  // Prediction slots whose file changed (1..5): the window loads them.
  std::vector<int> prediction_slots;
  // A folder changed: the data files are to be made there.
  bool daily_changed = false;
  bool backup_changed = false;
  bool remote_changed = false;
};

// Puts a draft without problems into the station (names, units and limits at once into the
// store) and writes the configuration file through the station's own write, which keeps every
// key it does not know. "Old Data Period" is written where the next start reads it as well.
SettingsApplied ApplySettings(const SettingsDraft& draft, Station& station);

}  // namespace hl
