#include "export/NetcdfWriter.h"

#include <netcdf.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/DurableReplace.h"
#include "export/ArchiveNetcdf.h"
#include "export/CfConventions.h"
#include "export/NcSupport.h"

namespace hl {
namespace {

constexpr double kFill = NC_FILL_DOUBLE;
constexpr signed char kFlagFill = NC_FILL_BYTE;
constexpr size_t kSlicesOfChunks = 4;  // chunks written per call
constexpr signed char kFlagValues[] = {kFlagPass, kFlagNotEvaluated, kFlagSuspect, kFlagFail,
                                       kFlagMissing};
constexpr char kFlagMeanings[] = "pass not_evaluated suspect fail missing";

using nc::Check;
using nc::NcError;
using nc::NcFile;
using nc::PutText;

std::string FlagVariable(const std::string& variable, const std::string& flag_name) {
  return flag_name == "aggregate" ? variable + "_qc" : variable + "_qc_" + flag_name;
}

// Writes channel columns aligned to the set's times, a slice at a time.
class ColumnCursor {
 public:
  explicit ColumnCursor(const ExportChannel& channel) : channel_(channel) {}
  // Fills the slice [first, first + n) of the times: the value, spread and flags of the channel at
  // each, fills where it has no sample or no data.
  void Fill(const std::vector<int64_t>& times, size_t first, size_t n, std::vector<double>& values,
            std::vector<double>& spreads, std::vector<std::vector<signed char>>& flags) {
    values.assign(n, kFill);
    spreads.assign(n, kFill);
    flags.assign(channel_.flags.size(), std::vector<signed char>(n, kFlagFill));
    const std::vector<ExportSample>& s = channel_.samples;
    for (size_t i = 0; i < n; ++i) {
      if (at_ >= s.size() || s[at_].time != times[first + i]) continue;
      if (!std::isnan(s[at_].value)) values[i] = s[at_].value;
      if (!std::isnan(s[at_].spread)) spreads[i] = s[at_].spread;
      for (size_t f = 0; f < channel_.flags.size(); ++f)
        flags[f][i] = static_cast<signed char>(channel_.flags[f][at_]);
      ++at_;
    }
  }

 private:
  const ExportChannel& channel_;
  size_t at_ = 0;
};

struct ChannelVariables {
  int value = -1;
  int spread = -1;
  std::vector<int> flags;
};

// What the file says of its station, from the set, the options and the settings.
ArchiveContext ArchiveContextFor(const ExportSet& set, const NetcdfOptions& options) {
  ArchiveContext c;
  c.station = set.station;
  c.metadata = options.archive;
  c.title = options.title;
  c.institution = options.institution;
  c.source = options.source;
  c.history = options.history;
  c.date_created = options.date_created;
  c.processing_level = "Raw samples as logged, with the quality flags of the real-time tests";
  if (!set.times.empty()) {
    c.time_min = set.times.front();
    c.time_max = set.times.back();
  }
  if (set.times.size() > 1) c.resolution = set.times[1] - set.times[0];
  return c;
}

}  // namespace

std::vector<std::string> NetcdfVariableNames(const ExportSet& set) {
  std::vector<std::string> taken{"time", "station",  "lat",        "lon",  "z",
                                 "crs",  "platform", "instrument", "datum"};
  std::vector<std::string> names;
  for (const ExportChannel& c : set.channels) {
    std::string v = VariableName(c.name, taken);
    // The ancillary variables' names must be free too.
    while (std::find(taken.begin(), taken.end(), v + "_sd") != taken.end() ||
           std::find(taken.begin(), taken.end(), v + "_qc") != taken.end())
      v = VariableName(v + "_", taken);
    taken.push_back(v);
    taken.push_back(v + "_sd");
    taken.push_back(v + "_qc");
    for (const std::string& f : c.flag_names) taken.push_back(FlagVariable(v, f));
    names.push_back(std::move(v));
  }
  return names;
}

bool WriteNetcdf(const ExportSet& set, const std::string& path, const NetcdfOptions& options,
                 const ExportProgress& progress, std::string& error) {
  nc::QuietHdf5OnThisThread();
  const std::string part = path + ".part";
  const std::vector<std::string> names = NetcdfVariableNames(set);
  const size_t chunk = std::max<size_t>(options.chunk, 1);
  try {
    NcFile file;
    Check(nc_create(part.c_str(), NC_NETCDF4 | NC_CLOBBER, &file.id), "creating " + part);
    const int ncid = file.id;
    Check(nc_set_fill(ncid, NC_NOFILL, nullptr), "setting the fill mode");
    int time_dim;
    Check(nc_def_dim(ncid, "time", NC_UNLIMITED, &time_dim), "defining time");

    auto define = [&](const std::string& name, nc_type type) {
      int varid;
      Check(nc_def_var(ncid, name.c_str(), type, 1, &time_dim, &varid), "defining " + name);
      Check(nc_def_var_chunking(ncid, varid, NC_CHUNKED, &chunk), "chunking " + name);
      Check(nc_def_var_deflate(ncid, varid, 1, 1, options.deflate_level), "compressing " + name);
      return varid;
    };

    ArchiveContext context = ArchiveContextFor(set, options);
    const ArchiveVariables archive = DefineArchive(ncid, context);

    const int time_var = define("time", NC_DOUBLE);
    PutText(ncid, time_var, "standard_name", "time");
    PutText(ncid, time_var, "long_name", "time");
    PutText(ncid, time_var, "units", "seconds since 1970-01-01 00:00:00 UTC");
    PutText(ncid, time_var, "calendar", "standard");
    PutText(ncid, time_var, "axis", "T");

    std::vector<ChannelVariables> vars(set.channels.size());
    for (size_t k = 0; k < set.channels.size(); ++k) {
      const ExportChannel& c = set.channels[k];
      const CfDescription cf = DescribeChannel(c.name, c.units, options.archive.datum);
      const std::string& v = names[k];
      ChannelVariables& cv = vars[k];
      std::string ancillary = v + "_sd";
      for (const std::string& f : c.flag_names) ancillary += " " + FlagVariable(v, f);

      cv.value = define(v, NC_DOUBLE);
      Check(nc_put_att_double(ncid, cv.value, "_FillValue", NC_DOUBLE, 1, &kFill), "fill of " + v);
      PutText(ncid, cv.value, "long_name", c.name);
      if (!cf.standard_name.empty()) PutText(ncid, cv.value, "standard_name", cf.standard_name);
      if (!cf.units.empty()) PutText(ncid, cv.value, "units", cf.units);
      PutDataAttributes(ncid, cv.value, archive, cf.content_type);
      PutText(ncid, cv.value, "cell_methods", "time: point");
      PutText(ncid, cv.value, "ancillary_variables", ancillary);

      cv.spread = define(v + "_sd", NC_DOUBLE);
      Check(nc_put_att_double(ncid, cv.spread, "_FillValue", NC_DOUBLE, 1, &kFill),
            "fill of " + v + "_sd");
      PutText(ncid, cv.spread, "long_name", c.name + " standard deviation");
      if (!cf.units.empty()) PutText(ncid, cv.spread, "units", cf.units);
      PutDataAttributes(ncid, cv.spread, archive, "auxiliaryInformation");

      for (const std::string& f : c.flag_names) {
        const std::string fv = FlagVariable(v, f);
        const int id = define(fv, NC_BYTE);
        Check(nc_put_att_schar(ncid, id, "_FillValue", NC_BYTE, 1, &kFlagFill), "fill of " + fv);
        PutText(ncid, id, "long_name", c.name + " quality flag: " + f);
        PutText(ncid, id, "standard_name",
                f == "aggregate" ? "aggregate_quality_flag" : "quality_flag");
        Check(
            nc_put_att_schar(ncid, id, "flag_values", NC_BYTE, std::size(kFlagValues), kFlagValues),
            "flag values of " + fv);
        PutText(ncid, id, "flag_meanings", kFlagMeanings);
        PutDataAttributes(ncid, id, archive, "qualityInformation");
        cv.flags.push_back(id);
      }
    }
    Check(nc_enddef(ncid), "ending the definitions");

    WriteArchive(ncid, archive, context);

    const size_t total = set.times.size();
    const size_t slice = chunk * kSlicesOfChunks;
    std::vector<ColumnCursor> cursors;
    for (const ExportChannel& c : set.channels) cursors.emplace_back(c);
    std::vector<double> times, values, spreads;
    std::vector<std::vector<signed char>> flags;
    for (size_t first = 0; first < total; first += slice) {
      const size_t n = std::min(slice, total - first);
      times.assign(set.times.begin() + static_cast<std::ptrdiff_t>(first),
                   set.times.begin() + static_cast<std::ptrdiff_t>(first + n));
      Check(nc_put_vara_double(ncid, time_var, &first, &n, times.data()), "writing time");
      for (size_t k = 0; k < set.channels.size(); ++k) {
        cursors[k].Fill(set.times, first, n, values, spreads, flags);
        Check(nc_put_vara_double(ncid, vars[k].value, &first, &n, values.data()),
              "writing " + names[k]);
        Check(nc_put_vara_double(ncid, vars[k].spread, &first, &n, spreads.data()),
              "writing " + names[k] + "_sd");
        for (size_t f = 0; f < flags.size(); ++f)
          Check(nc_put_vara_schar(ncid, vars[k].flags[f], &first, &n, flags[f].data()),
                "writing the flags of " + names[k]);
      }
      if (progress && !progress(static_cast<double>(first + n) / static_cast<double>(total))) {
        file.Close();
        ::unlink(part.c_str());
        error = "cancelled";
        return false;
      }
    }
    Check(file.Close(), "closing " + part);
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

bool VerifyNetcdf(const ExportSet& set, const std::string& path, std::string& error) {
  nc::QuietHdf5OnThisThread();
  const std::vector<std::string> names = NetcdfVariableNames(set);
  try {
    NcFile file;
    Check(nc_open(path.c_str(), NC_NOWRITE, &file.id), "opening " + path);
    const int ncid = file.id;
    int dim;
    size_t length;
    Check(nc_inq_dimid(ncid, "time", &dim), "finding time");
    Check(nc_inq_dimlen(ncid, dim, &length), "reading the length of time");
    if (length != set.times.size()) {
      error = path + " holds " + std::to_string(length) + " times, not " +
              std::to_string(set.times.size());
      return false;
    }
    auto read_doubles = [&](const std::string& name) {
      int varid;
      Check(nc_inq_varid(ncid, name.c_str(), &varid), "finding " + name);
      std::vector<double> data(length);
      if (length > 0) Check(nc_get_var_double(ncid, varid, data.data()), "reading " + name);
      return data;
    };
    const std::vector<double> times = read_doubles("time");
    for (size_t i = 0; i < length; ++i) {
      if (times[i] != static_cast<double>(set.times[i])) {
        error = path + ": time " + std::to_string(i) + " differs";
        return false;
      }
    }
    for (size_t k = 0; k < set.channels.size(); ++k) {
      std::vector<double> values, spreads;
      std::vector<std::vector<signed char>> flags;
      ColumnCursor(set.channels[k]).Fill(set.times, 0, length, values, spreads, flags);
      if (read_doubles(names[k]) != values || read_doubles(names[k] + "_sd") != spreads) {
        error = path + ": the values of " + set.channels[k].name + " differ";
        return false;
      }
      for (size_t f = 0; f < flags.size(); ++f) {
        const std::string fv = FlagVariable(names[k], set.channels[k].flag_names[f]);
        int varid;
        Check(nc_inq_varid(ncid, fv.c_str(), &varid), "finding " + fv);
        std::vector<signed char> read(length);
        if (length > 0) Check(nc_get_var_schar(ncid, varid, read.data()), "reading " + fv);
        if (read != flags[f]) {
          error = path + ": the flags of " + set.channels[k].name + " differ";
          return false;
        }
      }
    }
  } catch (const NcError& e) {
    error = e.what + ": " + nc_strerror(e.status);
    return false;
  }
  return true;
}

}  // namespace hl
