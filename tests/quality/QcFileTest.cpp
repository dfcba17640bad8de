/*
 * Checks the text formats of the quality files and of the series files read as input. Records go
 * through AppendQcLine and ParseQcLine, including shorter lines of older layouts. QcFileWriter
 * then puts such lines into real files in a temporary folder and reads them back, and a folder
 * that cannot be made tests its error path. ReadSeriesFile fills a Series from several layouts and
 * returns a message on failure or nothing on success, which is why success is asserted with
 * ASSERT_FALSE.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "quality/QcFile.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// The parse result is dereferenced unchecked, so pass only texts that are valid ISO times.
double At(const char* iso) {
  return ToUnixSeconds(*ParseIsoUtc(iso));
}

TEST(QcFile, LinesReadBackAsWritten) {
  QcRecord r;
  // A quarter of a second is exact in a double and fits the three decimals written, so the time
  // can be compared for equality after the round trip.
  r.time = At("2026-12-15T14:02:00Z") + 0.25;
  r.value = 0.523;
  using F = QcFlag;
  r.flags = {F::kGood,    F::kNotEvaluated, F::kSuspect, F::kFail,         F::kGood,   F::kGood,
             F::kSuspect, F::kGood,         F::kFail,    F::kNotEvaluated, F::kSuspect};
  r.aggregate = QcFlag::kFail;
  r.lag = -731.25;
  std::string line;
  AppendQcLine(line, r, "0.523");
  // The first ten flags stand before the aggregate (4), but the eleventh comes after the lag, as
  // the final 3. Appending it at the end keeps the columns of older lines in place.
  EXPECT_EQ(line, "2026-12-15T14:02:00.250Z,0.523,1,2,3,4,1,1,3,1,4,2,4,-731.2,3\n");
  const auto back = ParseQcLine(line.substr(0, line.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->time, r.time);
  EXPECT_EQ(back->value, r.value);
  EXPECT_EQ(back->flags, r.flags);
  EXPECT_EQ(back->aggregate, r.aggregate);
  // The lag is written with one decimal, so -731.25 comes back as -731.2 and cannot be compared
  // with r.lag.
  EXPECT_DOUBLE_EQ(back->lag, -731.2);

  // A line of the files written before the residual tests: those read 2 (9 when missing).
  const auto earlier = ParseQcLine("2026-12-15T14:02:00Z,0.5,1,1,3,1,1,3");
  ASSERT_TRUE(earlier);
  // The short line holds five flags and then the aggregate: the 3 in third place is the rate flag,
  // the last 3 the aggregate.
  EXPECT_EQ(earlier->Flag(QcTest::kRate), F::kSuspect);
  EXPECT_EQ(earlier->Flag(QcTest::kTiming), F::kNotEvaluated);
  EXPECT_EQ(earlier->aggregate, F::kSuspect);
  EXPECT_TRUE(std::isnan(earlier->lag));
  const auto earlier_missing = ParseQcLine("2026-12-15T14:03:00Z,,9,9,9,9,9,9");
  ASSERT_TRUE(earlier_missing);
  EXPECT_EQ(earlier_missing->Flag(QcTest::kShift), F::kMissing);
  EXPECT_EQ(earlier_missing->Flag(QcTest::kDifference), F::kMissing);
  // And one written before the difference test, ending at the lag.
  const auto before_difference = ParseQcLine("2026-12-15T14:02:00Z,0.5,1,1,1,1,1,1,1,1,3,1,3,12.5");
  ASSERT_TRUE(before_difference);
  EXPECT_EQ(before_difference->Flag(QcTest::kTiming), F::kSuspect);
  EXPECT_EQ(before_difference->Flag(QcTest::kDifference), F::kNotEvaluated);
  EXPECT_DOUBLE_EQ(before_difference->lag, 12.5);

  QcRecord missing;
  missing.time = At("1999-12-31T23:59:59Z");
  missing.value = std::nan("");
  missing.flags.fill(QcFlag::kMissing);
  missing.aggregate = QcFlag::kMissing;
  line.clear();
  AppendQcLine(line, missing, "9999.999");
  // A missing value leaves its field empty even though the text "9999.999" was passed in, and a
  // lag that is not known is empty too.
  EXPECT_EQ(line, "1999-12-31T23:59:59Z,,9,9,9,9,9,9,9,9,9,9,9,,9\n");
  EXPECT_FALSE(ParseQcLine(std::string(kQcFileHeader)));
  // The field count is right for the oldest layout, so it is the 7, which is no flag, that gets
  // the line refused.
  EXPECT_FALSE(ParseQcLine("2026-12-15T14:02:00Z,1,1,1,1,1,7,1"));
  EXPECT_FALSE(ParseQcLine("2026-12-15T14:02:00Z,1,1,1,1,1,1,1,1,1,1,1,1,soon"));
  // Seven fields after the value fit none of the accepted layouts. The line is refused rather than
  // filled up, since it may be cut off.
  EXPECT_FALSE(ParseQcLine("2026-12-15T14:02:00Z,1,1,1,1,1,1,1,1"));
  EXPECT_FALSE(ParseQcLine("2026-12-15T14:02:00Z,1,1,1,1,1,1,1,1,1,1,1,1,,7"));
  // One field more than the full layout is refused as well.
  EXPECT_FALSE(ParseQcLine("2026-12-15T14:02:00Z,1,1,1,1,1,1,1,1,1,1,1,1,,1,1"));
  EXPECT_TRUE(std::isnan(QcValueOf("9999.999")));
  // Text that merely starts with a number gives NaN, not 1.2.
  EXPECT_TRUE(std::isnan(QcValueOf("1.2.3")));
  EXPECT_EQ(QcValueOf(" -0.25"), -0.25);
}

TEST(QcFile, OneFilePerChannelAndUtcDayWithItsHeader) {
  test::TempDir dir;
  QcFileWriter writer(dir.File("QC/"), nullptr);
  QcRecord r;
  r.value = 1;
  r.aggregate = QcFlag::kGood;
  // The times straddle midnight UTC: the first record goes to the file of the 15th, the other two
  // to that of the 16th, which gets its header once.
  for (const char* t : {"2026-12-15T23:59:00Z", "2026-12-16T00:00:00Z", "2026-12-16T00:01:00Z"}) {
    r.time = At(t);
    EXPECT_TRUE(writer.Append("Pier Tide", r, "1.000"));
  }
  writer.SyncWritten();
  // Flags that were not set are written as 2, not evaluated; only the aggregate was set to good.
  EXPECT_EQ(test::ReadFile(dir.File("QC/Pier Tide_20261215.csv")),
            std::string(kQcFileHeader) + "\n2026-12-15T23:59:00Z,1.000,2,2,2,2,2,2,2,2,2,2,1,,2\n");
  EXPECT_EQ(test::ReadFile(dir.File("QC/Pier Tide_20261216.csv")),
            std::string(kQcFileHeader) +
                "\n2026-12-16T00:00:00Z,1.000,2,2,2,2,2,2,2,2,2,2,1,,2\n"
                "2026-12-16T00:01:00Z,1.000,2,2,2,2,2,2,2,2,2,2,1,,2\n");
  // Read back across the day boundary, newest last.
  const auto recent = writer.ReadRecent("Pier Tide", At("2026-12-16T00:05:00Z"), 2);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].time, At("2026-12-16T00:00:00Z"));
  // The two newest records both lie in the file of the 16th, so it is this larger limit that makes
  // the reader go back to the 15th. Asking for more than exists returns what there is.
  EXPECT_EQ(writer.ReadRecent("Pier Tide", At("2026-12-16T00:05:00Z"), 10).size(), 3u);
}

TEST(QcFile, AFolderThatCannotBeWrittenIsReportedOnce) {
  test::TempDir dir;
  // A plain file takes the folder's name, so the folder cannot be created.
  dir.Write("QC", "a file where the folder should be");
  const FixedClock clock(46000.0);
  MessageLog log(clock);
  QcFileWriter writer(dir.File("QC/"), &log);
  QcRecord r;
  r.time = At("2026-12-15T00:00:00Z");
  EXPECT_FALSE(writer.Append("Pier Tide", r, "1"));
  EXPECT_FALSE(writer.Append("Pier Tide", r, "1"));
  // Both appends failed, but the second added no message; otherwise a lasting fault would fill the
  // log with one entry per sample.
  ASSERT_EQ(log.Recent().size(), 1u);
  EXPECT_EQ(log.Recent()[0].level, MessageLevel::kError);
}

TEST(QcSeriesFile, ReadsDailyBackupAndCsvFiles) {
  test::TempDir dir;
  dir.Write("Pier Tide.txt",
            "Date\tTime\tPier Tide;M\tSD\r\n15/12/2026\t14:00:00\t1.250\t0.010\r\n"
            "15/12/2026\t14:01:00\t9999.999\t0.000\r\n");
  dir.Write("Harbour.txt", "15/12/2026\t14:02:00\t2.000\t0.000\r\n");  // started over
  dir.Write("backup.txt",
            "Firmware version:\t1A2\r\nStation ID:\t1\r\n"
            "Timestamp\tPredicted;M\tstddev\tPier Tide;M\tstddev\t\r\n\x03\r\n"
            "15/12/2026 14:00:00\t1.100\t0.000\t1.250\t0.010\t\r\n");
  dir.Write("series.csv", "time,value\n2026-12-15T14:00:00Z,0.5\n2026-12-15T14:01:00+01:00,bad\n");

  Series daily;
  ASSERT_FALSE(ReadSeriesFile(dir.File("Pier Tide.txt"), "", daily));
  EXPECT_EQ(daily.channel, "Pier Tide");
  ASSERT_EQ(daily.samples.size(), 2u);
  EXPECT_EQ(daily.samples[0].time, At("2026-12-15T14:00:00Z"));
  EXPECT_EQ(daily.samples[0].text, "1.250");
  // The missing marker becomes NaN but the sample stays in the series, so its time is not lost.
  EXPECT_TRUE(std::isnan(daily.samples[1].value));
  // Another channel's daily file cannot join the series.
  EXPECT_TRUE(ReadSeriesFile(dir.File("Harbour.txt"), "", daily));

  Series harbour;
  ASSERT_FALSE(ReadSeriesFile(dir.File("Harbour.txt"), "", harbour));
  // This file has no header line, so the channel name has to come from the file name.
  EXPECT_EQ(harbour.channel, "Harbour");

  Series backup;
  const auto no_channel = ReadSeriesFile(dir.File("backup.txt"), "", backup);
  ASSERT_TRUE(no_channel);
  // With several channels and none asked for, the message lists those to choose from.
  EXPECT_NE(no_channel->find("Predicted, Pier Tide"), std::string::npos);
  ASSERT_FALSE(ReadSeriesFile(dir.File("backup.txt"), "Pier Tide", backup));
  // The failed call before used the same series; a count of one shows that it left no samples
  // behind.
  ASSERT_EQ(backup.samples.size(), 1u);
  EXPECT_EQ(backup.samples[0].value, 1.25);
  EXPECT_TRUE(ReadSeriesFile(dir.File("backup.txt"), "Wind", backup));

  Series csv;
  ASSERT_FALSE(ReadSeriesFile(dir.File("series.csv"), "", csv));
  ASSERT_EQ(csv.samples.size(), 2u);
  // The offset is applied: 14:01 at +01:00 is 13:01 UTC. That is earlier than the first sample,
  // and the file's order is kept.
  EXPECT_EQ(csv.samples[1].time, At("2026-12-15T13:01:00Z"));
  EXPECT_TRUE(std::isnan(csv.samples[1].value));

  dir.Write("broken.csv", "2026-12-15T14:00:00Z,0.5\nyesterday,0.6\n");
  // An unreadable value becomes NaN, as above, but an unreadable time is an error that names its
  // line, here 2, because a sample without a time has no place in a series.
  const auto broken = ReadSeriesFile(dir.File("broken.csv"), "", csv);
  ASSERT_TRUE(broken);
  EXPECT_NE(broken->find(":2: the time does not read"), std::string::npos);
  EXPECT_TRUE(ReadSeriesFile(dir.File("absent.csv"), "", csv));
}

}  // namespace
}  // namespace hl
