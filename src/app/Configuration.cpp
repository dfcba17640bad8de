/*
 * Moves settings between an INI document and the in-memory records for the program, the
 * instrument, the ports and the stations. Three readers fill those records, and one writer puts
 * them back, for the most part under the same keys, so renaming a key on one side means renaming
 * it on the other. Values that are missing or out of range generally become defaults; two
 * functions return a text for the operator instead, one for a file that yields nothing and one for
 * an unusable period. Folders are joined to the root on reading and keep their relative spelling
 * on writing. Nothing is remembered between calls: all state is in the arguments.
 */
#include "app/Configuration.h"

#include <algorithm>
#include <string>

#include "base/NumberFormat.h"
#include "prediction/PredictionSeries.h"

namespace hl {
namespace {

// A floating-point value kept as text; text that does not read as a number gives the default.
double ReadReal(const IniDocument& ini, const char* section, const char* key, double fallback) {
  double v = fallback;
  const auto text = ini.Get(section, key);
  // Only a successful parse returns v. The other path returns fallback itself, so whatever a
  // failed parse leaves in v cannot get out.
  if (text && ParseReal(*text, v)) return v;
  return fallback;
}

// The number is appended with nothing between, so the key passed in must end with its own space:
// "Prediction Time Flag " with 3 gives "Prediction Time Flag 3".
std::string Numbered(const char* key, int n) {
  return key + std::to_string(n);
}

// Stations count from 1 and slots from 0, which gives one unbroken run of sections: station 1 slot
// 0 is "Serial 0", and station 2 slot 0 is "Serial " followed by the value of kSlotsPerStation.
// Changing that constant would move every station after the first to other sections of existing
// files.
std::string SlotSection(int station, int slot) {
  return "Serial " + std::to_string(kSlotsPerStation * (station - 1) + slot);
}

}  // namespace

// An empty folder stays empty rather than becoming the root, so "no folder set" survives. A path
// starting with "/" is returned unchanged, as is any folder when root is empty. Root "/srv/hl" or
// "/srv/hl/" with "Data" gives "/srv/hl/Data" either way; nothing else is normalised.
std::string ResolveInRoot(const std::string& root, const std::string& folder) {
  if (folder.empty() || folder.front() == '/' || root.empty()) return folder;
  return (root.back() == '/' ? root : root + "/") + folder;
}

namespace {

// Memory holds the resolved path, so writing it straight back would turn a relative entry into an
// absolute one at the first save. With root "/srv/hl", an entry "Data" is left alone while the
// folder is still "/srv/hl/Data"; once the folder is "/mnt/x", that path replaces it. The
// comparison is on exact text.
void WriteFolder(IniDocument& ini, const char* section, const char* key, const std::string& folder,
                 const std::string& root) {
  const std::optional<std::string> given = ini.Get(section, key);
  if (given && !given->empty() && given->front() != '/' && ResolveInRoot(root, *given) == folder)
    return;
  ini.WriteString(section, key, folder);
}

}  // namespace

// An empty result means the start may go on. A load that failed but still left some settings in
// the document is accepted; only a failure with no settings at all gives a text, which begins with
// the reason Load returned.
std::optional<std::string> ConfigurationRefusal(const std::string& ini_path) {
  IniDocument ini;
  const std::optional<std::string> failure = ini.Load(ini_path);
  if (!failure || ini.HoldsSettings()) return std::nullopt;
  return *failure +
         "; nothing of the configuration could be read, so the station would log nothing: the "
         "program does not start on it. Put a good copy of the file in its place, or move it "
         "aside to start with a new configuration";
}

// Kept apart from ReadProgramAndInstrumentKeys, which does not set app.ViewPoints although
// WriteSettingsKeys saves it, so the caller has to store this result. An entry of 0 or below gives
// 1.
int ReadViewPoints(const IniDocument& ini) {
  return std::clamp(ini.ReadInteger("Display", "View Points", 60), 1, kMaxViewPoints);
}

// Both limits are themselves accepted. This only words the problem; the caller puts the default in
// place. The limits are shown by whole-number division, so 1500 ms would read as 1 s.
std::optional<std::string> OldDataPeriodProblem(int period_ms) {
  if (period_ms >= kMinOldDataPeriodMs && period_ms <= kMaxOldDataPeriodMs) return std::nullopt;
  return "The Old Data Period " + std::to_string(period_ms) +
         " ms in the configuration is not from " + std::to_string(kMinOldDataPeriodMs / 1000) +
         " to " + std::to_string(kMaxOldDataPeriodMs / 1000) +
         " s: " + std::to_string(kDefaultOldDataPeriodMs / 1000) + " s is used instead";
}

void ReadProgramAndInstrumentKeys(const IniDocument& ini, AppSettings& app, InstrumentSettings& in,
                                  Predictions& predictions, const std::string& root) {
  app.CurrentPreset = ini.ReadInteger("Display", "Index", 1);
  app.OldDataPeriodMs = ini.ReadInteger("Display", "Old Data Period", kDefaultOldDataPeriodMs);
  // The text is dropped here, and afterwards the field no longer shows that the file held an
  // unusable value. Whoever wants to report it must check the number from the file.
  if (OldDataPeriodProblem(app.OldDataPeriodMs)) app.OldDataPeriodMs = kDefaultOldDataPeriodMs;
  in.SerialNumber = ini.ReadInteger("SerialNo", "Harbourline", 0);
  app.MultiGauge = ini.ReadInteger("Site", "MultiGauge", 0);
  in.FirmwareGeneration = ini.ReadInteger("Instrument", "Version", 0);

  const char* file = "File";
  const int period = ini.ReadInteger(file, "Period", 0);
  // The range is checked before the cast so that the enum never holds a number outside 0 to 3: an
  // entry of 4 or -1 becomes kContinuous.
  app.Period =
      period >= 0 && period <= 3 ? static_cast<FilePeriod>(period) : FilePeriod::kContinuous;
  app.DailySave = ini.ReadInteger(file, "Daily Save Flag", 0);
  app.DailyDirectory = ResolveInRoot(root, ini.ReadString(file, "Daily File Directory", ""));
  app.BackupSave = ini.ReadInteger(file, "Data Save Flag", 0);
  app.BackupDirectory = ResolveInRoot(root, ini.ReadString(file, "Backup File Directory", ""));
  // Keys and Predictions count from 1 to 5 but the arrays from 0, so "Prediction Time Flag 1"
  // fills PredictionMode[0].
  for (int n = 1; n <= 5; ++n)
    app.PredictionMode[n - 1] = ini.ReadInteger(file, Numbered("Prediction Time Flag ", n), 1);
  for (int n = 1; n <= 5; ++n)
    app.PredictionTracking[n - 1] = ini.ReadInteger(file, Numbered("Prediction Track Flag ", n), 0);
  for (int n = 1; n <= 5; ++n)
    predictions.SetFileName(n, ini.ReadString(file, Numbered("Prediction File Name ", n), ""));
  // A file made for a later year, waiting for it.
  for (int n = 1; n <= 5; ++n) {
    const std::string next = ini.ReadString(file, Numbered("Prediction Next File ", n), "");
    const int year = ini.ReadInteger(file, Numbered("Prediction Next Year ", n), 0);
    // Path and year count only as a pair. A path whose year is missing reads as year 0 and is
    // refused, and clearing then removes any pair that predictions held from before this read.
    if (!next.empty() && year >= 1 && year <= 9999)
      predictions.SetNextFile(n, next, year);
    else
      predictions.ClearNextFile(n);
  }
  app.RemoteOpen = ini.ReadInteger(file, "Remote Open Flag", 1);
  app.RemoteDirectory = ResolveInRoot(root, ini.ReadString(file, "Remote File Directory", ""));

  const char* h = "Header";
  // "Software Version" ends up holding the station ID (below); the version text has a key of its
  // own, read in preference where a write has left it.
  in.SoftwareVersion =
      ini.ReadString(h, kSoftwareVersionTextKey, ini.ReadString(h, "Software Version", ""));
  in.SoftwareIssue = ini.ReadString(h, "Software Issue", "");
  in.SoftwareRelease = ini.ReadString(h, "Software Release", "");
  in.PsuVolts = ini.ReadString(h, "PSU Volts", "");
  in.SerialNumber = ini.ReadInteger(h, "Serial Number", 12345);
  // The same key read a second time, as a number: the file keeps the station ID there.
  in.StationId = ini.ReadInteger(h, "Software Version", 1);
  in.SiteInformation = ini.ReadString(h, "Site Info", "");
  in.Doi = ini.ReadString(h, "DOI", "");
  in.Moi = ini.ReadString(h, "MOI", "");
  in.Yoi = ini.ReadString(h, "YOI", "");
  in.BurstPreset = ini.ReadInteger(h, "Burst Sampling Mode", 1);
  in.RunMode = ini.ReadString(h, "Sampling Mode", "CONT");
  in.SamplingRateCode = ini.ReadInteger(h, "Sampling Rate", 1);
  in.TideUnits = ini.ReadInteger(h, "Pressure Units", 1);
  in.OutputFormat = ini.ReadInteger(h, "Output Format", 0);
  // The neutral gain 1.0 and offset 0.0 apply when the text is not a number as well as when the
  // key is missing.
  in.UserCalGain = ReadReal(ini, h, "User Pressure Gain", 1.0);
  in.UserCalOffset = ReadReal(ini, h, "User Pressure Offset", 0.0);
  in.PressureCalibration = ini.ReadString(h, "Pressure Calibration", "");
  in.WindSpeedUnits = ini.ReadInteger(h, "Wind Speed Units", 0);
}

void ReadPortKeys(const IniDocument& ini, LinkSettings& links) {
  links.MainPort = ini.ReadInteger("Comm Port 1", "Port Number", 1);
  links.BaudRate = ini.ReadInteger("Comm Port 1", "Baud Rate", 115200);
  links.MainPortOpen = ini.ReadInteger("Comm Port 1", "Open", 0);
  // WriteSettingsKeys stores this as the plain number of the enumerator, so the numeric values of
  // LinkType are part of the file format and reordering them would change what saved files mean.
  links.Type = LinkTypeFromOrdinal(ini.ReadInteger("Comm Port 1", "Comms Mode", 0));
  links.RadioPort = ini.ReadInteger("Comm Port 2", "Port Number", 2);
  links.RadioBaud = ini.ReadInteger("Comm Port 2", "Baud Rate", 9);
  links.RadioPortOpen = ini.ReadInteger("Comm Port 2", "Open", 0);
  links.GprsPort = ini.ReadInteger("Comm Port 3", "Port Number", 3);
  links.GprsBaud = ini.ReadInteger("Comm Port 3", "Baud Rate", 9);
  links.GprsPortOpen = ini.ReadInteger("Comm Port 3", "Open", 0);
}

// Overwrites these fields for every station and slot, with defaults where the file has no entry,
// so nothing set in them earlier survives the call.
void ReadStationKeys(const IniDocument& ini, std::array<StationRecord, kStations>& stations) {
  for (int k = 1; k <= kStations; ++k) {
    StationRecord& st = stations[k - 1];
    st.name = ini.ReadString("Station " + std::to_string(k), "Name", "");
    st.serial = ini.ReadString("Station " + std::to_string(k), "Serial Number", "");
    for (int i = 0; i < kSlotsPerStation; ++i) {
      const std::string section = SlotSection(k, i);
      SensorSlot& slot = st.slots[i];
      // Only the number 1 counts as fitted; 2 or -1 gives "0". The record keeps the flag as text,
      // while the file keeps a number.
      slot.fitted = ini.ReadInteger(section, "Fitted", 0) == 1 ? "1" : "0";
      slot.label = ini.ReadString(section, "Label", "");
      slot.units = ini.ReadString(section, "Units", "");
      slot.output_format = ini.ReadString(section, "Output Format", kDefaultValueMask);
      slot.port_code = ini.ReadInteger(section, "Port", 1);
      slot.local_update = ini.ReadInteger(section, "Local Update", 0);
      slot.max = ini.ReadString(section, "Max", "0.0");
      slot.min = ini.ReadString(section, "Min", "0.0");
      // Neither limit is left as empty text. "0.0" is also what the writer compares against to
      // recognise a limit that was never set.
      if (slot.max.empty()) slot.max = "0.0";
      if (slot.min.empty()) slot.min = "0.0";
    }
  }
}

// Updates ini and makes no save call itself. The slots' "Label", "Output Format" and "Local
// Update" are read by ReadStationKeys but not written here, so changes to them in memory do not
// reach the document through this function.
void WriteSettingsKeys(IniDocument& ini, const AppSettings& app, const InstrumentSettings& in,
                       const Predictions& predictions, const LinkSettings& links,
                       const std::array<StationRecord, kStations>& stations,
                       const std::string& root) {
  ini.WriteInteger("Display", "View Points", app.ViewPoints);
  ini.WriteInteger("Display", "Index", app.CurrentPreset);
  ini.WriteInteger("SerialNo", "Harbourline", in.SerialNumber);
  // Read from "Display" but written here: the value used at the next start stays the one in
  // "Display".
  ini.WriteInteger("Site", "Old Data Period", app.OldDataPeriodMs);
  ini.WriteInteger("Instrument", "Version", in.FirmwareGeneration);

  const char* file = "File";
  ini.WriteInteger(file, "Period", static_cast<int>(app.Period));
  ini.WriteInteger(file, "Daily Save Flag", app.DailySave);
  WriteFolder(ini, file, "Daily File Directory", app.DailyDirectory, root);
  ini.WriteInteger(file, "Data Save Flag", app.BackupSave);
  WriteFolder(ini, file, "Backup File Directory", app.BackupDirectory, root);
  for (int n = 1; n <= 5; ++n)
    ini.WriteInteger(file, Numbered("Prediction Time Flag ", n), app.PredictionMode[n - 1]);
  for (int n = 1; n <= 5; ++n)
    ini.WriteInteger(file, Numbered("Prediction Track Flag ", n), app.PredictionTracking[n - 1]);
  for (int n = 1; n <= 5; ++n)
    ini.WriteString(file, Numbered("Prediction File Name ", n), predictions.FileName(n));
  for (int n = 1; n <= 5; ++n) {
    const std::string file_key = Numbered("Prediction Next File ", n);
    const std::string year_key = Numbered("Prediction Next Year ", n);
    if (const auto& next = predictions.Next(n)) {
      ini.WriteString(file, file_key, next->path);
      ini.WriteInteger(file, year_key, next->year);
    } else {
      // Both keys go when no later file is waiting; otherwise the old pair would be read back at
      // the next start and set waiting again.
      ini.DeleteKey(file, file_key);
      ini.DeleteKey(file, year_key);
    }
  }
  ini.WriteInteger(file, "Remote Open Flag", app.RemoteOpen);
  WriteFolder(ini, file, "Remote File Directory", app.RemoteDirectory, root);

  const char* h = "Header";
  ini.WriteString(h, "Software Version", in.SoftwareVersion);
  ini.WriteString(h, "Software Issue", in.SoftwareIssue);
  ini.WriteString(h, "Software Release", in.SoftwareRelease);
  ini.WriteString(h, "PSU Volts", in.PsuVolts);
  ini.WriteInteger(h, "Serial Number", in.SerialNumber);
  // The second use of the key: it ends up holding the station ID. The version text is kept
  // beside it.
  ini.WriteInteger(h, "Software Version", in.StationId);
  ini.WriteString(h, kSoftwareVersionTextKey, in.SoftwareVersion);
  ini.WriteString(h, "Site Info", in.SiteInformation);
  ini.WriteString(h, "DOI", in.Doi);
  ini.WriteString(h, "MOI", in.Moi);
  ini.WriteString(h, "YOI", in.Yoi);
  ini.WriteInteger(h, "Burst Sampling Mode", in.BurstPreset);
  ini.WriteString(h, "Sampling Mode", in.RunMode);
  ini.WriteInteger(h, "Sampling Rate", in.SamplingRateCode);
  ini.WriteInteger(h, "Pressure Units", in.TideUnits);
  ini.WriteInteger(h, "Output Format", in.OutputFormat);
  // ReadReal takes this text back through ParseReal, so the two formats must agree: text that did
  // not parse would silently become the default.
  ini.WriteString(h, "User Pressure Gain", FormatReal(in.UserCalGain));
  ini.WriteString(h, "User Pressure Offset", FormatReal(in.UserCalOffset));
  ini.WriteString(h, "Pressure Calibration", in.PressureCalibration);
  ini.WriteInteger(h, "Wind Speed Units", in.WindSpeedUnits);

  ini.WriteInteger("Comm Port 1", "Port Number", links.MainPort);
  ini.WriteInteger("Comm Port 1", "Baud Rate", links.BaudRate);
  ini.WriteInteger("Comm Port 1", "Comms Mode", static_cast<int>(links.Type));
  ini.WriteInteger("Comm Port 1", "Open", links.MainPortOpen);
  ini.WriteInteger("Comm Port 2", "Port Number", links.RadioPort);
  ini.WriteInteger("Comm Port 2", "Baud Rate", links.RadioBaud);
  ini.WriteInteger("Comm Port 2", "Open", links.RadioPortOpen);
  ini.WriteInteger("Comm Port 3", "Port Number", links.GprsPort);
  ini.WriteInteger("Comm Port 3", "Baud Rate", links.GprsBaud);
  ini.WriteInteger("Comm Port 3", "Open", links.GprsPortOpen);

  for (int k = 1; k <= kStations; ++k) {
    const StationRecord& st = stations[k - 1];
    ini.WriteString("Station " + std::to_string(k), "Name", st.name);
    // An empty serial leaves the stored entry untouched, whereas the name above is written even
    // when empty.
    if (!st.serial.empty())
      ini.WriteString("Station " + std::to_string(k), "Serial Number", st.serial);
    for (int i = 0; i < kSlotsPerStation; ++i) {
      const std::string section = SlotSection(k, i);
      const SensorSlot& slot = st.slots[i];
      ini.WriteInteger(section, "Fitted", slot.IsFitted() ? 1 : 0);
      ini.WriteString(section, "Units", slot.units);
      ini.WriteInteger(section, "Port", slot.port_code);
      // Limits set from the program; a slot that never had any keeps its file as it was.
      if (slot.max != "0.0" || ini.Get(section, "Max")) ini.WriteString(section, "Max", slot.max);
      // A limit of "0.0" is written only over an existing key. If the file holds "2.5" and the
      // limit goes back to "0.0", the key test lets the new value through; without it, 2.5 would
      // return at the next read.
      if (slot.min != "0.0" || ini.Get(section, "Min")) ini.WriteString(section, "Min", slot.min);
    }
  }
}

}  // namespace hl
