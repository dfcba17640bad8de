#include <gtest/gtest.h>

#include <numeric>

#include "core/Store.h"
#include "displays/ChartRules.h"
#include "displays/GraphSeries.h"
#include "displays/PredictionPlot.h"

namespace hl {
namespace {

// Pier with predicted tide, surge and tide (channels 1 to 3), four rows of history.
class GraphSeriesTest : public ::testing::Test {
 protected:
  GraphSeriesTest() {
    std::array<StationRecord, kStations> stations;
    stations[0].name = "Pier";
    for (int i : {0, 1, 2}) stations[0].slots[i].fitted = "1";
    store.BuildStore(4, stations, built);
  }
  // A new sample of channel n: the history moves down and row 0 takes it.
  void Sample(int n, const std::string& text, TDateTime at) {
    store.ShiftColumn(2 * n - 1);
    store.SetCell(0, 2 * n - 1, text, DatePart(at), TimePart(at));
  }
  void Select(std::initializer_list<int> channels) {
    ActionFlags record{};
    for (int n : channels) ToggleChannel(record, n);
    series.SelectionUpdate(record, store.ChannelCount());
  }

  const TDateTime built = EncodeDate(2026, 3, 1) + EncodeTime(9, 0, 0);
  const TDateTime t0 = EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0);
  Store store;
  GraphSeries series;
};

TEST_F(GraphSeriesTest, NoDataAddsNothingTextAddsTheNoDataValueAndRepeatsAreSkipped) {
  Select({3, 1});
  ASSERT_EQ(series.Channels(), (std::vector<int>{1, 3}));
  EXPECT_EQ(series.DataUpdateFlag(), 1);
  EXPECT_EQ(series.DataNumberArray()[2], 5);
  EXPECT_EQ(series.DataNumberArray()[1], 0);

  // Fractions of a second are dropped, as the printed stamp has none.
  Sample(3, "1.250", t0 + FromMilliseconds(700));
  series.DataUpdate(store);
  series.DataUpdate(store);  // the same sample again
  Sample(3, "9999.999", t0 + FromMilliseconds(60000));
  series.DataUpdate(store);
  Sample(3, "x1", t0 + FromMilliseconds(120000));
  series.DataUpdate(store);

  const auto& tide = series.Points(1);
  ASSERT_EQ(tide.size(), 2u);
  EXPECT_EQ(tide[0], (ChartPoint{t0, 1.25}));
  EXPECT_DOUBLE_EQ(tide[1].y, 9999.999);
  EXPECT_DOUBLE_EQ(tide[1].x, t0 + FromMilliseconds(120000));
  // Channel 1 never received anything but the build-time filler.
  EXPECT_TRUE(series.Points(0).empty());
}

// A first sample stamped exactly midnight is a sample like any other.
TEST_F(GraphSeriesTest, MidnightSampleIsTakenFirstTime) {
  Select({2});
  Sample(2, "0.125", EncodeDate(2026, 3, 2));
  series.DataUpdate(store);
  ASSERT_EQ(series.Points(0).size(), 1u);
  EXPECT_EQ(series.Points(0)[0], (ChartPoint{EncodeDate(2026, 3, 2), 0.125}));
  series.DataUpdate(store);
  EXPECT_EQ(series.Points(0).size(), 1u);
}

TEST_F(GraphSeriesTest, CapacityIsViewPointsPlusOneOldestGoesFirst) {
  Select({2});
  int removed = 0;
  series.on_remove_oldest = [&](int s) {
    EXPECT_EQ(s, 0);
    ++removed;
  };
  for (int k = 0; k < 7; ++k) {
    Sample(2, std::to_string(k) + ".0", t0 + k / 1440.0);
    series.DataUpdate(store);
  }
  const auto& surge = series.Points(0);
  ASSERT_EQ(surge.size(), 5u);  // View Points 4
  EXPECT_EQ(removed, 2);
  EXPECT_DOUBLE_EQ(surge.front().y, 2.0);
  EXPECT_DOUBLE_EQ(surge.back().y, 6.0);
}

TEST_F(GraphSeriesTest, InitialUpdateWalksTheHistoryOldestFirstAndDataUpdateAddsOnlyNewRows) {
  for (int k = 0; k < 3; ++k) Sample(3, std::to_string(k + 1) + ".5", t0 + k / 1440.0);
  // Selection is rebuilt with the known channels only; channel 40 is not one.
  Select({3, 40});
  ASSERT_EQ(series.Count(), 1);
  std::vector<ChartPoint> appended;
  series.on_append = [&](int, const ChartPoint& p) { appended.push_back(p); };
  series.InitialUpdate(store);
  // Row 3 is the filler of the build: no data.
  ASSERT_EQ(appended.size(), 3u);
  EXPECT_DOUBLE_EQ(appended[0].y, 1.5);
  EXPECT_DOUBLE_EQ(appended[2].y, 3.5);
  series.DataUpdate(store);
  EXPECT_EQ(appended.size(), 3u);  // row 0 was taken already
  // An import pass files two rows before the window hears of it: both are taken, oldest first.
  Sample(3, "4.5", t0 + 3 / 1440.0);
  Sample(3, "5.5", t0 + 4 / 1440.0);
  series.DataUpdate(store);
  ASSERT_EQ(appended.size(), 5u);
  EXPECT_DOUBLE_EQ(appended[3].y, 4.5);
  EXPECT_DOUBLE_EQ(appended[4].y, 5.5);

  // A cleared window (a prediction redraw) refills from the history although the times are known.
  series.ClearPoints();
  series.InitialUpdate(store);
  EXPECT_EQ(series.Points(0).size(), 4u);  // the four rows of history

  Select({});
  EXPECT_EQ(series.DataUpdateFlag(), 0);
  series.InitialUpdate(store);
  EXPECT_EQ(series.Count(), 0);
}

TEST(PredictionPlot, RangesAndTheirClamps) {
  struct Case {
    const char* what;
    TDateTime now;
    bool band;
    PredictionRange range;
  };
  const Case cases[] = {
      {"day 10 Jan 15:20",
       EncodeDate(2026, 1, 10) + EncodeTime(15, 20, 30),
       false,
       {12960, 14399, 13880}},
      {"band 10 Jan 15:20",
       EncodeDate(2026, 1, 10) + EncodeTime(15, 20, 0),
       true,
       {13140, 14579, 13880}},
      {"band 1 Jan 05:00", EncodeDate(2026, 1, 1) + EncodeTime(5, 0, 0), true, {0, 1439, 300}},
      {"day 31 Dec leap",
       EncodeDate(2028, 12, 31) + EncodeTime(1, 0, 0),
       false,
       {525600, 527039, 525660}},
      {"band 31 Dec 20:00",
       EncodeDate(2026, 12, 31) + EncodeTime(20, 0, 0),
       true,
       {524640, 525599, 525360}},
      {"day 31 Dec",
       EncodeDate(2026, 12, 31) + EncodeTime(1, 0, 0),
       false,
       {524160, 525599, 524220}},
  };
  for (const Case& c : cases) {
    const PredictionRange r =
        c.band ? PredictionPlot::BandRange(c.now) : PredictionPlot::DayRange(c.now);
    EXPECT_EQ(r, c.range) << c.what;
  }
}

TEST(PredictionPlot, DayAndTrackingCurvesComeStraightFromTheMinuteTable) {
  std::vector<double> table(527041);
  std::iota(table.begin(), table.end(), 0.0);
  const TDateTime now = EncodeDate(2026, 1, 10) + EncodeTime(15, 20, 0);
  PredictionPlot plot;
  plot.Draw(PredictionPlot::DayRange(now), table.data(), static_cast<int>(table.size()), now);
  ASSERT_EQ(plot.DayCurve().size(), 1440u);
  ASSERT_EQ(plot.TrackingCurve().size(), 921u);
  EXPECT_DOUBLE_EQ(plot.DayCurve().front().y, 12960);
  EXPECT_EQ(FormatDateTime(plot.DayCurve().front().x), "10/01/2026 00:00:00");
  EXPECT_EQ(FormatDateTime(plot.DayCurve().back().x), "10/01/2026 23:59:00");
  EXPECT_EQ(FormatDateTime(plot.TrackingCurve().back().x), "10/01/2026 15:20:00");

  // On 31 December the day curve reaches the year's last minute, which the table fills, and
  // goes no further.
  const TDateTime late = EncodeDate(2028, 12, 31) + EncodeTime(23, 30, 0);
  plot.Draw(PredictionPlot::DayRange(late), table.data(), static_cast<int>(table.size()), late);
  EXPECT_EQ(FormatDateTime(plot.DayCurve().back().x), "31/12/2028 23:59:00");
  EXPECT_DOUBLE_EQ(plot.DayCurve().back().y, 527039);
  EXPECT_DOUBLE_EQ(plot.TrackingCurve().back().y, 527010);
  const TDateTime band = EncodeDate(2026, 12, 31) + EncodeTime(20, 0, 0);
  plot.Draw(PredictionPlot::BandRange(band), table.data(), static_cast<int>(table.size()), band);
  EXPECT_EQ(FormatDateTime(plot.DayCurve().back().x), "31/12/2026 23:59:00");
}

TEST(ChartRules, ReadoutNearestPointAndTimeLabels) {
  const TDateTime t = EncodeDate(2024, 3, 14) + EncodeTime(10, 15, 0);
  EXPECT_EQ(ReadoutText({t, 1.2345}), "14/03/2024 10:15:00,1.234");
  EXPECT_EQ(ReadoutLeft(100, 600), 115);
  EXPECT_EQ(ReadoutLeft(400, 600), 260);

  // Arrival order, not sorted; on a tie the earlier point wins.
  const std::deque<ChartPoint> points{{t + 2, 0}, {t, 0}, {t + 1, 0}, {t + 3, 0}};
  EXPECT_EQ(NearestPoint(points, t + 0.5), 1);
  EXPECT_EQ(NearestPoint(points, t + 2.2), 0);
  EXPECT_EQ(NearestPoint(std::deque<ChartPoint>{}, t), -1);

  // One day with room for twelve labels: every two hours, on the hour.
  const TDateTime day = EncodeDate(2026, 1, 10);
  const auto labels = TimeLabels(day, day + 1439 / 1440.0, 12);
  ASSERT_EQ(labels.size(), 12u);
  EXPECT_EQ(FormatDateTime(labels[1]), "10/01/2026 02:00:00");
  // An odd start snaps to the next round step.
  const auto hour = TimeLabels(day + EncodeTime(10, 0, 7), day + EncodeTime(11, 0, 7), 7);
  ASSERT_FALSE(hour.empty());
  EXPECT_EQ(FormatTime(hour.front()), "10:10:00");
  EXPECT_LE(hour.size(), 7u);
}

TEST(ChartRules, TimeLabelTextsShowTheDateOnlyWhereItChanges) {
  const TDateTime day = EncodeDate(2026, 1, 10);
  std::vector<std::string> texts;
  for (const TimeLabel& l : TimeAxisLabels(day, day + 1439 / 1440.0, 8)) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"10/01 00:00", "03:00", "06:00", "09:00", "12:00",
                                             "15:00", "18:00", "21:00"}));
  // A band across midnight: the date comes back on the first label of the new day.
  texts.clear();
  for (const TimeLabel& l : TimeAxisLabels(day + 0.5, day + 1.4, 6)) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"10/01 12:00", "18:00", "11/01 00:00", "06:00"}));
  // Seconds when the step is under a minute.
  const auto short_span =
      TimeAxisLabels(day + EncodeTime(10, 0, 30), day + EncodeTime(10, 1, 0), 4);
  ASSERT_FALSE(short_span.empty());
  EXPECT_EQ(short_span.back().text, "10:01:00");
  // Longer than a day: every label carries its date, so no two texts repeat.
  const auto week = TimeAxisLabels(day, day + 3, 7);
  ASSERT_EQ(week.size(), 7u);
  EXPECT_EQ(week[1].text, "10/01 12:00");
  EXPECT_EQ(week[2].text, "11/01 00:00");
  EXPECT_EQ(TimeAxisLabels(day, day + 20, 6).front().text, "10/01");
}

// Automatic value axes stand on round numbers with room to spare, so a new point inside the
// range leaves the axis (and its labels) as it is.
TEST(ChartRules, NiceRangesAreRoundAndHoldThePoints) {
  struct Case {
    double low, high;
    AxisSpan expected;
  } cases[] = {
      {2.31, 2.58, {2.25, 2.6}},             // step 0.05
      {0.0, 10.0, {-2.0, 12.0}},             // step 2
      {-3.2, 7.9, {-4.0, 10.0}},             // step 2
      {1012.4, 1012.4, {1012.39, 1012.41}},  // one value: a hundredth either side
  };
  for (const Case& c : cases) {
    const AxisSpan span = NiceRange(c.low, c.high);
    EXPECT_LT(span.min, c.low) << c.low;
    EXPECT_GT(span.max, c.high) << c.high;
    EXPECT_NEAR(span.min, c.expected.min, 1e-9) << c.low << ".." << c.high;
    EXPECT_NEAR(span.max, c.expected.max, 1e-9) << c.low << ".." << c.high;
  }
  // The range stays put while the points move a little inside it.
  EXPECT_EQ(NiceRange(2.31, 2.58), NiceRange(2.312, 2.579));
  EXPECT_EQ(NiceRange(5, 1), NiceRange(1, 5));
}

}  // namespace
}  // namespace hl
