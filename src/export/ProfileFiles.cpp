/*
 * Writes one tide channel to NetCDF, either as filtered whole hours in millimetres or as each
 * logged sample with its quality flag. WriteProfile reads the record once to learn its length,
 * span and steps, then opens it again to write, because the dimensions are fixed before the data
 * go in. The file is built as path + ".part", read back and compared exactly, and only then takes
 * the place of the target. Stops, unreadable records and netCDF errors travel as exceptions to
 * WriteProfile, which removes the partial file and turns them into a message.
 */
#include "export/ProfileFiles.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/DurableReplace.h"
#include "export/ArchiveNetcdf.h"
#include "export/CfConventions.h"
#include "export/NcSupport.h"
#include "export/ProductFiles.h"
#include "export/SampleStream.h"
#include "products/LowPassFilter.h"
#include "products/ProductSeries.h"

namespace hl {
namespace {

using nc::Check;
using nc::NcError;
using nc::NcFile;
using nc::PutText;

// Lies just outside the +-32766 that WriteUhslc accepts, so a real level cannot be taken for the
// fill.
constexpr short kMillimetreFill = -32767;
constexpr double kFill = NC_FILL_DOUBLE;
constexpr signed char kCopernicusFlagMissing = 9;
// 20 years of 365 days are 7300, and the leap days of 1952, 1956, 1960, 1964 and 1968 make 7305.
constexpr int64_t kDaysTo1950 = 7305;  // from 1950-01-01 to 1970-01-01

// Goes into the file as plain text and is not derived from the filter's own constants, so a change
// to the filter has to be repeated here. The 601 weights are 300 minutes on either side and the
// centre.
constexpr char kDecimation[] =
    "Blackman-windowed sinc low-pass filter of the one-minute record, 601 weights over +-5 h, "
    "half amplitude at 1.8 h, then read at the whole hour; an hour is computed when 90 % of its "
    "window is present, with the weights renormalised";

// The numbers returned are positions in the flag_meanings that DefineCopernicus writes: a suspect
// sample becomes 3, bad but potentially correctable. A value not listed here becomes 0, no quality
// control performed.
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

// Fills what both profiles share. The time range, resolution and summary are left to the caller,
// who must set them before DefineArchive is given the context.
ArchiveContext ContextFor(const StationInfo& station, const NetcdfOptions& options,
                          const std::string& processing) {
  ArchiveContext c;
  c.station = station;
  c.metadata = options.archive;
  c.title = options.title;
  c.institution = options.institution;
  c.source = options.source;
  c.history = options.history;
  c.date_created = options.date_created;
  c.processing_level = processing;
  return c;
}

// Appends to times and millimetres, which must come in empty: the caller compares these same
// vectors with the file afterwards, so they hold the values exactly as stored, rounding and fill
// included.
void WriteUhslc(int ncid, const StationInfo& station, const ExportChannel& channel,
                const TimedSeries& hourly, const NetcdfOptions& options, std::vector<double>& times,
                std::vector<short>& millimetres) {
  // A unit other than ft, cm or mm takes the factor for metres. A level of 2.5 ft becomes 762 mm.
  const double to_mm = UdunitsSpelling(channel.units) == "ft"   ? 304.8
                       : UdunitsSpelling(channel.units) == "cm" ? 10.0
                       : UdunitsSpelling(channel.units) == "mm" ? 1.0
                                                                : 1000.0;
  for (const TimedValue& h : hourly) {
    times.push_back(static_cast<double>(h.time));
    // Rounds to the nearest millimetre, with halves going to the even number in the default
    // rounding mode: 0.0625 m is 62.5 mm and is stored as 62.
    const double mm = std::nearbyint(h.value * to_mm);
    // NaN needs its own test, since its comparison with 32766 is false and converting it to short
    // is undefined. A level of 33 m gives 33000, too large for the range, and is stored as the
    // fill.
    millimetres.push_back(std::isnan(h.value) || std::fabs(mm) > 32766 ? kMillimetreFill
                                                                       : static_cast<short>(mm));
  }
  ArchiveContext context = ContextFor(station, options, "Hourly values filtered from the record");
  // front() and back() are undefined on an empty series, so a record without hours leaves the time
  // range unset.
  if (!times.empty()) {
    context.time_min = static_cast<int64_t>(times.front());
    context.time_max = static_cast<int64_t>(times.back());
  }
  context.resolution = kSecondsPerHour;
  context.summary = "Hourly sea level at " + station.name + ", filtered from the record.";
  const ArchiveVariables archive = DefineArchive(ncid, context);
  PutText(ncid, NC_GLOBAL, "profile", "uhslc");
  PutText(ncid, NC_GLOBAL, "decimation_method", kDecimation);
  int dim, time_var, level;
  // A length of 0 is NC_UNLIMITED to netCDF, so a record without hours still gives a valid file,
  // with an unlimited time dimension holding no rows.
  Check(nc_def_dim(ncid, "time", times.size(), &dim), "defining time");
  Check(nc_def_var(ncid, "time", NC_DOUBLE, 1, &dim, &time_var), "defining time");
  PutText(ncid, time_var, "standard_name", "time");
  PutText(ncid, time_var, "long_name", "time");
  PutText(ncid, time_var, "units", "seconds since 1970-01-01 00:00:00 UTC");
  PutText(ncid, time_var, "calendar", "standard");
  PutText(ncid, time_var, "axis", "T");
  Check(nc_def_var(ncid, "sea_level", NC_SHORT, 1, &dim, &level), "defining sea_level");
  // The attribute must have the variable's own type and be set before data are written, or netCDF
  // refuses it.
  Check(nc_put_att_short(ncid, level, "_FillValue", NC_SHORT, 1, &kMillimetreFill), "fill");
  PutText(ncid, level, "long_name", "hourly sea level");
  PutText(ncid, level, "standard_name", "water_surface_height_above_reference_datum");
  PutText(ncid, level, "units", "mm");
  PutText(ncid, level, "cell_methods",
          "time: point (comment: low-pass filtered, see decimation_method)");
  PutText(ncid, level, "decimation_method", kDecimation);
  PutDataAttributes(ncid, level, archive, "physicalMeasurement");
  Check(nc_enddef(ncid), "ending the definitions");
  // DefineArchive declares its variables before the definitions end; their values can follow only
  // now, through the ids it returned.
  WriteArchive(ncid, archive, context);
  if (!times.empty()) {
    Check(nc_put_var_double(ncid, time_var, times.data()), "writing time");
    Check(nc_put_var_short(ncid, level, millimetres.data()), "writing sea_level");
  }
}

// The caller's progress said stop.
struct Cancelled {};

// Reports a pass's part of the whole job, from `from` to `to`.
void Report(const ExportProgress& progress, double from, double to, const SampleSource& source) {
  // Maps the source's own progress onto this pass's share: halfway through a pass from 0.3 to 0.7
  // reports 0.5. An empty callback never stops the work. Throwing lets a stop leave the nested
  // reading loops without each of them passing it on.
  if (progress && !progress(from + (to - from) * source.Progress())) throw Cancelled{};
}

// What a first pass over the tide channel learns: how many samples, their first and last times,
// the step between the first two and the one most often.
struct Survey {
  // Counts the rows where the channel has a sample, including samples whose value is NaN. This
  // becomes the length of TIME, so CopernicusRows has to keep exactly the same rows.
  size_t samples = 0;
  // Both stay unset when the channel has no sample; otherwise both are set.
  std::optional<int64_t> begin, end;
  int64_t first_step = 0;
  StepCounts steps;
};

// The channel must be the source's first column. False means that reading failed; a channel
// without samples is a success with a count of 0.
bool SurveyChannel(SampleSource& source, Survey& survey, const ExportProgress& progress) {
  SampleChunk chunk;
  while (source.Next(65536, chunk)) {
    Report(progress, 0, 0.3, source);
    const SampleChunk::Column& c = chunk.columns[0];
    for (size_t i = 0; i < chunk.times.size(); ++i) {
      if (!c.present[i]) continue;
      // Steps run between samples that are present, so a gap counts as one long step: times 0, 60
      // and 180 add steps of 60 and 120.
      if (survey.end) survey.steps.Add(chunk.times[i] - *survey.end);
      // The count is raised at the end of the loop, so 1 here means that this is the second sample
      // and that end still holds the first.
      if (survey.samples == 1) survey.first_step = chunk.times[i] - *survey.end;
      if (!survey.begin) survey.begin = chunk.times[i];
      survey.end = chunk.times[i];
      ++survey.samples;
    }
  }
  // Next returns false at the end of the record and on a failure alike; only Failed tells them
  // apart.
  return !source.Failed();
}

// The samples of a chunk as the file holds them: days since 1950, levels (the fill for no data)
// and flags in the centre's scale.
void CopernicusRows(const SampleChunk& chunk, size_t aggregate, std::vector<double>& days,
                    std::vector<double>& levels, std::vector<signed char>& flags) {
  // The vectors are refilled for each chunk and keep equal lengths. Writing and reading back both
  // come through here, so the exact comparison sees the same arithmetic on both sides.
  days.clear();
  levels.clear();
  flags.clear();
  const SampleChunk::Column& c = chunk.columns[0];
  for (size_t i = 0; i < chunk.times.size(); ++i) {
    if (!c.present[i]) continue;
    const double value = c.values[i];
    // Noon on 1970-01-01 is 43200 s, which gives 0.5 + 7305 = 7305.5 days.
    days.push_back(static_cast<double>(chunk.times[i]) / kSecondsPerDay + kDaysTo1950);
    // Besides marking the gap, the fill lets the read-back compare equal, which NaN never does.
    levels.push_back(std::isnan(value) ? kFill : value);
    // A missing value is flagged missing whatever flag the channel carries for it. Without flag
    // columns the other samples get 0.
    if (std::isnan(value))
      flags.push_back(kCopernicusFlagMissing);
    else
      flags.push_back(c.flags.empty() ? 0 : CopernicusFlag(c.flags[aggregate][i]));
  }
}

// The variables that grow with the record, filled chunk by chunk; depth and position are written
// once by DefineCopernicus.
struct CopernicusVariables {
  int time = -1, slev = -1, slev_qc = -1;
};

// Returns with the definitions ended and the file ready for data. The survey must be complete by
// then, since it gives TIME its fixed length.
CopernicusVariables DefineCopernicus(int ncid, const StationInfo& station,
                                     const ExportChannel& channel, const Survey& survey,
                                     const NetcdfOptions& options) {
  const CfDescription cf = DescribeChannel(channel.name, channel.units, options.archive.datum);
  ArchiveContext context = ContextFor(station, options, "Samples as logged");
  if (survey.begin) {
    context.time_min = *survey.begin;
    context.time_max = *survey.end;
  }
  // This is the step between the first two samples, while the hourly filter is given the most
  // frequent one. With fewer than two samples there is no step to state.
  if (survey.samples > 1) context.resolution = survey.first_step;
  const ArchiveVariables archive = DefineArchive(ncid, context);
  PutText(ncid, NC_GLOBAL, "profile", "copernicus");
  PutText(ncid, NC_GLOBAL, "data_type", "OceanSITES time-series data");
  int time_dim, depth_dim;
  Check(nc_def_dim(ncid, "TIME", survey.samples, &time_dim), "defining TIME");
  Check(nc_def_dim(ncid, "DEPTH", 1, &depth_dim), "defining DEPTH");
  int time_var, slev, slev_qc, deph, lat, lon;
  Check(nc_def_var(ncid, "TIME", NC_DOUBLE, 1, &time_dim, &time_var), "defining TIME");
  PutText(ncid, time_var, "standard_name", "time");
  PutText(ncid, time_var, "long_name", "time");
  PutText(ncid, time_var, "units", "days since 1950-01-01T00:00:00Z");
  PutText(ncid, time_var, "calendar", "standard");
  PutText(ncid, time_var, "axis", "T");
  // TIME comes first and DEPTH has length 1, so each row is a single value and a chunk of n
  // samples is written from {row, 0} with counts {n, 1}.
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
  // Written after PutDataAttributes, so this is the list of coordinates that stands.
  PutText(ncid, slev, "coordinates", "LATITUDE LONGITUDE DEPH station");
  Check(nc_def_var(ncid, "SLEV_QC", NC_BYTE, 2, dims, &slev_qc), "defining SLEV_QC");
  const signed char qc_fill = -127;
  Check(nc_put_att_schar(ncid, slev_qc, "_FillValue", NC_BYTE, 1, &qc_fill), "fill");
  PutText(ncid, slev_qc, "long_name", "quality flag of SLEV");
  PutText(ncid, slev_qc, "conventions", "Copernicus Marine In Situ reference table 2");
  // Values and meanings pair up by position, ten of each, so neither list can change alone.
  // CopernicusFlag produces only 0, 1, 3, 4 and 9.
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
  // Both positions are scalars without dimensions. They carry a fill because a station may have no
  // latitude or longitude.
  for (const auto& [id, standard, units] : {std::tuple{lat, "latitude", "degrees_north"},
                                            std::tuple{lon, "longitude", "degrees_east"}}) {
    PutText(ncid, id, "standard_name", standard);
    PutText(ncid, id, "long_name", standard);
    PutText(ncid, id, "units", units);
    Check(nc_put_att_double(ncid, id, "_FillValue", NC_DOUBLE, 1, &kFill), "fill of position");
  }
  Check(nc_enddef(ncid), "ending the definitions");
  WriteArchive(ncid, archive, context);
  // DEPH is positive downwards, so the sign turns: a sensor height of -2.5 becomes a depth of 2.5.
  // A height that is not given counts as zero.
  const double depth = -options.archive.sensor_height.value_or(0);
  Check(nc_put_var_double(ncid, deph, &depth), "writing DEPH");
  const double la = station.latitude.value_or(kFill), lo = station.longitude.value_or(kFill);
  Check(nc_put_var_double(ncid, lat, &la), "writing LATITUDE");
  Check(nc_put_var_double(ncid, lon, &lo), "writing LONGITUDE");
  return {time_var, slev, slev_qc};
}

// The values of a variable from row `from` on (of its first dimension) are those expected.
template <typename T>
bool ReadsBack(int ncid, const char* name, const std::vector<T>& expected, std::string& error,
               size_t from = 0) {
  // Looked up before the empty case, so a variable that is absent throws even when there are no
  // rows to compare.
  int id;
  Check(nc_inq_varid(ncid, name, &id), std::string("finding ") + name);
  if (expected.empty()) return true;
  std::vector<T> read(expected.size());
  {
    // netCDF reads as many entries as the variable has dimensions, so the second pair serves SLEV
    // and SLEV_QC and is ignored for one-dimensional variables.
    const size_t start[2] = {from, 0}, count[2] = {read.size(), 1};
    int status;
    // A type other than double or short is read as signed char, so a new element type needs its
    // own branch.
    if constexpr (std::is_same_v<T, double>)
      status = nc_get_vara_double(ncid, id, start, count, read.data());
    else if constexpr (std::is_same_v<T, short>)
      status = nc_get_vara_short(ncid, id, start, count, read.data());
    else
      status = nc_get_vara_schar(ncid, id, start, count, read.data());
    Check(status, std::string("reading ") + name);
  }
  // Exact equality without a tolerance: the values are stored in the type they are held in, so
  // nothing may differ.
  if (read == expected) return true;
  error = std::string(name) + " does not read back as written";
  return false;
}

// A source's reading failed: the caller's sources say why.
struct SourceFailed {};

// Each call asks for a source to be read from its beginning. The source stays the callback's
// property and must outlive the reference returned here.
SampleSource& Opened(const ProfileSources& open) {
  SampleSource* source = open();
  if (!source || source->Channels().empty()) throw SourceFailed{};
  return *source;
}

// The uhslc file, whose hourly values are few: made whole, then written and read back.
bool WriteUhslcFile(const StationInfo& station, const ProfileSources& open, const Survey& survey,
                    const NetcdfOptions& options, const std::string& part, std::string& error,
                    const ExportProgress& progress) {
  SampleSource& source = Opened(open);
  const ExportChannel channel = source.Channels().front();
  // The filter gets the most frequent step as its interval, so a gap between the first two samples
  // does not mislead it. The end passed is one second beyond the last sample. Without samples
  // neither the filter nor Most is called.
  const TimedSeries hourly =
      survey.begin
          ? StreamedHourlyValues(source, 0, *survey.begin, *survey.end + 1, survey.steps.Most())
          : TimedSeries{};
  // The hourly series carries no sign of a failed read, so the source is asked before a shortened
  // series is written as if it were whole.
  if (source.Failed()) throw SourceFailed{};
  // The only report between the survey and the end of this function: a stop asked for during the
  // filtering takes effect here.
  Report(progress, 0.3, 0.9, source);
  std::vector<double> times;
  std::vector<short> millimetres;
  {
    // The block ends the writing handle before the file is opened again for reading. Close is
    // checked because netCDF may write buffered data only then.
    NcFile file;
    Check(nc_create(part.c_str(), NC_NETCDF4 | NC_CLOBBER, &file.id), "creating " + part);
    WriteUhslc(file.id, station, channel, hourly, options, times, millimetres);
    Check(file.Close(), "closing " + part);
  }
  NcFile file;
  Check(nc_open(part.c_str(), NC_NOWRITE, &file.id), "opening " + part);
  return ReadsBack(file.id, "time", times, error) &&
         ReadsBack(file.id, "sea_level", millimetres, error);
}

// The copernicus file, as long as the record: written a chunk at a time, then read back a chunk
// at a time against a fresh reading of the record.
bool WriteCopernicusFile(const StationInfo& station, const ProfileSources& open,
                         const Survey& survey, const NetcdfOptions& options,
                         const std::string& part, std::string& error,
                         const ExportProgress& progress) {
  // Shared by both passes, so memory is bounded by the chunk and not by the record.
  std::vector<double> days, levels;
  std::vector<signed char> flags;
  SampleChunk chunk;
  {
    SampleSource& source = Opened(open);
    const ExportChannel channel = source.Channels().front();
    // The flags used are those of the channel's last flag column: with three names, index 2.
    // Without names the index is 0, and CopernicusRows does not use it when a chunk has no flags.
    const size_t aggregate = channel.flag_names.empty() ? 0 : channel.flag_names.size() - 1;
    NcFile file;
    Check(nc_create(part.c_str(), NC_NETCDF4 | NC_CLOBBER, &file.id), "creating " + part);
    const CopernicusVariables v = DefineCopernicus(file.id, station, channel, survey, options);
    size_t row = 0;
    while (source.Next(65536, chunk)) {
      Report(progress, 0.3, 0.7, source);
      CopernicusRows(chunk, aggregate, days, levels, flags);
      // A chunk may hold only rows where this channel has no sample.
      if (days.empty()) continue;
      // Keeps the writing within the surveyed length. With 100000 samples surveyed and 65536
      // written, a chunk of 40000 would reach 105536, so the loop stops and the count below
      // reports the change.
      if (row + days.size() > survey.samples) break;
      const size_t start[2] = {row, 0}, count[2] = {days.size(), 1};
      Check(nc_put_vara_double(file.id, v.time, start, count, days.data()), "writing TIME");
      Check(nc_put_vara_double(file.id, v.slev, start, count, levels.data()), "writing SLEV");
      Check(nc_put_vara_schar(file.id, v.slev_qc, start, count, flags.data()), "writing SLEV_QC");
      row += days.size();
    }
    // Tested before the count, so that a failed read is not reported as a changed record.
    if (source.Failed()) throw SourceFailed{};
    if (row != survey.samples) {
      error = "the record changed while it was written";
      return false;
    }
    Check(file.Close(), "closing " + part);
  }
  // A third pass over the record, compared with the file through the same conversion; row again
  // gives the place in the file where each chunk begins.
  SampleSource& source = Opened(open);
  const ExportChannel channel = source.Channels().front();
  const size_t aggregate = channel.flag_names.empty() ? 0 : channel.flag_names.size() - 1;
  NcFile file;
  Check(nc_open(part.c_str(), NC_NOWRITE, &file.id), "opening " + part);
  size_t row = 0;
  while (source.Next(65536, chunk)) {
    Report(progress, 0.7, 1.0, source);
    CopernicusRows(chunk, aggregate, days, levels, flags);
    if (!ReadsBack(file.id, "TIME", days, error, row) ||
        !ReadsBack(file.id, "SLEV", levels, error, row) ||
        !ReadsBack(file.id, "SLEV_QC", flags, error, row))
      return false;
    row += days.size();
  }
  if (source.Failed()) throw SourceFailed{};
  // A reading that ends early leaves rows unchecked and counts as a mismatch. No error text is set
  // here; WriteProfile supplies one.
  return row == survey.samples;
}

}  // namespace

// Names must match exactly, case included; any other text gives nullopt.
std::optional<ExportProfile> ExportProfileNamed(const std::string& name) {
  if (name == "plain") return ExportProfile::kPlain;
  if (name == "uhslc") return ExportProfile::kUhslc;
  if (name == "copernicus") return ExportProfile::kCopernicus;
  return std::nullopt;
}

// With a name, only names are compared; without one, the first channel described as a water
// surface height above a datum is taken. The pointer leads into set.channels and lasts only as
// long as that vector is unchanged. nullptr means that no channel fits.
const ExportChannel* TideChannel(const ExportSet& set, const std::string& name) {
  for (const ExportChannel& c : set.channels) {
    if (!name.empty()) {
      // The part before the first ';' is enough: "level;2" also finds a channel called "level".
      // The first channel matching either way wins, even if a later one matches the whole name.
      if (c.name == name || c.name == name.substr(0, name.find(';'))) return &c;
      continue;
    }
    if (DescribeChannel(c.name, c.units).standard_name ==
        "water_surface_height_above_reference_datum")
      return &c;
  }
  return nullptr;
}

// Calls open twice for the hourly file and up to three times for the other. kUhslc selects the
// hourly file and any other profile the one with all samples. An existing file at path is left
// alone until the new one has been read back.
bool WriteProfile(ExportProfile profile, const StationInfo& station, const ProfileSources& open,
                  const NetcdfOptions& options, const std::string& path, std::string& error,
                  int64_t* samples, const ExportProgress& progress) {
  nc::QuietHdf5OnThisThread();
  const std::string part = path + ".part";
  try {
    Survey survey;
    if (!SurveyChannel(Opened(open), survey, progress)) throw SourceFailed{};
    // Set before the writing starts, so the caller has the count even if a later step fails. The
    // pointer may be null.
    if (samples) *samples = static_cast<int64_t>(survey.samples);
    const bool same =
        profile == ExportProfile::kUhslc
            ? WriteUhslcFile(station, open, survey, options, part, error, progress)
            : WriteCopernicusFile(station, open, survey, options, part, error, progress);
    if (!same) {
      // A more precise message from the writer or from ReadsBack is kept.
      if (error.empty()) error = "the file does not read back as written";
      ::unlink(part.c_str());
      return false;
    }
  } catch (const Cancelled&) {
    ::unlink(part.c_str());
    error = "cancelled";
    return false;
  } catch (const SourceFailed&) {
    ::unlink(part.c_str());
    error = "the record could not be read";
    return false;
  } catch (const NcError& e) {
    ::unlink(part.c_str());
    error = e.what + ": " + nc_strerror(e.status);
    return false;
  }
  // Reached only after a matching read-back, when the writers have returned and their file handles
  // are gone.
  if (auto failure = ReplaceDurably(part, path)) {
    error = *failure;
    return false;
  }
  return true;
}

bool WriteProfile(ExportProfile profile, const ExportSet& set, const ExportChannel& channel,
                  const NetcdfOptions& options, const std::string& path, std::string& error) {
  ExportSet one;
  // The set holds just this channel, which makes it column 0, where the survey and both writers
  // look for it. CollectTimes must follow the push_back, since it works from the channels present.
  one.station = set.station;
  one.channels.push_back(channel);
  one.CollectTimes();
  // WriteProfile gets bare pointers, so the sources are kept here until it returns. Each opening
  // makes a new source that starts at the beginning, and holding them by unique_ptr keeps earlier
  // ones in place when the vector grows.
  std::vector<std::unique_ptr<SetSource>> sources;
  const ProfileSources open = [&]() -> SampleSource* {
    sources.push_back(std::make_unique<SetSource>(one));
    return sources.back().get();
  };
  return WriteProfile(profile, set.station, open, options, path, error, nullptr, {});
}

}  // namespace hl
