#pragma once
// The parts every archive-grade NetCDF file of this program shares: the global attributes of the
// CF, ACDD 1.3 and IOOS 1.2 conventions, the station (its name, position and catalogue codes),
// the crs, z, platform and instrument variables, and the datum. The writers of the samples and
// of the sea-level products define their own time and data variables between Define and Write.

#include <cstdint>
#include <optional>
#include <string>

#include "export/ArchiveMetadata.h"
#include "export/ExportSet.h"

namespace hl {

struct ArchiveContext {
  StationInfo station;
  ArchiveMetadata metadata;
  std::string title;        // empty: from the settings, else made from the station's name
  std::string institution;  // empty: from the settings
  std::string source;       // empty: the station's instrument
  std::string history;
  std::string date_created;  // ISO 8601 UTC; empty: left out
  std::string summary;       // used when the settings have none
  std::string processing_level;
  std::optional<int64_t> time_min, time_max;  // seconds since 1970
  int64_t resolution = 0;                     // seconds between values; 0: not regular
};

// The ids of the shared variables, and the text data variables name them by.
struct ArchiveVariables {
  int station = -1, lat = -1, lon = -1, z = -1, crs = -1, platform = -1, instrument = -1,
      datum = -1;
  std::string coordinates;  // "time lat lon z station" and the datum where there is one
};

// In define mode: the global attributes and the shared variables. Throws nc::NcError.
ArchiveVariables DefineArchive(int ncid, const ArchiveContext& context);
// After the definitions: the shared variables' values.
void WriteArchive(int ncid, const ArchiveVariables& vars, const ArchiveContext& context);
// The attributes every data variable carries: coordinates, platform, instrument, grid_mapping
// and coverage_content_type ("physicalMeasurement", "modelResult", "qualityInformation", ...).
void PutDataAttributes(int ncid, int varid, const ArchiveVariables& vars,
                       const std::string& coverage_content_type);

// The time_coverage_* attributes (resolution left out when 0).
void PutTimeCoverage(int ncid, int64_t time_min, int64_t time_max, int64_t resolution);

// "PT60S", "P1DT2H0M0S": an ISO 8601 duration of whole seconds.
std::string IsoDuration(int64_t seconds);

}  // namespace hl
