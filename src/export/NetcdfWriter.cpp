/*
 * Streams rows from a SampleSource into a compressed file, and checks a finished file by reading
 * it back. WriteNetcdf defines the variables first, then writes slice after slice, turning missing
 * data into fill values and digesting the very arrays it hands to the library; the period covered
 * is added last, when it is known. The digests leave through NetcdfWritten, and VerifyNetcdf
 * recomputes them in the same order: time, value and spread of each channel, then the flags. Names
 * are derived from the channel list alone, so writing and verifying need the same channels in the
 * same order.
 */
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
#include "export/SampleStream.h"

namespace hl {
namespace {

// Stands wherever a channel has no sample or a NaN. As an ordinary number it can be compared with
// ==, which NaN would defeat.
constexpr double kFill = NC_FILL_DOUBLE;
constexpr signed char kFlagFill = NC_FILL_BYTE;
constexpr size_t kSlicesOfChunks = 4;  // chunks written per call
// The order must match the words of kFlagMeanings, since the two attributes are paired by
// position.
constexpr signed char kFlagValues[] = {kFlagPass, kFlagNotEvaluated, kFlagSuspect, kFlagFail,
                                       kFlagMissing};
constexpr char kFlagMeanings[] = "pass not_evaluated suspect fail missing";

using nc::Check;
using nc::NcError;
using nc::NcFile;
using nc::PutText;

// The conventions' names of the real-time tests' flags; "quality_flag" for tests they do not
// name.
const char* FlagStandardName(const std::string& test) {
  if (test == "aggregate") return "aggregate_quality_flag";
  if (test == "gross") return "gross_range_test_quality_flag";
  if (test == "spike") return "spike_test_quality_flag";
  if (test == "rate") return "rate_of_change_test_quality_flag";
  if (test == "flat") return "flat_line_test_quality_flag";
  return "quality_flag";
}

// The aggregate flag takes the short name: "level" gives "level_qc" for "aggregate" and
// "level_qc_spike" for "spike". Definitions, ancillary lists and both verifications depend on this
// one rule.
std::string FlagVariable(const std::string& variable, const std::string& flag_name) {
  return flag_name == "aggregate" ? variable + "_qc" : variable + "_qc_" + flag_name;
}

// A 64-bit digest of the arrays a variable was written with, slice after slice, to compare
// with what reading the file back gives without keeping either.
class Digest {
 public:
  // The state carries over between calls, so the result depends on the sequence of bytes and not
  // on where the slices were cut: adding {1, 2} and then {3} equals adding {1, 2, 3}. Writer and
  // reader may therefore use different slice lengths. T must have no padding bytes.
  template <typename T>
  void Add(const std::vector<T>& data) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
    const size_t n = data.size() * sizeof(T);
    for (size_t i = 0; i < n; ++i) {
      h_ ^= p[i];
      h_ *= 0x100000001b3ULL;
    }
  }
  uint64_t Value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ULL;
};

// The library's chunk cache holds every chunk of a variable it has written or read until the
// cache is full (megabytes per variable): with twenty variables the memory would grow with the
// record. A slice is whole chunks, written and read once, so a cache of one slice is enough.
void SmallChunkCache(int ncid, int varid, size_t chunk) {
  // The default chunk of 16,384 gives 16,384 * 4 * 8 = 524,288 bytes; very small chunks still get
  // 65,536. Byte variables are given the same size and have room to spare.
  const size_t bytes = std::max<size_t>(chunk * kSlicesOfChunks * sizeof(double), 1 << 16);
  // Nine slots serve the four chunks of a slice, and a preemption of 1 lets the library drop fully
  // written or fully read chunks first.
  Check(nc_set_var_chunk_cache(ncid, varid, bytes, 2 * kSlicesOfChunks + 1, 1.0f),
        "sizing the chunk cache");
}

// The columns of a chunk as the file holds them: fills where there is no sample or no data.
void FileColumns(const SampleChunk::Column& c, std::vector<double>& values,
                 std::vector<double>& spreads, std::vector<std::vector<signed char>>& flags) {
  const size_t n = c.present.size();
  values.resize(n);
  spreads.resize(n);
  flags.resize(c.flags.size());
  for (size_t i = 0; i < n; ++i) {
    values[i] = c.present[i] && !std::isnan(c.values[i]) ? c.values[i] : kFill;
    spreads[i] = c.present[i] && !std::isnan(c.spreads[i]) ? c.spreads[i] : kFill;
  }
  for (size_t f = 0; f < c.flags.size(); ++f) {
    flags[f].resize(n);
    // A flag becomes fill only where there is no sample at all. A sample whose value is NaN keeps
    // its flag, so its row holds fill as the value and a real flag beside it.
    for (size_t i = 0; i < n; ++i)
      flags[f][i] = c.present[i] ? static_cast<signed char>(c.flags[f][i]) : kFlagFill;
  }
}

// The ids of one channel's variables. The order of flags is that of the channel's flag_names,
// which the write loop relies on when it pairs flag column f with variable f.
struct ChannelVariables {
  int value = -1;
  int spread = -1;
  std::vector<int> flags;
};

// What the file says of its station, from the set, the options and the settings.
ArchiveContext ArchiveContextFor(const StationInfo& station, const NetcdfOptions& options) {
  // The period and the resolution are not set here, because a streamed source gives them only with
  // its rows; PutTimeCoverage adds them after the last slice.
  ArchiveContext c;
  c.station = station;
  c.metadata = options.archive;
  c.title = options.title;
  c.institution = options.institution;
  c.source = options.source;
  c.history = options.history;
  c.date_created = options.date_created;
  c.processing_level = "Raw samples as logged, with the quality flags of the real-time tests";
  return c;
}

}  // namespace

std::vector<std::string> NetcdfVariableNames(const ExportSet& set) {
  return NetcdfVariableNames(set.channels);
}

std::vector<std::string> NetcdfVariableNames(const std::vector<ExportChannel>& channels) {
  // Reserved before the first channel is named, so that a channel cannot take the name of the time
  // coordinate, for example.
  std::vector<std::string> taken{"time", "station",  "lat",        "lon",  "z",
                                 "crs",  "platform", "instrument", "datum"};
  std::vector<std::string> names;
  for (const ExportChannel& c : channels) {
    std::string v = VariableName(c.name, taken);
    // The ancillary variables' names must be free too.
    while (std::find(taken.begin(), taken.end(), v + "_sd") != taken.end() ||
           std::find(taken.begin(), taken.end(), v + "_qc") != taken.end())
      v = VariableName(v + "_", taken);
    // The name and its companions are reserved before the next channel gets its own. With the
    // flags aggregate and spike, "level" reserves level, level_sd, level_qc and level_qc_spike;
    // level_qc is then listed twice, which makes no difference to a search.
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
  // Wrapping the set as a source keeps a single writing path. No digests are asked for, as the set
  // itself is there to compare the file with.
  SetSource source(set);
  return WriteNetcdf(source, set.station, path, options, progress, error, nullptr);
}

bool WriteNetcdf(SampleSource& source, const StationInfo& station, const std::string& path,
                 const NetcdfOptions& options, const ExportProgress& progress, std::string& error,
                 NetcdfWritten* written) {
  nc::QuietHdf5OnThisThread();
  const std::string part = path + ".part";
  const std::vector<ExportChannel>& channels = source.Channels();
  const std::vector<std::string> names = NetcdfVariableNames(channels);
  // A chunk of 0 would ask the source for slices of no rows.
  const size_t chunk = std::max<size_t>(options.chunk, 1);
  try {
    NcFile file;
    Check(nc_create(part.c_str(), NC_NETCDF4 | NC_CLOBBER, &file.id), "creating " + part);
    const int ncid = file.id;
    // Each variable over time receives a full array for every slice, so filling the space
    // beforehand would only write it twice.
    Check(nc_set_fill(ncid, NC_NOFILL, nullptr), "setting the fill mode");
    int time_dim;
    // Unlimited, because the number of rows is known only when the source ends.
    Check(nc_def_dim(ncid, "time", NC_UNLIMITED, &time_dim), "defining time");

    // Shared by all variables along time, so that one slice covers whole chunks of each of them.
    // The shuffle filter goes with the compression: it groups the bytes of equal rank, which helps
    // with slowly changing doubles.
    auto define = [&](const std::string& name, nc_type type) {
      int varid;
      Check(nc_def_var(ncid, name.c_str(), type, 1, &time_dim, &varid), "defining " + name);
      Check(nc_def_var_chunking(ncid, varid, NC_CHUNKED, &chunk), "chunking " + name);
      Check(nc_def_var_deflate(ncid, varid, 1, 1, options.deflate_level), "compressing " + name);
      SmallChunkCache(ncid, varid, chunk);
      return varid;
    };

    ArchiveContext context = ArchiveContextFor(station, options);
    const ArchiveVariables archive = DefineArchive(ncid, context);

    const int time_var = define("time", NC_DOUBLE);
    PutText(ncid, time_var, "standard_name", "time");
    PutText(ncid, time_var, "long_name", "time");
    PutText(ncid, time_var, "units", "seconds since 1970-01-01 00:00:00 UTC");
    PutText(ncid, time_var, "calendar", "standard");
    PutText(ncid, time_var, "axis", "T");

    std::vector<ChannelVariables> vars(channels.size());
    for (size_t k = 0; k < channels.size(); ++k) {
      const ExportChannel& c = channels[k];
      const CfDescription cf = DescribeChannel(c.name, c.units, options.archive.datum);
      const std::string& v = names[k];
      ChannelVariables& cv = vars[k];
      std::string ancillary = v + "_sd";
      for (const std::string& f : c.flag_names) ancillary += " " + FlagVariable(v, f);

      cv.value = define(v, NC_DOUBLE);
      // The fill value has to be set before any data is written, and in the variable's own type.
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
        PutText(ncid, id, "standard_name", FlagStandardName(f));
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

    // A slice of whole chunks at a time, as the source reads it: the selection is never whole
    // in memory.
    const size_t slice = chunk * kSlicesOfChunks;
    SampleChunk rows;
    std::vector<double> times, values, spreads;
    std::vector<std::vector<signed char>> flags;
    // Slot 0 is time, 1 + 2k and 2 + 2k are the value and spread of channel k, and the flags
    // follow after all channels. Two channels with two flags and one flag use slots 0 to 7, and
    // flag_digest becomes {5, 7}.
    std::vector<Digest> digests(1 + 2 * channels.size());
    std::vector<size_t> flag_digest(channels.size());
    for (size_t k = 0; k < channels.size(); ++k) {
      flag_digest[k] = digests.size();
      digests.resize(digests.size() + channels[k].flag_names.size());
    }
    size_t first = 0;
    int64_t samples = 0, time_min = 0, time_max = 0, resolution = 0;
    while (source.Next(slice, rows)) {
      const size_t n = rows.times.size();
      // Relies on the source giving at least one row whenever Next returns true.
      if (first == 0) time_min = rows.times.front();
      // The resolution is the step between the first two rows. When the first slice held a single
      // row, the next line takes it across the slices, where first is 1. Times 0, 60, 180 give 60;
      // a file of one row keeps 0.
      if (first == 0 && n > 1) resolution = rows.times[1] - rows.times[0];
      if (first == 1 && resolution == 0) resolution = rows.times[0] - time_min;
      time_max = rows.times.back();
      // Whole numbers up to 2^53 are exact in a double, so the times survive the conversion.
      times.assign(rows.times.begin(), rows.times.end());
      Check(nc_put_vara_double(ncid, time_var, &first, &n, times.data()), "writing time");
      digests[0].Add(times);
      for (size_t k = 0; k < channels.size(); ++k) {
        FileColumns(rows.columns[k], values, spreads, flags);
        // Counts the samples that exist, those with a NaN value included; the sum assumes that
        // present holds 0 or 1.
        for (const uint8_t p : rows.columns[k].present) samples += p;
        Check(nc_put_vara_double(ncid, vars[k].value, &first, &n, values.data()),
              "writing " + names[k]);
        Check(nc_put_vara_double(ncid, vars[k].spread, &first, &n, spreads.data()),
              "writing " + names[k] + "_sd");
        // Digested after the fills are in place, so the digest describes what the file should hold
        // and not what the source gave.
        digests[1 + 2 * k].Add(values);
        digests[2 + 2 * k].Add(spreads);
        for (size_t f = 0; f < flags.size(); ++f) {
          Check(nc_put_vara_schar(ncid, vars[k].flags[f], &first, &n, flags[f].data()),
                "writing the flags of " + names[k]);
          digests[flag_digest[k] + f].Add(flags[f]);
        }
      }
      first += n;
      if (progress && !progress(source.Progress())) {
        // Closed before its name is removed. Close resets the id, which keeps the destructor from
        // closing the file a second time.
        file.Close();
        ::unlink(part.c_str());
        error = "cancelled";
        return false;
      }
    }
    // A failing source also ends the loop. Without this check a file cut short would replace the
    // one under the final name.
    if (source.Failed()) {
      file.Close();
      ::unlink(part.c_str());
      error = "the inputs could not be read to their end";
      return false;
    }
    // The period is known once it is written.
    if (first > 0) {
      // New attributes need definition mode. A file without rows has no period and gets none.
      Check(nc_redef(ncid), "reopening the definitions");
      PutTimeCoverage(ncid, time_min, time_max, resolution);
      Check(nc_enddef(ncid), "ending the definitions");
    }
    // Filled before the file is closed and renamed, so the content counts only when the function
    // returns true.
    if (written) {
      written->rows = static_cast<int64_t>(first);
      written->samples = samples;
      written->digests.clear();
      for (const Digest& d : digests) written->digests.push_back(d.Value());
    }
    // Buffered data may reach the disk only now, so the status matters as much as that of a write.
    // For errors thrown earlier, the destructor has closed the file by the time the handler
    // removes it.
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

bool VerifyNetcdf(const std::vector<ExportChannel>& channels, const std::string& path,
                  const NetcdfWritten& written, std::string& error) {
  nc::QuietHdf5OnThisThread();
  const std::vector<std::string> names = NetcdfVariableNames(channels);
  // Must list the variables in the order of the digest slots in WriteNetcdf, flags last; the
  // second member chooses between reading doubles and reading bytes.
  std::vector<std::pair<std::string, bool>> variables{{"time", true}};  // name, of doubles
  for (size_t k = 0; k < channels.size(); ++k) {
    variables.emplace_back(names[k], true);
    variables.emplace_back(names[k] + "_sd", true);
  }
  for (size_t k = 0; k < channels.size(); ++k)
    for (const std::string& f : channels[k].flag_names)
      variables.emplace_back(FlagVariable(names[k], f), false);
  // Protects the indexing of digests below against a channel list other than the one written.
  if (variables.size() != written.digests.size()) {
    error = "the variables written are not those of the channels";
    return false;
  }
  try {
    NcFile file;
    Check(nc_open(path.c_str(), NC_NOWRITE, &file.id), "opening " + path);
    int dim;
    size_t length;
    Check(nc_inq_dimid(file.id, "time", &dim), "finding time");
    Check(nc_inq_dimlen(file.id, dim, &length), "reading the length of time");
    if (static_cast<int64_t>(length) != written.rows) {
      error =
          path + " holds " + std::to_string(length) + " times, not " + std::to_string(written.rows);
      return false;
    }
    constexpr size_t kSlice = 1 << 16;
    std::vector<double> doubles;
    std::vector<signed char> bytes;
    for (size_t v = 0; v < variables.size(); ++v) {
      int varid;
      Check(nc_inq_varid(file.id, variables[v].first.c_str(), &varid),
            "finding " + variables[v].first);
      SmallChunkCache(file.id, varid, kSlice / kSlicesOfChunks);
      Digest d;
      // Without rows the digest keeps its starting value, which is also what the writer stored for
      // an empty file.
      for (size_t first = 0; first < length; first += kSlice) {
        const size_t n = std::min(kSlice, length - first);
        if (variables[v].second) {
          doubles.resize(n);
          Check(nc_get_vara_double(file.id, varid, &first, &n, doubles.data()),
                "reading " + variables[v].first);
          d.Add(doubles);
        } else {
          bytes.resize(n);
          Check(nc_get_vara_schar(file.id, varid, &first, &n, bytes.data()),
                "reading " + variables[v].first);
          d.Add(bytes);
        }
      }
      if (d.Value() != written.digests[v]) {
        error = path + ": " + variables[v].first + " differs from what was written";
        return false;
      }
    }
  } catch (const NcError& e) {
    error = e.what + ": " + nc_strerror(e.status);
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
    SetSource source(set);
    SampleChunk all;
    // Takes the whole set as one chunk and passes it through the same FileColumns as the writer,
    // so missing data compares as fill against fill.
    source.Next(length, all);
    for (size_t k = 0; k < set.channels.size(); ++k) {
      std::vector<double> values, spreads;
      std::vector<std::vector<signed char>> flags;
      FileColumns(all.columns[k], values, spreads, flags);
      // Exact comparison is right here: compression is lossless, and no NaN is left on the set's
      // side.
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
