/*
 * Makes hourly, daily and skew-surge products and data-centre exports from a synthetic tide and
 * checks them against the formula they came from. Station writes a backup file, a prediction and a
 * configuration; each test runs the tool on these and reads the output back with the NetCDF
 * library, through ncdump or as text. Since the observed tide is the predicted one plus a constant
 * and a short oscillation, the right answers are known without a reference file. The remaining
 * checks follow station details from the configuration and the file header into the attributes.
 */
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ToolCommands.h"
#include "support/NetcdfRead.h"
#include "support/TestSupport.h"
#include "support/ToolRunner.h"

namespace hl::tool {
namespace {

using test::ToolRun;

// One full turn in radians, so that an angle is kTau times a number of cycles.
constexpr double kTau = 2 * std::numbers::pi;

// The fixed clock keeps the tool's idea of now apart from the day the tests run.
ToolRun Tool(const std::vector<std::string>& args) {
  return test::RunToolAt(EncodeDate(2026, 12, 14) + EncodeTime(9, 30, 15), args);
}

std::string Shell(const std::string& command) {
  return test::RunShell(command);
}

// The level in metres at a number of hours since 1 January: 2.0 plus a cosine of 1.5 m with a
// period of 12.4206012 hours. At hour 0 it is 3.5, and it stays between 0.5 and 3.5. The
// observations, the prediction file and the expected values all use it, so they share one phase.
double M2(double hours_of_year) {
  return 2.0 + 1.5 * std::cos(kTau * hours_of_year / 12.4206012);
}

// Three days of one-minute samples of Pier's tide from 1 March 2026: the predicted M2 tide,
// 0.2 m higher, with a 20-minute seiche; Breakwater logs beside it in the backup file. The
// prediction file holds the M2 tide of 2026, and the configuration names the station and its
// codes.
struct Station {
  // Comes before the paths, which are built from it while the members are initialised in order.
  test::TempDir dir;
  std::string backup = dir.File("260301_000000_1.txt");
  std::string prediction = dir.File("pier.kp04");
  std::string config = dir.File("HARBOURLINE.INI");
  Station() {
    // January and February 2026 have 31 + 28 = 59 days, so the record starts at hour 1416.
    const double march = 59 * 24;  // hours from 1 January to 1 March
    std::string text =
        "Firmware version:\t3.21\r\nBrinestaff S/N:\t4711\r\nTimestamp\tPier Tide;M\tstddev\t"
        "Breakwater Tide;M\tstddev\t\r\n\x03\r\n";
    char line[128];
    // One row a minute, with the day and time worked out from m: 1500 gives day 1 + 1 = 2, hour 25
    // % 24 = 1 and minute 0, which is 2 March at 01:00.
    for (int m = 0; m < 3 * 1440; ++m) {
      const double h = march + m / 60.0;
      // The sine makes three cycles an hour, one in 20 minutes, with an amplitude of 0.1 m.
      // Breakwater stays at 1.000, so its values cannot be taken for Pier's.
      std::snprintf(line, sizeof line, "%02d/03/2026 %02d:%02d:00\t%.3f\t0.010\t1.000\t0.010\t\r\n",
                    1 + m / 1440, m / 60 % 24, m % 60, M2(h) + 0.2 + 0.1 * std::sin(kTau * h * 3));
      text += line;
    }
    dir.Write("260301_000000_1.txt", text);
    std::string kp04 = "Pier predictions, year 2026\n";
    // A value for each hour of a year of 365 days, 365 * 24 = 8760.
    for (int k = 0; k < 8760; ++k) {
      // Whole millimetres, right-aligned in five columns without a separator: 3.5 m becomes "
      // 3500". The levels run from 500 to 3500, so no value fills the column or joins its
      // neighbour.
      std::snprintf(line, sizeof line, "%5ld", std::lround(1000 * M2(k)));
      kp04 += line;
      // Twelve values to a line; 8760 divides evenly by 12, so the last line is full too.
      if (k % 12 == 11) kp04 += '\n';
    }
    dir.Write("pier.kp04", kp04);
    // The later tests look for these values in the output, among them the station codes, the datum
    // and the sensor height, so a change here has to be made there as well.
    dir.Write("HARBOURLINE.INI",
              "[Station 1]\r\nName=Pier\r\n[Station 2]\r\nName=Breakwater\r\n[Archive]\r\n"
              "Latitude=50.892\r\nLongitude=-1.395\r\nPlatform ID=pier\r\nSSC ID=PIER1\r\n"
              "GLOSS ID=999\r\nWIGOS ID=0-20000-0-12345\r\nDatum=LAT\r\nDatum Altitude=-2.73\r\n"
              "Sensor Height=-1.5\r\nSummary=Sea level at Pier.\r\nKeywords=sea level\r\n"
              "Institution=Harbour Authority\r\nLicense=CC-BY-4.0\r\n"
              "Naming Authority=org.example\r\nInfo URL=https://example.org/pier\r\n"
              "Project=Harbour monitoring\r\nCreator Name=Harbour Authority\r\n"
              "Creator Email=data@example.org\r\nCreator URL=https://example.org\r\n"
              "Creator Institution=Harbour Authority\r\nCreator Country=United Kingdom\r\n"
              "Creator Sector=government\r\nPublisher Name=Harbour Authority\r\n"
              "Publisher Email=data@example.org\r\nPublisher URL=https://example.org\r\n"
              "Publisher Institution=Harbour Authority\r\nPublisher Country=United Kingdom\r\n");
  }
};

std::vector<double> ReadDoubles(const std::string& path, const std::string& variable) {
  return test::NetcdfDoubles(path, variable.c_str());
}

// A missing attribute and a failed read both come back as empty text, so a check for non-empty
// text also proves that the attribute is there.
std::string TextAttribute(int ncid, int varid, const char* name) {
  size_t length = 0;
  if (nc_inq_attlen(ncid, varid, name, &length) != NC_NOERR) return {};
  std::string text(length, '\0');
  if (nc_get_att_text(ncid, varid, name, text.data()) != NC_NOERR) return {};
  return text;
}

// The observed tide lies 0.2 m above the prediction throughout, so every skew surge should be 0.2.
// Three days hold about 72 / 12.42 = 5.8 cycles, or some 11 highs and lows; asking for 8 leaves
// room for those at the ends of the record.
TEST(ToolProducts, SkewSurgeFromTheToolReadsBackWithTheLibraryAndNcdump) {
  Station s;
  const std::string nc = s.dir.File("skew.nc");
  ToolRun r = Tool({"products", "--kind", "skew", "--channel", "Pier Tide", "--config", s.config,
                    "--prediction", s.prediction, s.backup, "--output", nc});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> skew = ReadDoubles(nc, "skew_surge");
  const std::vector<double> time = ReadDoubles(nc, "time");
  const std::vector<double> observed = ReadDoubles(nc, "observed_time");
  // Each semidiurnal high and low of the three days whose whole cycle was observed.
  ASSERT_GE(skew.size(), 8u);
  for (size_t i = 0; i < skew.size(); ++i) {
    // The tolerance of 3 mm is far below the 0.1 m of the seiche, so highs and lows taken from the
    // raw samples would not pass.
    EXPECT_NEAR(skew[i], 0.2, 0.003) << i;
    EXPECT_NEAR(observed[i], time[i], 600) << i;
  }
  // The text dump shows the names and codes that the configuration supplied, next to the values
  // read above.
  const std::string dump = Shell("ncdump -v skew_surge,station " + nc);
  EXPECT_NE(dump.find("station = \"Pier\""), std::string::npos) << dump;
  EXPECT_NE(dump.find(":gloss_id = \"999\""), std::string::npos);
  EXPECT_NE(dump.find("predicted_height:standard_name = "
                      "\"tidal_sea_surface_height_above_lowest_astronomical_tide\""),
            std::string::npos);
  EXPECT_NE(dump.find("skew_surge = 0.2"), std::string::npos) << dump;
}

// Makes the hourly product twice, as NetCDF and as CSV, and compares the two with the formula and
// with each other; the daily product is checked by its metadata.
TEST(ToolProducts, HourlyAndDailyInBothFormats) {
  Station s;
  const std::string nc = s.dir.File("hourly.nc"), csv = s.dir.File("hourly.csv");
  // The command is the same for both files, so the suffix of the output path selects the format.
  for (const std::string& out : {nc, csv}) {
    ToolRun r = Tool({"products", "--kind", "hourly", "--channel", "Pier Tide", "--config",
                      s.config, s.backup, "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // Three days give 72 rows. The eight hours without a value keep their rows and are left out of
    // the second number alone.
    EXPECT_EQ(r.out, "72 hourly rows (64 with a value) written to " + out + "\n");
  }
  // The seiche is gone: each hour is the tide, 0.2 m up, to the millimetre.
  const std::vector<double> time = ReadDoubles(nc, "time"), level = ReadDoubles(nc, "pier_tide");
  ASSERT_EQ(level.size(), 72u);
  int compared = 0;
  for (size_t i = 0; i < level.size(); ++i) {
    // Hours without a value are read back as a huge fill number, which must not enter the
    // comparison.
    if (level[i] > 1e30) continue;
    // Turns the file's seconds into hours since 1 January 2026, the argument M2 takes. The first
    // row, midnight on 1 March, becomes 1416.
    const double hours = (time[i] - 1767225600) / 3600;
    EXPECT_NEAR(level[i], M2(hours) + 0.2, 0.0015) << hours;
    ++compared;
  }
  // Guards the loop above: without this count, a file of nothing but gaps would pass it.
  EXPECT_EQ(compared, 64);
  const std::string text = test::ReadFile(csv);
  EXPECT_EQ(text.rfind("# station: Pier\n# platform_id: pier\n# ssc_id: PIER1\n", 0), 0u) << text;
  EXPECT_NE(text.find("# datum: LAT\n"), std::string::npos);
  EXPECT_NE(text.find("# units: pier_tide=m\n"), std::string::npos);
  // An hour without a value still has its row, with nothing after the comma.
  EXPECT_NE(text.find("\ntime,pier_tide\n2026-03-01T00:00:00Z,\n"), std::string::npos);
  // Three decimals, as the channel logs them.
  EXPECT_NE(text.find("\n2026-03-01T05:00:00Z," +
                      [&] {
                        // Formats the value read from the NetCDF file, so the CSV is held against
                        // the other output. Rows are hourly from midnight, which makes index 5 the
                        // one for 05:00.
                        char b[16];
                        std::snprintf(b, sizeof b, "%.3f", level[5]);
                        return std::string(b);
                      }() +
                      "\n"),
            std::string::npos);

  const std::string daily = s.dir.File("daily.nc");
  ToolRun r = Tool({"products", "--kind", "daily", "--channel", "Pier Tide", "--config", s.config,
                    s.backup, "--output", daily});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dump = Shell("ncdump -h " + daily);
  // The daily mean names its Doodson X0 filter in the cell methods, and the bounds attribute leads
  // to the interval that each mean covers.
  EXPECT_NE(dump.find("pier_tide_x0:cell_methods = \"time: mean (comment: Doodson X0"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("time:bounds = \"time_bnds\""), std::string::npos);
}

// A station that keeps its tidal datums and refers its levels to chart datum LAT, without a
// Datum key: the files say LAT and carry the datums as heights above it, with their epoch.
TEST(ToolProducts, TheStationsTidalDatumsGoWithTheFiles) {
  // Works on an altered copy of the configuration under another name; the one that Station wrote
  // stays as it was.
  Station s;
  std::string config = test::ReadFile(s.config);
  config.erase(config.find("Datum=LAT\r\nDatum Altitude=-2.73\r\n"), 35);
  config +=
      "[Tide Datums]\r\nSource=Analysis of Pier Tide;M\r\nEpoch From=1983\r\nEpoch To=2001\r\n"
      "HAT=4.1000\r\nMHHW=3.6000\r\nMSL=2.0000\r\nMLLW=0.4000\r\nLAT=-0.1000\r\n"
      "GT=3.2000\r\nRefer To LAT=1\r\n";
  s.dir.Write("datums.ini", config);
  const std::string csv = s.dir.File("export.csv"), nc = s.dir.File("hourly.nc");
  ToolRun r = Tool({"export", "--format", "csv", "--config", s.dir.File("datums.ini"), "--channel",
                    "Pier Tide", s.backup, "--output", csv});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = test::ReadFile(csv);
  EXPECT_NE(text.find("# datum: LAT\n"), std::string::npos) << text.substr(0, 600);
  // Heights above LAT; the great diurnal range is no level.
  EXPECT_NE(text.find("# tidal_datums: HAT=4.200 MHHW=3.700 "), std::string::npos);
  // Heights are shifted so that LAT is zero. With LAT at -0.1000, MSL becomes 2.0000 + 0.1000 =
  // 2.100, and LAT itself 0.000.
  EXPECT_NE(text.find(" MSL=2.100 "), std::string::npos);
  EXPECT_NE(text.find(" LAT=0.000 "), std::string::npos);
  EXPECT_NE(text.find("m above LAT, epoch 1983-2001\n"), std::string::npos);
  EXPECT_EQ(text.find("GT="), std::string::npos);

  // The hourly product reads the same settings, so both commands have to agree on the datum.
  r = Tool({"products", "--kind", "hourly", "--channel", "Pier Tide", "--config",
            s.dir.File("datums.ini"), s.backup, "--output", nc});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dump = Shell("ncdump -h " + nc);
  // The same heights as in the CSV, here as numeric attributes: 2.100 there is 2.1 here.
  for (const char* part : {":vertical_datum = \"LAT\" ;", ":tidal_datums_reference = \"LAT\" ;",
                           ":tidal_datum_epoch = \"1983-2001\" ;", ":tidal_datum_msl = 2.1 ;",
                           ":tidal_datum_hat = 4.2 ;"})
    EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
}

// Every refusal is a usage error, status 2, with a message that names the cause.
TEST(ToolProducts, RefusesWhatItCannotMake) {
  Station s;
  const std::string out = s.dir.File("x.csv");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The first case has no configuration either, yet the message is about the kind, so the kind is
  // judged before the station's name.
  for (const Case& c : {
           Case{{"--kind", "weekly", "--channel", "Pier Tide"}, "--kind must be"},
           Case{{"--kind", "skew", "--channel", "Pier Tide", "--config", s.config},
                "skew needs --prediction"},
           // No configuration and no --station: the station has no name, never a made-up one.
           Case{{"--kind", "hourly", "--channel", "Pier Tide"}, "the station has no name"},
           Case{{"--kind", "hourly", "--channel", "Pier Wind", "--config", s.config},
                "no input holds the channel Pier Wind"},
       }) {
    std::vector<std::string> args{"products"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The input and output are added to every case, so neither can be the reason for a refusal.
    args.insert(args.end(), {s.backup, "--output", out});
    const ToolRun r = Tool(args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Returns an empty vector if the file, the variable or its values cannot be read. The fill value
// is written through the pointer when the attribute is found; otherwise the caller's own value
// stays, so it should start as something the test would reject.
std::vector<short> ReadShorts(const std::string& path, const char* variable, short* fill) {
  int ncid, varid;
  std::vector<short> v;
  if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return v;
  if (nc_inq_varid(ncid, variable, &varid) == NC_NOERR) {
    // The size has to be known first, because the library writes all the values into the buffer
    // without checking its length.
    const size_t n = test::NetcdfValueCount(ncid, varid);
    v.resize(n);
    if (n > 0 && nc_get_var_short(ncid, varid, v.data()) != NC_NOERR) v.clear();
    nc_get_att_short(ncid, varid, "_FillValue", fill);
  }
  nc_close(ncid);
  return v;
}

// Checks two export profiles against known data: uhslc against the hourly product of the same
// input, copernicus against the tide formula.
TEST(ToolProducts, DataCentreProfiles) {
  Station s;
  // uhslc: the hourly values as whole millimetres, the gaps -32767.
  const std::string hourly = s.dir.File("hourly.nc"), uhslc = s.dir.File("uhslc.nc");
  ASSERT_EQ(Tool({"products", "--kind", "hourly", "--channel", "Pier Tide", "--config", s.config,
                  s.backup, "--output", hourly})
                .status,
            0);
  ToolRun r = Tool({"export", "--profile", "uhslc", "--config", s.config, "--channel", "Pier Tide",
                    "--output", uhslc, s.backup});
  ASSERT_EQ(r.status, 0) << r.err;
  // Starts at 0, so an absent fill attribute fails the comparison with -32767 below.
  short fill = 0;
  const std::vector<short> mm = ReadShorts(uhslc, "sea_level", &fill);
  const std::vector<double> metres = ReadDoubles(hourly, "pier_tide");
  EXPECT_EQ(fill, -32767);
  // Equal lengths are required before the loop, which uses one index for both series.
  ASSERT_EQ(mm.size(), metres.size());
  ASSERT_EQ(mm.size(), 72u);
  for (size_t i = 0; i < mm.size(); ++i) {
    // A gap in one file has to be a gap in the other, so the two runs must agree on which hours
    // can be worked out.
    if (metres[i] > 1e30) {
      EXPECT_EQ(mm[i], -32767) << i;
    } else {
      // Metres become the nearest whole millimetre: 2.345 gives 2345.
      EXPECT_EQ(mm[i], std::lround(metres[i] * 1000)) << i;
    }
  }
  // The dump confirms the type, units and station codes, and that the filter is described in the
  // file.
  std::string dump = Shell("ncdump -h " + uhslc);
  for (const char* line :
       {"short sea_level(time) ;", "sea_level:units = \"mm\" ;",
        "sea_level:decimation_method = \"Blackman-windowed sinc", ":gloss_id = \"999\" ;",
        ":ssc_id = \"PIER1\" ;", ":profile = \"uhslc\" ;"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;

  // copernicus: every sample, TIME in days since 1950, SLEV_QC 0 (no QC read), DEPH the sensor's
  // depth below the datum.
  const std::string cmems = s.dir.File("cmems.nc");
  r = Tool(
      {"export", "--profile", "copernicus", "--config", s.config, "--output", cmems, s.backup});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> time = ReadDoubles(cmems, "TIME"), slev = ReadDoubles(cmems, "SLEV"),
                            deph = ReadDoubles(cmems, "DEPH");
  // All 4320 minutes are kept; unlike uhslc, this profile does not reduce the samples to hours.
  ASSERT_EQ(time.size(), 3u * 1440);
  // From 1950 to 2026 there are 76 years with 19 leap days, 76 * 365 + 19 = 27759, and 59 more
  // days lead to 1 March: 27818.
  EXPECT_DOUBLE_EQ(time[0], 27818.0);  // 2026-03-01
  // Sixty samples later is one hour, a twenty-fourth of a day.
  EXPECT_DOUBLE_EQ(time[60], 27818.0 + 1.0 / 24);
  // The seiche is zero at a whole hour, so the first sample is just the tide plus 0.2 m. The
  // tolerance of 0.6 mm covers the rounding to three decimals in the input.
  EXPECT_NEAR(slev[0], M2(59 * 24) + 0.2, 0.0006);
  ASSERT_EQ(deph.size(), 1u);
  // The sensor height of -1.5 changes sign, because depth counts downwards.
  EXPECT_EQ(deph[0], 1.5);
  dump = Shell("ncdump -v SLEV_QC,station " + cmems);
  EXPECT_NE(dump.find("byte SLEV_QC(TIME, DEPTH) ;"), std::string::npos) << dump.substr(0, 3000);
  EXPECT_NE(dump.find("SLEV_QC =\n  0,"), std::string::npos);
  EXPECT_NE(dump.find("station = \"Pier\""), std::string::npos);
}

// The attributes a sea-level archive checks for, as the IOOS metadata profile 1.2 requires them
// and ACDD 1.3 highly recommends and recommends them.
TEST(ToolProducts, ArchiveAttributeSetsAreCompleteInExportsAndProducts) {
  // The same list of attributes is checked in a product and in a plain export, so a field that one
  // command leaves out is noticed.
  Station s;
  const std::string product = s.dir.File("daily.nc"), samples = s.dir.File("samples.nc");
  ToolRun r = Tool({"products", "--kind", "daily", "--channel", "Pier Tide", "--config", s.config,
                    "--prediction", s.prediction, s.backup, "--output", product});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Tool({"export", "--format", "netcdf", "--config", s.config, "--station", "Pier", "--output",
            samples, s.backup});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<const char*> globals{
      // IOOS 1.2 required
      "Conventions", "featureType", "creator_country", "creator_email", "creator_institution",
      "creator_sector", "creator_url", "id", "infoUrl", "institution", "license",
      "naming_authority", "platform", "platform_vocabulary", "publisher_country", "publisher_email",
      "publisher_institution", "publisher_name", "publisher_url", "standard_name_vocabulary",
      "summary", "title",
      // ACDD 1.3 highly recommended and recommended, where the program knows them
      "keywords", "history", "source", "processing_level", "date_created", "creator_name",
      "project", "geospatial_bounds", "geospatial_bounds_crs", "geospatial_lat_min",
      "geospatial_lat_max", "geospatial_lon_min", "geospatial_lon_max", "geospatial_vertical_min",
      "geospatial_vertical_max", "geospatial_vertical_positive", "time_coverage_start",
      "time_coverage_end", "time_coverage_duration", "time_coverage_resolution",
      // station identifiers
      "platform_id", "ssc_id", "gloss_id", "wigos_id"};
  for (const std::string& path : {product, samples}) {
    int ncid;
    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
    for (const char* a : globals) {
      // Set to zero for each name, so an absent attribute cannot pass with the length of the one
      // before. An attribute that is there but empty fails the second check.
      size_t length = 0;
      EXPECT_EQ(nc_inq_attlen(ncid, NC_GLOBAL, a, &length), NC_NOERR) << path << ": " << a;
      EXPECT_GT(length, 0u) << path << ": " << a;
    }
    EXPECT_NE(TextAttribute(ncid, NC_GLOBAL, "Conventions").find("IOOS-1.2"), std::string::npos);
    int platform, instrument, data;
    ASSERT_EQ(nc_inq_varid(ncid, "platform", &platform), NC_NOERR);
    // The code is built from the naming authority, org.example, and the platform ID, pier, both
    // from the configuration.
    EXPECT_EQ(TextAttribute(ncid, platform, "ioos_code"), "urn:ioos:station:org.example:pier");
    EXPECT_EQ(TextAttribute(ncid, platform, "wigos_id"), "0-20000-0-12345");
    ASSERT_EQ(nc_inq_varid(ncid, "instrument", &instrument), NC_NOERR);
    // The serial number and firmware version come from the header of the backup file, not from the
    // configuration.
    EXPECT_EQ(TextAttribute(ncid, instrument, "serial_number"), "4711");
    EXPECT_EQ(TextAttribute(ncid, instrument, "firmware_version"), "3.21");
    // Here data just receives each looked-up ID; the lookup after the loop sets it to the tide
    // variable before it is used.
    for (const char* v : {"crs", "z", "datum", "lat", "lon", "station"})
      EXPECT_EQ(nc_inq_varid(ncid, v, &data), NC_NOERR) << path << ": " << v;
    ASSERT_EQ(nc_inq_varid(ncid, "pier_tide", &data), NC_NOERR) << path;
    // These tie the tide variable to the platform, instrument and grid mapping it belongs to;
    // missing or empty text fails alike.
    for (const char* a : {"standard_name", "units", "coverage_content_type", "platform",
                          "instrument", "grid_mapping", "coordinates"})
      EXPECT_FALSE(TextAttribute(ncid, data, a).empty()) << path << ": pier_tide:" << a;
    nc_close(ncid);
  }
  // Only Pier's channels in Pier's file, though the backup file holds Breakwater's too.
  int ncid, varid;
  ASSERT_EQ(nc_open(samples.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  // The lookup is expected to fail: the variable for Breakwater must not exist.
  EXPECT_NE(nc_inq_varid(ncid, "breakwater_tide", &varid), NC_NOERR);
  nc_close(ncid);
}

}  // namespace
}  // namespace hl::tool
