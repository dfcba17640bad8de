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

#include <cstdint>
#include <functional>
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

class SampleSource;
// A fresh reading of the tide channel (column 0 of its chunks) for every pass over it; the
// sources stay the caller's, alive until WriteProfile returns. nullptr when it cannot be read.
using ProfileSources = std::function<SampleSource*()>;

// Writes the profile's file of the tide channel a chunk at a time (written beside the final
// name, then renamed) and reads it back; false with the reason in error (when a source failed,
// the caller's sources say why; "cancelled" when progress said stop). samples: how many the
// channel had.
bool WriteProfile(ExportProfile profile, const StationInfo& station, const ProfileSources& open,
                  const NetcdfOptions& options, const std::string& path, std::string& error,
                  int64_t* samples, const ExportProgress& progress);
// The same from a channel in memory.
bool WriteProfile(ExportProfile profile, const ExportSet& set, const ExportChannel& channel,
                  const NetcdfOptions& options, const std::string& path, std::string& error);

}  // namespace hl
