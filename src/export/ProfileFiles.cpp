#include "export/ProfileFiles.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/DurableReplace.h"
#include "export/ArchiveNetcdf.h"
#include "export/CfConventions.h"
#include "export/NcSupport.h"
#include "products/LowPassFilter.h"

namespace hl {
namespace {

using nc::Check;
using nc::NcError;
using nc::NcFile;
using nc::PutText;

constexpr short kMillimetreFill = -32767;
constexpr double kFill = NC_FILL_DOUBLE;
constexpr signed char kCopernicusFlagMissing = 9;
constexpr int64_t kDaysTo1950 = 7305;  // from 1950-01-01 to 1970-01-01

constexpr char kDecimation[] =
    "Blackman-windowed sinc low-pass filter of the one-minute record, 601 weights over +-5 h, "
    "half amplitude at 1.8 h, then read at the whole hour; an hour is computed when 90 % of its "
    "window is present, with the weights renormalised";

signed char CopernicusFlag(uint8_t qartod) {
  switch (qartod) {
    case kFlagPass:
      return 1;
    case kFlagSuspect:
      return 3;
    case kFlagFail:
      return 4;
    case kFlagMissing:
      return 9;
    default:
      return 0;
  }
}

ArchiveContext ContextFor(const ExportSet& set, const NetcdfOptions& options,
                          const std::string& processing) {
  ArchiveContext c;
  c.station = set.station;
  c.metadata = options.archive;
  c.title = options.title;
  c.institution = options.institution;
  c.source = options.source;
  c.history = options.history;
  c.date_created = options.date_created;
  c.processing_level = processing;
  return c;
}

void WriteUhslc(int ncid, const ExportSet& set, const ExportChannel& channel,
                const NetcdfOptions& options, std::vector<double>& times,
                std::vector<short>& millimetres) {
  TimedSeries samples;
  for (const ExportSample& s : channel.samples) samples.push_back({s.time, s.value});
  const double to_mm = UdunitsSpelling(channel.units) == "ft"   ? 304.8
                       : UdunitsSpelling(channel.units) == "cm" ? 10.0
                       : UdunitsSpelling(channel.units) == "mm" ? 1.0
                                                                : 1000.0;
  for (const TimedValue& h : HourlyValues(samples)) {
    times.push_back(static_cast<double>(h.time));
    const double mm = std::nearbyint(h.value * to_mm);
    millimetres.push_back(std::isnan(h.value) || std::fabs(mm) > 32766 ? kMillimetreFill
                                                                       : static_cast<short>(mm));
  }
  ArchiveContext context = ContextFor(set, options, "Hourly values filtered from the record");
  if (!times.empty()) {
    context.time_min = static_cast<int64_t>(times.front());
    context.time_max = static_cast<int64_t>(times.back());
  }
  context.resolution = kSecondsPerHour;
  context.summary = "Hourly sea level at " + set.station.name + ", filtered from the record.";
  const ArchiveVariables archive = DefineArchive(ncid, context);
  PutText(ncid, NC_GLOBAL, "profile", "uhslc");
  PutText(ncid, NC_GLOBAL, "decimation_method", kDecimation);
  int dim, time_var, level;
  Check(nc_def_dim(ncid, "time", times.size(), &dim), "defining time");
  Check(nc_def_var(ncid, "time", NC_DOUBLE, 1, &dim, &time_var), "defining time");
  PutText(ncid, time_var, "standard_name", "time");
  PutText(ncid, time_var, "long_name", "time");
  PutText(ncid, time_var, "units", "seconds since 1970-01-01 00:00:00 UTC");
  PutText(ncid, time_var, "calendar", "standard");
  PutText(ncid, time_var, "axis", "T");
  Check(nc_def_var(ncid, "sea_level", NC_SHORT, 1, &dim, &level), "defining sea_level");
  Check(nc_put_att_short(ncid, level, "_FillValue", NC_SHORT, 1, &kMillimetreFill), "fill");
  PutText(ncid, level, "long_name", "hourly sea level");
  PutText(ncid, level, "standard_name", "water_surface_height_above_reference_datum");
  PutText(ncid, level, "units", "mm");
  PutText(ncid, level, "cell_methods",
          "time: point (comment: low-pass filtered, see decimation_method)");
  PutText(ncid, level, "decimation_method", kDecimation);
  PutDataAttributes(ncid, level, archive, "physicalMeasurement");
  Check(nc_enddef(ncid), "ending the definitions");
  WriteArchive(ncid, archive, context);
  if (!times.empty()) {
    Check(nc_put_var_double(ncid, time_var, times.data()), "writing time");
    Check(nc_put_var_short(ncid, level, millimetres.data()), "writing sea_level");
  }
}

void WriteCopernicus(int ncid, const ExportSet& set, const ExportChannel& channel,
                     const NetcdfOptions& options, std::vector<double>& days,
                     std::vector<double>& levels, std::vector<signed char>& flags) {
  const CfDescription cf = DescribeChannel(channel.name, channel.units, options.archive.datum);
  const size_t aggregate = channel.flag_names.empty() ? 0 : channel.flag_names.size() - 1;
  for (size_t i = 0; i < channel.samples.size(); ++i) {
    const ExportSample& s = channel.samples[i];
    days.push_back(static_cast<double>(s.time) / kSecondsPerDay + kDaysTo1950);
    levels.push_back(std::isnan(s.value) ? kFill : s.value);
    if (std::isnan(s.value))
      flags.push_back(kCopernicusFlagMissing);
    else
      flags.push_back(channel.flags.empty() ? 0 : CopernicusFlag(channel.flags[aggregate][i]));
  }
  ArchiveContext context = ContextFor(set, options, "Samples as logged");
  if (!channel.samples.empty()) {
    context.time_min = channel.samples.front().time;
    context.time_max = channel.samples.back().time;
  }
  if (channel.samples.size() > 1)
    context.resolution = channel.samples[1].time - channel.samples[0].time;
  const ArchiveVariables archive = DefineArchive(ncid, context);
  PutText(ncid, NC_GLOBAL, "profile", "copernicus");
  PutText(ncid, NC_GLOBAL, "data_type", "OceanSITES time-series data");
  int time_dim, depth_dim;
  Check(nc_def_dim(ncid, "TIME", days.size(), &time_dim), "defining TIME");
  Check(nc_def_dim(ncid, "DEPTH", 1, &depth_dim), "defining DEPTH");
  int time_var, slev, slev_qc, deph, lat, lon;
  Check(nc_def_var(ncid, "TIME", NC_DOUBLE, 1, &time_dim, &time_var), "defining TIME");
  PutText(ncid, time_var, "standard_name", "time");
  PutText(ncid, time_var, "long_name", "time");
  PutText(ncid, time_var, "units", "days since 1950-01-01T00:00:00Z");
  PutText(ncid, time_var, "calendar", "standard");
  PutText(ncid, time_var, "axis", "T");
  const int dims[2] = {time_dim, depth_dim};
  Check(nc_def_var(ncid, "SLEV", NC_DOUBLE, 2, dims, &slev), "defining SLEV");
  Check(nc_put_att_double(ncid, slev, "_FillValue", NC_DOUBLE, 1, &kFill), "fill");
  PutText(ncid, slev, "long_name", "water surface height above a specific datum");
  PutText(
      ncid, slev, "standard_name",
      cf.standard_name.empty() ? "water_surface_height_above_reference_datum" : cf.standard_name);
  PutText(ncid, slev, "units", cf.units.empty() ? "m" : cf.units);
  PutText(ncid, slev, "ancillary_variables", "SLEV_QC");
  PutText(ncid, slev, "cell_methods", "TIME: point");
  PutDataAttributes(ncid, slev, archive, "physicalMeasurement");
  PutText(ncid, slev, "coordinates", "LATITUDE LONGITUDE DEPH station");
  Check(nc_def_var(ncid, "SLEV_QC", NC_BYTE, 2, dims, &slev_qc), "defining SLEV_QC");
  const signed char qc_fill = -127;
  Check(nc_put_att_schar(ncid, slev_qc, "_FillValue", NC_BYTE, 1, &qc_fill), "fill");
  PutText(ncid, slev_qc, "long_name", "quality flag of SLEV");
  PutText(ncid, slev_qc, "conventions", "Copernicus Marine In Situ reference table 2");
  const signed char values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Check(nc_put_att_schar(ncid, slev_qc, "flag_values", NC_BYTE, 10, values), "flag values");
  PutText(ncid, slev_qc, "flag_meanings",
          "no_qc_performed good_data probably_good_data bad_data_that_are_potentially_correctable "
          "bad_data value_changed value_below_detection nominal_value interpolated_value "
          "missing_value");
  PutText(ncid, slev_qc, "coverage_content_type", "qualityInformation");
  Check(nc_def_var(ncid, "DEPH", NC_DOUBLE, 1, &depth_dim, &deph), "defining DEPH");
  PutText(ncid, deph, "standard_name", "depth");
  PutText(ncid, deph, "long_name", "depth of the sensor below the datum");
  PutText(ncid, deph, "units", "m");
  PutText(ncid, deph, "positive", "down");
  PutText(ncid, deph, "axis", "Z");
  Check(nc_def_var(ncid, "LATITUDE", NC_DOUBLE, 0, nullptr, &lat), "defining LATITUDE");
  Check(nc_def_var(ncid, "LONGITUDE", NC_DOUBLE, 0, nullptr, &lon), "defining LONGITUDE");
  for (const auto& [id, standard, units] : {std::tuple{lat, "latitude", "degrees_north"},
                                            std::tuple{lon, "longitude", "degrees_east"}}) {
    PutText(ncid, id, "standard_name", standard);
    PutText(ncid, id, "long_name", standard);
    PutText(ncid, id, "units", units);
    Check(nc_put_att_double(ncid, id, "_FillValue", NC_DOUBLE, 1, &kFill), "fill of position");
  }
  Check(nc_enddef(ncid), "ending the definitions");
  WriteArchive(ncid, archive, context);
  const double depth = -options.archive.sensor_height.value_or(0);
  Check(nc_put_var_double(ncid, deph, &depth), "writing DEPH");
  const double la = set.station.latitude.value_or(kFill),
               lo = set.station.longitude.value_or(kFill);
  Check(nc_put_var_double(ncid, lat, &la), "writing LATITUDE");
  Check(nc_put_var_double(ncid, lon, &lo), "writing LONGITUDE");
  if (!days.empty()) {
    Check(nc_put_var_double(ncid, time_var, days.data()), "writing TIME");
    Check(nc_put_var_double(ncid, slev, levels.data()), "writing SLEV");
    Check(nc_put_var_schar(ncid, slev_qc, flags.data()), "writing SLEV_QC");
  }
}

template <typename T>
bool ReadsBack(int ncid, const char* name, const std::vector<T>& expected, std::string& error) {
  int id;
  Check(nc_inq_varid(ncid, name, &id), std::string("finding ") + name);
  std::vector<T> read(expected.size());
  if (!read.empty()) {
    int status;
    if constexpr (std::is_same_v<T, double>)
      status = nc_get_var_double(ncid, id, read.data());
    else if constexpr (std::is_same_v<T, short>)
      status = nc_get_var_short(ncid, id, read.data());
    else
      status = nc_get_var_schar(ncid, id, read.data());
    Check(status, std::string("reading ") + name);
  }
  if (read == expected) return true;
  error = std::string(name) + " does not read back as written";
  return false;
}

}  // namespace

std::optional<ExportProfile> ExportProfileNamed(const std::string& name) {
  if (name == "plain") return ExportProfile::kPlain;
  if (name == "uhslc") return ExportProfile::kUhslc;
  if (name == "copernicus") return ExportProfile::kCopernicus;
  return std::nullopt;
}

const ExportChannel* TideChannel(const ExportSet& set, const std::string& name) {
  for (const ExportChannel& c : set.channels) {
    if (!name.empty()) {
      if (c.name == name || c.name == name.substr(0, name.find(';'))) return &c;
      continue;
    }
    if (DescribeChannel(c.name, c.units).standard_name ==
        "water_surface_height_above_reference_datum")
      return &c;
  }
  return nullptr;
}

bool WriteProfile(ExportProfile profile, const ExportSet& set, const ExportChannel& channel,
                  const NetcdfOptions& options, const std::string& path, std::string& error) {
  nc::QuietHdf5OnThisThread();
  const std::string part = path + ".part";
  std::vector<double> times, levels;
  std::vector<short> millimetres;
  std::vector<signed char> flags;
  try {
    {
      NcFile file;
      Check(nc_create(part.c_str(), NC_NETCDF4 | NC_CLOBBER, &file.id), "creating " + part);
      if (profile == ExportProfile::kUhslc)
        WriteUhslc(file.id, set, channel, options, times, millimetres);
      else
        WriteCopernicus(file.id, set, channel, options, times, levels, flags);
      Check(file.Close(), "closing " + part);
    }
    NcFile file;
    Check(nc_open(part.c_str(), NC_NOWRITE, &file.id), "opening " + part);
    const bool same = profile == ExportProfile::kUhslc
                          ? ReadsBack(file.id, "time", times, error) &&
                                ReadsBack(file.id, "sea_level", millimetres, error)
                          : ReadsBack(file.id, "TIME", times, error) &&
                                ReadsBack(file.id, "SLEV", levels, error) &&
                                ReadsBack(file.id, "SLEV_QC", flags, error);
    if (!same) {
      ::unlink(part.c_str());
      return false;
    }
  } catch (const NcError& e) {
    ::unlink(part.c_str());
    error = e.what + ": " + nc_strerror(e.status);
    return false;
  }
  if (auto failure = ReplaceDurably(part, path)) {
    error = *failure;
    return false;
  }
  return true;
}

}  // namespace hl
