#pragma once
// The two archive profiles beside the plain export, each one file of a station's tide channel:
//
// - uhslc: hourly sea level (the hourly values of src/products) as 16-bit integer millimetres
//   with _FillValue -32767, the station's catalogue codes, and the decimation_method the sea
//   level centre's fast-delivery files state.
// - copernicus: the samples as the European in-situ data centre names them: dimensions TIME and
//   DEPTH, TIME in days since 1950-01-01, SLEV (metres) with SLEV_QC in its flag scale (0 no QC,
//   1 good, 3 probably bad, 4 bad, 9 missing), DEPH the sensor's depth below the datum, and
//   LATITUDE and LONGITUDE.
//
// Both carry the CF, ACDD and IOOS attributes of the plain export.

#include <optional>
#include <string>

#include "export/ExportSet.h"
#include "export/NetcdfWriter.h"

namespace hl {

enum class ExportProfile { kPlain, kUhslc, kCopernicus };

std::optional<ExportProfile> ExportProfileNamed(const std::string& name);

// The channel of the export that holds the water level: the one named, or else the first whose
// standard name is a water-surface height. nullptr when there is none.
const ExportChannel* TideChannel(const ExportSet& set, const std::string& name);

// Writes the profile's file of the channel (written beside the final name, then renamed) and
// reads it back; false with the reason in error.
bool WriteProfile(ExportProfile profile, const ExportSet& set, const ExportChannel& channel,
                  const NetcdfOptions& options, const std::string& path, std::string& error);

}  // namespace hl
