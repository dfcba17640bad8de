/*
 * Exports small logger files to CSV and NetCDF through the tool and reads the results back as
 * text, through ncdump or with the NetCDF library. Files supplies two overlapping inputs, a backup
 * file and a daily file, and each test runs the tool on them at a fixed time. The tests cover the
 * merged values and metadata, the rule by which a station gets its name, and the exit status and
 * message of each refused command. Every run writes into the temporary directory that Files owns.
 */
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ToolCommands.h"
#include "support/TestSupport.h"
#include "support/ToolRunner.h"

namespace hl::tool {
namespace {

using test::ToolRun;

// The time of day matters: 09:30:15 has to come back in the history attribute of the NetCDF file.
ToolRun Tool(const std::vector<std::string>& args) {
  return test::RunToolAt(EncodeDate(2026, 12, 14) + EncodeTime(9, 30, 15), args);
}

std::string Shell(const std::string& command) {
  return test::RunShell(command);
}

// Two inputs that overlap by one minute. The backup holds tide and air pressure at 00:00 and
// 00:01, the daily file holds tide alone at 00:01 and 00:02, with the same reading at 00:01.
struct Files {
  // Declared first because members are initialised in order and both paths below are built from
  // it.
  test::TempDir dir;
  std::string backup = dir.File("260101_000000_1.txt");
  std::string daily = dir.File("Quay Tide.txt");
  Files() {
    dir.Write("260101_000000_1.txt",
              "Brinestaff S/N:\t4711\r\nTimestamp\tQuay Tide;M\tstddev\tQuay Air Pressure;mb\t"
              "stddev\t\r\n\x03\r\n"
              "01/01/2026 00:00:00\t2.500\t0.010\t1012.0\t0.1\t\r\n"
              "01/01/2026 00:01:00\t2.510\t0.010\t1012.1\t0.1\t\r\n");
    dir.Write("Quay Tide.txt",
              "Date\tTime\tQuay Tide;M\tSD\r\n01/01/2026\t00:01:00\t2.510\t0.010\r\n"
              "01/01/2026\t00:02:00\t2.520\t0.011\r\n");
  }
};

// Covers the merge of both inputs, then a narrowed export with its metadata given on the command
// line.
TEST(ToolExport, WritesBothFormatsAndSaysWhat) {
  Files f;
  const std::string csv = f.dir.File("quay.csv");
  ToolRun r = Tool({"export", "--format", "csv", "--output", csv, f.backup, f.daily});
  ASSERT_EQ(r.status, 0) << r.err;
  // Three tide samples and two of pressure make five: the tide at 00:01 stands in both inputs and
  // counts once.
  EXPECT_EQ(r.out, "5 samples of 2 channels written to " + csv + "\n");
  // The header block says the station and units; values keep the decimals they were logged with.
  const std::string text = test::ReadFile(csv);
  // Searching backwards from position 0 can match at the very start alone, so this checks how the
  // file begins. The expected text stops before whatever follows the program's name.
  EXPECT_EQ(text.rfind("# station: Quay\n# serial_number: 4711\n"
                       "# units: Quay Tide=m; Quay Air Pressure=mbar\n# times: ISO 8601 UTC\n"
                       "# program: Harbourline ",
                       0),
            0u)
      << text;
  // Compares everything from the column header to the end of the file. At 00:02 there is tide but
  // no pressure, so the row ends in two empty fields.
  EXPECT_EQ(text.substr(text.find("\ntime,") + 1),
            "time,Quay Tide (M),Quay Tide (M) SD,Quay Air Pressure (mb),Quay Air Pressure (mb) SD\n"
            "2026-01-01T00:00:00Z,2.500,0.010,1012.0,0.1\n"
            "2026-01-01T00:01:00Z,2.510,0.010,1012.1,0.1\n"
            "2026-01-01T00:02:00Z,2.520,0.011,,\n");

  const std::string nc = f.dir.File("quay.nc");
  // The start time is inclusive: from 00:01 on, the tide has 00:01 and 00:02, hence two samples.
  // The station name given here replaces the Quay that the first export took from the input.
  r = Tool({"export",        "--format",          "netcdf",    "--from",     "2026-01-01T00:01:00Z",
            "--channel",     "Quay Tide",         "--station", "Quay No. 2", "--latitude",
            "50.25",         "--longitude",       "-4.5",      "--title",    "Quay tide",
            "--institution", "Harbour Authority", "--output",  nc,           f.backup,
            f.daily});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 samples of 1 channel written to " + nc + "\n");
  // ncdump writes the file as text, where numbers lose trailing zeros: 2.510 shows as 2.51.
  const std::string cdl = Shell("ncdump '" + nc + "'");
  for (const char* text : {
           ":title = \"Quay tide\" ;",
           ":institution = \"Harbour Authority\" ;",
           ":history = \"2026-12-14T09:30:15Z harbourline-tool export\" ;",
           "station:serial_number = \"4711\" ;",
           " station = \"Quay No. 2\" ;",
           " lat = 50.25 ;",
           " lon = -4.5 ;",
           " quay_tide = 2.51, 2.52 ;",
           " quay_tide_sd = 0.01, 0.011 ;",
       })
    EXPECT_NE(cdl.find(text), std::string::npos) << text << "\n" << cdl;
  // A channel that was not asked for leaves no variable behind.
  EXPECT_EQ(cdl.find("quay_air_pressure"), std::string::npos);
}

// The station a file names: its CSV header's line, or the NetCDF station variable and the
// platform_name attribute read back with the library, "station / platform_name".
std::string NamedStation(const std::string& path) {
  // The suffix decides how the file is read. Each way of finding no name has its own text, so a
  // failed comparison shows what was absent.
  if (path.ends_with(".csv")) {
    const std::string text = test::ReadFile(path);
    const size_t at = text.find("# station: ");
    if (at == std::string::npos) return "(none)";
    // The label "# station: " is 11 characters long. For "# station: Quay" at position 0 the line
    // ends at 15, and 15 - 0 - 11 leaves the four letters of the name.
    return text.substr(at + 11, text.find('\n', at) - at - 11);
  }
  int ncid = -1, varid = -1;
  if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return "(not NetCDF)";
  std::string named = "(none)";
  // The library allocates this string on a successful read, so it is copied and then handed back
  // with nc_free_string.
  char* station = nullptr;
  if (nc_inq_varid(ncid, "station", &varid) == NC_NOERR &&
      nc_get_var_string(ncid, varid, &station) == NC_NOERR) {
    named = station;
    nc_free_string(1, &station);
  }
  size_t length = 0;
  std::string platform(64, '\0');
  if (nc_inq_attlen(ncid, NC_GLOBAL, "platform_name", &length) == NC_NOERR) {
    // The attribute's length does not count a terminator, so the string is cut to exactly that
    // many characters before the read.
    platform.resize(length);
    nc_get_att_text(ncid, NC_GLOBAL, "platform_name", platform.data());
  } else {
    platform = "(none)";
  }
  nc_close(ncid);
  return named + " / " + platform;
}

// Runs each kind of output against each way of naming the station. Asking for "Quay Tide" must
// give the station Quay, or a refusal, and never the channel's name.
TEST(ToolExport, OneChannelAskedForNeverNamesTheStation) {
  Files f;
  f.dir.Write("hl.ini", "[Station 1]\r\nName=Quay\r\n[Station 2]\r\nName=Breakwater\r\n");
  const std::string config = f.dir.File("hl.ini");
  // The products commands carry no format option; their two entries differ in the output suffix
  // alone.
  const struct {
    std::vector<std::string> command;
    std::string suffix;
  } kinds[] = {
      {{"export", "--format", "csv"}, ".csv"},    {{"export", "--format", "netcdf"}, ".nc"},
      {{"export", "--profile", "uhslc"}, ".nc"},  {{"export", "--profile", "copernicus"}, ".nc"},
      {{"products", "--kind", "hourly"}, ".csv"}, {{"products", "--kind", "hourly"}, ".nc"},
  };
  // The backup file holds two of Quay's channels: without a configuration they name it. With
  // one, the station record names it even from the channel's daily file alone; without, that
  // file names no station and nothing is written.
  const struct {
    std::vector<std::string> extra;
    std::string input;
    std::string named;  // empty: refused
    bool products;      // products need the name from the configuration or --station
  } cases[] = {
      {{}, f.backup, "Quay", false},
      {{"--config", config}, f.daily, "Quay", true},
      {{"--config", config}, f.backup, "Quay", true},
      {{}, f.daily, "", true},
  };
  // Numbers the outputs so that each run has a path of its own. Otherwise a file left by an
  // earlier run would upset the check that a refused run wrote nothing.
  int n = 0;
  for (const auto& c : cases) {
    for (const auto& k : kinds) {
      // Passes over products for the backup file without configuration, a case in which just the
      // exports can name the station.
      if (k.command.front() == "products" && !c.products) continue;
      const std::string out = f.dir.File("out" + std::to_string(++n) + k.suffix);
      std::vector<std::string> args = k.command;
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      args.insert(args.end(), {"--channel", "Quay Tide", "--output", out, c.input});
      const ToolRun r = Tool(args);
      const std::string what = ::testing::PrintToString(args);
      // A refusal has three parts: status 2, a message about the name, and no output file.
      if (c.named.empty()) {
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_NE(r.err.find("the station has no name"), std::string::npos) << what << r.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << what;
        continue;
      }
      ASSERT_EQ(r.status, 0) << what << r.err;
      // A CSV file yields the bare name; a NetCDF file must say it twice, in the variable and in
      // the attribute, as "Quay / Quay".
      EXPECT_EQ(NamedStation(out), k.suffix == ".csv" ? c.named : c.named + " / " + c.named)
          << what;
    }
  }
}

// Status 2 stands for arguments or inputs that cannot be used, 1 for an output that cannot be
// written.
TEST(ToolExport, UsageErrorsAndUnreadableInputsExitTwoWriteFailuresOne) {
  Files f;
  const std::string out = f.dir.File("out.nc");
  // Each entry departs from a workable command in one respect, so its message can be tied to that
  // one cause. The last names a directory that does not exist; the message speaks of out.nc.part
  // because the tool writes under that name.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"export", "--output", out, f.backup}, 2, "export needs --format"},
      {{"export", "--format", "hdf", "--output", out, f.backup},
       2,
       "--format must be netcdf or csv"},
      {{"export", "--format", "csv", f.backup}, 2, "export needs --output"},
      {{"export", "--format", "csv", "--output", out}, 2, "export needs at least one INPUT"},
      {{"export", "--format", "csv", "--from", "01/01/2026", "--output", out, f.backup},
       2,
       "--from must be an ISO 8601 time"},
      {{"export", "--format", "csv", "--from", "2026-01-02", "--to", "2026-01-01", "--output", out,
        f.backup},
       2,
       "--to must come after --from"},
      {{"export", "--format", "csv", "--latitude", "50", "--output", out, f.backup},
       2,
       "--latitude and --longitude go together"},
      {{"export", "--format", "csv", "--latitude", "91", "--longitude", "0", "--output", out,
        f.backup},
       2,
       "--latitude must be degrees from -90 to 90"},
      {{"export", "--format", "csv", "--frobnicate", "--output", out, f.backup},
       2,
       "unknown option --frobnicate"},
      {{"export", "--format", "netcdf", "--output", out, f.backup, f.dir.File("gone.txt")},
       2,
       f.dir.File("gone.txt") + " cannot be opened"},
      {{"export", "--format", "netcdf", "--channel", "Pier Tide", "--output", out, f.backup},
       2,
       "no input holds the channel Pier Tide"},
      {{"export", "--format", "netcdf", "--output", f.dir.File("none/out.nc"), f.backup},
       1,
       f.dir.File("none/out.nc.part")},
  };
  for (const auto& c : cases) {
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Errors go to the error stream alone, so a caller that captures standard output gets nothing
    // from a failed export.
    EXPECT_TRUE(r.out.empty()) << c.message;
  }
  // Help is a success and goes to standard output, both for the command and for the tool as a
  // whole.
  const ToolRun help = Tool({"export", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("harbourline-tool export --format netcdf|csv"), std::string::npos);
  EXPECT_NE(Tool({"--help"}).out.find("harbourline-tool export"), std::string::npos);
}

}  // namespace
}  // namespace hl::tool
