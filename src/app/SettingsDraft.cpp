/*
 * Carries the operator's settings out of the station into a draft, checks the draft, and puts it
 * back. From fills the copy, the Check functions each judge one text, and Problems runs them over
 * a whole draft. ApplySettings checks nothing itself, so Problems has to come back empty first. It
 * compares the draft with the station before it overwrites anything, then goes on to the settings,
 * the store and the configuration file. The differences it returns tell the caller which data
 * files to make and which predictions to load.
 */
#include "app/SettingsDraft.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "app/Configuration.h"
#include "app/Station.h"
#include "base/NumberFormat.h"

namespace hl {
namespace {

std::string Said(std::string_view what, std::string_view problem) {
  return std::string(what) + ": " + std::string(problem);
}

// Folder settings end with the separator.
std::string WithSeparator(std::string dir) {
  // Empty stays empty, because it means no folder, while "/" would name the top of the file
  // system. "/data" becomes "/data/", and "/data/" is left as it is.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Only the fitted flag counts. Labels, units and limits go into the running store at once, so a
// change in them asks for no restart.
bool SlotsDiffer(const SensorSlot& a, const SensorSlot& b) {
  return a.fitted != b.fitted;
}

}  // namespace

SettingsDraft SettingsDraft::From(const Station& station) {
  SettingsDraft d;
  d.view_points = station.app().ViewPoints;
  // Milliseconds become whole seconds, and a remainder is dropped: 300000 gives 300, 1500 gives 1.
  d.old_data_seconds = station.app().OldDataPeriodMs / 1000;
  d.period = station.app().Period;
  d.daily_directory = station.app().DailyDirectory;
  d.backup_directory = station.app().BackupDirectory;
  d.remote_directory = station.app().RemoteDirectory;
  for (int n = 1; n <= Predictions::kSlots; ++n)
    d.prediction_files[static_cast<size_t>(n - 1)] = station.predictions().FileName(n);
  d.stations = station.stations();
  // Kept in the draft so that Problems can look up relative folders without a station.
  d.root = station.Root();
  return d;
}

std::string WholeRange::Text() const {
  return std::to_string(low) + " to " + std::to_string(high);
}

std::string SpreadLimitRange() {
  return "0 to " + FormatReal(kSpreadLimitHigh);
}

std::optional<std::string> CheckWhole(std::string_view what, std::string_view text,
                                      WholeRange range, int& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int v = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use, so the end pointer must have reached
  // the end of the text: " 60 " gives 60 once the blanks are cut, while "60s" and "+60" are
  // refused. A number too large for an int comes back as an error and is refused too. On a refusal
  // value keeps what it held.
  if (text.empty() || err != std::errc() || end != text.data() + text.size() || v < range.low ||
      v > range.high)
    return Said(what, "a whole number from " + range.Text());
  value = v;
  return std::nullopt;
}

std::optional<std::string> CheckSpreadLimit(std::string_view what, std::string_view text) {
  double v = 0;
  // The parsed number is dropped: a slot keeps its limits as the text typed.
  if (!ParseReal(text, v) || v < 0 || v > kSpreadLimitHigh)
    return Said(what, "a number from " + SpreadLimitRange());
  return std::nullopt;
}

std::optional<std::string> CheckNamePart(std::string_view what, std::string_view text) {
  // Where char is signed, the bytes of UTF-8 text from 0x80 up are negative. Without the cast they
  // would count as below 0x20, and a degree sign in the units would be refused.
  for (char c : text)
    if (c == ';' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return Said(what, "no \";\", tab or control character");
  return std::nullopt;
}

std::optional<std::string> CheckFolder(std::string_view what, std::string_view path,
                                       const std::string& root) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  // With the error code a path that cannot be looked at gives false instead of an exception, and
  // is reported like a missing folder.
  if (!std::filesystem::is_directory(ResolveInRoot(root, std::string(path)), ec))
    return Said(what, "an existing folder, or empty for none");
  return std::nullopt;
}

std::optional<std::string> CheckPredictionFile(std::string_view what, std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  // Not resolved in the root, unlike a folder: a relative path is looked up from the program's
  // working directory.
  if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec))
    return Said(what, "an existing prediction file, or empty for none");
  return std::nullopt;
}

std::vector<std::string> Problems(const SettingsDraft& d) {
  std::vector<std::string> problems;
  // Collects instead of stopping, so one bad field does not hide the next.
  const auto add = [&](std::optional<std::string> p) {
    if (p) problems.push_back(std::move(*p));
  };
  int ignored = 0;
  // The draft holds numbers already. They go back to text to pass through the same check, with the
  // same wording, as a typed field.
  add(CheckWhole("View Points", std::to_string(d.view_points), kViewPointsRange, ignored));
  add(CheckWhole("Old Data Period", std::to_string(d.old_data_seconds), kOldDataSecondsRange,
                 ignored));
  add(CheckFolder("Daily File Location", d.daily_directory, d.root));
  add(CheckFolder("Backup File Location", d.backup_directory, d.root));
  add(CheckFolder("Remote Data File Location", d.remote_directory, d.root));
  for (int n = 1; n <= Predictions::kSlots; ++n)
    add(CheckPredictionFile("Prediction file " + std::to_string(n),
                            d.prediction_files[static_cast<size_t>(n - 1)]));
  for (int k = 1; k <= kStations; ++k) {
    const StationRecord& st = d.stations[static_cast<size_t>(k - 1)];
    const std::string station = "Station " + std::to_string(k);
    if (const std::string p = StationNameProblem(st.name); !p.empty())
      problems.push_back(station + " name: " + p);
    for (int i = 0; i < kSlotsPerStation; ++i) {
      const SensorSlot& slot = st.slots[static_cast<size_t>(i)];
      const std::string where = station + " channel " + std::to_string(i + 1);
      add(CheckNamePart(where + " label", slot.label));
      add(CheckNamePart(where + " units", slot.units));
      add(CheckSpreadLimit(where + " Max", slot.max));
      add(CheckSpreadLimit(where + " Min", slot.min));
      double high = 0, low = 0;
      // Compared only when both texts are numbers; one that is not has been reported just above.
      // Equal limits pass: Max 5 with Min 5 is accepted, Min 6 is not.
      if (ParseReal(slot.max, high) && ParseReal(slot.min, low) && low > high)
        problems.push_back(where + ": Min must not be above Max");
    }
  }
  return problems;
}

SettingsApplied ApplySettings(const SettingsDraft& d, Station& station) {
  SettingsApplied out;
  AppSettings& app = station.app();
  // The separator is added before a folder is compared or stored, so "/data" and "/data/" come out
  // the same.
  const auto InRoot = [&](const std::string& folder) {
    return ResolveInRoot(station.Root(), WithSeparator(folder));
  };
  // The comparisons down to the prediction slots read the station's old values, so they must stay
  // ahead of the assignments.
  out.needs_restart = d.view_points != app.ViewPoints;
  for (int k = 0; k < kStations; ++k)
    for (int i = 0; i < kSlotsPerStation; ++i)
      out.needs_restart |=
          SlotsDiffer(d.stations[static_cast<size_t>(k)].slots[static_cast<size_t>(i)],
                      station.stations()[static_cast<size_t>(k)].slots[static_cast<size_t>(i)]);
  out.daily_changed = InRoot(d.daily_directory) != app.DailyDirectory;
  out.backup_changed = InRoot(d.backup_directory) != app.BackupDirectory;
  out.remote_changed = InRoot(d.remote_directory) != app.RemoteDirectory;
  for (int n = 1; n <= Predictions::kSlots; ++n)
    if (d.prediction_files[static_cast<size_t>(n - 1)] != station.predictions().FileName(n))
      out.prediction_slots.push_back(n);

  // The store is built on the fitted channels and the view points: it keeps the ones it was built
  // on until live mode starts again and builds it from the file.
  app.ViewPoints = d.view_points;
  // The largest accepted period, 86400 s, gives 86400000 ms, which fits an int.
  app.OldDataPeriodMs = d.old_data_seconds * 1000;
  app.Period = d.period;
  app.DailyDirectory = InRoot(d.daily_directory);
  app.BackupDirectory = InRoot(d.backup_directory);
  app.RemoteDirectory = InRoot(d.remote_directory);
  // A switch follows its folder only when the folder changed: a new folder turns saving on, a
  // cleared one turns it off. With the folder unchanged, a switch that was off stays off.
  if (out.daily_changed) app.DailySave = app.DailyDirectory.empty() ? 0 : 1;
  if (out.backup_changed) app.BackupSave = app.BackupDirectory.empty() ? 0 : 1;
  if (out.remote_changed) app.RemoteOpen = app.RemoteDirectory.empty() ? 0 : 1;
  station.stations() = d.stations;
  for (int n : out.prediction_slots)
    station.predictions().SetFileName(n, d.prediction_files[static_cast<size_t>(n - 1)]);

  // What the store can take at once: names, labels, units and the spread limits.
  station.store().RenameChannels(station.stations());
  for (int k = 0; k < station.store().ChannelCount(); ++k) {
    // The channel's station counts from 1 and its slot from 0, so only the station index takes the
    // -1.
    const SensorChannel& ch = station.store().Channel(k);
    const SensorSlot& slot =
        station.stations()[static_cast<size_t>(ch.station - 1)].slots[static_cast<size_t>(ch.slot)];
    station.store().SetLimits(k, slot.max, slot.min);
  }

  const int old_data_ms = app.OldDataPeriodMs;
  // The silent-station alarm takes the new period now, not at the next start.
  station.quality().SetOldDataPeriod(old_data_ms);
  const std::array<StationRecord, kStations>& stations = station.stations();
  // The callback runs after the station's own keys are laid down and before the save, so these
  // values win and go out in the same write.
  out.write_failure = station.WriteIniFile([old_data_ms, &stations](IniDocument& ini) {
    // The start reads the period from "Display"; the settings' write puts it under "Site".
    ini.WriteInteger("Display", "Old Data Period", old_data_ms);
    // The program reads labels but never writes them; the operator's labels are written here.
    for (int k = 1; k <= kStations; ++k)
      for (int i = 0; i < kSlotsPerStation; ++i) {
        // Sections count on from 0 through all stations: station 2's first slot has the number
        // kSlotsPerStation.
        const std::string section = "Serial " + std::to_string(kSlotsPerStation * (k - 1) + i);
        const std::string& label =
            stations[static_cast<size_t>(k - 1)].slots[static_cast<size_t>(i)].label;
        // An empty label is written only over a label already in the file: clearing one takes
        // effect, and a file that never had the key does not gain it.
        if (!label.empty() || ini.Get(section, "Label")) ini.WriteString(section, "Label", label);
      }
  });
  if (out.write_failure) station.ReportWriteFailure(*out.write_failure);
  return out;
}

}  // namespace hl
