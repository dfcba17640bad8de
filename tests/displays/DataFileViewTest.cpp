#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/AppSettings.h"
#include "core/DataFiles.h"
#include "core/InstrumentSettings.h"
#include "core/Store.h"
#include "displays/DataFileView.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

using Outcome = DataFileView::Outcome;

// A point at 10:00 on 1 March 2026 plus the given seconds.
struct Expected {
  int second;
  double y;
};

ChartPoint At(const Expected& e) {
  return {EncodeDate(2026, 3, 1) + EncodeTime(10, e.second / 60, e.second % 60), e.y};
}

std::string Stamp(int second) {
  return FormatDateTime(At({second, 0}).x);
}

void ExpectPoints(const DataFileView& view, const std::vector<std::vector<Expected>>& expected) {
  ASSERT_EQ(view.Count(), static_cast<int>(expected.size()));
  for (int s = 0; s < view.Count(); ++s) {
    std::vector<ChartPoint> want;
    for (const Expected& e : expected[static_cast<size_t>(s)]) want.push_back(At(e));
    const std::vector<ChartPoint> got(view.Points(s).begin(), view.Points(s).end());
    EXPECT_EQ(got, want) << "series " << s;
  }
}

const std::string kLevelTemp = "Site\tQuay\r\ntime\tLevel\tLevel stdev\tTemp\r\n\x03\r\n";

const char kJunk[] = "\x01\xff\t\x03\x00zz\n\xfe\xfd\t1\n\x00\x00";

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> titles;
  std::vector<std::vector<Expected>> points;
  Outcome outcome = Outcome::kRead;
  DataFileView::Layout layout = DataFileView::Layout::kStandard;
};

std::vector<Case> Cases() {
  const std::string s0 = Stamp(0), s1 = Stamp(1), s2 = Stamp(2), s3 = Stamp(3);
  std::string ten_titles = "Time";
  for (int k = 0; k < 10; ++k) {
    ten_titles += "\tL" + std::to_string(k);
    if (k != 2 && k < 8) ten_titles += "\tL" + std::to_string(k) + " stdev";
  }
  std::string seventeen = s0;
  for (int f = 1; f <= 17; ++f) seventeen += "\t" + std::to_string(f);
  return {
      {"LevelAndTempFromTheirColumns",
       kLevelTemp + s0 + "\t1.5\t0.1\t12.25\r\n",
       {"Level", "Temp"},
       {{{0, 1.5}}, {{0, 12.25}}}},
      // Fields 1, 3, 5, 6, 8, 10, 12, 14, 16 and the last carry the values.
      {"StandardLayoutTenValues",
       "x\r\n" + ten_titles + "\r\n\x03\r\n" + seventeen + "\r\n",
       {"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9"},
       {{{0, 1}},
        {{0, 3}},
        {{0, 5}},
        {{0, 6}},
        {{0, 8}},
        {{0, 10}},
        {{0, 12}},
        {{0, 14}},
        {{0, 16}},
        {{0, 17}}}},
      // A short line: the field after a value is dropped only when another follows it.
      {"ShortLineEndsOnItsLastField",
       kLevelTemp + s0 + "\t1\t2\r\n",
       {"Level", "Temp"},
       {{{0, 1}}, {{0, 2}}}},
      {"WaterTemperatureLayout",
       "Time\tWaterTemp\tWaterTemp stdev\tPressure\tDepth\tBattery\r\n\x03\r\n" + s0 +
           "\t1\t2\t3\t4\t5\r\n",
       {"WaterTemp", "Pressure", "Depth", "Battery"},
       {{{0, 1}}, {{0, 3}}, {{0, 4}}, {}},
       Outcome::kRead,
       DataFileView::Layout::kWaterTemperature},
      {"NoDataValuesAddNothing",
       kLevelTemp + s0 + "\t9999\t0\t9999.999\r\n" + s1 + "\t9998.5\t0\t-3\r\n" + s2 +
           "\t12000\t0\t1e4\r\n",
       {"Level", "Temp"},
       {{{1, 9998.5}}, {{1, -3}}}},
      {"UnreadableValueEndsTheReadingAndKeepsThePointsBefore",
       kLevelTemp + s0 + "\t1\t0\t2\r\n" + s1 + "\t3\t0\t4\r\n" + s2 + "\tx\t0\t6\r\n" + s3 +
           "\t7\t0\t8\r\n",
       {"Level", "Temp"},
       {{{0, 1}, {1, 3}}, {{0, 2}, {1, 4}}},
       Outcome::kInvalidData},
      {"UnreadableTimeStampEndsTheReading",
       kLevelTemp + s0 + "\t1\t0\t2\r\n32/01/2026 10:00:01\t3\t0\t4\r\n" + s2 + "\t5\t0\t6\r\n",
       {"Level", "Temp"},
       {{{0, 1}}, {{0, 2}}},
       Outcome::kInvalidData},
      {"UnreadableLastFieldIsPassedOver",
       kLevelTemp + s0 + "\t1\t0\tabc\r\n" + s1 + "\t2\t0\t\r\n" + s2 + "\t3\t0\t4\r\n",
       {"Level", "Temp"},
       {{{0, 1}, {1, 2}, {2, 3}}, {{2, 4}}}},
      // The fifth field has no series: the values of the line before it stay, and so do those
      // of its own fields read before the one too many.
      {"MoreFieldsThanSeriesEndTheReading",
       kLevelTemp + s0 + "\t1\t0\t2\r\n" + s1 + "\t3\t0\t4\t0\t5\r\n" + s2 + "\t6\t0\t7\r\n",
       {"Level", "Temp"},
       {{{0, 1}, {1, 3}}, {{0, 2}, {1, 4}}},
       Outcome::kInvalidData},
      {"NoMarkerGivesOneUntitledSeriesAndSkipsTheFirstLine",
       s3 + "\t99\r\n" + s0 + "\t1.5\r\n" + s1 + "\t2.5",
       {""},
       {{{0, 1.5}, {1, 2.5}}}},
      {"LineFeedsAloneEndLinesToo",
       kLevelTemp + s0 + "\t1\t0\t2\n" + s1 + "\t3\t0\t4\n",
       {"Level", "Temp"},
       {{{0, 1}, {1, 3}}, {{0, 2}, {1, 4}}}},
      {"MarkerOnTheLastLineLeavesNoDataLines", "time\tLevel\r\n\x03", {"Level"}, {{}}},
      {"EmptyFile", "", {""}, {{}}},
      // A marker on the first line has no title line before it.
      {"BinaryJunk", std::string(kJunk, sizeof kJunk - 1), {""}, {{}}, Outcome::kInvalidData},
      {"OverlongDataLineIsInvalid",
       kLevelTemp + s0 + "\t1\t0\t2\r\n" + std::string(70000, '7') + "\r\n" + s2 + "\t3\t0\t4\r\n",
       {"Level", "Temp"},
       {{{0, 1}}, {{0, 2}}},
       Outcome::kInvalidData},
      {"OverlongTitleLineShowsNothing",
       "time\t" + std::string(70000, 'T') + "\r\n\x03\r\n" + s0 + "\t1\r\n",
       {},
       {},
       Outcome::kInvalidData},
      // Titles whose standard deviations do not stand where the layout drops them would put
      // values under the wrong names: the file is not shown.
      {"ValueTitleWhereAStandardDeviationIsDropped",
       "time\tA\tB\tC\r\n\x03\r\n" + s0 + "\t1\t2\t3\r\n",
       {},
       {},
       Outcome::kInvalidData},
      {"StandardDeviationTitleWhereAValueIsRead",
       "time\tA\tA stdev\tB\tC\tC stdev\tD\r\n\x03\r\n" + s0 + "\t1\t0\t2\t3\t0\t4\r\n",
       {},
       {},
       Outcome::kInvalidData},
      {"WaterTemperatureTitlesOutOfPlace",
       "Time\tWaterTemp\tPressure\tDepth\r\n\x03\r\n" + s0 + "\t1\t2\t3\r\n",
       {},
       {},
       Outcome::kInvalidData,
       DataFileView::Layout::kWaterTemperature},
      // A backup row: every channel's value and spread, each followed by a tab; "9999.999" marks
      // no data.
      {"BackupLayout",
       "Timestamp\tPier Tide;M\tstddev\tPier Surge;M\tstddev\t\r\n\x03\r\n" + s0 +
           "\t1.5\t0.01\t0.2\t0.01\t\r\n" + s1 + "\t9999.999\t0.01\t0.3\t0.01\t\r\n",
       {"Pier Tide;M", "Pier Surge;M"},
       {{{0, 1.5}}, {{0, 0.2}, {1, 0.3}}},
       Outcome::kRead,
       DataFileView::Layout::kBackup},
      {"BackupRowLongerThanItsTitles",
       "Timestamp\tA\tstddev\t\r\n\x03\r\n" + s0 + "\t1\t0\t\r\n" + s1 + "\t2\t0\t3\t0\t\r\n",
       {"A"},
       {{{0, 1}, {1, 2}}},
       Outcome::kInvalidData,
       DataFileView::Layout::kBackup},
      {"DailyLineWithAFieldTooMany",
       "Date\tTime\tPier Tide;M\tSD\r\n01/03/2026\t10:00:00\t1.5\t0.01\r\n"
       "01/03/2026\t10:00:01\t1.6\t0.01\t7\r\n",
       {"Pier Tide;M"},
       {{{0, 1.5}}},
       Outcome::kInvalidData,
       DataFileView::Layout::kDaily},
      {"TooManyTitlesShowNothing",
       "time" + std::string(300, '\t') + "\r\n\x03\r\n" + s0 + "\t1\r\n",
       {},
       {},
       Outcome::kInvalidData},
  };
}

TEST(DataFileViewTest, ReadsTitlesLayoutsAndValuesAsTheFileSays) {
  test::TempDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    dir.Write("view.txt", c.bytes);
    DataFileView view;
    EXPECT_EQ(view.Open(dir.File("view.txt"), 60, 2026), c.outcome);
    EXPECT_EQ(view.Titles(), c.titles);
    EXPECT_EQ(view.ValueLayout(), c.layout);
    ExpectPoints(view, c.points);
  }
}

// Only the newest "View Points" + 1 lines can show; they are read from the end of the file, so a
// bad line older than them no longer matters. Reading again replaces what was read.
TEST(DataFileViewTest, KeepsTheNewestViewPointsPlusOneLinesOldestFirst) {
  test::TempDir dir;
  std::string bytes = kLevelTemp;
  for (int i = 0; i < 500; ++i) {
    if (i == 100) bytes += "not a line\r\n";
    bytes += Stamp(i) + "\t" + std::to_string(i) + "\t0\t" + std::to_string(-i) + "\r\n";
  }
  dir.Write("long.txt", bytes);
  DataFileView view;
  EXPECT_EQ(view.Open(dir.File("long.txt"), 60, 2026), Outcome::kRead);
  ASSERT_EQ(view.Count(), 2);
  std::vector<Expected> level, temp;
  for (int i = 439; i < 500; ++i) {
    level.push_back({i, double(i)});
    temp.push_back({i, double(-i)});
  }
  ExpectPoints(view, {level, temp});

  // A bad line among the kept ones still ends the reading there.
  bytes.insert(bytes.rfind(Stamp(495)), "bad\r\n");
  dir.Write("long.txt", bytes);
  EXPECT_EQ(view.Open(dir.File("long.txt"), 60, 2026), Outcome::kInvalidData);
  ASSERT_EQ(view.Count(), 2);
  ASSERT_EQ(view.Points(0).size(), 55u);  // 440 to 494
  EXPECT_EQ(view.Points(0).front(), At({440, 440}));
  EXPECT_EQ(view.Points(0).back(), At({494, 494}));

  // Lines read back across the blocks the file is read in: many of them, and one close to the
  // longest a line may be.
  EXPECT_EQ(view.Open(dir.File("long.txt"), 400, 2026), Outcome::kInvalidData);
  ASSERT_EQ(view.Points(0).size(), 395u);  // 100 to 494, then the bad line
  EXPECT_EQ(view.Points(0).front(), At({100, 100}));
  std::string wide = kLevelTemp + Stamp(0) + "\t1\t0\t2\r\n";
  wide += std::string(65000, ' ') + Stamp(1) + "\t3\t0\t4\r\n" + Stamp(2) + "\t5\t0\t6\r\n";
  dir.Write("wide.txt", wide);
  EXPECT_EQ(view.Open(dir.File("wide.txt"), 60, 2026), Outcome::kRead);
  ExpectPoints(view, {{{0, 1}, {1, 3}, {2, 5}}, {{0, 2}, {1, 4}, {2, 6}}});

  EXPECT_EQ(view.Open(dir.File("missing.txt"), 60, 2026), Outcome::kNotOpened);
  EXPECT_EQ(view.Count(), 0);
  EXPECT_EQ(view.Open(dir.path(), 60, 2026), Outcome::kNotOpened);
}

// The files this program logs, written by its own writer: CR LF line ends, the backup file's
// settings header before its title and marker lines, the daily file without a marker line and
// with its time stamp in two fields. Each channel's values land under its own name.
TEST(DataFileViewTest, OpensTheProgramsOwnBackupAndDailyFiles) {
  test::TempDir dir;
  std::array<StationRecord, kStations> stations;
  stations[0].name = "Pier";
  for (int slot : {kSlotPredicted, kSlotTide}) {
    stations[0].slots[slot].fitted = "1";
    stations[0].slots[slot].label = slot == kSlotTide ? "Tide" : "Predicted";
    stations[0].slots[slot].units = "M";
    stations[0].slots[slot].local_update = 1;
  }
  Store store;
  store.BuildStore(60, stations, At({0, 0}).x);
  AppSettings app;
  app.DailySave = app.BackupSave = 1;
  app.DailyDirectory = dir.path() + "/";
  app.BackupDirectory = dir.path() + "/";
  InstrumentSettings instrument;
  instrument.StationId = 1;
  FixedClock clock(At({0, 0}).x);
  NullStatusSink status;
  DataFiles files(store, app, instrument, clock, status);
  files.CreateDailyFile();
  files.CreateBackupFile();
  for (int i = 1; i <= 3; ++i) {
    for (int k = 0; k < store.ChannelCount(); ++k) {
      const SensorChannel& ch = store.Channel(k);
      const TDateTime at = At({60 * i, 0}).x;
      store.ShiftColumn(ch.value_column);
      store.SetCell(0, ch.value_column, std::to_string(i + 10 * k) + ".000", DatePart(at),
                    TimePart(at));
      store.SetCell(0, ch.spread_column, "0.010", DatePart(at), TimePart(at));
      files.SaveDailyData(store.SampleAt(k));
    }
    files.SaveBackupData(0);
  }

  DataFileView view;
  EXPECT_EQ(view.Open(files.BackupFileName(), 60, 2026), Outcome::kRead);
  EXPECT_EQ(view.ValueLayout(), DataFileView::Layout::kBackup);
  EXPECT_EQ(view.Titles(), (std::vector<std::string>{"Pier Predicted;M", "Pier Tide;M"}));
  ExpectPoints(view, {{{60, 1}, {120, 2}, {180, 3}}, {{60, 11}, {120, 12}, {180, 13}}});

  EXPECT_EQ(view.Open(files.DailyFileName(1), 60, 2026), Outcome::kRead);
  EXPECT_EQ(view.ValueLayout(), DataFileView::Layout::kDaily);
  EXPECT_EQ(view.Titles(), (std::vector<std::string>{"Pier Tide;M"}));
  ExpectPoints(view, {{{60, 11}, {120, 12}, {180, 13}}});

  // After 1440 lines a daily file starts over without its header; the file name names the
  // channel, and the first line is data.
  const std::string started_over = dir.File("Pier Tide.txt");
  std::filesystem::rename(files.DailyFileName(1), started_over);
  std::string lines = test::ReadFile(started_over);
  lines.erase(0, lines.find("\r\n") + 2);
  dir.Write("Pier Tide.txt", lines);
  EXPECT_EQ(view.Open(started_over, 60, 2026), Outcome::kRead);
  EXPECT_EQ(view.Titles(), (std::vector<std::string>{"Pier Tide"}));
  ExpectPoints(view, {{{60, 11}, {120, 12}, {180, 13}}});
}

}  // namespace
}  // namespace hl
