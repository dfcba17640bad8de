/*
 * Runs harbourline-tool's commands inside the test process and checks what a caller sees: exit
 * status, standard output and standard error. The parse, predict, usage and help cases go through
 * the Tool helper, which holds the clock still, while the replay cases call RunTool or Replay with
 * streams of their own. A replay case first builds a root folder with Setup/HARBOURLINE.INI and a
 * capture file, runs the replay, then reads back what appeared under Data. Status 0 means success,
 * 1 a replay whose data files are incomplete, and 2 bad usage or an input that cannot be read.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Replay.h"
#include "ToolCommands.h"
#include "base/IniDocument.h"
#include "prediction/PredictionSeries.h"
#include "support/TestSupport.h"
#include "support/ToolRunner.h"

namespace hl::tool {
namespace {

using test::ToolRun;

// Runs one command line with the given standard input at a fixed instant, 14/12/2026 09:30:15.250.
// A test that passes no --now gets this instant wherever the tool needs the current time, so
// expected dates can be written out literally.
ToolRun Tool(std::vector<std::string> args, const std::string& input = "") {
  return test::RunToolAt(EncodeDate(2026, 12, 14) + EncodeTime(9, 30, 15, 250), args, input);
}

// Values last from line to line within a run: the second accept still prints p0=1.234,0.005 and
// p10=0.5 from the first message, though its own message sets only p1 to p7. An x as second number
// prints as 0, so 12,x becomes p2=12,0. The blank line yields nothing, which leaves four results
// for five input lines.
TEST(ToolParse, OneResultLinePerInputLineWithOneLatestValuesForTheRun) {
  const std::string input =
      "$PKRN0,1,010224,235959,1.234,0.005,x,0.5,*12\r\n"
      "\r\n"
      "  $PKRN1,1,010224,235959,10,1,12,x,270,4,1013.2,x,12.5,x,11,3,*55  \r\n"
      "$PKRN0,1,ERROR\n"
      "$PKRN0,1,010224\n";
  const ToolRun r = Tool({"parse", "--format", "0", "--generation", "2", "--port", "2"}, input);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "accept station=1 date=01/02/2024 time=23:59:59 p0=1.234,0.005 p1=0,0 p2=0,0 p3=0,0 "
            "p4=0,0 p5=0,0 p6=0,0 p7=0,0 p8=0,0 p9=0,0 p10=0.5,0 p11=0,0\n"
            "accept station=1 date=01/02/2024 time=23:59:59 p0=1.234,0.005 p1=10,1 p2=12,0 "
            "p3=270,4 p4=1013.2,0 p5=12.5,0 p6=11,0 p7=3,0 p8=0,0 p9=0,0 p10=0.5,0 p11=0,0\n"
            "error\n"
            "reject\n");
}

// The blank inside "1.2 34" is dropped, giving 1.234. The lengths 58 and 52 are those of the
// expected strings, so they have to change together with the text. Without --now the time comes
// from Tool's clock, whose 250 milliseconds are not printed.
TEST(ToolParse, NowFixesTheClockOfLinesWithoutADate) {
  ToolRun r = Tool({"parse", "--format", "1", "--generation", "0", "--port", "1", "--now",
                    "03/04/2025 05:06:07"},
                   "1.2 34\n");
  EXPECT_EQ(r.out.substr(0, 58), "accept station=1 date=03/04/2025 time=05:06:07 p0=1.234,0 ");
  r = Tool({"parse", "--format", "1", "--generation", "0", "--port", "1"}, "7\n");
  EXPECT_EQ(r.out.substr(0, 52), "accept station=1 date=14/12/2026 time=09:30:15 p0=7,");
}

// Status 2 covers a malformed command line as well as an input file that cannot be opened. Either
// way the reason goes to stderr and stdout stays empty, so a script reading stdout gets no partial
// result.
TEST(ToolUsage, BadArgumentsAndUnreadableFilesExitWithTwo) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"parse", "--format", "0", "--generation", "0"},
      {"parse", "--format", "5", "--generation", "0", "--port", "1"},
      {"parse", "--format", "0", "--generation", "0", "--port", "1", "--now", "yesterday"},
      {"parse", "--format", "0", "--generation", "0", "--port", "1", "/nonexistent/file"},
      {"predict", "/nonexistent/file.kp04", "--year", "2026", "--at", "01/01/2026 00:00:00"},
      {"predict", "x.kp04", "--at", "01/01/2026 00:00:00"},
      {"predict", "x.kp04", "--year", "2026"},
      {"parse", "--format"},
  };
  for (const auto& args : bad) {
    const ToolRun r = Tool(args);
    // The first case is an empty list, which has no args[0] to use as a label.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_EQ(Tool({"--help"}).status, 0);
}

TEST(Tool, HelpListsEverySubcommandAndEachHasItsOwn) {
  const ToolRun all = Tool({"--help"});
  ASSERT_EQ(all.status, 0);
  for (const char* command :
       {"parse", "predict", "replay", "interrogate", "upload", "receive", "export"}) {
    SCOPED_TRACE(command);
    // The space after the name makes it match as a whole word and not as the start of a longer
    // one.
    EXPECT_NE(all.out.find(std::string("harbourline-tool ") + command + " "), std::string::npos);
    // Its own usage, whatever else stands beside it, with nothing run and nothing on stderr.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{command, "--help"},
          std::vector<std::string>{command, "--port", "3", "--help"}}) {
      const ToolRun one = Tool(args);
      EXPECT_EQ(one.status, 0);
      EXPECT_TRUE(one.err.empty()) << one.err;
      // rfind with start position 0 can match only at the very beginning, so this is a prefix
      // test.
      EXPECT_EQ(one.out.rfind("Usage:\n  harbourline-tool " + std::string(command) + " ", 0), 0u)
          << one.out;
    }
  }
}

TEST(ToolPredict, WarnsOfAFileTooShortOrForAnotherYearAndRefusesAPipe) {
  test::TempDir dir;
  dir.Write("short.kp04", "not a prediction file\n");  // 22 bytes
  // A file without usable value lines is not a failure: the status stays 0 and the height prints
  // as zero, with the warning on stderr as the only sign that the figure has no data behind it.
  ToolRun r =
      Tool({"predict", dir.File("short.kp04"), "--year", "2026", "--at", "01/01/2026 00:00:00"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0.000000\n");
  EXPECT_NE(r.err.find("holds 0 of the 730 value lines"), std::string::npos) << r.err;

  // 730 lines of 12 hourly values make 8760 hours, exactly 365 days. The file is therefore
  // complete for 2026, and the run for that year must leave stderr empty.
  std::string file = "Pier predictions, year 2026\r\n";
  for (int line = 0; line < 730; ++line) {
    for (int f = 0; f < 12; ++f) file += " 1234";
    file += "\r\n";
  }
  dir.Write("pier.kp04", file);
  r = Tool({"predict", dir.File("pier.kp04"), "--year", "2027", "--at", "01/01/2027 00:00:00"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("is for 2026 (its header says so), but the predictions are for 2027"),
            std::string::npos)
      << r.err;
  r = Tool({"predict", dir.File("pier.kp04"), "--year", "2026", "--at", "01/01/2026 00:00:00"});
  EXPECT_EQ(r.err, "");

  // A pipe with nobody writing would block the read for ever.
  ASSERT_EQ(::mkfifo(dir.File("pipe.kp04").c_str(), 0644), 0);
  r = Tool({"predict", dir.File("pipe.kp04"), "--year", "2026", "--at", "01/01/2026 00:00:00"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Not a regular file"), std::string::npos) << r.err;
}

// The word is matched in any case and may be followed by a space, a colon or an equals sign.
// Without it, a four-digit number standing alone is taken as the year.
TEST(PredictionHeader, NamesAYearAfterTheWordYear) {
  EXPECT_EQ(PredictionHeaderYear("Pier predictions, year 2027"), 2027);
  EXPECT_EQ(PredictionHeaderYear("YEAR=1999 UTC"), 1999);
  EXPECT_EQ(PredictionHeaderYear("Year: 2030\r"), 2030);
  // A year standing on its own, as the demo's files and the program's own write it.
  EXPECT_EQ(PredictionHeaderYear("Pier 2026 hourly predicted heights (mm) from 00:00 1 January"),
            2026);
  EXPECT_EQ(PredictionHeaderYear("Pier constants, 2028, hourly heights in mm from 00:00 UTC"),
            2028);
  EXPECT_EQ(PredictionHeaderYear("yearly 2026"), 2026);
  EXPECT_EQ(PredictionHeaderYear("Station 8518750, datum offset 1999.5 m, 12 1900s"), std::nullopt);
  EXPECT_EQ(PredictionHeaderYear("Quay 1850 survey"), std::nullopt);
  EXPECT_EQ(PredictionHeaderYear("year 20261"), std::nullopt);
  EXPECT_EQ(PredictionHeaderYear(""), std::nullopt);
}

TEST(ToolPredict, PrintsHeightsAtInstantsAndTheWholeTable) {
  test::TempDir dir;
  // Hour k holds k millimetres (the field width caps it at five digits).
  std::string file = "Demo prediction\r\n";
  // 2024 is a leap year, so the file needs 732 lines of 12 values, 8784 hours or 366 days. The
  // largest value is 8783, so the modulo changes nothing here.
  for (int line = 0; line < 732; ++line) {
    for (int f = 0; f < 12; ++f) {
      char field[8];
      std::snprintf(field, sizeof field, "%5d", (line * 12 + f) % 100000);
      file += field;
    }
    file += "\r\n";
  }
  dir.Write("p.kp04", file);
  // Heights are stored in millimetres and printed in metres: hour 2 holds 2, printed as 0.002000.
  // The 59 seconds are ignored, since interpolating over them would give 0.002016. The last hour
  // of the year has index 8783, hence 8.783000.
  ToolRun r = Tool({"predict", dir.File("p.kp04"), "--year", "2024", "--at", "01/01/2024 00:00:00",
                    "--at", "01/01/2024 02:00:59", "--at", "31/12/2024 23:00:00"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0.000000\n0.002000\n8.783000\n");

  r = Tool({"predict", dir.File("p.kp04"), "--year", "2024", "--table"});
  ASSERT_EQ(r.status, 0);
  // One row a minute with both ends of the year included: 366 * 1440 + 1 = 527041.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 527041);
  // Minute 90 lies halfway between hour 1 (1 mm) and hour 2 (2 mm), so the table interpolates
  // between hours. The leading newline keeps 90 from matching the tail of a number such as 190.
  EXPECT_NE(r.out.find("\n90\t0.001500\n"), std::string::npos);
  // These 17 characters are the last row and the newline before it. Minute 527040 is hour 8784,
  // one past the last stored value, and prints as zero.
  EXPECT_EQ(r.out.substr(r.out.size() - 17), "\n527040\t0.000000\n");
}

// A root whose data files stop growing part-way (the file size limit stands in for a full disk).
TEST(ToolReplay, DataFilesThatCannotBeWrittenAreCountedAndFailTheReplay) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  const std::string data = dir.path() + "/Data/";
  dir.Write("Setup/HARBOURLINE.INI",
            "[File]\nDaily Save Flag=1\nDaily File Directory=" + data +
                "\nData Save Flag=1\nBackup File Directory=" + data +
                "\nPeriod=0\n"
                "[Station 1]\nName=Pier\n"
                "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n");
  // 200 samples a minute apart, from 00:00 to 03:19. At 33 bytes a row they would need 6600 bytes
  // in the daily file, over twice the limit set below. The capture itself is longer than that
  // limit, so it has to be written before the limit applies.
  std::string capture;
  for (int m = 0; m < 200; ++m) {
    char line[128];
    std::snprintf(
        line, sizeof line,
        "14/12/2026 %02d:%02d:00.000\t1\t$PKRN,1,141226,%02d%02d00,1.5,0.1,x,,,,x,,,0*00\n", m / 60,
        m % 60, m / 60, m % 60);
    capture += line;
  }
  dir.Write("capture.txt", capture);
  // Data folder missing at the start: it is created and said so.
  std::istringstream in;
  std::ostringstream out, err;
  const FixedClock clock(EncodeDate(2026, 12, 14));
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // A write past the limit raises SIGXFSZ, whose default action ends the process. With the signal
  // ignored the write fails with EFBIG instead, and its text, "File too large", is looked for
  // below.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  // Only the soft limit is lowered, because an unprivileged process cannot raise a lowered hard
  // limit again. The limit applies to the whole test process, so it is put back right after the
  // run.
  limit.rlim_cur = 3000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int status =
      RunTool({"replay", "--root", dir.path(), dir.File("capture.txt")}, in, out, err, clock);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(out.str().starts_with("lines=200 accepted=200 rejected=0 errors=0 write_failures="))
      << out.str();
  // The exact number of failed writes is left open; it just must not be zero.
  EXPECT_EQ(out.str().find("write_failures=0 "), std::string::npos) << out.str();
  EXPECT_NE(err.str().find("File too large"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("data files incomplete"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("The data folder " + data + " was missing"), std::string::npos)
      << err.str();
  EXPECT_LE(test::ReadFile(data + "Pier Tide.txt").size(), 3000u);
}

}  // namespace
}  // namespace hl::tool

namespace hl::tool {
namespace {

using test::ToolRun;

// Rows carry the time inside the message, not the time of arrival: the message captured at
// 00:00:00.250 on the 15th is logged as 14/12/2026 23:59:59.
TEST(ToolReplay, RebuildsTheLogFilesFromACaptureOnTheVirtualClock) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  std::filesystem::create_directories(dir.path() + "/Data");
  const std::string data = dir.path() + "/Data/";
  dir.Write("Setup/HARBOURLINE.INI",
            "[File]\nDaily Save Flag=1\nDaily File Directory=" + data +
                "\nData Save Flag=1\nBackup File Directory=" + data +
                "\nPeriod=1\n"
                "[Station 1]\nName=Pier\n"
                "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n");
  dir.Write("capture.txt",
            "14/12/2026 23:59:58.500\t1\t$PKRN,1,141226,235958,1.5,0.1,x,,,,x,,,0*00\n"
            "14/12/2026 23:59:59.000\t1\tERROR\n"
            "not a capture line\n"
            "\n"
            "15/12/2026 00:00:00.250\t2\t$PKRN,1,141226,235959,1.6,0.1,x,,,,x,,,0*00\n"
            "15/12/2026 00:00:01.000\t3\tgarbage\n"
            "15/12/2026 00:00:02.000\t1\t$PKRN,1,151226,000001,1.7,0.1,x,,,,x,,,0*00\n");
  std::istringstream in;
  std::ostringstream out, err;
  const FixedClock clock(EncodeDate(2026, 12, 14));
  const int status = RunTool({"replay", "--root", dir.path(), "--utc-offset", "60", "--until",
                              "15/12/2026 00:00:05.000", dir.File("capture.txt")},
                             in, out, err, clock);
  ASSERT_EQ(status, 0) << err.str();
  // The count of 5 leaves out the blank line and the malformed third line, which is reported on
  // stderr by file and line number. Three samples are accepted, "garbage" is rejected, and ERROR
  // has a count of its own.
  EXPECT_EQ(out.str(), "lines=5 accepted=3 rejected=1 errors=1 write_failures=0 sync_failures=0\n");
  EXPECT_NE(err.str().find("capture.txt:3:"), std::string::npos) << err.str();
  // The newest sample is logged at the end too.
  EXPECT_EQ(test::ReadFile(data + "Pier Tide.txt"),
            "Date\tTime\tPier Tide;M\tSD\r\n"
            "14/12/2026\t23:59:58\t1.500\t0.100\r\n"
            "14/12/2026\t23:59:59\t1.600\t0.100\r\n"
            "15/12/2026\t00:00:01\t1.700\t0.100\r\n");
  // The daily period ended at midnight: the first backup file holds the rows before it, the
  // second the rows logged after it.
  EXPECT_TRUE(std::filesystem::exists(data + "261214_235958_1.txt"));
  // The moment of logging, not the sample's own time, decides the backup file. The 23:59:59 sample
  // arrived after midnight, so it is the first row of the second file.
  const std::string second = test::ReadFile(data + "261215_000000_1.txt");
  EXPECT_NE(second.find("\x03\r\n14/12/2026 23:59:59\t1.600\t0.100\t\r\n"
                        "15/12/2026 00:00:01\t1.700\t0.100\t\r\n"),
            std::string::npos)
      << second;
  IniDocument ini;
  // Load returns something false on success. View Points is not among the settings written above,
  // so finding it shows that the replay saved the file.
  ASSERT_FALSE(ini.Load(dir.path() + "/Setup/HARBOURLINE.INI"));
  EXPECT_EQ(ini.Get("Display", "View Points"), "60");  // the configuration was written back
}

// A replay is a rebuild: every file it wrote is made durable once, at the end, never once a
// virtual second. Three hours of samples cross midnight (two daily QC files, two backup files).
TEST(ToolReplay, SyncsEachFileItWroteOnceAtTheEnd) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  const std::string data = dir.path() + "/Data/";
  dir.Write("Setup/HARBOURLINE.INI",
            "[File]\nDaily Save Flag=1\nDaily File Directory=" + data +
                "\nData Save Flag=1\nBackup File Directory=" + data +
                "\nPeriod=1\n"
                "[Station 1]\nName=Pier\n"
                "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n"
                "[QC Pier Tide]\nGross Range Fail=0,5\n");
  std::string capture;
  for (int m = 0; m < 180; ++m) {
    const int minute = 23 * 60 + m;  // 23:00 on the 14th to 01:59 on the 15th
    // For example, m = 60 gives minute 1440, which becomes 00:00 on day 15, and the last, m = 179,
    // gives minute 1559, which is 01:59.
    const int day = 14 + minute / 1440, h = minute % 1440 / 60, mm = minute % 60;
    char line[128];
    std::snprintf(
        line, sizeof line,
        "%02d/12/2026 %02d:%02d:00.000\t1\t$PKRN,1,%02d1226,%02d%02d00,1.5,0.1,x,,,,x,,,0*00\n",
        day, h, mm, day, h, mm);
    capture += line;
  }
  dir.Write("capture.txt", capture);
  std::map<std::string, int> synced;
  ReplayOptions options;
  options.root = dir.path();
  options.capture = dir.File("capture.txt");
  // Takes the place of the real sync and counts calls by file. A descriptor carries no name, so
  // its path is read from the link under /proc/self/fd. Returning 0 reports success, which keeps
  // sync_failures at 0.
  options.sync = [&synced](int fd, bool folder) {
    if (!folder) ++synced[std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd))];
    return 0;
  };
  std::ostringstream out, err;
  ASSERT_EQ(Replay(options, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "lines=180 accepted=180 rejected=0 errors=0 write_failures=0 sync_failures=0\n");
  // Each file found is entered with the count it should have, 1. The folder strings end in a
  // slash, so the paths are spelled like those read from /proc and can be compared as text.
  std::map<std::string, int> written;
  for (const std::string& folder : {data, data + "QC/", data + "Warning/"})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.is_regular_file()) written[entry.path().string()] = 1;
  // daily, two backup, two QC, the tide's daily QC summary, two of the anomaly detector
  EXPECT_EQ(written.size(), 8u);
  EXPECT_TRUE(written.count(data + "QC/Pier Tide_daily_2026.csv"));
  // Equal maps mean that no file was missed, none was synced twice and none outside these folders
  // was synced.
  EXPECT_EQ(synced, written);
}

}  // namespace
}  // namespace hl::tool
