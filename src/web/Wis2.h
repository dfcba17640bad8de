#pragma once
// WIS2: each completed hour's 1-minute sea levels of a station as a small CSV file (a granule)
// under Data/WIS2, served by the web server, and a WIS2 notification message (a GeoJSON feature
// with the granule's link and SHA-512) published on the sea-level topic of the centre.
//
// Section "WIS2" of the configuration: Enabled (0/1, default 0), CentreId (the WIS2 centre
// identifier, e.g. "nl-knmi-harbour"), MetadataId (default "urn:wmo:md:CENTRE:sea-level.STATION").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/IniDocument.h"
#include "export/ExportSet.h"

namespace hl::web {

inline constexpr char kWis2Section[] = "WIS2";
// Data up to this size travels inside the notification as well as behind its link.
inline constexpr size_t kWis2InlineLimit = 4096;

struct Wis2Settings {
  bool enabled = false;
  std::string centre_id;
  std::string metadata_id;  // empty: made from the centre and the station
};

Wis2Settings ReadWis2Keys(const IniDocument& ini);
// Why the settings cannot be used: no centre id, or one that is not lower-case letters, digits
// and hyphens (it is a topic level); nullopt when they can.
std::optional<std::string> CheckWis2Settings(const Wis2Settings& settings);

// origin/a/wis2/CENTRE/data/core/ocean/surface-based-observations/sea-level
std::string Wis2Topic(std::string_view centre_id);

struct Wis2Granule {
  std::string relative_path;  // under Data/WIS2: "Pier/20270105/Pier_20270105T0300.csv"
  std::string bytes;
  int64_t start = 0, end = 0;  // the hour, seconds since 1970 UTC, end excluded
  int values = 0;              // minutes with a value
};

// The granule of the hour from hour_start: one line per minute with a sample (the first sample
// logged in that minute), "time,sea_level_m,flag". nullopt when the hour holds no value.
std::optional<Wis2Granule> MakeHourlyGranule(std::string_view station, const ExportChannel& level,
                                             int64_t hour_start);

struct Wis2Place {
  std::optional<double> latitude, longitude;
};

// The notification message for a granule served at url, published at pubtime, with id (a UUID).
std::string Wis2Notification(const Wis2Settings& settings, std::string_view station,
                             const Wis2Granule& granule, const std::string& url,
                             const Wis2Place& place, int64_t pubtime, const std::string& id);

// A granule path the web server may serve: STATION/yyyyMMdd/NAME.csv with plain characters only;
// anything else (".." among them) is refused.
bool IsGranulePath(std::string_view relative);

}  // namespace hl::web
