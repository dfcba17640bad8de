/*
 * Reads a station's archive details from the configuration into one struct and turns its datums
 * into the names and text that exported files carry. ReadArchiveKeys fills the struct, with absent
 * values left empty or unset; TidalDatumsText formats the datums found there, and
 * TidalStandardName works from a datum name alone.
 */
#include "export/ArchiveMetadata.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "base/NumberFormat.h"
#include "tides/StationDatums.h"

namespace hl {
namespace {

// A missing key and text that is not a number give the same result, so callers see both as not
// set.
std::optional<double> ReadNumber(const IniDocument& ini, const char* key) {
  const auto text = ini.Get(kArchiveSection, key);
  double value = 0;
  if (!text || !ParseReal(*text, value)) return std::nullopt;
  return value;
}

// "Chart-Datum", "chart_datum" and "CHART DATUM" all become "chartdatum". The cast to unsigned
// char is needed because tolower is undefined for negative values, which bytes beyond ASCII can
// be.
std::string Folded(const std::string& text) {
  std::string out;
  for (const char c : text)
    if (c != ' ' && c != '_' && c != '-')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string ArchiveMetadata::Global(const std::string& attribute) const {
  for (const auto& [name, value] : globals)
    if (name == attribute) return value;
  // ReadArchiveKeys stores no empty values, so for its results an empty string means the attribute
  // is not set.
  return {};
}

ArchiveMetadata ReadArchiveKeys(const IniDocument& ini) {
  ArchiveMetadata m;
  auto text = [&](const char* key) { return ini.ReadString(kArchiveSection, key, ""); };
  m.station = text("Station");
  m.latitude = ReadNumber(ini, "Latitude");
  m.longitude = ReadNumber(ini, "Longitude");
  // A position out of range is dropped, not clamped: 90 is kept, 91 becomes unset. Latitude and
  // longitude are judged separately, so one can remain without the other.
  if (m.latitude && (*m.latitude < -90 || *m.latitude > 90)) m.latitude.reset();
  if (m.longitude && (*m.longitude < -180 || *m.longitude > 180)) m.longitude.reset();
  m.platform_id = text("Platform ID");
  m.ssc_id = text("SSC ID");
  m.gloss_id = text("GLOSS ID");
  m.wigos_id = text("WIGOS ID");
  m.datum = text("Datum");
  m.datum_altitude = ReadNumber(ini, "Datum Altitude");
  m.sensor_height = ReadNumber(ini, "Sensor Height");
  // Configuration key first, file attribute second; the order here is the order of globals. The
  // array size must match the entries: a larger one would leave null keys at the end.
  static constexpr std::array<std::pair<const char*, const char*>, 19> kGlobals{{
      {"Title", "title"},
      {"Summary", "summary"},
      {"Keywords", "keywords"},
      {"Institution", "institution"},
      {"License", "license"},
      {"Naming Authority", "naming_authority"},
      {"Info URL", "infoUrl"},
      {"Project", "project"},
      {"Creator Name", "creator_name"},
      {"Creator Email", "creator_email"},
      {"Creator URL", "creator_url"},
      {"Creator Institution", "creator_institution"},
      {"Creator Country", "creator_country"},
      {"Creator Sector", "creator_sector"},
      {"Publisher Name", "publisher_name"},
      {"Publisher Email", "publisher_email"},
      {"Publisher URL", "publisher_url"},
      {"Publisher Institution", "publisher_institution"},
      {"Publisher Country", "publisher_country"},
  }};
  for (const auto& [key, attribute] : kGlobals) {
    const std::string value = text(key);
    if (!value.empty()) m.globals.emplace_back(attribute, value);
  }
  if (const auto kept = tides::ReadDatumKeys(ini)) {
    // Subtracting this base refers the levels to LAT: with LAT at -2.50, a level at 0.10 becomes
    // 2.60. Otherwise the base is 0 and heights stay as kept. The reference text set below must
    // follow the same choice.
    const double base = kept->refer_to_lat ? kept->datums.lat : 0.0;
    for (const auto& [name, metres] : tides::DatumRows(kept->datums)) {
      // The ranges and differences are no levels.
      if (name == "GT" || name == "MN" || name == "DHQ" || name == "DLQ") continue;
      m.tidal_datums.emplace_back(name, metres - base);
    }
    m.tidal_datums_reference = kept->refer_to_lat ? "LAT" : "harmonic constants' datum";
    m.tidal_datum_epoch =
        std::to_string(kept->datums.from_year) + "-" + std::to_string(kept->datums.to_year);
    // Only fills a gap: a Datum key read above takes precedence.
    if (m.datum.empty() && kept->refer_to_lat) m.datum = "LAT";
  }
  return m;
}

// The whole folded name must match, so new table names have to be lower case without spaces,
// underscores or hyphens. "Mean Sea-Level" folds to "meansealevel" and gives
// "tidal_sea_surface_height_above_mean_sea_level".
std::string TidalStandardName(const std::string& datum) {
  static constexpr std::array<std::pair<const char*, const char*>, 12> kNames{{
      {"lat", "lowest_astronomical_tide"},
      {"lowestastronomicaltide", "lowest_astronomical_tide"},
      // Chart datum is set at or near the lowest astronomical tide where the charts follow the
      // international hydrographic practice.
      {"chartdatum", "lowest_astronomical_tide"},
      {"cd", "lowest_astronomical_tide"},
      {"msl", "mean_sea_level"},
      {"meansealevel", "mean_sea_level"},
      {"mllw", "mean_lower_low_water"},
      {"meanlowerlowwater", "mean_lower_low_water"},
      {"mhhw", "mean_higher_high_water"},
      {"meanhigherhighwater", "mean_higher_high_water"},
      {"mlws", "mean_low_water_springs"},
      {"meanlowwatersprings", "mean_low_water_springs"},
  }};
  const std::string folded = Folded(datum);
  for (const auto& [name, suffix] : kNames)
    if (folded == name) return std::string("tidal_sea_surface_height_above_") + suffix;
  return {};
}

std::string TidalDatumsText(const ArchiveMetadata& m) {
  if (m.tidal_datums.empty()) return {};
  std::string text;
  for (const auto& [name, metres] : m.tidal_datums) {
    char value[32];
    std::snprintf(value, sizeof value, "%.3f", metres);
    // The space after each value also separates the last one from the unit: LAT at 0 and MSL at
    // 2.6 give "LAT=0.000 MSL=2.600 m above LAT" and then the epoch.
    text += name + "=" + value + " ";
  }
  return text + "m above " + m.tidal_datums_reference + ", epoch " + m.tidal_datum_epoch;
}

}  // namespace hl
