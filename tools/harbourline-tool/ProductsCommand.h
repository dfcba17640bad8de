#pragma once
// harbourline-tool products: hourly, daily and monthly values, skew surges and observed high and
// low waters of one channel, to CSV or CF NetCDF.

#include <iosfwd>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "export/ArchiveMetadata.h"
#include "export/ExportSet.h"

namespace hl::tool {

extern const char kProductsUsage[];

int ProductsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const Clock& clock);

// What a configuration file says of the station a channel belongs to: the section "Archive"
// (codes, position, datum, creator) and the station's name, from "Station" there or else the
// configured station whose name the channel's name begins with. Returns the reason when the file
// cannot be read.
std::string ReadStationConfiguration(const std::string& path, const std::string& channel,
                                     ArchiveMetadata& metadata, StationInfo& station);

}  // namespace hl::tool
