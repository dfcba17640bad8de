/*
 * Runs the exporter on small log files written to temporary folders and reads the results back by
 * routes that do not share the writer's code: the NetCDF library, the text that ncdump prints and
 * a small CSV parser. Most tests build an ExportJob, pass it to RunExport and compare the output
 * with values worked out by hand or with a set that ExportLoader read whole. Others build an
 * ExportSet in memory and call the writers directly. The verifiers VerifyNetcdf and VerifyCsv are
 * used beside these readers. Failed or cancelled runs must leave neither the output nor its
 * ".part" file behind.
 */
#include <gtest/gtest.h>
#include <netcdf.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "export/CfConventions.h"
#include "export/CsvWriter.h"
#include "export/ExportLoader.h"
#include "export/Exporter.h"
#include "export/NetcdfWriter.h"
#include "export/ProductFiles.h"
#include "export/SampleStream.h"
#include "products/LowPassFilter.h"
#include "support/NetcdfRead.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
// NaN never compares equal, not even to itself, so code that meets this marker has to ask
// std::isnan. A plain comparison of two vectors holding it would fail on identical contents.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// The parsed result is dereferenced unchecked, so the text must be a valid ISO time. Rounding
// instead of truncating keeps a floating-point time a hair below the second from landing one
// second early.
int64_t Unix(const char* iso) {
  return std::llround(ToUnixSeconds(*ParseIsoUtc(iso)));
}

// A backup file across the turn of the year and a daily file of one of its channels that
// repeats two of its samples (one without data where the backup has a value) and holds one the
// backup missed. The backup's last row was cut short.
struct LogFiles {
  // Must stay the first member: the two paths below are initialised from it, and members are
  // initialised in the order of their declaration.
  test::TempDir dir;
  std::string backup = dir.File("251231_235800_1.txt");
  std::string daily = dir.File("Pier Tide.txt");
  LogFiles() {
    // The backup has no row for 00:00:00, and its last row ends after the tide's spread, so the
    // wind and air columns the titles promise are absent. At 23:58 the air temperature is logged
    // as no data, which still makes a sample of that channel.
    dir.Write("251231_235800_1.txt",
              "Firmware version:\t123\r\nFile Creation Date:\t31/12/2025 23:58:00\r\n"
              "Brinestaff S/N:\t4711\r\nStation ID:\t1\r\nSite info:\tPier Head\r\n"
              "Timestamp\tPier Tide;M\tstddev\tPier Wind Speed;m/s\tstddev\t"
              "Pier Air Temperature;C\tstddev\t\r\n\x03\r\n"
              "31/12/2025 23:58:00\t1.234\t0.012\t5.5\t0.3\t9999.999\t9999.999\t\r\n"
              "31/12/2025 23:59:00\t1.240\t0.011\t6.25\t0.25\t4.1\t0.05\t\r\n"
              "01/01/2026 00:01:00\t1.262\t0.013\t7.000\t0.5\t4.0\t0.05\t\r\n"
              "01/01/2026 00:02:00\t1.270\t0.010\r\n");
    // Only the 00:00:00 row adds a new time. The 23:59:00 row holds no data where the backup has
    // 1.240, so the merged result must keep the backup's value whichever file is read first.
    dir.Write("Pier Tide.txt",
              "Date\tTime\tPier Tide;M\tSD\r\n"
              "31/12/2025\t23:59:00\t9999.999\t9999.999\r\n"
              "01/01/2026\t00:00:00\t1.251\t0.012\r\n"
              "01/01/2026\t00:01:00\t1.262\t0.013\r\n");
  }
};

// What the files above hold, per channel: time, value and spread (NaN: no data).
struct Expected {
  // The channel's name without the units that follow the semicolon in the log files. The NetCDF
  // long_name is compared with it directly.
  const char* name;
  std::vector<std::array<double, 3>> samples;
};
// The samples add up to 4 + 3 + 3 = 10, the count the export summaries report, so the air
// temperature without data at 23:58 is counted too. Wind and air have nothing at t0 + 120, because
// only the tide has a daily file. The order of the channels matters, as the tests pair them by
// index with their lists of variable names.
std::vector<Expected> ExpectedChannels() {
  const double t0 = static_cast<double>(Unix("2025-12-31T23:58:00Z"));
  return {
      {"Pier Tide",
       {{t0, 1.234, 0.012},
        {t0 + 60, 1.240, 0.011},
        {t0 + 120, 1.251, 0.012},
        {t0 + 180, 1.262, 0.013}}},
      {"Pier Wind Speed", {{t0, 5.5, 0.3}, {t0 + 60, 6.25, 0.25}, {t0 + 180, 7, 0.5}}},
      {"Pier Air Temperature", {{t0, kNone, kNone}, {t0 + 60, 4.1, 0.05}, {t0 + 180, 4.0, 0.05}}},
  };
}

// The institution and history are fixed texts, so that the attributes can be compared exactly. No
// station name is set: the export then has to find it from the channel names in the inputs.
ExportJob Job(std::vector<std::string> inputs, ExportFormat format, const std::string& output) {
  ExportJob job;
  job.request.inputs = std::move(inputs);
  job.format = format;
  job.output = output;
  job.netcdf.institution = "Harbour Authority";
  job.netcdf.history = "2026-12-14T09:30:15Z harbourline-tool export";
  return job;
}

// --- NetCDF read back with the library ---

std::string TextAttribute(int ncid, int varid, const char* name) {
  // A NetCDF text attribute is stored with a length and need not end in a zero byte, so the length
  // is asked for first and the string is sized to it.
  size_t length = 0;
  // A missing attribute gives a text that no expectation uses, so the caller's comparison fails
  // and shows the reason, while the rest of the test still runs.
  if (nc_inq_attlen(ncid, varid, name, &length) != NC_NOERR) return "(none)";
  std::string text(length, '\0');
  EXPECT_EQ(nc_get_att_text(ncid, varid, name, text.data()), NC_NOERR);
  return text;
}

// The variable is looked up here only so that a failure names it; the values themselves are read
// by the shared helper, which finds the variable again.
std::vector<double> Doubles(int ncid, const char* name) {
  int varid = -1;
  EXPECT_EQ(nc_inq_varid(ncid, name, &varid), NC_NOERR) << name;
  return test::NetcdfDoubles(ncid, name);
}

// Takes one export through the library from the outside in: the result that RunExport reports, the
// global attributes, the station and its position, the time axis, and then each channel with its
// spread. The channels are compared with ExpectedChannels, not with anything the exporter
// returned.
TEST(ExportNetcdf, EveryValueFillAndAttributeReadsBackWithTheLibrary) {
  LogFiles files;
  const std::string out = files.dir.File("pier.nc");
  const ExportResult r =
      RunExport(Job({files.backup, files.daily}, ExportFormat::kNetcdf, out), 2026, {});
  ASSERT_TRUE(r.Written()) << r.error;
  EXPECT_EQ(r.Summary(), "10 samples of 3 channels written");
  // Rows are distinct times over all inputs: 23:58, 23:59, 00:00 and 00:01. The time of the cut
  // row, 00:02, is not among them.
  EXPECT_EQ(r.rows, 4);
  ASSERT_EQ(r.warnings.size(), 1u);
  // Five header lines, the titles, the marker and three whole rows come first, so the cut row is
  // the eleventh line of the backup file. The skipped row is a warning and does not stop the
  // export.
  EXPECT_EQ(r.warnings[0], files.backup + ": 1 unreadable line skipped, the first at line 11");
  // The output is built under the ".part" name, so after a successful run only the final name may
  // exist.
  EXPECT_FALSE(fs::exists(out + ".part"));

  int ncid = -1;
  ASSERT_EQ(nc_open(out.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  int format = 0;
  nc_inq_format(ncid, &format);
  EXPECT_EQ(format, NC_FORMAT_NETCDF4);
  EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "Conventions"), "CF-1.8, ACDD-1.3, IOOS-1.2");
  EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "featureType"), "timeSeries");
  EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "title"), "Sea level and weather at Pier");
  EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "institution"), "Harbour Authority");
  EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "source"), "Brinestaff logging instrument");
  EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "history"),
            "2026-12-14T09:30:15Z harbourline-tool export");

  int station = -1;
  ASSERT_EQ(nc_inq_varid(ncid, "station", &station), NC_NOERR);
  // The library allocates the string it hands back here, so it has to be released with
  // nc_free_string and not with delete or free.
  char* name = nullptr;
  ASSERT_EQ(nc_get_var_string(ncid, station, &name), NC_NOERR);
  EXPECT_STREQ(name, "Pier");
  nc_free_string(1, &name);
  EXPECT_EQ(TextAttribute(ncid, station, "cf_role"), "timeseries_id");
  EXPECT_EQ(TextAttribute(ncid, station, "serial_number"), "4711");
  EXPECT_EQ(TextAttribute(ncid, station, "site"), "Pier Head");
  // No position was given in the job, so both coordinates must hold the fill value; a zero would
  // read as a real place. They are scalars, which is why a single double is room enough for
  // nc_get_var_double.
  for (const char* position : {"lat", "lon"}) {
    const std::vector<double> unknown = Doubles(ncid, position);  // scalar: no dimension read
    int varid = -1;
    nc_inq_varid(ncid, position, &varid);
    double value = 0;
    nc_get_var_double(ncid, varid, &value);
    EXPECT_EQ(value, NC_FILL_DOUBLE) << position;
    (void)unknown;
  }

  int time_var = -1;
  ASSERT_EQ(nc_inq_varid(ncid, "time", &time_var), NC_NOERR);
  EXPECT_EQ(TextAttribute(ncid, time_var, "standard_name"), "time");
  EXPECT_EQ(TextAttribute(ncid, time_var, "units"), "seconds since 1970-01-01 00:00:00 UTC");
  const double t0 = static_cast<double>(Unix("2025-12-31T23:58:00Z"));
  EXPECT_EQ(Doubles(ncid, "time"), (std::vector<double>{t0, t0 + 60, t0 + 120, t0 + 180}));

  // Must list the channels in the order of ExpectedChannels, since the loop below uses one index
  // for both. The units are the converted spellings: "M" was logged and "m" is written, "m/s"
  // becomes "m s-1".
  const struct {
    const char* variable;
    const char* units;
    const char* standard_name;
  } described[] = {
      {"pier_tide", "m", "water_surface_height_above_reference_datum"},
      {"pier_wind_speed", "m s-1", "wind_speed"},
      {"pier_air_temperature", "degC", "air_temperature"},
  };
  const std::vector<Expected> expected = ExpectedChannels();
  for (size_t k = 0; k < expected.size(); ++k) {
    const std::string v = described[k].variable;
    int varid = -1;
    ASSERT_EQ(nc_inq_varid(ncid, v.c_str(), &varid), NC_NOERR) << v;
    EXPECT_EQ(TextAttribute(ncid, varid, "long_name"), expected[k].name);
    EXPECT_EQ(TextAttribute(ncid, varid, "units"), described[k].units);
    EXPECT_EQ(TextAttribute(ncid, varid, "standard_name"), described[k].standard_name);
    EXPECT_EQ(TextAttribute(ncid, varid, "coordinates"), "lat lon z station");
    EXPECT_EQ(TextAttribute(ncid, varid, "ancillary_variables"), v + "_sd");
    double fill = 0;
    ASSERT_EQ(nc_get_att_double(ncid, varid, "_FillValue", &fill), NC_NOERR);
    EXPECT_EQ(fill, NC_FILL_DOUBLE);
    int shuffle = 0, deflate = 0, level = 0, storage = 0;
    size_t chunk = 0;
    nc_inq_var_deflate(ncid, varid, &shuffle, &deflate, &level);
    nc_inq_var_chunking(ncid, varid, &storage, &chunk);
    // NetCDF-4 compresses chunk by chunk, so a chunk of a single value would leave deflate nothing
    // to gain. That is why the chunk length is checked together with the compression level.
    EXPECT_TRUE(deflate && level > 0 && storage == NC_CHUNKED && chunk > 1) << v;

    // Every time of the file: the channel's value and spread, or the fill value.
    std::vector<double> values(4, NC_FILL_DOUBLE), spreads(4, NC_FILL_DOUBLE);
    // The rows are one minute apart, so the offset from t0 divided by 60 is the row. The wind's
    // last sample at t0 + 180 goes to row 3, and row 2, for which it has no sample, stays at the
    // fill value. A sample that is NaN leaves its fill value in place as well, so both kinds of
    // absence look the same in the file.
    for (const auto& [t, value, spread] : expected[k].samples) {
      const size_t i = static_cast<size_t>((t - t0) / 60);
      if (!std::isnan(value)) values[i] = value;
      if (!std::isnan(spread)) spreads[i] = spread;
    }
    EXPECT_EQ(Doubles(ncid, v.c_str()), values) << v;
    EXPECT_EQ(Doubles(ncid, (v + "_sd").c_str()), spreads) << v;
    int sd = -1;
    nc_inq_varid(ncid, (v + "_sd").c_str(), &sd);
    // A spread is a quantity of the same kind as its value and so carries the channel's units.
    EXPECT_EQ(TextAttribute(ncid, sd, "units"), described[k].units);
  }
  nc_close(ncid);
}

// --- NetCDF read back with ncdump ---

std::string Shell(const std::string& command) {
  // Starts at a failure value, so that a status which is never filled in does not pass for
  // success.
  int status = -1;
  std::string out = test::RunShell(command, &status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// The data section of ncdump's output: each variable's values as printed.
std::map<std::string, std::vector<std::string>> DumpedData(const std::string& cdl) {
  std::map<std::string, std::vector<std::string>> data;
  // The 7 is the length of the searched text, two line breaks included, so parsing starts right
  // after it. The dump must have a data section; the output of "ncdump -h" has none and cannot be
  // passed here.
  std::string text = cdl.substr(cdl.find("\ndata:\n") + 7);
  // ncdump breaks long lists of values over several lines. With the breaks turned into blanks, a
  // statement reads as one piece up to its semicolon.
  for (char& c : text)
    if (c == '\n') c = ' ';
  std::istringstream in(text);
  std::string statement;
  // A statement such as "pier_tide = 1.234, 1.24" becomes the name pier_tide with two values. The
  // closing brace of the dump has no equals sign and is passed over. Text values keep their quotes
  // and must hold no comma or semicolon, since the splitting does not look at quotes.
  while (std::getline(in, statement, ';')) {
    const size_t eq = statement.find(" = ");
    if (eq == std::string::npos) continue;
    std::string name = statement.substr(0, eq);
    name.erase(0, name.find_first_not_of(' '));
    std::istringstream values(statement.substr(eq + 3));
    std::vector<std::string>& out = data[name];
    for (std::string v; std::getline(values, v, ',');) {
      v.erase(0, v.find_first_not_of(' '));
      v.erase(v.find_last_not_of(' ') + 1);
      out.push_back(v);
    }
  }
  return data;
}

// Values as ncdump prints them against doubles, NaN standing for the fill value "_".
testing::AssertionResult SameNumbers(const std::vector<std::string>& printed,
                                     const std::vector<double>& expected) {
  if (printed.size() != expected.size())
    return testing::AssertionFailure() << printed.size() << " values, not " << expected.size();
  // The comparison is exact on purpose, without a tolerance. The test for "_" has to come before
  // std::stod, which throws on text that is no number.
  for (size_t i = 0; i < printed.size(); ++i) {
    const bool same = std::isnan(expected[i])
                          ? printed[i] == "_"
                          : printed[i] != "_" && std::stod(printed[i]) == expected[i];
    if (!same) return testing::AssertionFailure() << "value " << i << " is " << printed[i];
  }
  return testing::AssertionSuccess();
}

// Two backup files that overlap by ten minutes and a daily file inside the first, written in
// slices of four rows or of many: the file holds exactly what the whole-selection loader reads,
// also when a file's rows go back in time and the export reads the selection whole instead.
TEST(ExportNetcdf, StreamedInSlicesTheFileHoldsWhatTheLoaderReads) {
  for (const bool unsorted : {false, true}) {
    test::TempDir dir;
    // Writes a backup file of one row a minute from 10:first on and returns its path. The minute
    // is printed straight from m, so first + count must not exceed 60. With swap set, the sixth
    // and seventh rows change places, which makes the times go back once; this needs at least
    // seven rows.
    auto backup = [&](const char* name, int first, int count, double offset, bool swap) {
      std::string text =
          "Brinestaff S/N:\t4711\r\nTimestamp\tPier Tide;M\tstddev\tPier Surge;M\tstddev\t"
          "\r\n\x03\r\n";
      std::vector<std::string> rows;
      for (int m = first; m < first + count; ++m) {
        char line[128];
        // Minutes 3, 10, 17, 24 and so on have no tide. The daily file below has values at 10:10
        // and 10:17, where only the first backup has a row and its tide is missing, so those two
        // samples show whether gaps are filled from another input.
        const std::string tide = m % 7 == 3 ? "9999.999" : std::to_string(1 + offset + m * 0.001);
        std::snprintf(line, sizeof line, "01/03/2026 10:%02d:00\t%s\t0.010\t%.3f\t0.002\t\r\n", m,
                      tide.c_str(), offset + m * 0.01);
        rows.push_back(line);
      }
      if (swap) std::swap(rows[5], rows[6]);
      for (const std::string& r : rows) text += r;
      dir.Write(name, text);
      return dir.File(name);
    };
    // The first file covers 10:00 to 10:29 and the second 10:20 to 10:49, which makes 50 distinct
    // minutes; the daily file's 10:55 is the 51st. The offset of 0.5 makes the two backups
    // disagree in the ten shared minutes, so a wrong choice between them shows up in the values.
    const std::string a = backup("260301_100000_1.txt", 0, 30, 0, false);
    const std::string b = backup("260301_102000_1.txt", 20, 30, 0.5, unsorted);
    dir.Write("Pier Tide.txt",
              "Date\tTime\tPier Tide;M\tSD\r\n01/03/2026\t10:10:00\t1.999\t0.1\r\n"
              "01/03/2026\t10:17:00\t1.777\t0.1\r\n01/03/2026\t10:55:00\t1.555\t0.1\r\n");
    const std::vector<std::string> inputs{a, b, dir.File("Pier Tide.txt")};

    // The reference is read in one go by the loader, so a mistake made only where streamed slices
    // meet cannot appear on both sides of the comparison.
    ExportLoader loader;
    ExportRequest request;
    request.inputs = inputs;
    ASSERT_TRUE(loader.Load(request, 2026, {})) << loader.Error();
    ExportSet expected = loader.TakeSet();
    // Set by hand to the name that the export works out for itself from "Pier Tide" and "Pier
    // Surge".
    expected.station.name = "Pier";
    ASSERT_EQ(expected.times.size(), 51u);

    // The larger chunk exceeds the 51 rows of the file, while the smaller one makes the writer
    // cross many slice borders. Both rounds write to the same path, so the second also has to
    // replace an existing file.
    for (const size_t chunk : {size_t{1}, size_t{16384}}) {
      const std::string out = dir.File("out.nc");
      ExportJob job = Job(inputs, ExportFormat::kNetcdf, out);
      job.netcdf.chunk = chunk;
      const ExportResult r = RunExport(job, 2026, {});
      ASSERT_TRUE(r.Written()) << r.error;
      EXPECT_EQ(r.rows, 51);
      EXPECT_EQ(r.samples, expected.SampleCount());
      std::string error;
      EXPECT_TRUE(VerifyNetcdf(expected, out, error))
          << error << (unsorted ? " (unsorted)" : "") << " chunk " << chunk;
      int ncid = -1;
      ASSERT_EQ(nc_open(out.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
      EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "time_coverage_start"), "2026-03-01T10:00:00Z");
      // The end of the coverage is the time of the last sample itself, not a moment after it.
      EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "time_coverage_end"), "2026-03-01T10:55:00Z");
      nc_close(ncid);
    }
  }
}

// The same files exported to CSV a chunk at a time: every byte is what the whole-selection
// loader's set makes, the decimals of the whole selection included (the daily file's "1.999"
// has three, the backups' tide six), also when a file's rows go back in time and the export
// reads the selection whole instead. A file changed after writing is told apart.
TEST(ExportCsv, StreamedTheFileIsByteForByteWhatTheLoadersSetMakes) {
  for (const bool unsorted : {false, true}) {
    test::TempDir dir;
    auto backup = [&](const char* name, int first, int count, double offset, bool swap) {
      std::string text =
          "Brinestaff S/N:\t4711\r\nTimestamp\tPier Tide;M\tstddev\tPier Surge;M\tstddev\t"
          "\r\n\x03\r\n";
      std::vector<std::string> rows;
      for (int m = first; m < first + count; ++m) {
        char line[128];
        const std::string tide = m % 7 == 3 ? "9999.999" : std::to_string(1 + offset + m * 0.001);
        // The spread is logged here with two decimals, "0.01". Only the last row of the daily
        // file, with "0.125", asks for three, so a writer that fixed the decimals from the rows
        // read so far would print the early rows too short.
        std::snprintf(line, sizeof line, "01/03/2026 10:%02d:00\t%s\t0.01\t%.3f\t0.002\t\r\n", m,
                      tide.c_str(), offset + m * 0.01);
        rows.push_back(line);
      }
      if (swap) std::swap(rows[5], rows[6]);
      for (const std::string& r : rows) text += r;
      dir.Write(name, text);
      return dir.File(name);
    };
    const std::string a = backup("260301_100000_1.txt", 0, 30, 0, false);
    const std::string b = backup("260301_102000_1.txt", 20, 30, 0.5, unsorted);
    dir.Write("Pier Tide.txt",
              "Date\tTime\tPier Tide;M\tSD\r\n01/03/2026\t10:10:00\t1.999\t0.1\r\n"
              "01/03/2026\t10:17:00\t1.777\t0.1\r\n01/03/2026\t10:55:00\t1.555\t0.125\r\n");
    const std::vector<std::string> inputs{a, b, dir.File("Pier Tide.txt")};
    SCOPED_TRACE(unsorted ? "unsorted" : "sorted");

    ExportLoader loader;
    ExportRequest request;
    request.inputs = inputs;
    ASSERT_TRUE(loader.Load(request, 2026, {})) << loader.Error();
    ExportSet expected = loader.TakeSet();
    expected.station.name = "Pier";
    ASSERT_EQ(expected.times.size(), 51u);

    const std::string out = dir.File("out.csv");
    const ExportResult r = RunExport(Job(inputs, ExportFormat::kCsv, out), 2026, {});
    ASSERT_TRUE(r.Written()) << r.error;
    EXPECT_EQ(r.rows, 51);
    EXPECT_EQ(r.samples, expected.SampleCount());
    const std::string text = test::ReadFile(out);
    CsvOptions options;
    // The program line is copied from the file just written into the options of the check, so the
    // comparison does not depend on the wording of that line. The 11 is the length of the searched
    // text.
    const size_t program = text.find("# program: ");
    ASSERT_NE(program, std::string::npos);
    options.program = text.substr(program + 11, text.find('\n', program) - program - 11);
    std::string error;
    EXPECT_TRUE(VerifyCsv(expected, out, error, options)) << error;
    // The logged spread "0.01" appears as 0.010 because of the daily file's 0.125, and the tide
    // has the six decimals of std::to_string. Both widths hold for the whole column.
    EXPECT_NE(text.find("\n2026-03-01T10:01:00Z,1.001000,0.010,0.010,0.002\n"), std::string::npos)
        << text;
  }

  // A byte changed, or one more, after the file was written.
  test::TempDir dir;
  ExportSet set;
  set.station.name = "Pier";
  set.times = {0, 60};
  ExportChannel tide;
  tide.name = "Pier Tide";
  tide.units = "M";
  tide.samples = {{0, 1.5, 0.01}, {60, 1.25, 0.01}};
  set.channels = {tide};
  // Presents a set in memory as a sample source, so the streaming writer can be called without log
  // files.
  SetSource source(set);
  const std::string path = dir.File("small.csv");
  CsvWritten written;
  std::string error;
  // The writer fills in the record that the path-based VerifyCsv later holds the file against, so
  // that check needs neither the set nor a second export.
  ASSERT_TRUE(WriteCsv(source, set.channels, set.station, path, {}, error, {}, &written)) << error;
  EXPECT_EQ(written.rows, 2);
  EXPECT_EQ(written.samples, 2);
  EXPECT_TRUE(VerifyCsv(path, written, error)) << error;
  std::string bytes = test::ReadFile(path);
  // The file ends in "0.01" and a line break, so the third byte from the end is the 0 after the
  // decimal point and the spread becomes 0.61. The length stays the same, so only a check of the
  // contents can notice it.
  bytes[bytes.size() - 3] = '6';
  dir.Write("small.csv", bytes);
  EXPECT_FALSE(VerifyCsv(path, written, error));
  // The added line break leaves all earlier bytes as they were; this time the size gives the file
  // away, and the message has to say so.
  dir.Write("small.csv", bytes + "\n");
  EXPECT_FALSE(VerifyCsv(path, written, error));
  EXPECT_NE(error.find("bytes"), std::string::npos);
}

// Hourly values made a block of hours at a time from a source read in chunks are those of the
// whole record, whatever the block: across a two-hour gap, samples without data and a stretch
// sampled twice as often.
TEST(ExportProducts, StreamedHourlyValuesAreThoseOfTheWholeRecord) {
  ExportSet set;
  ExportChannel tide;
  tide.name = "Pier Tide";
  tide.units = "M";
  // Starting at 17 minutes past the hour keeps the series from lining up with whole hours, so the
  // first hour is only partly covered.
  const int64_t start = Unix("2026-03-01T00:17:00Z");
  for (int64_t t = start; t < start + 3 * 86400;
       t += (t > start + 40000 && t < start + 50000) ? 30 : 60) {
    // Leaves out the samples strictly between 25 and 27 hours after the start. Because the series
    // starts off the hour, the gap runs over several clock hours, some of them only in part.
    if (t > start + 90000 && t < start + 97200) continue;
    const double h = static_cast<double>(t - start) / 3600;
    const double v =
        (t / 60) % 97 == 0 ? kNone : 2 + std::cos(2 * M_PI * h / 12.42) + 0.1 * std::sin(h * 20);
    // A sample without data still gets its time and is stored as NaN. It is a different case from
    // the gap above, where there is no sample at all.
    tide.samples.push_back({t, v, 0.01});
    set.times.push_back(t);
  }
  set.channels = {tide};
  TimedSeries whole;
  for (const ExportSample& x : tide.samples) whole.push_back({x.time, x.value});
  const TimedSeries expected = HourlyValues(whole, {std::nullopt, std::nullopt, 60});
  ASSERT_GT(expected.size(), 70u);
  // Two hours without a value count as equal here, which a plain comparison would deny because NaN
  // differs from NaN. The first differing hour is reported with both values.
  const auto same = [](const TimedSeries& a, const TimedSeries& b) {
    if (a.size() != b.size()) return testing::AssertionFailure() << a.size() << " vs " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].time != b[i].time ||
          !(a[i].value == b[i].value || (std::isnan(a[i].value) && std::isnan(b[i].value))))
        return testing::AssertionFailure()
               << "hour " << i << ": " << a[i].value << " vs " << b[i].value;
    return testing::AssertionSuccess();
  };
  size_t missing = 0;
  for (const TimedValue& h : expected) missing += std::isnan(h.value);
  // Guards the test itself: if the gap produced no missing hours, the comparison below would no
  // longer cover them.
  EXPECT_GE(missing, 2u);  // the gap refuses hours
  // A block of 1 puts a border at each hour, 5 does not divide a day evenly, 24 is one day, and
  // 1000 exceeds the roughly 72 hours of the record and so takes them in one block.
  for (const int64_t block : {1, 5, 24, 1000}) {
    SetSource source(set);
    SCOPED_TRACE(block);
    // The end is one second past the last sample, which puts that sample inside the range handed
    // over.
    EXPECT_TRUE(
        same(StreamedHourlyValues(source, 0, whole.front().time, whole.back().time + 1, 60, block),
             expected));
  }
}

TEST(ExportNetcdf, NcdumpShowsEveryValueFillAndAttribute) {
  LogFiles files;
  const std::string out = files.dir.File("pier.nc");
  ASSERT_TRUE(
      RunExport(Job({files.daily, files.backup}, ExportFormat::kNetcdf, out), 2026, {}).Written());
  // The option sets 9 digits for floats and 17 for doubles. Seventeen significant digits are
  // enough to restore any double exactly, and this is what allows the exact comparison in
  // SameNumbers.
  const std::string cdl = Shell("ncdump -p 9,17 '" + out + "'");
  for (const char* line : {
           "time = UNLIMITED ; // (4 currently)",
           "double pier_tide(time) ;",
           "pier_tide:_FillValue = 9.969209968386869e+36 ;",
           "pier_tide:units = \"m\" ;",
           "pier_tide:standard_name = \"water_surface_height_above_reference_datum\" ;",
           "pier_tide:ancillary_variables = \"pier_tide_sd\" ;",
           "pier_wind_speed:units = \"m s-1\" ;",
           "pier_air_temperature:standard_name = \"air_temperature\" ;",
           "string station ;",
           "station:cf_role = \"timeseries_id\" ;",
           "time:units = \"seconds since 1970-01-01 00:00:00 UTC\" ;",
           ":Conventions = \"CF-1.8, ACDD-1.3, IOOS-1.2\" ;",
           ":featureType = \"timeSeries\" ;",
       })
    EXPECT_NE(cdl.find(line), std::string::npos) << line << "\n" << cdl;

  // The daily file came first this time: its sample without data gives way to the backup's.
  const auto data = DumpedData(cdl);
  using V = std::vector<std::string>;
  const std::string t0 = std::to_string(Unix("2025-12-31T23:58:00Z"));
  EXPECT_EQ(data.at("time").front(), t0);
  EXPECT_EQ(data.at("time").size(), 4u);
  EXPECT_EQ(data.at("station"), V{"\"Pier\""});
  EXPECT_EQ(data.at("lat"), V{"_"});
  // Printed with 17 digits, each reads back as exactly the double of the log file's text.
  const std::vector<Expected> expected = ExpectedChannels();
  const char* variables[] = {"pier_tide", "pier_wind_speed", "pier_air_temperature"};
  for (size_t k = 0; k < expected.size(); ++k) {
    // Rows start as NaN, which SameNumbers matches with the "_" of ncdump, so a time at which the
    // channel has no sample is expected as a fill value.
    std::vector<double> values(4, kNone), spreads(4, kNone);
    for (const auto& [t, value, spread] : expected[k].samples) {
      const size_t i = static_cast<size_t>((t - expected[0].samples[0][0]) / 60);
      values[i] = value;
      spreads[i] = spread;
    }
    EXPECT_TRUE(SameNumbers(data.at(variables[k]), values)) << variables[k];
    EXPECT_TRUE(SameNumbers(data.at(std::string(variables[k]) + "_sd"), spreads)) << variables[k];
  }
  // Checked as text too: the wind has no sample at 00:00, hence the "_", and the logged 7.000
  // prints as plain 7 because NetCDF stores the number and not its decimals.
  EXPECT_EQ(data.at("pier_wind_speed"), (V{"5.5", "6.25", "_", "7"}));
}

// --- CSV ---

// The rows after the "# " header block.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(test::ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    // Comment lines are passed over only until the first row has been read. After that, a line
    // starting with "# " is data.
    if (rows.empty() && line.rfind("# ", 0) == 0) continue;
    // Starts with one empty field and adds another at each comma, so empty fields count even at
    // the end of a line: "a,," gives three.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // Two quotes inside a quoted field stand for one literal quote. This has to be tested before
      // the single quote, which would otherwise close the field. Lines are split before quotes are
      // looked at, so a quoted line break is not supported.
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

TEST(ExportCsv, HeaderThenOneRowPerTimeReadingBackExactly) {
  LogFiles files;
  const std::string out = files.dir.File("pier.csv");
  const ExportResult r =
      RunExport(Job({files.backup, files.daily}, ExportFormat::kCsv, out), 2026, {});
  ASSERT_TRUE(r.Written()) << r.error;
  EXPECT_EQ(r.Summary(), "10 samples of 3 channels written");
  const auto rows = ReadCsv(out);
  using Row = std::vector<std::string>;
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (Row{"time", "Pier Tide (M)", "Pier Tide (M) SD", "Pier Wind Speed (m/s)",
                          "Pier Wind Speed (m/s) SD", "Pier Air Temperature (C)",
                          "Pier Air Temperature (C) SD"}));
  // Each channel with the decimals it was logged with: "1.240", not "1.24".
  EXPECT_EQ(rows[1], (Row{"2025-12-31T23:58:00Z", "1.234", "0.012", "5.500", "0.30", "", ""}));
  // Decimals go by column and follow its longest entry. Wind speed was logged as 5.5, 6.25 and
  // 7.000, so 6.25 prints as 6.250; its spreads 0.3, 0.25 and 0.5 all get two decimals.
  EXPECT_EQ(rows[2],
            (Row{"2025-12-31T23:59:00Z", "1.240", "0.011", "6.250", "0.25", "4.1", "0.05"}));
  EXPECT_EQ(rows[3], (Row{"2026-01-01T00:00:00Z", "1.251", "0.012", "", "", "", ""}));
  const std::string text = test::ReadFile(out);
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix. The text stops before the version, which may change. The units line gives the
  // converted units, while the column titles keep those that were logged.
  EXPECT_EQ(text.rfind("# station: Pier\n# platform_id: 1\n# serial_number: 4711\n"
                       "# units: Pier Tide=m; Pier Wind Speed=m s-1; Pier Air Temperature=degC\n"
                       "# times: ISO 8601 UTC\n# program: Harbourline ",
                       0),
            0u)
      << text;
  EXPECT_EQ(rows[4],
            (Row{"2026-01-01T00:01:00Z", "1.262", "0.013", "7.000", "0.50", "4.0", "0.05"}));
  // Every number reads back as the double the log file's text gives.
  const std::vector<Expected> expected = ExpectedChannels();
  for (size_t k = 0; k < expected.size(); ++k) {
    for (const auto& [t, value, spread] : expected[k].samples) {
      const size_t row = 1 + static_cast<size_t>((t - expected[0].samples[0][0]) / 60);
      // The field is empty in this case, and std::stod would throw on it.
      if (std::isnan(value)) continue;
      EXPECT_EQ(std::stod(rows[row][1 + 2 * k]), value);
      // Each channel takes two columns after the time, value and then spread. For the wind, k = 1,
      // these are columns 3 and 4.
      EXPECT_EQ(std::stod(rows[row][2 + 2 * k]), spread);
    }
  }
}

// A set built by hand brings no decimals from a log file, so each number is written in the
// shortest form that reads back as the same double. The sum 0.1 + 0.2 therefore needs 17 digits,
// and very small or large values use an exponent.
TEST(ExportCsv, NumbersAreTheShortestTextOfTheSameDouble) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.234, "1.234"},
      {-1.5, "-1.5"},
      {100, "100"},
      {-0.05, "-0.05"},
      {12345.678, "12345.678"},
      {0.001, "0.001"},
      {1e-7, "1e-07"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1e+15"},
      {-987654321.125, "-987654321.125"},
  };
  test::TempDir dir;
  ExportSet set;
  ExportChannel c;
  c.name = "x";
  for (size_t i = 0; i < std::size(cases); ++i)
    c.samples.push_back({static_cast<int64_t>(i), cases[i].value, 0});
  set.channels.push_back(c);
  // The set keeps a list of times apart from the samples, and the writer makes one row per time,
  // so the list has to be built once the channels are complete.
  set.CollectTimes();
  std::string error;
  ASSERT_TRUE(WriteCsv(set, dir.File("n.csv"), {}, error)) << error;
  const auto rows = ReadCsv(dir.File("n.csv"));
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i + 1][1], cases[i].text);
    EXPECT_EQ(std::stod(rows[i + 1][1]), cases[i].value) << cases[i].text;
  }
}

// --- Periods, channels and inputs ---

TEST(ExportPeriod, PeriodsAndChannelsChooseTheRows) {
  LogFiles files;
  const struct {
    const char* from;
    const char* to;
    std::vector<std::string> channels;
    std::vector<std::string> csv;  // the rows after the header, times and values only
    const char* summary;
  } cases[] = {
      // Across the year end; the end of the period is not in it.
      {"2025-12-31T23:59:00Z",
       "2026-01-01T00:01:00Z",
       {},
       {"2025-12-31T23:59:00Z,1.240,6.25,4.1", "2026-01-01T00:00:00Z,1.251,,"},
       "4 samples of 3 channels written"},
      // A channel without data in the period keeps its columns, all empty.
      {"2026-01-01T00:00:00Z",
       "2026-01-01T00:01:00Z",
       {"Pier Tide;M", "Pier Air Temperature"},
       {"2026-01-01T00:00:00Z,1.251,"},
       "1 sample of 2 channels written"},
      // An empty period: the header alone.
      {"2027-01-01T00:00:00Z",
       "2027-02-01T00:00:00Z",
       {"Pier Wind Speed"},
       {},
       "0 samples of 1 channel written"},
  };
  for (const auto& c : cases) {
    ExportJob job = Job({files.backup, files.daily}, ExportFormat::kCsv, files.dir.File("p.csv"));
    job.request.from = Unix(c.from);
    // The end is exclusive. For the first case, up to 00:01:00, the rows are 23:59 and 00:00 with
    // two tides, one wind and one air temperature, which makes the 4 samples of the summary.
    job.request.to = Unix(c.to);
    // An empty list asks for all channels. A name is accepted with its units, as in "Pier Tide;M",
    // or without them.
    job.request.channels = c.channels;
    const ExportResult r = RunExport(job, 2026, {});
    ASSERT_TRUE(r.Written()) << r.error;
    EXPECT_EQ(r.Summary(), c.summary) << c.from;
    const auto rows = ReadCsv(job.output);
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> values;
    for (size_t i = 1; i < rows.size(); ++i) {
      std::string line = rows[i][0];
      // Steps over the spreads and keeps the values. A channel without a sample still adds its
      // comma, so "1.251," stands for a tide followed by an empty air temperature.
      for (size_t f = 1; f < rows[i].size(); f += 2) line += "," + rows[i][f];
      values.push_back(line);
    }
    EXPECT_EQ(values, c.csv) << c.from;

    // The same period in NetCDF: as many times, the channel without data all fill.
    job.format = ExportFormat::kNetcdf;
    // The job is used again with another format and path only, so both files come from the same
    // request. The empty period must give a valid NetCDF file with a time axis of length zero.
    job.output = files.dir.File("p.nc");
    ASSERT_TRUE(RunExport(job, 2026, {}).Written());
    int ncid = -1;
    ASSERT_EQ(nc_open(job.output.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
    EXPECT_EQ(Doubles(ncid, "time").size(), c.csv.size());
    // Only the case of the channel without data asks for two channels. It has a single time, hence
    // the single fill value.
    if (c.channels.size() == 2) {
      EXPECT_EQ(Doubles(ncid, "pier_air_temperature"), std::vector<double>{NC_FILL_DOUBLE});
    }
    nc_close(ncid);
  }
}

// One bad input refuses the whole job: in the first case the backup is readable, yet nothing is
// exported because the second path does not exist. A folder gets the same message as a missing
// file, and a text file that is no log gets its own.
TEST(ExportInputs, UnreadableInputsAndUnknownChannelsAreNamedAndNothingIsWritten) {
  LogFiles files;
  files.dir.Write("notes.txt", "not a log file\n");
  const struct {
    std::vector<std::string> inputs;
    std::vector<std::string> channels;
    std::string error;
  } cases[] = {
      {{files.backup, files.dir.File("gone.txt")},
       {},
       files.dir.File("gone.txt") +
           " cannot be opened (missing, unreadable or not a regular file)"},
      {{files.dir.File("notes.txt")},
       {},
       files.dir.File("notes.txt") + " is neither a daily nor a backup file"},
      {{files.dir.path()},
       {},
       files.dir.path() + " cannot be opened (missing, unreadable or not a regular file)"},
      {{files.daily}, {"Pier Wind Speed"}, "no input holds the channel Pier Wind Speed"},
  };
  for (const auto& c : cases) {
    for (const ExportFormat format : {ExportFormat::kNetcdf, ExportFormat::kCsv}) {
      ExportJob job = Job(c.inputs, format, files.dir.File("out"));
      job.request.channels = c.channels;
      const ExportResult r = RunExport(job, 2026, {});
      EXPECT_EQ(r.outcome, ExportResult::Outcome::kBadInput);
      EXPECT_EQ(r.error, c.error);
      EXPECT_FALSE(fs::exists(job.output));
    }
  }
}

TEST(ExportStation, NamedFromEveryChannelTheFilesHoldNeverFromOneAskedFor) {
  const struct {
    std::vector<std::string> names;
    std::string station;
  } cases[] = {
      {{"Pier Tide", "Pier Air Pressure"}, "Pier"},
      {{"North Pier Tide", "North Pier Wind Speed"}, "North Pier"},
      {{"Pier Tide", "Pier Tide Spread"}, "Pier"},  // never a whole channel's name
      {{"Pier Tide", "PierX Tide"}, ""},            // whole words only
      {{"Pier Tide", "Breakwater Tide"}, ""},
      {{"Pier Tide"}, ""},  // one name does not say where the station's ends
      {{"Pier Tide", "Pier Tide"}, ""},
      {{}, ""},
  };
  // The name is the run of whole words that the channel names share at their start, kept shorter
  // than any of them. "Pier Tide" and "Pier Tide Spread" share two words, but that would be the
  // whole first name, so "Pier" remains. An empty result means that no name could be found.
  for (const auto& c : cases)
    EXPECT_EQ(CommonStationName(c.names), c.station) << ::testing::PrintToString(c.names);

  // One channel asked for of a backup file that holds three of Pier's: the station is Pier. A
  // daily file alone names no station, and nothing is written.
  LogFiles files;
  for (const ExportFormat format : {ExportFormat::kNetcdf, ExportFormat::kCsv}) {
    ExportJob job = Job({files.backup}, format, files.dir.File("pier"));
    // Only the tide is exported, and one name alone would not give a station. The name must
    // therefore come from the other channels in the file, although they are not written.
    job.request.channels = {"Pier Tide"};
    ASSERT_TRUE(RunExport(job, 2026, {}).Written());
    if (format == ExportFormat::kCsv) {
      EXPECT_EQ(test::ReadFile(job.output).rfind("# station: Pier\n", 0), 0u);
    } else {
      int ncid = -1, varid = -1;
      ASSERT_EQ(nc_open(job.output.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
      ASSERT_EQ(nc_inq_varid(ncid, "station", &varid), NC_NOERR);
      char* name = nullptr;
      ASSERT_EQ(nc_get_var_string(ncid, varid, &name), NC_NOERR);
      EXPECT_STREQ(name, "Pier");
      nc_free_string(1, &name);
      EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "platform_name"), "Pier");
      nc_close(ncid);
    }
    job = Job({files.daily}, format, files.dir.File("alone"));
    job.request.channels = {"Pier Tide"};
    const ExportResult alone = RunExport(job, 2026, {});
    EXPECT_EQ(alone.outcome, ExportResult::Outcome::kBadInput);
    EXPECT_NE(alone.error.find("the station has no name"), std::string::npos) << alone.error;
    EXPECT_FALSE(fs::exists(job.output));
  }
}

// Fifty days of one-minute samples (more rows than one chunk holds) with no data for three hours
// on 10 March, no rows at all for a day from 20 March, and QC flags for 1 March: each profile
// streamed from the files is the file the whole record in memory makes.
TEST(ExportProfiles, StreamedAChunkAtATimeEachProfileIsTheWholeRecordsFile) {
  test::TempDir dir;
  std::string text =
      "Brinestaff S/N:\t4711\r\nTimestamp\tPier Tide;M\tstddev\tPier Air Pressure;mb\tstddev\t"
      "\r\n\x03\r\n";
  const int64_t start = std::llround(ToUnixSeconds(EncodeDate(2026, 3, 1)));
  char line[128];
  int rows = 0;
  // The 50 days run from 1 March to 19 April, so the rows also cross the end of a month. Day
  // numbers count from 0 here: day 19, which is skipped, is 20 March, and this leaves 70560 rows.
  for (int m = 0; m < 50 * 1440; ++m) {
    if (m >= 19 * 1440 && m < 20 * 1440) continue;
    const CivilDateTime c = Decode(FromUnixSeconds(static_cast<double>(start + 60 * m)));
    const double level = 2.0 + 1.5 * std::cos(m * 2 * 3.141592653589793 / 745.236);
    // Minutes 600 to 779 of day 9 are 10:00 to 12:59 on 10 March. These rows are written with the
    // no-data value and keep their times, unlike the skipped day.
    const bool gap = m >= 9 * 1440 + 600 && m < 9 * 1440 + 780;
    std::snprintf(line, sizeof line, "%02d/%02d/%04d %02d:%02d:00\t%.3f\t0.010\t1012.0\t0.1\t\r\n",
                  c.day, c.month, c.year, c.hour, c.minute, gap ? 9999.999 : level);
    text += line;
    ++rows;
  }
  dir.Write("260301_000000_1.txt", text);
  fs::create_directories(dir.File("QC"));
  // The file name holds the channel and the UTC day. The values repeat what the rows above log for
  // these minutes, since the level starts at 2.0 + 1.5 = 3.500 and moves by less than half a
  // millimetre in two minutes.
  dir.Write("QC/Pier Tide_20260301.csv",
            "time,value,gross,spike,rate,flat,gap,aggregate\n"
            "2026-03-01T00:00:00Z,3.500,1,1,1,1,1,1\n"
            "2026-03-01T00:01:00Z,3.500,1,3,1,1,1,3\n"
            "2026-03-01T00:02:00Z,3.500,4,1,1,1,1,4\n");
  for (const ExportProfile profile : {ExportProfile::kUhslc, ExportProfile::kCopernicus}) {
    ExportJob job =
        Job({dir.File("260301_000000_1.txt")}, ExportFormat::kNetcdf, dir.File("streamed.nc"));
    job.profile = profile;
    job.profile_channel = "Pier Tide";
    job.request.channels = {"Pier Tide"};
    job.request.qc_directory = dir.File("QC/");
    job.station.name = "Pier";
    job.netcdf.archive.sensor_height = -1.5;
    const ExportResult r = RunExport(job, 2026, {});
    ASSERT_TRUE(r.Written()) << r.error;
    // Only one of the two channels is asked for, so there is one sample per row. The three hours
    // without data count among them.
    EXPECT_EQ(r.samples, rows);

    ExportLoader loader;
    ASSERT_TRUE(loader.Load(job.request, 2026, {})) << loader.Error();
    ExportSet set = loader.TakeSet();
    set.station.name = "Pier";
    ASSERT_EQ(set.channels.size(), 1u);
    std::string error;
    // The same file name in another folder: ncdump names the file.
    fs::create_directories(dir.File("whole"));
    const std::string whole = dir.File("whole/streamed.nc");
    ASSERT_TRUE(WriteProfile(profile, set, set.channels[0], job.netcdf, whole, error)) << error;
    const std::string streamed_cdl = Shell("ncdump '" + job.output + "'");
    const std::string whole_cdl = Shell("ncdump '" + whole + "'");
    // Two dumps that were both nearly empty would be equal too; the size shows that there is
    // something to compare.
    EXPECT_GT(streamed_cdl.size(), 10000u);
    if (streamed_cdl != whole_cdl) {
      // Finds the first differing character and shows up to 200 characters before it, as the dumps
      // are too long to print whole. The test against 200 keeps the unsigned subtraction from
      // wrapping near the start.
      size_t at = 0;
      while (at < streamed_cdl.size() && at < whole_cdl.size() && streamed_cdl[at] == whole_cdl[at])
        ++at;
      ADD_FAILURE() << "the streamed file differs from the whole one at\n"
                    << streamed_cdl.substr(at > 200 ? at - 200 : 0, 400) << "\n---\n"
                    << whole_cdl.substr(at > 200 ? at - 200 : 0, 400);
    }
    if (profile == ExportProfile::kCopernicus) {
      // Flags 1, 3 and 4 of the first three minutes carry over, and the fourth minute, which the
      // QC file does not hold, becomes 0.
      EXPECT_NE(streamed_cdl.find("SLEV_QC =\n  1,\n  3,\n  4,\n  0,"), std::string::npos)
          << streamed_cdl.substr(streamed_cdl.find("SLEV_QC ="), 80);
    }
    // Cancelled part way, nothing is left behind.
    fs::remove(job.output);
    // The file of the first run was removed above, so anything found afterwards comes from this
    // run. The export stops when the callback returns false, here at the first report of half the
    // work or more.
    const ExportResult cancelled = RunExport(job, 2026, [](double part) { return part < 0.5; });
    EXPECT_EQ(cancelled.outcome, ExportResult::Outcome::kCancelled);
    EXPECT_FALSE(fs::exists(job.output));
    EXPECT_FALSE(fs::exists(job.output + ".part"));
  }
}

TEST(ExportOutput, CancelAndUnwritableOutputLeaveNoFile) {
  LogFiles files;
  for (const ExportFormat format : {ExportFormat::kNetcdf, ExportFormat::kCsv}) {
    const std::string out = files.dir.File("cancelled");
    int calls = 0;
    // Stops once writing has begun (the reading is the first 40 per cent).
    const ExportResult r = RunExport(Job({files.backup}, format, out), 2026, [&](double part) {
      // Counts the reports that come after reading has ended. The check that there was at least
      // one proves that the stop came during writing, when a part file may exist.
      calls += part > 0.4;
      return part <= 0.4;
    });
    EXPECT_EQ(r.outcome, ExportResult::Outcome::kCancelled);
    EXPECT_GT(calls, 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));

    // The export does not create missing folders. The message names the ".part" file, because that
    // is the one it tries to open first, and the outcome differs from that of a bad input.
    const ExportResult w =
        RunExport(Job({files.backup}, format, files.dir.File("no/such/folder/x")), 2026, {});
    EXPECT_EQ(w.outcome, ExportResult::Outcome::kNotWritten);
    EXPECT_NE(w.error.find("no/such/folder/x.part"), std::string::npos) << w.error;
  }
}

// --- Quality flags, from a set as the quality-control files will give it ---

TEST(ExportFlags, FlagsBecomeAncillaryFlagVariablesAndCsvColumns) {
  test::TempDir dir;
  ExportSet set;
  set.station.name = "Pier";
  set.station.latitude = 50.5;
  set.station.longitude = -4.25;
  ExportChannel c;
  c.name = "Pier Tide";
  c.units = "M";
  c.samples = {{100, 1.5, 0.01}, {160, kNone, kNone}, {220, 1.7, 0.02}};
  // The two lists run in parallel: flags[i] holds the results of the test flag_names[i], one per
  // sample and in the order of the samples.
  c.flag_names = {"gross", "aggregate"};
  c.flags = {{1, 9, 3}, {1, 9, 4}};
  set.channels.push_back(c);
  set.CollectTimes();

  std::string error;
  const std::string nc = dir.File("f.nc");
  ASSERT_TRUE(WriteNetcdf(set, nc, {}, {}, error)) << error;
  EXPECT_TRUE(VerifyNetcdf(set, nc, error)) << error;
  const std::string cdl = Shell("ncdump '" + nc + "'");
  for (const char* line : {
           "pier_tide:ancillary_variables = \"pier_tide_sd pier_tide_qc_gross pier_tide_qc\" ;",
           "byte pier_tide_qc(time) ;",
           "pier_tide_qc:standard_name = \"aggregate_quality_flag\" ;",
           "pier_tide_qc_gross:standard_name = \"gross_range_test_quality_flag\" ;",
           "pier_tide_qc:flag_values = 1b, 2b, 3b, 4b, 9b ;",
           "pier_tide_qc:flag_meanings = \"pass not_evaluated suspect fail missing\" ;",
       })
    EXPECT_NE(cdl.find(line), std::string::npos) << line << "\n" << cdl;
  const auto data = DumpedData(cdl);
  using V = std::vector<std::string>;
  // The aggregate takes the plain suffix "_qc", while a single test adds its name, as in
  // "_qc_gross". This naming differs from the CSV, where both have their names in the column
  // title.
  EXPECT_EQ(data.at("pier_tide_qc"), (V{"1", "9", "4"}));
  EXPECT_EQ(data.at("pier_tide_qc_gross"), (V{"1", "9", "3"}));
  EXPECT_EQ(data.at("pier_tide"), (V{"1.5", "_", "1.7"}));
  EXPECT_EQ(data.at("lat"), V{"50.5"});
  EXPECT_EQ(data.at("lon"), V{"-4.25"});

  const std::string csv = dir.File("f.csv");
  ASSERT_TRUE(WriteCsv(set, csv, {}, error)) << error;
  EXPECT_TRUE(VerifyCsv(set, csv, error)) << error;
  const auto rows = ReadCsv(csv);
  using Row = std::vector<std::string>;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (Row{"time", "Pier Tide (M)", "Pier Tide (M) SD", "Pier Tide QC gross",
                          "Pier Tide QC aggregate"}));
  // A sample without data leaves its value and spread empty and keeps its flags, here 9 for
  // missing. The time is 160 seconds after the epoch, which is 00:02:40.
  EXPECT_EQ(rows[2], (Row{"1970-01-01T00:02:40Z", "", "", "9", "9"}));
  EXPECT_EQ(rows[3], (Row{"1970-01-01T00:03:40Z", "1.7", "0.02", "3", "4"}));
}

// The flags come from the channel's QC files, a file per UTC day: across midnight, with a
// sample the files do not hold (not evaluated), columns in the files' own order and a test
// the older file has no column for (not evaluated there).
TEST(ExportFlags, FlagsAreReadFromTheQcFilesForEveryFormat) {
  LogFiles files;
  fs::create_directories(files.dir.File("QC"));
  files.dir.Write("QC/Pier Tide_20251231.csv",
                  "time,value,gross,spike,rate,flat,gap,aggregate\n"
                  "2025-12-31T23:58:00Z,1.234,1,1,1,1,1,1\n"
                  "2025-12-31T23:59:00Z,1.240,1,3,1,1,1,3\n");
  // The second day's file in the later layout, with a residual test, the lag after the
  // aggregate (no flag) and the difference after the lag.
  files.dir.Write("QC/Pier Tide_20260101.csv",
                  "time,value,gross,spike,rate,flat,gap,residual_range,aggregate,lag,difference\n"
                  "2026-01-01T00:01:00Z,1.262,4,1,1,1,1,3,4,-12.5,3\n");
  const std::string qc = files.dir.File("QC/");
  for (const ExportFormat format : {ExportFormat::kNetcdf, ExportFormat::kCsv}) {
    const std::string out = files.dir.File(format == ExportFormat::kCsv ? "f.csv" : "f.nc");
    ExportJob job = Job({files.backup, files.daily}, format, out);
    job.request.channels = {"Pier Tide"};
    job.request.qc_directory = qc;
    const ExportResult r = RunExport(job, 2026, {});
    ASSERT_TRUE(r.Written()) << r.error;
    if (format == ExportFormat::kCsv) {
      const auto rows = ReadCsv(out);
      ASSERT_EQ(rows.size(), 5u);
      EXPECT_EQ(rows[0].back(), "Pier Tide QC aggregate");
      EXPECT_EQ(rows[0][3], "Pier Tide QC gross");
      std::vector<std::string> aggregate, spike;
      for (size_t i = 1; i < rows.size(); ++i) {
        aggregate.push_back(rows[i].back());
        spike.push_back(rows[i][4]);
      }
      // The rows are 23:58, 23:59, 00:00 and 00:01. The third comes from the daily file and has no
      // line in either QC file, so it gets 2 for not evaluated instead of passing.
      EXPECT_EQ(aggregate, (std::vector<std::string>{"1", "3", "2", "4"}));
      EXPECT_EQ(spike, (std::vector<std::string>{"1", "3", "2", "1"}));
      // The aggregate is moved to the end whatever its place in the files, so the difference,
      // listed after it in the second file, stands just before it. The lag between them is a
      // measurement and gets no column.
      EXPECT_EQ(rows[0][rows[0].size() - 2], "Pier Tide QC difference");
      std::vector<std::string> difference;
      for (size_t i = 1; i < rows.size(); ++i) difference.push_back(rows[i][rows[i].size() - 2]);
      // The first day's file has no such column, so its samples are not evaluated for this test
      // even though they have lines there. Only the last sample has a result of its own.
      EXPECT_EQ(difference, (std::vector<std::string>{"2", "2", "2", "3"}));
    } else {
      const std::string cdl = Shell("ncdump -v pier_tide_qc,pier_tide_qc_gross '" + out + "'");
      EXPECT_NE(cdl.find("pier_tide_qc = 1, 3, 2, 4 ;"), std::string::npos) << cdl;
      EXPECT_NE(cdl.find("pier_tide_qc_gross = 1, 1, 2, 4 ;"), std::string::npos) << cdl;
      EXPECT_NE(cdl.find("pier_tide_qc_spike:standard_name = \"spike_test_quality_flag\""),
                std::string::npos);
      EXPECT_NE(cdl.find("pier_tide:ancillary_variables = \"pier_tide_sd pier_tide_qc_gross "
                         "pier_tide_qc_spike pier_tide_qc_rate pier_tide_qc_flat pier_tide_qc_gap "
                         "pier_tide_qc_residual_range pier_tide_qc_difference pier_tide_qc\""),
                std::string::npos);
    }
  }
  // The copernicus profile maps them to its own scale: 1 good, 3 probably bad, 0 no QC, 4 bad.
  const std::string cmems = files.dir.File("c.nc");
  ExportJob job = Job({files.backup, files.daily}, ExportFormat::kNetcdf, cmems);
  job.request.channels = {"Pier Tide"};
  job.request.qc_directory = qc;
  job.profile = ExportProfile::kCopernicus;
  ASSERT_TRUE(RunExport(job, 2026, {}).Written());
  // The sample that was not evaluated changes from 2 to 0, so a check that never ran is not
  // mistaken for a good result on the other scale.
  EXPECT_NE(Shell("ncdump -v SLEV_QC '" + cmems + "'").find("SLEV_QC =\n  1,\n  3,\n  0,\n  4 ;"),
            std::string::npos)
      << Shell("ncdump -v SLEV_QC '" + cmems + "'");
  // Without a channel named, only the tide is read for it, but the station is named from every
  // channel the files hold.
  job.request.channels.clear();
  ASSERT_TRUE(RunExport(job, 2026, {}).Written());
  const std::string header = Shell("ncdump -h '" + cmems + "'");
  EXPECT_NE(header.find(":platform_name = \"Pier\" ;"), std::string::npos) << header;
  // The backup holds a wind channel, which may help to name the station but must leave no trace in
  // the file.
  EXPECT_EQ(header.find("wind"), std::string::npos) << header;
}

TEST(ExportConventions, UnitsStandardNamesAndVariableNames) {
  const struct {
    const char* name;
    const char* units;
    const char* udunits;
    const char* standard_name;
    const char* datum = "";
  } cases[] = {
      {"Pier Tide", "M", "m", "water_surface_height_above_reference_datum"},
      {"Pier Tide", "FEET", "ft", "water_surface_height_above_reference_datum"},
      {"Pier Tide", "DBAR", "dbar", "sea_water_pressure"},
      // The predicted tide's name says its datum; without a datum there is none to say.
      {"Pier Predicted", "M", "m", ""},
      {"Pier Predicted", "M", "m", "tidal_sea_surface_height_above_lowest_astronomical_tide",
       "chart datum"},
      {"Pier Predicted", "M", "m", "tidal_sea_surface_height_above_mean_lower_low_water", "MLLW"},
      {"Pier Predicted", "M", "m", "", "local benchmark"},
      {"Pier Surge", "M", "m", "non_tidal_elevation_of_sea_surface_height"},
      {"Pier Surge", "mb", "mbar", ""},
      {"Pier Wind Speed", "KNOTS", "knot", "wind_speed"},
      // The operators' spellings the program labels its channels with.
      {"Pier Wind Speed", "kn", "knot", "wind_speed"},
      {"Pier Wind Speed", "m/s", "m s-1", "wind_speed"},
      {"Pier Air Temperature",
       "\xc2\xb0"
       "C",
       "degC", "air_temperature"},
      {"Pier Air Pressure", "hPa", "hPa", "air_pressure"},
      {"Pier Wind Gust", "MPH", "mile hour-1", "wind_speed_of_gust"},
      {"Pier Wind Direction", "Deg", "degree", "wind_from_direction"},
      {"Pier Air Pressure", "mb", "mbar", "air_pressure"},
      {"Pier Air Temperature", "C", "degC", "air_temperature"},
      {"Pier Water Temp", "C", "degC", "sea_water_temperature"},
      {"Pier Air Temperature", "mb", "mbar", ""},  // units that do not fit the quantity
      {"Pier Conductivity", "mS/cm", "mS cm-1", ""},
      {"Pier Battery", "Volts?", "Volts?", ""},  // unknown units are kept as logged
  };
  for (const auto& c : cases) {
    // The standard name depends on the name and the units together. A tide in dbar is a pressure
    // and is named as one, and an air temperature in mb gets no standard name, while its units are
    // still converted. The datum matters for the predicted tide, whose names state what the height
    // is measured from.
    const CfDescription d = DescribeChannel(c.name, c.units, c.datum);
    EXPECT_EQ(d.units, c.udunits) << c.name << " " << c.units;
    EXPECT_EQ(d.standard_name, c.standard_name) << c.name << " " << c.units;
  }
  EXPECT_EQ(VariableName("Pier Tide", {}), "pier_tide");
  // Letters become small, each run of other characters becomes one underscore, and such a run at
  // the end is dropped. A name that would start with a digit gets a prefix.
  EXPECT_EQ(VariableName("2nd  Wind-Speed!", {}), "channel_2nd_wind_speed");
  EXPECT_EQ(VariableName("Time", {"time"}), "time_2");
  // The second argument holds the names already taken. The number starts at 2 and goes up until
  // the name is free, which keeps two channels from claiming the same variable.
  EXPECT_EQ(VariableName("Pier Tide", {"pier_tide", "pier_tide_2"}), "pier_tide_3");
}

}  // namespace
}  // namespace hl
