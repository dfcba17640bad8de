#pragma once
// What a sea-level archive wants to know about a station beyond its samples: its codes in the
// catalogues, its position, the datum its levels are heights above, who made the data and
// under which licence. Read from section "Archive" of the configuration; every key is optional
// and a file says only what is set.
//
// [Archive]
// Station=Pier                    the station's name in the files (else the configured name)
// Latitude=50.8920                degrees north
// Longitude=-1.3950               degrees east
// Platform ID=pier                the platform's short code (also in the IOOS URN)
// SSC ID=PIER1                    code in the monitoring facility's station catalogue
// GLOSS ID=999                    GLOSS station number
// WIGOS ID=0-20000-0-12345        WIGOS station identifier
// Datum=LAT                       name of the level the heights are above
// Datum Altitude=-2.73            that level's altitude above the geoid, metres
// Sensor Height=-1.5              the sensor's height above the datum, metres
// Title, Summary, Keywords, Institution, License, Naming Authority, Info URL, Project,
// Creator Name, Creator Email, Creator URL, Creator Institution, Creator Country,
// Creator Sector, Publisher Name, Publisher Email, Publisher URL, Publisher Institution,
// Publisher Country: the same-named attributes of the files.
//
// The tidal datums the station keeps (its "Tide Datums" section, worked out from its constants
// or its records) go with them: their heights above the level the predictions are referred to
// (chart datum LAT when the station refers its levels to it, else the constants' own datum) and
// their epoch. Without a Datum key, a station that refers its levels to LAT says "LAT".

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/IniDocument.h"

namespace hl {

inline constexpr char kArchiveSection[] = "Archive";

struct ArchiveMetadata {
  std::string station;
  std::optional<double> latitude, longitude;
  std::string platform_id, ssc_id, gloss_id, wigos_id;
  std::string datum;
  std::optional<double> datum_altitude, sensor_height;
  // The station's tidal datums (HAT, MHHW, ..., in metres above tidal_datums_reference); empty
  // when it keeps none.
  std::vector<std::pair<std::string, double>> tidal_datums;
  std::string tidal_datums_reference;  // "LAT" or "harmonic constants' datum"
  std::string tidal_datum_epoch;       // "1983-2001"
  // Global attributes in the order written: (attribute, value), values set only.
  std::vector<std::pair<std::string, std::string>> globals;

  std::string Global(const std::string& attribute) const;
};

ArchiveMetadata ReadArchiveKeys(const IniDocument& ini);

// The tidal standard name for a datum name ("LAT", "chart datum", "MSL", "MLLW", ...): the one
// the conventions have for heights of the predicted tide above it; empty when none fits.
std::string TidalStandardName(const std::string& datum);

// "HAT=3.412 MHHW=2.981 ... m above LAT, epoch 1983-2001"; empty without tidal datums.
std::string TidalDatumsText(const ArchiveMetadata& m);

}  // namespace hl
