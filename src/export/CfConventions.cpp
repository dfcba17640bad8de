/*
 * Maps a channel's free-text name and logged units to the description an archive needs. The units
 * are looked up first, and the quantity they measure then limits which standard name the words in
 * the channel's name may select. VariableName works apart from this and turns the same kind of
 * name into a unique identifier.
 */
#include "export/CfConventions.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/Units.h"
#include "export/ArchiveMetadata.h"

namespace hl {
namespace {

bool Has(const std::string& text, std::string_view word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

std::string UdunitsSpelling(std::string_view logged_units) {
  const UnitDef* u = FindUnit(logged_units);
  return u ? std::string(u->udunits) : std::string();
}

CfDescription DescribeChannel(std::string_view name, std::string_view logged_units,
                              const std::string& datum) {
  CfDescription d;
  const UnitDef* u = FindUnit(logged_units);
  d.units = u ? std::string(u->udunits) : std::string(logged_units);
  // With unknown units no quantity can be confirmed, so no standard name is guessed; the logged
  // text stays as the units.
  if (!u) return d;
  std::string n;
  for (const char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  using Quantity = UnitQuantity;
  const Quantity q = u->quantity;
  // Tested before the rest because a name such as "Predicted Tide" also holds "tide" and would
  // otherwise be described as a measured level.
  if (Has(n, "predict")) {
    d.content_type = "modelResult";
    if (q == Quantity::kLength) d.standard_name = TidalStandardName(datum);
    return d;
  }
  // Must also precede the level test, or "Tide Surge" would pass for a water level.
  if (Has(n, "surge")) {
    d.content_type = "auxiliaryInformation";
    if (q == Quantity::kLength) d.standard_name = "non_tidal_elevation_of_sea_surface_height";
    return d;
  }
  if (Has(n, "wind")) {
    if (Has(n, "dir") && q == Quantity::kAngle) d.standard_name = "wind_from_direction";
    if (Has(n, "gust") && q == Quantity::kSpeed)
      d.standard_name = "wind_speed_of_gust";
    else if (q == Quantity::kSpeed)
      d.standard_name = "wind_speed";
  } else if (Has(n, "temp") && q == Quantity::kTemperature) {
    if (Has(n, "water") || Has(n, "sea"))
      d.standard_name = "sea_water_temperature";
    else if (Has(n, "air"))
      d.standard_name = "air_temperature";
  } else if (Has(n, "tide") || Has(n, "level")) {
    // A level logged as pressure is the water's own pressure. This branch comes before the general
    // pressure test, so "Tide Pressure" does not become air_pressure.
    if (q == Quantity::kLength) d.standard_name = "water_surface_height_above_reference_datum";
    if (q == Quantity::kPressure) d.standard_name = "sea_water_pressure";
  } else if (Has(n, "pressure") && q == Quantity::kPressure) {
    d.standard_name = "air_pressure";
  }
  return d;
}

std::string VariableName(std::string_view name, const std::vector<std::string>& taken) {
  std::string v;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up act as separators whatever the locale says. Runs collapse to one "_":
    // "Pier  Tide (M)" gives "pier_tide_m" once the trailing "_" is removed.
    if (std::isalnum(u) && u < 0x80) {
      v += static_cast<char>(std::tolower(u));
    } else if (!v.empty() && v.back() != '_') {
      v += '_';
    }
  }
  while (!v.empty() && v.back() == '_') v.pop_back();
  // A leading digit or an empty result gets the prefix: "2nd Tide" gives "channel_2nd_tide".
  if (v.empty() || !std::isalpha(static_cast<unsigned char>(v.front()))) v.insert(0, "channel_");
  std::string unique = v;
  // The number is added to the base name, so suffixes do not pile up: pier_tide, pier_tide_2,
  // pier_tide_3. The caller has to add each result to taken.
  for (int n = 2; std::find(taken.begin(), taken.end(), unique) != taken.end(); ++n)
    unique = v + "_" + std::to_string(n);
  return unique;
}

}  // namespace hl
