/*
 * Writes small log files into a temporary folder and checks what the reader makes of them: the
 * layout it recognises, the channel names, the header values and the rows. Rows drains an opened
 * reader and turns the results of Next into strings, so that a whole file is compared at once,
 * refused lines included. Open comes first and decides what follows: after a failed one, Error
 * holds the reason and Next reports an error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/LogFileReader.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

using Status = LogFileReader::Status;

// Every row of the file as "dd/MM/yyyy HH:mm:ss|value|spread|value|spread...", and "invalid N"
// for a line that is no row.
std::vector<std::string> Rows(LogFileReader& reader) {
  std::vector<std::string> rows;
  // A refused line does not end the loop, since later rows can still be good. An error does,
  // because a reader in error need not ever reach kEnd.
  for (Status s; (s = reader.Next()) != Status::kEnd;) {
    if (s == Status::kError) {
      rows.push_back("error");
      break;
    }
    if (s == Status::kInvalid) {
      rows.push_back("invalid " + std::to_string(reader.LineNumber()));
      continue;
    }
    const LogFileReader::Row& row = reader.CurrentRow();
    std::string text = FormatDateTime(row.stamp);
    for (size_t k = 0; k < row.values.size(); ++k)
      text += "|" + std::string(row.values[k]) + "|" + std::string(row.spreads[k]);
    rows.push_back(text);
  }
  return rows;
}

TEST(LogFileReader, BackupFileGivesHeaderChannelsAndRowsAndFlagsACutRow) {
  test::TempDir dir;
  // The cut row is reported as 10 because line numbers count the whole file: five header lines,
  // the Timestamp line, the \x03 line, the first row as 8 and the empty line as 9. The empty line
  // is counted but not reported.
  dir.Write("b.txt",
            "Firmware version:\t1.2.3\r\nBrinestaff S/N:\t4711\r\nStation ID:\t1\r\n"
            "Site info:\tPier Head\r\nUser Pressure cal:\r\n"
            "Timestamp\tPier Tide;M\tstddev\tPier Air Pressure;mb\tstddev\t\r\n\x03\r\n"
            "31/12/2025 23:59:00\t1.240\t0.011\t1012.5\t0.1\t\r\n"
            "\r\n"
            "01/01/2026 00:00:00\t1.251\t0.012\t\r\n"
            "01/01/2026 00:01:00\t9999.999\t9999.999\t1012.4\t0.1\t\r\n");
  LogFileReader reader;
  ASSERT_TRUE(reader.Open(dir.File("b.txt"), 2026)) << reader.Error();
  EXPECT_EQ(reader.FileLayout(), LogFileReader::Layout::kBackup);
  EXPECT_EQ(reader.Channels(), (std::vector<std::string>{"Pier Tide;M", "Pier Air Pressure;mb"}));
  EXPECT_EQ(reader.HeaderValue("Brinestaff S/N"), "4711");
  EXPECT_EQ(reader.HeaderValue("Site info"), "Pier Head");
  EXPECT_EQ(reader.HeaderValue("User Pressure cal"), "");
  EXPECT_EQ(Rows(reader), (std::vector<std::string>{
                              "31/12/2025 23:59:00|1.240|0.011|1012.5|0.1",
                              "invalid 10",
                              "01/01/2026 00:01:00|9999.999|9999.999|1012.4|0.1",
                          }));
}

TEST(LogFileReader, DailyFileWithHeaderAndAfterStartingOver) {
  test::TempDir dir;
  dir.Write("Pier Tide.txt",
            "Date\tTime\tPier Tide;M\tSD\r\n31/12/2025\t23:59:00\t1.240\t0.011\r\n"
            "01/01/2026\t00:00:00\t1.251\r\n");
  // With no header line the channel takes its name from the file name, without extension or units.
  // The last line ends in a bare line feed and is still a row.
  dir.Write("Quay Tide.txt",
            "01/01/2026\t00:00:00\t2.5\t0.02\r\n01/01/2026\t00:01:00\t2.6\t0.03\n");
  LogFileReader reader;
  ASSERT_TRUE(reader.Open(dir.File("Pier Tide.txt"), 2026));
  EXPECT_EQ(reader.FileLayout(), LogFileReader::Layout::kDaily);
  EXPECT_EQ(reader.Channels(), std::vector<std::string>{"Pier Tide;M"});
  EXPECT_EQ(Rows(reader),
            (std::vector<std::string>{"31/12/2025 23:59:00|1.240|0.011", "invalid 3"}));

  ASSERT_TRUE(reader.Open(dir.File("Quay Tide.txt"), 2026));
  EXPECT_EQ(reader.Channels(), std::vector<std::string>{"Quay Tide"});
  EXPECT_EQ(Rows(reader), (std::vector<std::string>{"01/01/2026 00:00:00|2.5|0.02",
                                                    "01/01/2026 00:01:00|2.6|0.03"}));
}

TEST(LogFileReader, RefusesWhatIsNoLogFileAndSaysWhy) {
  test::TempDir dir;
  dir.Write("notes.txt", "shopping list\nmilk\n");
  dir.Write("empty.txt", "");
  dir.Write("no-etx.txt", "Timestamp\tPier Tide;M\tstddev\t\r\n01/01/2026 00:00:00\t1\t2\t\r\n");
  // A plain blocking open of a pipe for reading waits for a writer, and none comes here, so the
  // reader has to refuse it without waiting or the test would hang.
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  const struct {
    std::string name, error;
  } cases[] = {
      {"notes.txt", "is neither a daily nor a backup file"},
      {"empty.txt", "is neither a daily nor a backup file"},
      {"no-etx.txt", "is neither a daily nor a backup file"},
      {"missing.txt", "cannot be opened (missing, unreadable or not a regular file)"},
      {"pipe", "cannot be opened (missing, unreadable or not a regular file)"},
      {"", "cannot be opened (missing, unreadable or not a regular file)"},  // the folder
  };
  for (const auto& c : cases) {
    LogFileReader reader;
    EXPECT_FALSE(reader.Open(dir.File(c.name), 2026)) << c.name;
    EXPECT_EQ(reader.Error(), c.error) << c.name;
    EXPECT_EQ(reader.Next(), Status::kError) << c.name;
  }
}

}  // namespace
}  // namespace hl
