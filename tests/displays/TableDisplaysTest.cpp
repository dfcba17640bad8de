#include <gtest/gtest.h>

#include <filesystem>

#include "core/Store.h"
#include "displays/ChartBars.h"
#include "displays/ColumnSizes.h"
#include "displays/LastDataDisplay.h"
#include "displays/ScrollDisplay.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// Pier (station 1) with predicted, surge, tide, wind speed and direction: channels 1 to 5, data
// numbers 1, 3, 5, 7, 9. Breakwater (station 3) with predicted and surge: channels 6 and 7.
class StoreFixture : public ::testing::Test {
 protected:
  explicit StoreFixture(int view_points = 4) {
    std::array<StationRecord, kStations> stations;
    stations[0].name = "Pier";
    const char* labels[] = {"Predicted", "Surge", "Tide", "Wind", "", "Dir"};
    for (int i : {0, 1, 2, 3, 5}) {
      stations[0].slots[i].fitted = "1";
      stations[0].slots[i].label = labels[i];
      stations[0].slots[i].units = "M";
    }
    stations[2].name = "Breakwater";
    for (int i : {0, 1}) {
      stations[2].slots[i].fitted = "1";
      stations[2].slots[i].label = labels[i];
      stations[2].slots[i].units = "M";
    }
    store.BuildStore(view_points, stations, start);
  }
  // Channel n's value and spread in history row r at the given time.
  void Put(int n, int r, const std::string& value, const std::string& spread, TDateTime at) {
    store.SetCell(r, 2 * n - 1, value, DatePart(at), TimePart(at));
    store.SetCell(r, 2 * n, spread, DatePart(at), TimePart(at));
  }
  static TDateTime At(int minute) { return EncodeDate(2026, 3, 1) + EncodeTime(10, minute, 0); }

  const TDateTime start = EncodeDate(2026, 3, 1) + EncodeTime(9, 0, 0);
  const int64_t threshold = 300000;
  Store store;
};

// Rows of the grid as text, top first, cells joined by "|".
std::vector<std::string> Rows(const TextGrid& grid) {
  std::vector<std::string> rows;
  for (int r = 0; r < grid.RowCount(); ++r) {
    std::string row;
    for (int c = 0; c < grid.ColumnCount(); ++c) row += (c ? "|" : "") + grid.Cell(r, c).text;
    rows.push_back(row);
  }
  return rows;
}

using ScrollDisplayTest = StoreFixture;

TEST_F(ScrollDisplayTest, SelectionBuildsColumnsAndFillsFromTheHistoryByTime) {
  ScrollDisplay scroll;
  ActionFlags record{};
  EXPECT_EQ(scroll.Headers(), (std::vector<std::string>{"Date", "Time (UTC)", "Sensor", "SD"}));
  // Before any sample every row holds the filling value at one time: nothing to list.
  ScrollDisplay::ToggleEntry(3, record);
  scroll.SelectionUpdate(record, store);
  EXPECT_EQ(scroll.RowCount(), 0);

  ScrollDisplay::ToggleEntry(1, record);
  // Channel 1 has three samples, the newest no data; channel 3 two, one of them at 10:01 too.
  Put(1, 2, "0.100", "0.010", At(0));
  Put(1, 1, "0.200", "0.020", At(1));
  Put(1, 0, "9999.999", "9999.999", At(2));
  Put(3, 1, "3.000", "0.030", At(1));
  Put(3, 0, "3.100", "letters", At(3));
  scroll.SelectionUpdate(record, store);
  EXPECT_EQ(scroll.Headers(), (std::vector<std::string>{"Date", "Time (UTC)", "Pier Predicted;M",
                                                        "SD", "Pier Tide;M", "SD"}));
  EXPECT_EQ(scroll.DataNumberArray()[2], 5);
  // One row per time with a value, newest on top: 10:02 has no value and makes no row, and a
  // spread that is no number shows as an empty cell.
  EXPECT_EQ(Rows(scroll), (std::vector<std::string>{"01/03/2026|10:03:00|||3.100|",
                                                    "01/03/2026|10:01:00|0.200|0.020|3.000|0.030",
                                                    "01/03/2026|10:00:00|0.100|0.010||"}));
  // Four history rows keep at most three data rows: the oldest time drops out.
  Put(3, 3, "2.900", "0.030", At(0) - FromMilliseconds(60000));
  scroll.SelectionUpdate(record, store);
  EXPECT_EQ(scroll.RowCount(), 3);
  EXPECT_EQ(scroll.Cell(2, 1).text, "10:00:00");

  // Deselecting every channel: the design header, and later samples add nothing.
  ScrollDisplay::ToggleEntry(1, record);
  ScrollDisplay::ToggleEntry(3, record);
  scroll.SelectionUpdate(record, store);
  store.ShiftColumn(1);
  Put(1, 0, "0.300", "0.030", At(4));
  scroll.DataUpdate(store, At(4), threshold);
  EXPECT_EQ(scroll.ColumnCount(), 4);
  EXPECT_EQ(scroll.RowCount(), 0);
  EXPECT_EQ(scroll.DataUpdateFlag(), 0);
}

TEST_F(ScrollDisplayTest, LiveSamplesMakeOneRowPerTimeAndTheTickMarksStaleValues) {
  ScrollDisplay scroll;
  ActionFlags record{};
  ScrollDisplay::ToggleEntry(1, record);
  ScrollDisplay::ToggleEntry(6, record);
  scroll.SelectionUpdate(record, store);
  ASSERT_EQ(scroll.RowCount(), 0);

  // Pier and Breakwater at the same time: one row holding both.
  Put(1, 0, "1.000", "0.010", At(10));
  Put(6, 0, "6.000", "0.060", At(10));
  scroll.DataUpdate(store, At(10), threshold);
  scroll.DataUpdate(store, At(10), threshold);  // nothing new: nothing added
  EXPECT_EQ(Rows(scroll),
            (std::vector<std::string>{"01/03/2026|10:10:00|1.000|0.010|6.000|0.060"}));

  // Breakwater alone a minute later: Pier's last value is not listed again.
  Put(6, 0, "no number", "0.070", At(11));
  scroll.DataUpdate(store, At(11), threshold);
  EXPECT_EQ(scroll.RowCount(), 1);
  Put(6, 0, "6.200", "0.070", At(12));
  scroll.DataUpdate(store, At(12), threshold);
  EXPECT_EQ(Rows(scroll)[0], "01/03/2026|10:12:00|||6.200|0.070");

  // No sample for five minutes and a second: the tick's pass paints Pier's cells of the top row
  // red; Breakwater's sample of 10:12 is still fresh.
  EXPECT_FALSE(scroll.StalePass(store, At(15), threshold));
  EXPECT_TRUE(scroll.StalePass(store, At(15) + FromMilliseconds(1000), threshold));
  EXPECT_EQ(scroll.Cell(0, 2).paint, CellPaint::kStale);
  EXPECT_EQ(scroll.Cell(0, 3).paint, CellPaint::kStale);
  EXPECT_EQ(scroll.Cell(0, 4).paint, CellPaint::kNormal);
  EXPECT_EQ(scroll.OldDataArray()[0], 1);
  EXPECT_EQ(scroll.OldDataArray()[5], 0);
}

TEST_F(ScrollDisplayTest, LiveRowsAreCapped) {
  ScrollDisplay scroll;
  ActionFlags record{};
  ScrollDisplay::ToggleEntry(3, record);
  scroll.SelectionUpdate(record, store);
  for (int k = 0; k < ScrollDisplay::kMaxLiveRows + 5; ++k) {
    const TDateTime t = At(0) + FromMilliseconds(int64_t{60000} * k);
    Put(3, 0, std::to_string(k) + ".000", "0.000", t);
    scroll.DataUpdate(store, t, threshold);
  }
  EXPECT_EQ(scroll.RowCount(), ScrollDisplay::kMaxLiveRows);
  EXPECT_EQ(scroll.Cell(0, 2).text, std::to_string(ScrollDisplay::kMaxLiveRows + 4) + ".000");
}

// Samples filed the way the live sentences file them: the tide sentence of a new time shifts
// the station and writes every slot from the port's latest values, the weather sentence of the
// same time overwrites row 0.
class FiledSamples : public StoreFixture {
 protected:
  void File(int station, TDateTime at, double tide, double wind) {
    latest.pairs[0] = {tide, 0.01};
    latest.pairs[1] = {wind, 0.5};
    ParsedSample p;
    p.station = station;
    p.date = DatePart(at);
    p.time = TimePart(at);
    p.instant = at;
    store.StoreSample(p, latest);
  }
  static TDateTime Sec(int minute, int second) {
    return EncodeDate(2026, 3, 1) + EncodeTime(22, minute, second);
  }
  LatestValues latest;
};

TEST_F(FiledSamples, ALaterSentenceOfTheSameTimeCorrectsTheRowListed) {
  ScrollDisplay scroll;
  ActionFlags record{};
  ScrollDisplay::ToggleEntry(3, record);  // Pier tide
  ScrollDisplay::ToggleEntry(4, record);  // Pier wind
  scroll.SelectionUpdate(record, store);
  File(1, Sec(30, 0), 1.5, 5.7);
  scroll.DataUpdate(store, Sec(30, 0), threshold);
  // 22:30:01: the tide sentence still carries the wind of 22:30:00, the weather sentence of
  // the same time brings 8.0.
  File(1, Sec(30, 1), 1.6, 5.7);
  scroll.DataUpdate(store, Sec(30, 1), threshold);
  File(1, Sec(30, 1), 1.6, 8.0);
  scroll.DataUpdate(store, Sec(30, 1), threshold);
  EXPECT_EQ(Rows(scroll),
            (std::vector<std::string>{"01/03/2026|22:30:01|1.600|0.010|8.000|0.500",
                                      "01/03/2026|22:30:00|1.500|0.010|5.700|0.500"}));
}

TEST_F(FiledSamples, EverySampleOfAPassIsListedInTimeOrder) {
  ScrollDisplay scroll;
  ActionFlags record{};
  ScrollDisplay::ToggleEntry(3, record);  // Pier tide
  ScrollDisplay::ToggleEntry(6, record);  // Breakwater predicted
  scroll.SelectionUpdate(record, store);
  // One pass files three Pier samples and then one of Breakwater, between Pier's; the window
  // hears of it once.
  File(1, Sec(33, 4), 1.0, 0);
  File(1, Sec(33, 19), 1.1, 0);
  File(1, Sec(33, 34), 1.2, 0);
  File(3, Sec(33, 10), 0, 0);
  scroll.DataUpdate(store, Sec(34, 0), threshold);
  std::vector<std::string> times;
  for (int r = 0; r < scroll.RowCount(); ++r) times.push_back(scroll.Cell(r, 1).text);
  EXPECT_EQ(times, (std::vector<std::string>{"22:33:34", "22:33:19", "22:33:10", "22:33:04"}));
  EXPECT_EQ(scroll.Cell(0, 2).text, "1.200");
  EXPECT_EQ(scroll.Cell(2, 4).text, "0.000");
  // The next pass brings Breakwater's sample of 22:33:25, older than the top row: it takes its
  // place in time order.
  File(3, Sec(33, 25), 0, 0);
  scroll.DataUpdate(store, Sec(35, 0), threshold);
  times.clear();
  for (int r = 0; r < scroll.RowCount(); ++r) times.push_back(scroll.Cell(r, 1).text);
  EXPECT_EQ(times,
            (std::vector<std::string>{"22:33:34", "22:33:25", "22:33:19", "22:33:10", "22:33:04"}));
}

TEST(ScrollFileView, ListsBothLayoutsNewestOnTopAndPassesOverLongLines) {
  test::TempDir dir;
  const std::string marker = "\x03\r\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> headers;
    std::vector<std::string> rows;  // top first
    ScrollDisplay::FileOutcome outcome = ScrollDisplay::FileOutcome::kRead;
  };
  // Standard layout: fields 0, 1, 3, 5, 6, 8, 10, 12, 14, 16 and the last one are listed.
  std::string eighteen = "t";
  for (int f = 1; f < 18; ++f) eighteen += "\t" + std::to_string(f);
  const Case cases[] = {
      {"standard",
       "Time\tLevel\tLevel stdev\tTemp\r\n" + marker + "a\tb\tsb\tc\r\nd\te\tse\tf\r\n",
       {"Time", "Level", "Temp"},
       {"d|e|f", "a|b|c"}},
      {"eighteen fields, then nineteen",
       "T" + std::string(18, '\t') + "\r\n" + marker + eighteen + "\r\n" + eighteen + "\t18\r\n",
       [] {
         std::vector<std::string> h(19, "");
         h[0] = "T";
         return h;
       }(),
       {"t|1|3|5|6|8|10|12|14|16|17||||||||"}},
      {"more fields than titles",
       "Time\tLevel\r\n" + marker + "a\tb\r\nc\td\te\r\n",
       {"Time", "Level"},
       {"a|b"}},
      {"water temperature",
       "Time\tWaterTemp\tsd\tA\tB\tC\r\n" + marker + "0\t1\t2\t3\t4\t5\r\n0\t1\t2\t3\t4\t5\t6\r\n",
       {"Time", "WaterTemp", "sd", "A", "B", "C"},
       {"0|1|3|4||"}},
      // Neither the marker line nor the layout of the program's own files: no data at all (the
      // message log, a note), and nothing is listed as if it were.
      {"no marker", "first\r\nsecond\r\nthird", {}, {}, ScrollDisplay::FileOutcome::kInvalidData},
      {"message log",
       "2027-01-05T02:31:07Z warning units: Pier Wind Speed: the instrument sends kn\n"
       "2027-01-05T02:31:08Z info quality: Pier Wind Speed: values arrive in kn\n",
       {},
       {},
       ScrollDisplay::FileOutcome::kInvalidData},
      {"line too long",
       "T\tV\r\n" + marker + "a\tb\r\n" + std::string(ScrollDisplay::kMaxFileLine + 1, 'x') +
           "\r\nc\td\r\n",
       {"T", "V"},
       {"a|b"},
       ScrollDisplay::FileOutcome::kInvalidData},
  };
  for (const Case& c : cases) {
    dir.Write("data.txt", c.text);
    ScrollDisplay scroll;
    EXPECT_EQ(scroll.OpenFile(dir.File("data.txt"), 60), c.outcome) << c.name;
    EXPECT_EQ(scroll.Headers(), c.headers) << c.name;
    EXPECT_EQ(Rows(scroll), c.rows) << c.name;
    EXPECT_TRUE(scroll.InFileView());
    EXPECT_EQ(scroll.DataUpdateFlag(), 0);
  }

  // A hundred lines with "View Points" 60: the last 59, newest on top.
  std::string text = "Time\tLevel\r\n" + marker;
  for (int k = 1; k <= 100; ++k)
    text += "t" + std::to_string(k) + "\t" + std::to_string(k) + "\r\n";
  dir.Write("long.txt", text);
  ScrollDisplay scroll;
  EXPECT_EQ(scroll.OpenFile(dir.File("long.txt"), 60), ScrollDisplay::FileOutcome::kRead);
  ASSERT_EQ(scroll.RowCount(), 59);
  EXPECT_EQ(scroll.Cell(0, 0).text, "t100");
  EXPECT_EQ(scroll.Cell(58, 0).text, "t42");
  EXPECT_EQ(scroll.OpenFile(dir.File("missing.txt"), 60), ScrollDisplay::FileOutcome::kNotOpened);
  EXPECT_EQ(scroll.OpenFile(dir.path(), 60), ScrollDisplay::FileOutcome::kNotOpened);
}

// The program's own files, as it writes them: a column per channel, newest on top.
TEST(ScrollFileView, ListsTheProgramsOwnDailyAndBackupFiles) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> headers;
    std::vector<std::string> rows;
    ScrollDisplay::FileOutcome outcome = ScrollDisplay::FileOutcome::kRead;
  } cases[] = {
      {"daily",
       "Date\tTime\tPier Tide;M\tSD\r\n01/03/2026\t10:00:00\t1.5\t0.01\r\n"
       "01/03/2026\t10:01:00\t1.625\t0.01\r\n",
       {"Date", "Time (UTC)", "Pier Tide;M"},
       {"01/03/2026|10:01:00|1.625", "01/03/2026|10:00:00|1.5"}},
      {"backup",
       "Timestamp\tPier Tide;M\tstddev\tPier Surge;M\tstddev\t\r\n\x03\r\n"
       "01/03/2026 10:00:00\t1.5\t0.01\t0.2\t0.01\t\r\n"
       "01/03/2026 10:01:00\t9999.999\t0.01\t0.3\t0.01\t\r\n",
       {"Date", "Time (UTC)", "Pier Tide;M", "Pier Surge;M"},
       {"01/03/2026|10:01:00||0.3", "01/03/2026|10:00:00|1.5|0.2"}},
      // A title line that fits nothing and gives no row says so.
      {"nothing to list",
       "Time\tLevel\r\n\x03\r\n",
       {"Time", "Level"},
       {},
       ScrollDisplay::FileOutcome::kInvalidData},
  };
  for (const Case& c : cases) {
    dir.Write("file.txt", c.text);
    ScrollDisplay scroll;
    scroll.SetCurrentYear(2026);
    EXPECT_EQ(scroll.OpenFile(dir.File("file.txt"), 60), c.outcome) << c.name;
    EXPECT_EQ(scroll.Headers(), c.headers) << c.name;
    EXPECT_EQ(Rows(scroll), c.rows) << c.name;
  }
}

TEST(LastDataQuality, SpreadAgainstTheLimitsEitherLimitIncluded) {
  const struct {
    const char* spread;
    const char* max;
    const char* min;
    Quality quality;
  } cases[] = {
      // Limits never set (both 0) judge nothing: any spread would fail them.
      {"0.000", "0.0", "0.0", Quality::kNotJudged},    {"0.001", "0.0", "0.0", Quality::kNotJudged},
      {"0.000", "0.0", "-0.1", Quality::kGood},        {"0.001", "0.0", "-0.1", Quality::kBad},
      {"0.500", "0.5", "0.1", Quality::kGood},         {"0.510", "0.5", "0.1", Quality::kBad},
      {"0.100", "0.5", "0.1", Quality::kGood},         {"0.090", "0.5", "0.1", Quality::kBad},
      {"0.3", "high", "0.1", Quality::kNotJudged},     {"0.3", "0.5", "", Quality::kNotJudged},
      {"9999.999", "0.5", "0.1", Quality::kNotJudged}, {"n/a", "0.5", "0.1", Quality::kNotJudged},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JudgeSpread(c.spread, c.max, c.min), c.quality)
        << c.spread << " " << c.max << " " << c.min;
}

using LastDataTest = StoreFixture;

TEST_F(LastDataTest, OneRowPerChannelInChannelOrderWithQualityAndStaleColours) {
  LastDataDisplay last;
  ActionFlags record{};
  EXPECT_EQ(last.RowCount(), 1);               // no channel: the header and one empty row
  EXPECT_EQ(last.Headers()[2], "Time (UTC)");  // the times are those of the files
  last.SelectionUpdate(record, store, At(0), threshold);
  EXPECT_EQ(Rows(last), (std::vector<std::string>{"|||||"}));

  ToggleChannel(record, 3);
  ToggleChannel(record, 1);
  Put(1, 0, "0.250", "0.000", At(0));
  Put(3, 0, "2.500", "0.040", At(0));
  // Predicted keeps the default limits (both 0): not checked, a blank cell. The tide has a Max.
  store.SetLimits(2, "0.03", "0.0");
  last.SelectionUpdate(record, store, At(0), threshold);
  EXPECT_EQ(Rows(last),
            (std::vector<std::string>{"Pier Predicted;M|01/03/2026|10:00:00|0.250|0.000|",
                                      "Pier Tide;M|01/03/2026|10:00:00|2.500|0.040|1"}));
  EXPECT_EQ(last.Cell(0, LastDataDisplay::kQA).paint, CellPaint::kNormal);
  EXPECT_EQ(last.Cell(1, LastDataDisplay::kQA).paint, CellPaint::kQaBad);
  EXPECT_EQ(last.QADataArray()[0], Quality::kNotJudged);
  EXPECT_EQ(last.QADataArray()[2], Quality::kBad);

  // No data keeps the row's contents; the stale colour still follows the clock.
  Put(3, 0, "9999.999", "9999.999", At(6));
  last.DataUpdate(store, At(6), threshold);
  EXPECT_EQ(Rows(last)[1], "Pier Tide;M|01/03/2026|10:00:00|2.500|0.040|1");
  EXPECT_EQ(last.Cell(0, LastDataDisplay::kDate).paint, CellPaint::kStale);
  EXPECT_EQ(last.Cell(0, LastDataDisplay::kSD).paint, CellPaint::kStale);
  EXPECT_EQ(last.Cell(0, LastDataDisplay::kParameter).paint, CellPaint::kNormal);
  EXPECT_EQ(last.Cell(1, LastDataDisplay::kReading).paint, CellPaint::kNormal);  // 10:06 is fresh

  // Silence after 10:06: only the tick runs, and turns the second row red too.
  EXPECT_FALSE(last.StalePass(store, At(11), threshold));
  EXPECT_TRUE(last.StalePass(store, At(11) + FromMilliseconds(1000), threshold));
  EXPECT_EQ(last.Cell(1, LastDataDisplay::kReading).paint, CellPaint::kStale);
  EXPECT_EQ(last.OldDataArray()[2], 1);
}

using ChartBarsTest = StoreFixture;

TEST_F(ChartBarsTest, SurgeBarsPerFittedStationSideBySide) {
  Put(2, 0, "-0.420", "0.000", At(0));  // Pier's surge
  const DrawTime fresh{At(0), At(0), threshold};
  std::vector<SurgeBar> bars = SurgeBars(store, fresh);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0], (SurgeBar{1, "1", 0x0000FF, true, -0.42, "-0.420", false, ""}));
  // Breakwater's surge is still the filling value: its place is kept, without a bar.
  EXPECT_EQ(bars[1], (SurgeBar{3, "3", 0x00FFFF, false, 0, "", false, ""}));
  Put(7, 0, "0.050", "0.000", At(0));
  Put(2, 0, "letters", "0.000", At(1));
  bars = SurgeBars(store, fresh);
  EXPECT_FALSE(bars[0].has_value);
  EXPECT_TRUE(bars[1].has_value);
  EXPECT_DOUBLE_EQ(bars[1].value, 0.05);
  EXPECT_EQ(SurgeTitle(bars), "Surge");
  // Twenty minutes later Breakwater's bar is stale, and the title says how old it is.
  bars = SurgeBars(store, DrawTime{At(20), At(20), threshold});
  EXPECT_TRUE(bars[1].stale);
  EXPECT_FALSE(bars[0].stale);  // no bar, nothing to mark
  EXPECT_EQ(SurgeTitle(bars), "Surge (stale: 3 20 min old)");
  EXPECT_EQ(SurgeColour(2), 0x008000u);
  EXPECT_EQ(SurgeColour(4), 0xFF0000u);
  EXPECT_EQ(SurgeColour(5), 0xFFFFFFu);
}

TEST_F(ChartBarsTest, WindVectorPointsTo360MinusTheDirection) {
  const struct {
    const char* direction;
    const char* speed;
    bool has_vector;
    double angle;
  } cases[] = {
      {"90", "12.5", true, 270}, {"0", "3.0", true, 360},       {"360", "3.0", true, 360},
      {"359", "1", true, 1},     {"9999.999", "3.0", false, 0}, {"45", "calm", false, 0},
  };
  for (const auto& c : cases) {
    Put(5, 0, c.direction, "0", At(0));
    Put(4, 0, c.speed, "0", At(0));
    const WindVector v = WindRose(store, 1, DrawTime{At(0), At(0), threshold});
    if (c.has_vector) {
      EXPECT_EQ(v.title, std::string("Wind Dir. = ") + c.direction + " Wind Speed = " + c.speed);
    }
    EXPECT_EQ(v.has_vector, c.has_vector) << c.direction;
    if (c.has_vector) {
      EXPECT_DOUBLE_EQ(v.angle, c.angle) << c.direction;
    }
  }
  Put(5, 0, "90", "0", At(0));
  Put(4, 0, "12.5", "0", At(0));
  const DrawTime fresh{At(0), At(0), threshold};
  EXPECT_EQ(WindRose(store, 1, fresh),
            (WindVector{"Wind Dir. = 90 Wind Speed = 12.5", true, 270, 12.5, false}));
  // Breakwater has no wind sensors: nothing has ever arrived, and no filling value is shown.
  EXPECT_EQ(WindRose(store, 3, fresh).title, "Wind Dir. = no data Wind Speed = no data");
  EXPECT_FALSE(WindRose(store, 3, fresh).has_vector);
  // A wind twenty minutes old is marked stale, its age in the title; the period itself is fresh.
  const WindVector old = WindRose(store, 1, DrawTime{At(20), At(20), threshold});
  EXPECT_TRUE(old.stale);
  EXPECT_EQ(old.title, "Wind Dir. = 90 Wind Speed = 12.5 (20 min old)");
  EXPECT_FALSE(WindRose(store, 1, DrawTime{At(5), At(5), threshold}).stale);
}

TEST(ColumnSizes, KeptPerColumnBesideOtherSectionsAndNeverOverAnUnreadableFile) {
  test::TempDir dir;
  const std::string file = ColumnSizeFile(dir.path() + "/x");
  std::filesystem::create_directories(dir.path() + "/x/Setup");
  EXPECT_TRUE(LoadColumnSizes(file).empty());
  dir.Write("x/Setup/colsizes.ini",
            "[Other]\r\nKey=1\r\n[Scroll Data]\r\nCol1=abc\r\nCol2=99999\r\n");
  EXPECT_TRUE(LoadColumnSizes(file).empty());  // neither width can be used
  EXPECT_FALSE(SaveColumnSizes(file, {44, 48, 120, 34}));
  EXPECT_EQ(LoadColumnSizes(file), (std::vector<int>{44, 48, 120, 34}));
  EXPECT_NE(test::ReadFile(file).find("Key=1"), std::string::npos);

  std::filesystem::create_directories(dir.path() + "/y/Setup/colsizes.ini");
  EXPECT_TRUE(SaveColumnSizes(ColumnSizeFile(dir.path() + "/y"), {10}).has_value());
}

}  // namespace
}  // namespace hl
