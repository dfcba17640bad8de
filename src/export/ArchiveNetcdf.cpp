/*
 * Builds the shared part of a NetCDF archive file in two passes. DefineArchive runs first: it puts
 * the global attributes, defines the scalar variables and returns their ids. WriteArchive then
 * fills those variables from the same context, and PutDataAttributes ties a caller's data variable
 * to them by name. The two passes have to agree on what stands for a missing value: an unset
 * sensor height becomes 0, while a missing position or datum altitude becomes the fill value.
 */
#include "export/ArchiveNetcdf.h"

#include <hdf5.h>

#include <cctype>
#include <cmath>

#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "export/NcSupport.h"

namespace hl {

void nc::QuietHdf5OnThisThread() {
  // A null callback turns off HDF5's automatic printing of its error stack; failed calls still
  // report through their return codes. In a thread-safe HDF5 build each thread has its own stack,
  // so the setting has to be made on every thread that is to stay quiet.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

namespace {

using nc::Check;
using nc::PutDouble;
using nc::PutText;

// Declared as _FillValue on lat, lon and datum and also written where their value is missing, so
// that readers take it as no data. The declared and the written number must stay the same.
constexpr double kFill = NC_FILL_DOUBLE;

std::string Iso(int64_t t) {
  return FormatIsoUtc(FromUnixSeconds(static_cast<double>(t)));
}

// The argument order is the precedence, and nesting makes a chain: Or(x, Or(y, z)) gives the first
// of the three that is not empty.
std::string Or(const std::string& a, const std::string& b) {
  return a.empty() ? b : a;
}

}  // namespace

std::string IsoDuration(int64_t seconds) {
  // A span that runs backwards counts as zero length, "PT0S".
  if (seconds < 0) seconds = 0;
  // 95400 s splits into 1 day and a rest of 9000 s, which gives "P1DT2H30M0S".
  const int64_t days = seconds / 86400, rest = seconds % 86400;
  // Below a day the seconds are not broken up: 3600 gives "PT3600S".
  if (days == 0) return "PT" + std::to_string(seconds) + "S";
  return "P" + std::to_string(days) + "DT" + std::to_string(rest / 3600) + "H" +
         std::to_string(rest % 3600 / 60) + "M" + std::to_string(rest % 60) + "S";
}

void PutTimeCoverage(int ncid, int64_t time_min, int64_t time_max, int64_t resolution) {
  PutText(ncid, NC_GLOBAL, "time_coverage_start", Iso(time_min));
  PutText(ncid, NC_GLOBAL, "time_coverage_end", Iso(time_max));
  PutText(ncid, NC_GLOBAL, "time_coverage_duration", IsoDuration(time_max - time_min));
  if (resolution > 0) PutText(ncid, NC_GLOBAL, "time_coverage_resolution", IsoDuration(resolution));
}

ArchiveVariables DefineArchive(int ncid, const ArchiveContext& c) {
  const StationInfo& st = c.station;
  const ArchiveMetadata& m = c.metadata;
  ArchiveVariables v;

  PutText(ncid, NC_GLOBAL, "Conventions", "CF-1.8, ACDD-1.3, IOOS-1.2");
  PutText(ncid, NC_GLOBAL, "featureType", "timeSeries");
  PutText(ncid, NC_GLOBAL, "cdm_data_type", "TimeSeries");
  PutText(ncid, NC_GLOBAL, "standard_name_vocabulary", "CF Standard Name Table v79");
  // A title in the context wins over the settings. The summary below has the opposite order: the
  // settings win and the context's text is only a fallback.
  PutText(ncid, NC_GLOBAL, "title",
          Or(c.title, Or(m.Global("title"), "Sea level and weather at " + st.name)));
  PutText(ncid, NC_GLOBAL, "summary",
          Or(m.Global("summary"),
             Or(c.summary, "Sea level and weather logged at the station " + st.name + ".")));
  PutText(ncid, NC_GLOBAL, "keywords",
          Or(m.Global("keywords"), "sea level, tide gauge, water surface height, " + st.name));
  // There is no made-up default here: with neither source set, the attribute is left out.
  const std::string institution = Or(c.institution, m.Global("institution"));
  if (!institution.empty()) PutText(ncid, NC_GLOBAL, "institution", institution);
  PutText(ncid, NC_GLOBAL, "source", Or(c.source, "Brinestaff logging instrument"));
  if (!c.history.empty()) PutText(ncid, NC_GLOBAL, "history", c.history);
  if (!c.date_created.empty()) PutText(ncid, NC_GLOBAL, "date_created", c.date_created);
  if (!c.processing_level.empty()) PutText(ncid, NC_GLOBAL, "processing_level", c.processing_level);
  // Settled once, because the id, the platform_id attributes and the ioos_code below must all name
  // the same station.
  const std::string platform_id = Or(m.platform_id, st.station_id);
  const std::string naming = m.Global("naming_authority");
  // The naming authority makes the id unique beyond this archive: authority "a.b" and platform "7"
  // give "a.b.7".
  if (!platform_id.empty())
    PutText(ncid, NC_GLOBAL, "id", naming.empty() ? platform_id : naming + "." + platform_id);
  for (const auto& [attribute, value] : m.globals) {
    // These four were settled above with their own precedence. Putting the raw settings value
    // again could replace, for instance, a title that came from the context.
    if (attribute == "title" || attribute == "summary" || attribute == "keywords" ||
        attribute == "institution")
      continue;
    PutText(ncid, NC_GLOBAL, attribute.c_str(), value);
  }
  PutText(ncid, NC_GLOBAL, "platform", "fixed");
  PutText(ncid, NC_GLOBAL, "platform_vocabulary", "https://mmisw.org/ont/ioos/platform");
  PutText(ncid, NC_GLOBAL, "platform_name", st.name);
  for (const auto& [attribute, value] :
       {std::pair{"platform_id", platform_id}, std::pair{"ssc_id", m.ssc_id},
        std::pair{"gloss_id", m.gloss_id}, std::pair{"wigos_id", m.wigos_id}})
    if (!value.empty()) PutText(ncid, NC_GLOBAL, attribute, value);
  if (!m.datum.empty()) PutText(ncid, NC_GLOBAL, "vertical_datum", m.datum);
  // The station's tidal datums, one attribute each in metres, with what they are heights above.
  if (!m.tidal_datums.empty()) {
    PutText(ncid, NC_GLOBAL, "tidal_datums_reference", m.tidal_datums_reference);
    PutText(ncid, NC_GLOBAL, "tidal_datum_epoch", m.tidal_datum_epoch);
    for (const auto& [name, metres] : m.tidal_datums) {
      // Attribute names are in lower case, so a datum named "MHHW" becomes tidal_datum_mhhw.
      std::string attribute = "tidal_datum_";
      for (const char ch : name)
        attribute += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Rounded to whole millimetres, which drops conversion noise: 1.23456 becomes 1235 / 1000 =
      // 1.235.
      PutDouble(ncid, NC_GLOBAL, attribute.c_str(), std::round(metres * 1000) / 1000);
    }
  }
  // Half a position is treated as none. The station is a single point, so the minimum and maximum
  // of each axis are equal.
  if (st.latitude && st.longitude) {
    PutDouble(ncid, NC_GLOBAL, "geospatial_lat_min", *st.latitude);
    PutDouble(ncid, NC_GLOBAL, "geospatial_lat_max", *st.latitude);
    PutDouble(ncid, NC_GLOBAL, "geospatial_lon_min", *st.longitude);
    PutDouble(ncid, NC_GLOBAL, "geospatial_lon_max", *st.longitude);
    PutText(ncid, NC_GLOBAL, "geospatial_lat_units", "degrees_north");
    PutText(ncid, NC_GLOBAL, "geospatial_lon_units", "degrees_east");
    // Latitude comes first, the axis order of EPSG:4326, which geospatial_bounds_crs names.
    // Swapping the two would move the point.
    PutText(ncid, NC_GLOBAL, "geospatial_bounds",
            "POINT (" + FormatReal(*st.latitude) + " " + FormatReal(*st.longitude) + ")");
    PutText(ncid, NC_GLOBAL, "geospatial_bounds_crs", "EPSG:4326");
  }
  // An unset height counts as 0, at the datum itself. WriteArchive uses the same fallback for z,
  // so the global range and the variable agree.
  const double z = m.sensor_height.value_or(0);
  PutDouble(ncid, NC_GLOBAL, "geospatial_vertical_min", z);
  PutDouble(ncid, NC_GLOBAL, "geospatial_vertical_max", z);
  PutText(ncid, NC_GLOBAL, "geospatial_vertical_units", "m");
  PutText(ncid, NC_GLOBAL, "geospatial_vertical_positive", "up");
  if (c.time_min && c.time_max) PutTimeCoverage(ncid, *c.time_min, *c.time_max, c.resolution);

  // The station: its name identifies the series.
  Check(nc_def_var(ncid, "station", NC_STRING, 0, nullptr, &v.station), "defining station");
  PutText(ncid, v.station, "cf_role", "timeseries_id");
  PutText(ncid, v.station, "long_name", "station name");
  if (!st.serial_number.empty()) PutText(ncid, v.station, "serial_number", st.serial_number);
  if (!st.station_id.empty()) PutText(ncid, v.station, "station_id", st.station_id);
  if (!st.site.empty()) PutText(ncid, v.station, "site", st.site);

  Check(nc_def_var(ncid, "lat", NC_DOUBLE, 0, nullptr, &v.lat), "defining lat");
  Check(nc_def_var(ncid, "lon", NC_DOUBLE, 0, nullptr, &v.lon), "defining lon");
  // _FillValue must have the variable's own type and be set before any data is written;
  // WriteArchive depends on it for a station without a position.
  for (const auto& [id, standard, units, axis] :
       {std::tuple{v.lat, "latitude", "degrees_north", "Y"},
        std::tuple{v.lon, "longitude", "degrees_east", "X"}}) {
    PutText(ncid, id, "standard_name", standard);
    PutText(ncid, id, "long_name", standard);
    PutText(ncid, id, "units", units);
    PutText(ncid, id, "axis", axis);
    Check(nc_put_att_double(ncid, id, "_FillValue", NC_DOUBLE, 1, &kFill), "fill of position");
  }

  Check(nc_def_var(ncid, "z", NC_DOUBLE, 0, nullptr, &v.z), "defining z");
  PutText(ncid, v.z, "standard_name", "height");
  PutText(ncid, v.z, "long_name", "height of the sensor above the datum");
  PutText(ncid, v.z, "units", "m");
  PutText(ncid, v.z, "positive", "up");
  PutText(ncid, v.z, "axis", "Z");
  // Lets a reader tell an assumed 0 from a configured height of 0.
  if (!m.sensor_height) PutText(ncid, v.z, "comment", "not configured: given as the datum");

  // A container variable: its attributes carry the meaning and its value does not matter. Data
  // variables refer to it by name through grid_mapping.
  Check(nc_def_var(ncid, "crs", NC_INT, 0, nullptr, &v.crs), "defining crs");
  PutText(ncid, v.crs, "grid_mapping_name", "latitude_longitude");
  PutText(ncid, v.crs, "epsg_code", "EPSG:4326");
  // The WGS 84 ellipsoid, to be kept in step with the EPSG code above.
  PutDouble(ncid, v.crs, "semi_major_axis", 6378137.0);
  PutDouble(ncid, v.crs, "inverse_flattening", 298.257223563);
  PutDouble(ncid, v.crs, "longitude_of_prime_meridian", 0.0);

  Check(nc_def_var(ncid, "platform", NC_INT, 0, nullptr, &v.platform), "defining platform");
  PutText(ncid, v.platform, "long_name", st.name);
  PutText(ncid, v.platform, "type", "tide gauge");
  // Authority "a.b" and platform "7" give "urn:ioos:station:a.b:7". Both parts have a fallback, so
  // neither is dropped when the settings are silent.
  PutText(ncid, v.platform, "ioos_code",
          "urn:ioos:station:" + Or(naming, "harbourline") + ":" + Or(platform_id, st.name));
  for (const auto& [attribute, value] :
       {std::pair{"platform_id", platform_id}, std::pair{"ssc_id", m.ssc_id},
        std::pair{"gloss_id", m.gloss_id}, std::pair{"wigos_id", m.wigos_id}})
    if (!value.empty()) PutText(ncid, v.platform, attribute, value);

  Check(nc_def_var(ncid, "instrument", NC_INT, 0, nullptr, &v.instrument), "defining instrument");
  PutText(ncid, v.instrument, "long_name", "Brinestaff logging instrument");
  PutText(ncid, v.instrument, "make_model", "Brinestaff");
  if (!st.serial_number.empty()) PutText(ncid, v.instrument, "serial_number", st.serial_number);
  if (!st.firmware.empty()) PutText(ncid, v.instrument, "firmware_version", st.firmware);

  // PutDataAttributes copies this text to data variables, so each name in it must be a variable
  // defined here.
  v.coordinates = "lat lon z station";
  // Without a named datum the variable is not defined and v.datum stays -1, which WriteArchive
  // checks before writing.
  if (!m.datum.empty()) {
    Check(nc_def_var(ncid, "datum", NC_DOUBLE, 0, nullptr, &v.datum), "defining datum");
    PutText(ncid, v.datum, "standard_name", "water_surface_reference_datum_altitude");
    PutText(ncid, v.datum, "long_name", "altitude of the datum (" + m.datum + ") above the geoid");
    PutText(ncid, v.datum, "units", "m");
    PutText(ncid, v.datum, "datum_name", m.datum);
    Check(nc_put_att_double(ncid, v.datum, "_FillValue", NC_DOUBLE, 1, &kFill), "fill of datum");
    if (!m.datum_altitude) PutText(ncid, v.datum, "comment", "altitude not configured");
    v.coordinates += " datum";
  }
  return v;
}

void WriteArchive(int ncid, const ArchiveVariables& v, const ArchiveContext& c) {
  const char* name = c.station.name.c_str();
  // The library takes an array of C strings, hence the address of a pointer, even for this single
  // value.
  Check(nc_put_var_string(ncid, v.station, &name), "writing station");
  const double lat = c.station.latitude.value_or(kFill), lon = c.station.longitude.value_or(kFill);
  Check(nc_put_var_double(ncid, v.lat, &lat), "writing lat");
  Check(nc_put_var_double(ncid, v.lon, &lon), "writing lon");
  const double z = c.metadata.sensor_height.value_or(0);
  Check(nc_put_var_double(ncid, v.z, &z), "writing z");
  // The container variables get a plain 0 so that their content is defined rather than fill.
  const int zero = 0;
  for (const int id : {v.crs, v.platform, v.instrument})
    Check(nc_put_var_int(ncid, id, &zero), "writing a container variable");
  if (v.datum >= 0) {
    const double altitude = c.metadata.datum_altitude.value_or(kFill);
    Check(nc_put_var_double(ncid, v.datum, &altitude), "writing datum");
  }
}

// To be called while definitions are still being made, with the result of DefineArchive. The
// literal names "crs", "platform" and "instrument" must match the variables defined there.
void PutDataAttributes(int ncid, int varid, const ArchiveVariables& v,
                       const std::string& coverage_content_type) {
  PutText(ncid, varid, "coordinates", v.coordinates);
  PutText(ncid, varid, "grid_mapping", "crs");
  PutText(ncid, varid, "platform", "platform");
  PutText(ncid, varid, "instrument", "instrument");
  PutText(ncid, varid, "coverage_content_type", coverage_content_type);
}

}  // namespace hl
