/*
 * Turns one channel of the logged record into a derived table, writes it as NetCDF or CSV, and
 * reads a NetCDF file back. RunProduct drives it all: hourly, daily and monthly products are
 * streamed in two passes where possible, while the others, and failed streams, load the channel
 * whole and go through MakeProduct. Everything meets in ProductTable, whose columns run parallel
 * to its times and hold doubles whatever their type, with NaN for missing. The writers alone turn
 * these into integers, dates, fills or empty fields, and VerifyProductNetcdf repeats the same
 * conversions to know what to expect.
 */
#include "export/ProductFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/DateTime.h"
#include "base/DurableReplace.h"
#include "base/NumberFormat.h"
#include "export/ArchiveNetcdf.h"
#include "export/CfConventions.h"
#include "export/NcSupport.h"
#include "export/SampleStream.h"
#include "products/DailyMeans.h"
#include "products/LowPassFilter.h"
#include "products/TidalExtremes.h"

namespace hl {
namespace {

using nc::Check;
using nc::NcError;
using nc::NcFile;
using nc::PutText;

// Marks missing data inside the tables. The fill constants below replace it only on the way into a
// NetCDF file; CSV leaves the field empty.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kFill = NC_FILL_DOUBLE;
constexpr int kCountFill = NC_FILL_INT;
constexpr signed char kByteFill = NC_FILL_BYTE;
constexpr char kTimeUnits[] = "seconds since 1970-01-01 00:00:00 UTC";

// These texts go into the files as cell_methods and as the method, so they must change together
// with the filters they describe. The window's arithmetic here: 300 one-minute steps on each side
// and the centre make 601 weights over +-5 h.
constexpr char kHourlyMethod[] =
    "time: point (comment: the record low-passed by a Blackman-windowed sinc of 601 weights "
    "at 1 minute over +-5 h, half amplitude at 1.8 h, at least 90 % of the window present, "
    "weights renormalised; read at the whole hour)";
constexpr char kX0Method[] =
    "time: mean (comment: Doodson X0 filter of 39 hourly values centred on noon)";
constexpr char k119Method[] =
    "time: mean (comment: 119-hour Hamming-windowed sinc filter of hourly values centred on "
    "noon, half amplitude at 60 h, at least 108 hours present, weights renormalised)";
constexpr char kMonthlyMethod[] =
    "time: mean (comment: mean of the daily 119-hour means, given when 7 days or fewer are "
    "missing)";

std::string Iso(int64_t t) {
  return FormatIsoUtc(FromUnixSeconds(static_cast<double>(t)));
}

// Only time and value go on to the filters. Samples are neither dropped nor sorted, so the order
// and any NaN are those of the channel.
TimedSeries SeriesOf(const ExportChannel& c) {
  TimedSeries s;
  s.reserve(c.samples.size());
  for (const ExportSample& x : c.samples) s.push_back({x.time, x.value});
  return s;
}

// The CF description supplies the standard name, units and content type, so a level derived from
// the channel is described like the channel itself. The values are left for the caller to fill,
// one for each time.
ProductColumn Level(const std::string& variable, const std::string& long_name,
                    const CfDescription& cf, const std::string& cell_methods) {
  ProductColumn c;
  c.variable = variable;
  c.long_name = long_name;
  c.standard_name = cf.standard_name;
  c.units = cf.units;
  c.cell_methods = cell_methods;
  c.content_type = cf.content_type;
  return c;
}

// Times are held as seconds in doubles like any other column; the type makes the CSV print them as
// dates and the NetCDF file give them a calendar.
ProductColumn TimeColumn(const std::string& variable, const std::string& long_name) {
  ProductColumn c;
  c.variable = variable;
  c.long_name = long_name;
  c.units = kTimeUnits;
  c.type = ProductColumn::Type::kTime;
  c.content_type = "auxiliaryInformation";
  return c;
}

ProductColumn Count(const std::string& variable, const std::string& long_name) {
  ProductColumn c;
  c.variable = variable;
  c.long_name = long_name;
  c.units = "1";
  c.type = ProductColumn::Type::kCount;
  c.content_type = "auxiliaryInformation";
  return c;
}

// Has no units, because the NetCDF writer describes the two values by flag attributes instead.
ProductColumn HighLow(const std::string& variable) {
  ProductColumn c;
  c.variable = variable;
  c.long_name = "high water (1) or low water (0)";
  c.type = ProductColumn::Type::kHighLow;
  c.content_type = "auxiliaryInformation";
  return c;
}

// With 2 decimals 1.2345 gives "1.23"; NaN gives an empty text.
std::string Formatted(double v, int decimals) {
  if (std::isnan(v)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// write may take only part of the bytes, so the loop goes on from where it stopped and repeats a
// call interrupted by a signal. A return of 0 counts as failure, since retrying could go on
// forever. On failure errno is left for the caller.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The match is exact, case included. Names come from ProductKindName alone, so a new kind needs an
// entry there and in this list.
std::optional<ProductKind> ProductKindNamed(const std::string& name) {
  for (const ProductKind k : {ProductKind::kHourly, ProductKind::kDaily, ProductKind::kMonthly,
                              ProductKind::kSkew, ProductKind::kHighLow})
    if (name == ProductKindName(k)) return k;
  return std::nullopt;
}

const char* ProductKindName(ProductKind kind) {
  switch (kind) {
    case ProductKind::kHourly:
      return "hourly";
    case ProductKind::kDaily:
      return "daily";
    case ProductKind::kMonthly:
      return "monthly";
    case ProductKind::kSkew:
      return "skew";
    case ProductKind::kHighLow:
      return "highlow";
  }
  return "";
}

// Makes the three products that start from hourly values, whether those were streamed or computed
// from a channel in memory. Other kinds come back without any column, so they must not be sent
// here: RunProduct reads the first column unconditionally.
ProductTable HourlyProduct(ProductKind kind, const ExportChannel& channel,
                           const TimedSeries& hourly, const std::string& datum) {
  ProductTable t;
  t.kind = kind;
  const CfDescription cf = DescribeChannel(channel.name, channel.units, datum);
  const std::string base = VariableName(channel.name, {});
  switch (kind) {
    case ProductKind::kHourly: {
      ProductColumn c = Level(base, channel.name + ", hourly value", cf, kHourlyMethod);
      // An hour without a value still gets its row, with whatever missing mark the series carries.
      for (const TimedValue& h : hourly) {
        t.times.push_back(h.time);
        c.values.push_back(h.value);
      }
      t.columns.push_back(std::move(c));
      t.resolution = kSecondsPerHour;
      t.method = "hourly values: " + std::string(kHourlyMethod);
      break;
    }
    case ProductKind::kDaily:
    case ProductKind::kMonthly: {
      // The monthly means are built on these daily means, so both kinds need them.
      const std::vector<DailyMean> daily = DailyMeans(hourly);
      if (kind == ProductKind::kDaily) {
        ProductColumn f119 =
            Level(base, channel.name + ", daily mean (119-hour filter)", cf, k119Method);
        ProductColumn x0 =
            Level(base + "_x0", channel.name + ", daily mean (Doodson X0)", cf, kX0Method);
        ProductColumn hours = Count("hours", "hourly values within the day");
        for (const DailyMean& d : daily) {
          // A daily mean is dated at noon and its bounds span the day: a day starting at 0 gets
          // the time 43,200 and the bounds 0 and 86,400.
          t.times.push_back(d.day + kSecondsPerDay / 2);
          t.bounds.emplace_back(d.day, d.day + kSecondsPerDay);
          f119.values.push_back(d.f119);
          x0.values.push_back(d.x0);
          hours.values.push_back(d.hours);
        }
        // The 119-hour mean comes first because RunProduct counts the rows with a value by the
        // first column.
        t.columns = {std::move(f119), std::move(x0), std::move(hours)};
        t.resolution = kSecondsPerDay;
        t.method = std::string("daily means: ") + k119Method + "; " + kX0Method;
      } else {
        ProductColumn mean = Level(base, channel.name + ", monthly mean", cf, kMonthlyMethod);
        ProductColumn days = Count("days", "days with a daily mean");
        for (const MonthlyMean& m : MonthlyMeans(daily)) {
          // Dated at the middle of the month: one of 31 days lasts 2,678,400 s, so its time is
          // 1,339,200 s after the start, noon on the 16th. The resolution is left unset, as months
          // differ in length.
          t.times.push_back(m.start + (m.end - m.start) / 2);
          t.bounds.emplace_back(m.start, m.end);
          mean.values.push_back(m.value);
          days.values.push_back(m.days);
        }
        t.columns = {std::move(mean), std::move(days)};
        t.method = std::string("monthly means: ") + kMonthlyMethod;
      }
      break;
    }
    default:
      break;
  }
  return t;
}

// Computes hourly values while holding only the samples that hours still to come can read. Samples
// must arrive in time order, because the buffer is searched by bisection. The range includes from
// and excludes to; a range without a whole hour gives an empty series.
TimedSeries StreamedHourlyValues(SampleSource& source, size_t column, int64_t from, int64_t to,
                                 int64_t interval, int64_t block_hours) {
  TimedSeries out, buffer;
  // The first and last whole hours of the range. With from = 1,800 and to = 10,801 they are 3,600
  // and 10,800; with to = 10,800 the last would be 7,200, since the end is excluded.
  const int64_t first = CeilTo(from, kSecondsPerHour);
  const int64_t last = CeilTo(to, kSecondsPerHour) - kSecondsPerHour;
  // The samples an hour's value reads lie within the half window and half an interval of it.
  const int64_t reach = kHourlyHalfWindow + std::max<int64_t>(interval, 1);
  // A larger block means fewer calls of HourlyValues but a longer buffer; at least one hour keeps
  // the work moving.
  const int64_t block = std::max<int64_t>(block_hours, 1) * kSecondsPerHour;
  int64_t next = first;                   // the first hour not yet made
  const auto make = [&](int64_t until) {  // the hours from next to before until
    if (until <= next) return;
    // The end is capped one hour past the last, so that a late sample cannot produce hours outside
    // the range.
    const TimedSeries part =
        HourlyValues(buffer, {next, std::min(until, last + kSecondsPerHour), interval});
    out.insert(out.end(), part.begin(), part.end());
    next = std::min(until, last + kSecondsPerHour);
    // Keep what the next hours still read.
    const auto keep = std::lower_bound(buffer.begin(), buffer.end(), next - reach,
                                       [](const TimedValue& v, int64_t t) { return v.time < t; });
    buffer.erase(buffer.begin(), keep);
  };
  SampleChunk chunk;
  // Reading stops early once the last hour is made.
  while (next <= last && source.Next(65536, chunk)) {
    const SampleChunk::Column& c = chunk.columns[column];
    for (size_t i = 0; i < chunk.times.size(); ++i) {
      // Rows of the chunk where this column has no sample add nothing to the series.
      if (!c.present[i]) continue;
      const int64_t t = chunk.times[i];
      // A block of hours is made once the samples have passed its end by the reach.
      if (t > next + block + reach) make(CeilTo(t - reach, kSecondsPerHour));
      // Take a reach of 18,060 s, a block of 36,000 s and next = 0. The sample at 54,120 is the
      // first one-minute sample past 54,060; 54,120 - 18,060 = 36,060 rounds up to 39,600, so the
      // hours 0 to 36,000 are made. The last of them reads no further than 54,060, which is
      // already in the buffer. Samples before 39,600 - 18,060 = 21,540 are then dropped.
      buffer.push_back({t, c.values[i]});
    }
  }
  // Makes the hours still waiting for samples beyond the end of the record; does nothing when all
  // are made.
  make(last + kSecondsPerHour);
  return out;
}

// Makes any product from a channel held whole in memory. The hourly family is handed to
// HourlyProduct; the other two compare or pair the observed curve with the predicted tide.
ProductTable MakeProduct(ProductKind kind, const ExportChannel& channel,
                         const std::optional<TimedSeries>& predicted, const std::string& datum) {
  if (kind == ProductKind::kHourly || kind == ProductKind::kDaily || kind == ProductKind::kMonthly)
    return HourlyProduct(kind, channel, HourlyValues(SeriesOf(channel)), datum);
  ProductTable t;
  t.kind = kind;
  const CfDescription cf = DescribeChannel(channel.name, channel.units, datum);
  // Described under a name of its own, so that the predicted heights are not labelled with the
  // standard name of the observed level where the conventions distinguish them.
  CfDescription predicted_cf = DescribeChannel(channel.name + " predicted", channel.units, datum);
  const std::string base = VariableName(channel.name, {});
  const TimedSeries samples = SeriesOf(channel);
  switch (kind) {
    case ProductKind::kHourly:
    case ProductKind::kDaily:
    case ProductKind::kMonthly:
      break;  // made from the hourly values, above
    // One row for each surge, dated by the predicted extreme and not by the observed one, whose
    // time has its own column. Without a prediction the table keeps its columns but has no rows;
    // RunProduct refuses that case beforehand.
    case ProductKind::kSkew: {
      t.time_long_name = "time of the predicted high or low water";
      ProductColumn skew;
      skew.variable = "skew_surge";
      skew.long_name = "skew surge: observed minus predicted high (low) water of the cycle";
      skew.units = cf.units;
      skew.content_type = "auxiliaryInformation";
      ProductColumn pred =
          Level("predicted_height", "predicted high or low water", predicted_cf, "");
      ProductColumn obs_time =
          TimeColumn("observed_time", "time of the observed high or low water");
      ProductColumn obs = Level("observed_height", "observed high or low water", cf, "");
      ProductColumn high = HighLow("high_water");
      if (predicted) {
        for (const SkewSurge& s : SkewSurges(ObservedCurve(samples), *predicted)) {
          t.times.push_back(s.predicted.time);
          skew.values.push_back(s.skew);
          pred.values.push_back(s.predicted.height);
          obs_time.values.push_back(static_cast<double>(s.observed.time));
          obs.values.push_back(s.observed.height);
          high.values.push_back(s.predicted.high ? 1 : 0);
        }
      }
      // This is also the order of the columns in the CSV; the surge comes first so that RunProduct
      // counts rows by it.
      t.columns = {std::move(skew), std::move(high), std::move(pred), std::move(obs_time),
                   std::move(obs)};
      t.method =
          "skew surge: the highest (lowest) level of the low-passed record within 6 h 12.5 min "
          "of each predicted high (low) water minus that predicted height";
      break;
    }
    // One row for each observed extreme, so unlike the skew surges it also works without a
    // prediction.
    case ProductKind::kHighLow: {
      t.time_long_name = "time of the observed high or low water";
      ProductColumn obs = Level(base, channel.name + ", observed high or low water", cf, "");
      ProductColumn high = HighLow("high_water");
      ProductColumn pred_time =
          TimeColumn("predicted_time", "time of the predicted high or low water");
      ProductColumn pred =
          Level("predicted_height", "predicted high or low water", predicted_cf, "");
      const TimedSeries curve = ObservedCurve(samples);
      for (const HighLowWater& w : HighLowWaters(curve, predicted ? &*predicted : nullptr)) {
        t.times.push_back(w.observed.time);
        obs.values.push_back(w.observed.height);
        high.values.push_back(w.observed.high ? 1 : 0);
        // An observed extreme with no predicted partner keeps its row, with both predicted fields
        // missing.
        pred_time.values.push_back(w.predicted ? static_cast<double>(w.predicted->time) : kNaN);
        pred.values.push_back(w.predicted ? w.predicted->height : kNaN);
      }
      t.columns = {std::move(obs), std::move(high)};
      // Without a prediction the two columns are left out altogether, rather than written full of
      // missing values.
      if (predicted) {
        t.columns.push_back(std::move(pred_time));
        t.columns.push_back(std::move(pred));
      }
      t.method =
          "high and low waters: extremes within +-3 h of the record low-passed as for the hourly "
          "values, read every 6 minutes and refined by a parabola";
      break;
    }
  }
  return t;
}

// Builds the whole text in memory and then writes it in one go: comment lines with the metadata, a
// line of column names, and one line for each time.
bool WriteProductCsv(const ProductTable& table, const StationInfo& station, const ProductJob& job,
                     const std::string& path, std::string& error) {
  const ArchiveMetadata& m = job.netcdf.archive;
  std::string out;
  // Entries without a value are left out, so the number of comment lines varies from file to file.
  auto header = [&](const std::string& key, const std::string& value) {
    if (!value.empty()) out += "# " + key + ": " + value + "\n";
  };
  header("station", station.name);
  // The identifier from the settings goes before the station's own.
  header("platform_id", m.platform_id.empty() ? station.station_id : m.platform_id);
  header("ssc_id", m.ssc_id);
  header("gloss_id", m.gloss_id);
  header("wigos_id", m.wigos_id);
  // Both coordinates are needed. The letters are fixed, so it is the sign that tells the
  // hemisphere.
  if (station.latitude && station.longitude)
    header("position",
           FormatReal(*station.latitude) + " N " + FormatReal(*station.longitude) + " E");
  header("datum", m.datum);
  if (m.datum_altitude) header("datum_altitude_m", FormatReal(*m.datum_altitude));
  header("tidal_datums", TidalDatumsText(m));
  header("product", ProductKindName(table.kind));
  header("method", table.method);
  // Gives for example "level=m level_x0=m". Only value columns are listed, as dates and counts
  // need no unit in text; the last space is removed afterwards.
  std::string units;
  for (const ProductColumn& c : table.columns)
    if (c.type == ProductColumn::Type::kValue && !c.units.empty())
      units += c.variable + "=" + c.units + " ";
  if (!units.empty()) units.pop_back();
  header("units", units);
  header("times", "ISO 8601 UTC");
  header("program", "Harbourline " + job.program_version);
  out += "time";
  // A table has bounds for every time or none at all; the row loop below indexes them by the same
  // r.
  if (!table.bounds.empty()) out += ",period_start,period_end";
  for (const ProductColumn& c : table.columns) out += "," + c.variable;
  out += '\n';
  for (size_t r = 0; r < table.times.size(); ++r) {
    out += Iso(table.times[r]);
    if (!table.bounds.empty())
      out += "," + Iso(table.bounds[r].first) + "," + Iso(table.bounds[r].second);
    for (const ProductColumn& c : table.columns) {
      // The comma is added before the test for NaN, so a missing value leaves an empty field and
      // later columns keep their place.
      out += ',';
      const double v = c.values[r];
      if (std::isnan(v)) continue;
      switch (c.type) {
        case ProductColumn::Type::kValue:
          out += Formatted(v, job.decimals);
          break;
        case ProductColumn::Type::kTime:
          out += Iso(static_cast<int64_t>(v));
          break;
        case ProductColumn::Type::kCount:
        // Counts and marks are held as doubles and printed as whole numbers, without the job's
        // decimals.
        case ProductColumn::Type::kHighLow:
          out += std::to_string(std::llround(v));
          break;
      }
    }
    out += '\n';
  }
  // The text goes to a neighbouring file first, so a failure while writing leaves an existing
  // output untouched.
  const std::string part = path + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot create " + part + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = WriteAll(fd, out);
  // close may change errno, so the reason of a failed write is kept before it. close comes first
  // in the condition below, which releases the descriptor even after such a failure.
  const int saved = errno;
  if (::close(fd) != 0 || !ok) {
    ::unlink(part.c_str());
    error = "cannot write " + part + ": " + std::strerror(ok ? errno : saved);
    return false;
  }
  if (auto failure = ReplaceDurably(part, path)) {
    error = *failure;
    return false;
  }
  return true;
}

// Writes the table in one pass. Its rows are all known beforehand, so the period is put into the
// context before the definitions, and the file need not be reopened for it as in the streamed
// export.
bool WriteProductNetcdf(const ProductTable& table, const StationInfo& station,
                        const NetcdfOptions& options, const std::string& path, std::string& error) {
  nc::QuietHdf5OnThisThread();
  const std::string part = path + ".part";
  try {
    NcFile file;
    Check(nc_create(part.c_str(), NC_NETCDF4 | NC_CLOBBER, &file.id), "creating " + part);
    const int ncid = file.id;
    ArchiveContext context;
    context.station = station;
    context.metadata = options.archive;
    context.title = options.title;
    context.institution = options.institution;
    context.source = options.source;
    context.history = options.history;
    context.date_created = options.date_created;
    context.summary = std::string("Sea-level product (") + ProductKindName(table.kind) +
                      ") of the station " + station.name + ": " + table.method + ".";
    context.processing_level = "Derived product of the logged record";
    context.resolution = table.resolution;
    // With bounds the period runs from the start of the first interval to the end of the last:
    // daily means of three days cover 72 hours, although their noon times lie only 48 apart. An
    // empty table leaves the period unset.
    if (!table.times.empty()) {
      context.time_min = table.bounds.empty() ? table.times.front() : table.bounds.front().first;
      context.time_max = table.bounds.empty() ? table.times.back() : table.bounds.back().second;
    }
    // A title in the options or in the archive settings goes first; only when both are empty is
    // one made from the product and the station.
    if (context.title.empty() && context.metadata.Global("title").empty())
      context.title =
          std::string("Sea-level product (") + ProductKindName(table.kind) + ") at " + station.name;
    const ArchiveVariables archive = DefineArchive(ncid, context);
    PutText(ncid, NC_GLOBAL, "product", ProductKindName(table.kind));

    int time_dim, time_var, bounds_var = -1, nv_dim = -1;
    // The length is fixed by the table. For an empty table it is 0, which the library reads as
    // NC_UNLIMITED, so the dimension exists and holds no rows.
    Check(nc_def_dim(ncid, "time", table.times.size(), &time_dim), "defining time");
    Check(nc_def_var(ncid, "time", NC_DOUBLE, 1, &time_dim, &time_var), "defining time");
    PutText(ncid, time_var, "standard_name", "time");
    PutText(ncid, time_var, "long_name", table.time_long_name);
    PutText(ncid, time_var, "units", kTimeUnits);
    PutText(ncid, time_var, "calendar", "standard");
    PutText(ncid, time_var, "axis", "T");
    // The bounds attribute names the variable, which holds a start and an end for every time along
    // the dimension nv.
    if (!table.bounds.empty()) {
      PutText(ncid, time_var, "bounds", "time_bnds");
      Check(nc_def_dim(ncid, "nv", 2, &nv_dim), "defining nv");
      const int dims[2] = {time_dim, nv_dim};
      Check(nc_def_var(ncid, "time_bnds", NC_DOUBLE, 2, dims, &bounds_var), "defining time_bnds");
    }
    std::vector<int> ids;
    for (const ProductColumn& c : table.columns) {
      int id;
      // Times of extremes share the double type with the measured values.
      const nc_type type = c.type == ProductColumn::Type::kCount     ? NC_INT
                           : c.type == ProductColumn::Type::kHighLow ? NC_BYTE
                                                                     : NC_DOUBLE;
      Check(nc_def_var(ncid, c.variable.c_str(), type, 1, &time_dim, &id),
            "defining " + c.variable);
      // The attribute must have the type of its variable, hence a separate call for each of the
      // three.
      if (type == NC_INT)
        Check(nc_put_att_int(ncid, id, "_FillValue", NC_INT, 1, &kCountFill), "fill");
      else if (type == NC_BYTE)
        Check(nc_put_att_schar(ncid, id, "_FillValue", NC_BYTE, 1, &kByteFill), "fill");
      else
        Check(nc_put_att_double(ncid, id, "_FillValue", NC_DOUBLE, 1, &kFill), "fill");
      PutText(ncid, id, "long_name", c.long_name);
      if (!c.standard_name.empty()) PutText(ncid, id, "standard_name", c.standard_name);
      if (!c.units.empty()) PutText(ncid, id, "units", c.units);
      if (c.type == ProductColumn::Type::kTime) PutText(ncid, id, "calendar", "standard");
      if (c.type == ProductColumn::Type::kHighLow) {
        const signed char values[] = {0, 1};
        Check(nc_put_att_schar(ncid, id, "flag_values", NC_BYTE, 2, values), "flag values");
        PutText(ncid, id, "flag_meanings", "low_water high_water");
      }
      if (!c.cell_methods.empty()) PutText(ncid, id, "cell_methods", c.cell_methods);
      PutDataAttributes(ncid, id, archive, c.content_type);
      // Kept in column order, so that ids[k] belongs to columns[k] when the data is written.
      ids.push_back(id);
    }
    Check(nc_enddef(ncid), "ending the definitions");
    WriteArchive(ncid, archive, context);
    // An empty table is complete with its definitions alone.
    if (!table.times.empty()) {
      std::vector<double> times(table.times.begin(), table.times.end());
      Check(nc_put_var_double(ncid, time_var, times.data()), "writing time");
      if (bounds_var >= 0) {
        // The library expects the last dimension to vary fastest, so the pairs are laid out as
        // start, end, start, end.
        std::vector<double> b;
        for (const auto& [from, to] : table.bounds) {
          b.push_back(static_cast<double>(from));
          b.push_back(static_cast<double>(to));
        }
        Check(nc_put_var_double(ncid, bounds_var, b.data()), "writing time_bnds");
      }
      for (size_t k = 0; k < table.columns.size(); ++k) {
        const ProductColumn& c = table.columns[k];
        // NaN has no integer form, so it must become the fill before the conversion. The rounding
        // here is repeated in VerifyProductNetcdf; change both together.
        if (c.type == ProductColumn::Type::kCount) {
          std::vector<int> v;
          for (const double x : c.values)
            v.push_back(std::isnan(x) ? kCountFill : int(std::llround(x)));
          Check(nc_put_var_int(ncid, ids[k], v.data()), "writing " + c.variable);
        } else if (c.type == ProductColumn::Type::kHighLow) {
          std::vector<signed char> v;
          for (const double x : c.values)
            v.push_back(std::isnan(x) ? kByteFill : static_cast<signed char>(std::llround(x)));
          Check(nc_put_var_schar(ncid, ids[k], v.data()), "writing " + c.variable);
        } else {
          std::vector<double> v;
          for (const double x : c.values) v.push_back(std::isnan(x) ? kFill : x);
          Check(nc_put_var_double(ncid, ids[k], v.data()), "writing " + c.variable);
        }
      }
    }
    // Closing can still fail while flushing data; the error then takes the same way as any other,
    // and the final name is left as it was.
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

// Compares times and columns with the table the file was written from. The path must be that file,
// since the reads are sized by the table's rows.
bool VerifyProductNetcdf(const ProductTable& table, const std::string& path, std::string& error) {
  nc::QuietHdf5OnThisThread();
  try {
    NcFile file;
    Check(nc_open(path.c_str(), NC_NOWRITE, &file.id), "opening " + path);
    const size_t n = table.times.size();
    // The library converts integers and bytes to double while reading, so one function serves
    // every column type, and small whole numbers stay exact.
    auto read = [&](const std::string& name) {
      int id;
      Check(nc_inq_varid(file.id, name.c_str(), &id), "finding " + name);
      std::vector<double> v(n);
      if (n > 0) Check(nc_get_var_double(file.id, id, v.data()), "reading " + name);
      return v;
    };
    const std::vector<double> times = read("time");
    for (size_t i = 0; i < n; ++i)
      if (times[i] != static_cast<double>(table.times[i])) {
        error = path + ": time " + std::to_string(i) + " differs";
        return false;
      }
    for (const ProductColumn& c : table.columns) {
      const std::vector<double> v = read(c.variable);
      // The fill of the column's stored type, widened to double as the values read are.
      const double fill = c.type == ProductColumn::Type::kCount     ? kCountFill
                          : c.type == ProductColumn::Type::kHighLow ? kByteFill
                                                                    : kFill;
      for (size_t i = 0; i < n; ++i) {
        // Repeats the writer's conversion: 23.0 hours are expected as 23, and NaN in a count as
        // the integer fill. NaN itself never reaches the comparison, where it would always differ.
        const double expected =
            std::isnan(c.values[i]) ? fill
            : c.type == ProductColumn::Type::kValue || c.type == ProductColumn::Type::kTime
                ? c.values[i]
                : static_cast<double>(std::llround(c.values[i]));
        if (v[i] != expected) {
          error = path + ": " + c.variable + " " + std::to_string(i) + " differs";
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

// Ends at the first failure with error set. bad_input separates problems with the request or the
// inputs from failures to write, and written is set only at the very end.
ProductResult RunProduct(const ProductJob& job, int current_year) {
  ProductResult result;
  if (job.request.channels.size() != 1) {
    result.bad_input = true;
    result.error = "a product is made of exactly one channel";
    return result;
  }
  // The other kinds do without a prediction; high and low waters merely lose two columns.
  if (job.kind == ProductKind::kSkew && !job.predicted) {
    result.bad_input = true;
    result.error = "skew surges need the predicted tide";
    return result;
  }
  // The hourly, daily and monthly products are made from the files a chunk at a time: a first
  // pass finds the record's span and sampling interval, the second filters it. The others, and
  // files whose rows go back in time, read the channel whole.
  std::optional<ProductTable> streamed;
  // Filled by whichever way succeeds, the streams or the loader.
  StationInfo from_files;
  if (job.kind == ProductKind::kHourly || job.kind == ProductKind::kDaily ||
      job.kind == ProductKind::kMonthly) {
    SampleStream first;
    // Any failure on the streamed way is passed over silently: streamed stays empty, the loader
    // tries the same inputs again, and its error is the one reported.
    if (first.Open(job.request, current_year) && !first.Channels().empty()) {
      StepCounts steps;
      std::optional<int64_t> begin, end;
      SampleChunk chunk;
      while (first.Next(65536, chunk)) {
        for (size_t i = 0; i < chunk.times.size(); ++i) {
          if (!chunk.columns[0].present[i]) continue;
          // Steps are taken between samples that exist, skipping rows without one, so an empty row
          // does not split a step in two.
          if (end) steps.Add(chunk.times[i] - *end);
          if (!begin) begin = chunk.times[i];
          end = chunk.times[i];
        }
      }
      // The first stream has been read to its end, so filtering needs a fresh one.
      SampleStream second;
      if (!first.Failed() && second.Open(job.request, current_year)) {
        // The end is excluded, so 1 is added to keep an hour that falls exactly on the last
        // sample. Files without any sample give an empty series, and so a table without rows.
        const TimedSeries hourly =
            begin ? StreamedHourlyValues(second, 0, *begin, *end + 1, steps.Most()) : TimedSeries{};
        if (!second.Failed()) {
          streamed =
              HourlyProduct(job.kind, first.Channels().front(), hourly, job.netcdf.archive.datum);
          from_files = first.Station();
          // Taken from the second pass only, so that warnings are not given twice.
          result.warnings = second.Warnings();
        }
      }
    }
  }
  ExportSet set;
  if (!streamed) {
    ExportLoader loader;
    if (!loader.Load(job.request, current_year, {})) {
      result.bad_input = true;
      result.error = loader.Error();
      return result;
    }
    result.warnings = loader.Warnings();
    set = loader.TakeSet();
    if (set.channels.empty()) {
      result.bad_input = true;
      result.error = "no input holds the channel " + job.request.channels.front();
      return result;
    }
    from_files = set.station;
  }
  // What the job states goes first, and the files fill only the gaps in these four fields.
  StationInfo station = job.station;
  if (job.station_from_backup_header) {
    if (station.serial_number.empty()) station.serial_number = from_files.serial_number;
    if (station.firmware.empty()) station.firmware = from_files.firmware;
    if (station.station_id.empty()) station.station_id = from_files.station_id;
    if (station.site.empty()) station.site = from_files.site;
  }
  // The name is not taken from the files here, so it has to come with the job.
  if (station.name.empty()) {
    result.bad_input = true;
    result.error = "the station has no name: give it in the configuration or with --station";
    return result;
  }
  // The set is filled only when nothing was streamed, so its first channel may be read on that
  // branch alone.
  const ProductTable table = streamed ? *streamed
                                      : MakeProduct(job.kind, set.channels.front(), job.predicted,
                                                    job.netcdf.archive.datum);
  result.rows = static_cast<int64_t>(table.times.size());
  // Rows whose main column holds data; it may be less than rows, as gaps keep their place in the
  // table.
  for (const double v : table.columns.front().values) result.with_value += !std::isnan(v);
  // Only a lower-case ".nc" with something before it chooses NetCDF; every other name gives CSV.
  const bool netcdf = job.output.size() > 3 && job.output.substr(job.output.size() - 3) == ".nc";
  std::string error;
  const bool ok = netcdf ? WriteProductNetcdf(table, station, job.netcdf, job.output, error)
                         : WriteProductCsv(table, station, job, job.output, error);
  if (!ok) {
    result.error = error;
    return result;
  }
  // Only NetCDF is read back. By now the file has its final name, and a difference leaves it there
  // with written still false.
  if (netcdf && !VerifyProductNetcdf(table, job.output, error)) {
    result.error = "the file written does not read back as written: " + error;
    return result;
  }
  result.written = true;
  return result;
}

}  // namespace hl
