#pragma once
// What the "Export..." command offers and what it runs: the stations and channels of the store,
// the log files that may hold them (each channel's daily file, every backup file of the backup
// folder), and the jobs for a choice: NetCDF gives one file per station, CSV one file for all.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/AppSettings.h"
#include "core/InstrumentSettings.h"
#include "core/Store.h"
#include "export/Exporter.h"
#include "export/ProductFiles.h"

namespace hl {

struct ExportStationChoice {
  int station = 0;  // 1 to 5
  std::string name;
  std::vector<std::string> channels;  // full names as logged ("Pier Tide;M")
};

struct ExportChoice {
  std::vector<ExportStationChoice> stations;  // the stations and channels chosen
  std::optional<int64_t> from, to;            // seconds since 1970 UTC
  ExportFormat format = ExportFormat::kNetcdf;
  std::string output;
  // A sea-level product of each station's water level instead of the samples.
  std::optional<ProductKind> product;
};

// The stations with channels, each with all its channels, in store order.
std::vector<ExportStationChoice> ExportableStations(
    const Store& store, const std::array<StationRecord, kStations>& stations);

// The log files that may hold the channels: their daily files (when present) and every backup
// file in the backup folder, oldest name first.
std::vector<std::string> ExportInputs(const AppSettings& app,
                                      const std::vector<std::string>& channels);

// The jobs for a choice. With several stations in NetCDF each file is named after its station
// ("out.nc" gives "out_Pier.nc", "out_Breakwater.nc"). The serial number is the instrument's for
// station 1, whose samples the backup files hold. Channels without a file keep their columns.
std::vector<ExportJob> PlanExport(const ExportChoice& choice, const AppSettings& app,
                                  const InstrumentSettings& instrument, const std::string& history);

// The product jobs for a choice with a product: one file per station, of its first chosen
// channel that is a water level, named "out_Pier_daily.nc". predicted gives each station's
// prediction (by station number) where it has one. Stations without a water level are left out.
std::vector<ProductJob> PlanProducts(const ExportChoice& choice, const AppSettings& app,
                                     const InstrumentSettings& instrument,
                                     const std::string& history,
                                     const std::vector<std::optional<TimedSeries>>& predicted);

}  // namespace hl
