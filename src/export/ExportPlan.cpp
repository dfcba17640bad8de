/*
 * Turns the store's channels, and the choice made from them, into jobs ready to run. It looks at
 * which log files exist but does not open them. PlanExport and PlanProducts both find their inputs
 * through ExportInputs, after the channels of a job are settled. Station 1 is treated apart in
 * both: only its channels may come from backup files, and it alone is given the instrument's
 * serial number.
 */
#include "export/ExportPlan.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include "export/CfConventions.h"
#include "export/ExportLoader.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

// A backup file's name: yyMMdd_HHmmss_station.txt.
bool IsBackupName(const std::string& name) {
  // The whole name must match, so "240131_120000_7.txt.bak" is passed over. The digits are not
  // checked to be a real date.
  static const std::regex pattern(R"(\d{6}_\d{6}_\d+\.txt)");
  return std::regex_match(name, pattern);
}

// A slash in a station's name would otherwise start a new folder: "out.nc" with "Pier A/B" gives
// "out_Pier A_B.nc" beside it.
std::string FileWithSuffix(const std::string& path, const std::string& suffix) {
  const fs::path p(path);
  std::string safe = suffix;
  std::replace(safe.begin(), safe.end(), '/', '_');
  return (p.parent_path() / (p.stem().string() + "_" + safe + p.extension().string())).string();
}

}  // namespace

// Only the last entry is compared, so the store must keep a station's channels together; a station
// met again later would get a second entry.
std::vector<ExportStationChoice> ExportableStations(
    const Store& store, const std::array<StationRecord, kStations>& stations) {
  std::vector<ExportStationChoice> out;
  for (int k = 0; k < store.ChannelCount(); ++k) {
    const SensorChannel& c = store.Channel(k);
    if (out.empty() || out.back().station != c.station) {
      ExportStationChoice s;
      s.station = c.station;
      if (c.station >= 1 && c.station <= kStations)
        s.name = stations[static_cast<size_t>(c.station - 1)].name;
      if (s.name.empty()) s.name = "Station " + std::to_string(c.station);
      out.push_back(std::move(s));
    }
    out.back().channels.push_back(c.full_name);
  }
  return out;
}

// Daily files come before backups, and this order matters: the loader keeps the first read that
// holds a value, so a daily file wins over a backup for the same time.
std::vector<std::string> ExportInputs(const AppSettings& app,
                                      const std::vector<std::string>& channels) {
  std::vector<std::string> inputs;
  std::error_code ec;
  if (!app.DailyDirectory.empty()) {
    for (const std::string& c : channels) {
      // The folder is joined as it stands and must end in a separator. The units are cut off, so
      // "Pier Tide;M" looks for "Pier Tide.txt".
      const std::string daily = app.DailyDirectory + ChannelBaseName(c) + ".txt";
      if (fs::is_regular_file(daily, ec)) inputs.push_back(daily);
    }
  }
  std::vector<std::string> backups;
  if (!app.BackupDirectory.empty() && fs::is_directory(app.BackupDirectory, ec)) {
    for (const auto& entry : fs::directory_iterator(app.BackupDirectory, ec)) {
      if (entry.is_regular_file(ec) && IsBackupName(entry.path().filename().string()))
        backups.push_back(entry.path().string());
    }
  }
  // A directory is listed in no particular order. The names begin with date and time, so sorting
  // them as text puts the oldest first.
  std::sort(backups.begin(), backups.end());
  inputs.insert(inputs.end(), backups.begin(), backups.end());
  return inputs;
}

std::vector<ExportJob> PlanExport(const ExportChoice& choice, const AppSettings& app,
                                  const InstrumentSettings& instrument,
                                  const std::string& history) {
  auto base_job = [&] {
    ExportJob job;
    job.format = choice.format;
    job.request.from = choice.from;
    job.request.to = choice.to;
    job.request.require_channels = false;
    job.netcdf.history = history;
    return job;
  };
  std::vector<ExportJob> jobs;
  const bool per_station = choice.format == ExportFormat::kNetcdf;
  for (const ExportStationChoice& s : choice.stations) {
    if (s.channels.empty()) continue;
    // In CSV every later station joins the first job, with its channels appended and its name
    // added, as in "Pier, Breakwater".
    if (!per_station && !jobs.empty()) {
      ExportJob& job = jobs.front();
      job.request.channels.insert(job.request.channels.end(), s.channels.begin(), s.channels.end());
      job.station.name += ", " + s.name;
      // A backup header describes station 1 alone, so a file shared with another station does not
      // take its details from there.
      job.station_from_backup_header = job.station_from_backup_header && s.station == 1;
      continue;
    }
    ExportJob job = base_job();
    job.request.channels = s.channels;
    job.station.name = s.name;
    if (s.station == 1) job.station.serial_number = std::to_string(instrument.SerialNumber);
    job.station_from_backup_header = s.station == 1;
    jobs.push_back(std::move(job));
  }
  // When station 1 is not among the chosen stations this list stays empty but is still set on the
  // request, so no channel is taken from backup files.
  std::vector<std::string> station1;
  for (const ExportStationChoice& s : choice.stations)
    if (s.station == 1) station1 = s.channels;
  for (ExportJob& job : jobs) {
    job.request.backup_channels = station1;
    job.request.inputs = ExportInputs(app, job.request.channels);
    job.output = choice.output;
  }
  // A single job keeps the chosen name unchanged. Stations without channels made no job and do not
  // count here.
  if (per_station && jobs.size() > 1) {
    for (ExportJob& job : jobs) job.output = FileWithSuffix(choice.output, job.station.name);
  }
  return jobs;
}

// Unlike PlanExport, this makes one job per station in CSV too, and leaves require_channels at its
// default of true.
std::vector<ProductJob> PlanProducts(const ExportChoice& choice, const AppSettings& app,
                                     const InstrumentSettings& instrument,
                                     const std::string& history,
                                     const std::vector<std::optional<TimedSeries>>& predicted) {
  std::vector<ProductJob> jobs;
  if (!choice.product) return jobs;
  std::vector<std::string> station1;
  for (const ExportStationChoice& s : choice.stations)
    if (s.station == 1) station1 = s.channels;
  for (const ExportStationChoice& s : choice.stations) {
    // The first channel described as a water level is taken, with its units, and any later one is
    // ignored.
    std::string tide;
    for (const std::string& c : s.channels) {
      const size_t semicolon = c.find(';');
      const std::string units = semicolon == std::string::npos ? "" : c.substr(semicolon + 1);
      if (DescribeChannel(ChannelBaseName(c), units).standard_name ==
          "water_surface_height_above_reference_datum") {
        tide = c;
        break;
      }
    }
    if (tide.empty()) continue;
    ProductJob job;
    job.kind = *choice.product;
    job.request.channels = {tide};
    job.request.from = choice.from;
    job.request.to = choice.to;
    job.request.backup_channels = station1;
    job.request.inputs = ExportInputs(app, job.request.channels);
    job.station.name = s.name;
    if (s.station == 1) job.station.serial_number = std::to_string(instrument.SerialNumber);
    job.station_from_backup_header = s.station == 1;
    job.netcdf.history = history;
    // The list is indexed by the station number itself, not by number less one: station 1 reads
    // predicted[1]. A list too short for the station leaves the job without a prediction.
    const size_t slot = static_cast<size_t>(s.station);
    if (slot < predicted.size()) job.predicted = predicted[slot];
    std::string output = choice.output;
    const std::string ext = choice.format == ExportFormat::kNetcdf ? ".nc" : ".csv";
    // The extension follows the format: "out.csv" chosen with NetCDF becomes "out.nc", then
    // "out_Pier_daily.nc". The suffix is added even for a single station.
    if (fs::path(output).extension() != ext)
      output = (fs::path(output).replace_extension(ext)).string();
    job.output = FileWithSuffix(output, s.name + "_" + ProductKindName(job.kind));
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace hl
