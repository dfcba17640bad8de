/*
 * Checks hourly filtering, daily and monthly means, and high and low water detection against
 * signals whose right answer is known in advance. Most tests build a record from cosine tides plus
 * short seiches, run it through the code under test and compare the result with the tide alone.
 * The means are also compared with a CSV fixture holding results for the same synthetic year.
 * Signals share one time origin, so a result's timestamp can be turned back into hours and the
 * expected level evaluated there. NaN stands for "no value" throughout, so it is tested with
 * `isnan` and not by equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

#include "products/DailyMeans.h"
#include "products/LowPassFilter.h"
#include "products/TidalExtremes.h"

namespace hl {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTau = 2 * std::numbers::pi;
// Hour zero of the synthetic signals. It lies on a day and hour boundary, so records starting here
// begin with a whole hour and a whole day.
constexpr int64_t kJan2026 = 1767225600;  // 2026-01-01T00:00:00Z

// A semidiurnal tide with a diurnal inequality and an overtide, in metres, t in hours.
double Tide(double hours) {
  return 2.0 + 1.5 * std::cos(kTau * hours / 12.4206012 + 0.3) +
         0.5 * std::cos(kTau * hours / 12.0 + 1.1) + 0.2 * std::cos(kTau * hours / 23.9344697) +
         0.05 * std::cos(kTau * hours / 6.2103006 + 0.4);
}

// Seiches and waves of 1.2 h and shorter.
double Seiche(double hours) {
  return 0.15 * std::sin(kTau * hours / (20.0 / 60)) + 0.1 * std::sin(kTau * hours / 0.75 + 1) +
         0.08 * std::sin(kTau * hours / 1.2 + 2) + 0.05 * std::sin(kTau * hours / (5.0 / 60));
}

// Samples the half-open span [start, start + seconds), so four days at 60 s give 5760 samples and
// none at the closing midnight. Hours count from kJan2026, not from `start`, which keeps the phase
// of a level the same whatever the start. `level` is a plain function pointer: only lambdas
// without captures can be passed.
TimedSeries Record(int64_t start, int64_t seconds, int64_t step, double (*level)(double)) {
  TimedSeries s;
  for (int64_t t = start; t < start + seconds; t += step)
    s.push_back({t, level(static_cast<double>(t - kJan2026) / 3600)});
  return s;
}

double TideWithSeiche(double hours) {
  return Tide(hours) + Seiche(hours);
}

TEST(HourlyFilter, AmplitudeResponseIsAsDocumented) {
  // The step is in seconds here but in hours in `FilterResponse`. At one minute, 601 weights are
  // the centre and 300 on either side, a reach of five hours each way.
  const std::vector<double> w = HourlyWeights(60);
  ASSERT_EQ(w.size(), 601u);
  struct Case {
    double period_hours, low, high;
  };
  // Tides of 4 h and longer pass, seiches of 1.2 h and shorter are removed.
  for (const Case& c :
       {Case{25.82, 0.9998, 1.0002}, Case{12.42, 0.9998, 1.0002}, Case{6.21, 0.9998, 1.0002},
        Case{4.14, 0.9998, 1.0002}, Case{3.0, 0.99, 0.997}, Case{2.0, 0.69, 0.71},
        Case{1.5, 0.09, 0.11}, Case{1.2, -0.0002, 0.0002}, Case{1.0, -0.0002, 0.0002},
        Case{0.5, -0.0002, 0.0002}, Case{1.0 / 6, -0.0002, 0.0002}}) {
    const double h = FilterResponse(w, 1.0 / 60, c.period_hours);
    EXPECT_GE(h, c.low) << c.period_hours << " h";
    EXPECT_LE(h, c.high) << c.period_hours << " h";
  }
  // The same filter at a faster sampling.
  EXPECT_NEAR(FilterResponse(HourlyWeights(10), 10.0 / 3600, 12.42), 1, 2e-4);
  EXPECT_NEAR(FilterResponse(HourlyWeights(10), 10.0 / 3600, 1.0), 0, 2e-4);
}

TEST(HourlyFilter, HourlyValuesOfTideWithSeicheAreTheTide) {
  for (const int64_t step : {int64_t{60}, int64_t{15}}) {
    const TimedSeries record = Record(kJan2026, 4 * kSecondsPerDay, step, TideWithSeiche);
    const TimedSeries hourly = HourlyValues(record);
    // Hours 0 to 95 all get an entry; those without enough data hold NaN and are not left out.
    ASSERT_EQ(hourly.size(), 96u);
    int computed = 0;
    for (const TimedValue& h : hourly) {
      const double hours = static_cast<double>(h.time - kJan2026) / 3600;
      // The first and last four hours lack more than a tenth of their window; the fifth
      // lacks just a tenth and is computed from the rest.
      if (hours < 4 || hours > 91) {
        EXPECT_TRUE(std::isnan(h.value)) << hours;
        continue;
      }
      ASSERT_FALSE(std::isnan(h.value)) << hours;
      // Hours 4 and 91 have a value from an incomplete window, where some seiche may leak through,
      // so they are not held to the 1 mm tolerance. At 60 s, hour 4 lacks the 60 samples before
      // the record; hour 91 lacks only the one at 96:00, while hour 92 lacks 61 and has no value.
      if (hours < 5 || hours > 90) continue;
      ASSERT_FALSE(std::isnan(h.value)) << hours;
      EXPECT_NEAR(h.value, Tide(hours), 0.001) << "hour " << hours << ", step " << step;
      ++computed;
    }
    // Hours 5 to 90 inclusive, for either step.
    EXPECT_EQ(computed, 86);
  }
}

TEST(HourlyFilter, WindowNinetyPercentCompleteOrNoValue) {
  TimedSeries record = Record(kJan2026, 2 * kSecondsPerDay, 60, TideWithSeiche);
  const int64_t noon = kJan2026 + 12 * kSecondsPerHour;
  const int64_t evening = kJan2026 + 30 * kSecondsPerHour;
  // 60 of the 601 minutes around noon missing (still 90 %), 61 around the evening hour, and
  // values without data count as missing.
  auto drop = [&](int64_t centre, int64_t from_minute, int count, bool as_nan) {
    // `erase` returns the element after the removed one, so the iterator advances by hand only
    // when the sample stays.
    for (auto it = record.begin(); it != record.end();) {
      // Minutes from the centre, taken from the timestamp and not the index, so earlier erasures
      // do not move later gaps.
      const int64_t m = (it->time - centre) / 60;
      if (m >= from_minute && m < from_minute + count) {
        if (as_nan) {
          it->value = kNaN;
          ++it;
        } else {
          it = record.erase(it);
        }
      } else {
        ++it;
      }
    }
  };
  // Minutes 30 to 89 go, leaving 541 of 601, just above the 540.9 that make 90 %.
  drop(noon, 30, 60, false);
  // Minutes -100 to -61 are erased and 100 to 120 become NaN: 61 in all, leaving 540, just too
  // few. The windows around the two hours do not overlap, so neither gap affects the other.
  drop(evening, -100, 40, false);
  drop(evening, 100, 21, true);
  const TimedSeries hourly = HourlyValues(record);
  for (const TimedValue& h : hourly) {
    const double hours = static_cast<double>(h.time - kJan2026) / 3600;
    if (h.time == noon) {  // 60 of 601 missing
      ASSERT_FALSE(std::isnan(h.value));
      // Renormalised weights: still the tide, with a little leak of the seiche.
      EXPECT_NEAR(h.value, Tide(hours), 0.02);
    }
    if (h.time == evening) {
      EXPECT_TRUE(std::isnan(h.value));
    }
  }
}

// The meaning of `a` and `b` depends on `kind`: X0 and 119 h mean for a daily row, monthly mean
// and number of days used for the others.
struct FixtureRow {
  std::string kind, date;
  double a, b;
};

// A file that cannot be opened gives no rows, which the caller's size check turns into a failure.
std::vector<FixtureRow> ReadFixture() {
  std::ifstream in(std::string(HL_PRODUCTS_FIXTURES) + "/means_2026.csv");
  std::vector<FixtureRow> rows;
  std::string line;
  // An empty field, also one missing at the end of a line, means no value.
  auto number = [](const std::string& s) { return s.empty() ? kNaN : std::stod(s); };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string kind, date, a, b;
    std::getline(fields, kind, ',');
    std::getline(fields, date, ',');
    std::getline(fields, a, ',');
    std::getline(fields, b, ',');
    rows.push_back({kind, date, number(a), number(b)});
  }
  return rows;
}

// The synthetic year the fixture's script evaluates, with its gaps.
TimedSeries FixtureHourly() {
  // Half-open ranges of hours since the start of the year: {1000, 1005} drops five hours, {8000,
  // 8001} one.
  const std::vector<std::pair<int, int>> gaps{
      {1000, 1005}, {3000, 3300}, {6000, 6031}, {8000, 8001}};
  TimedSeries hourly;
  for (int h = 0; h < 8760; ++h) {
    bool gap = false;
    for (const auto& [a, b] : gaps) gap = gap || (h >= a && h < b);
    if (gap) continue;  // missing from the series altogether
    const double x = h;
    const double v =
        2.0 + 1.2 * std::cos(kTau * x / 12.4206012 + 0.3) + 0.4 * std::cos(kTau * x / 12.0 + 1.1) +
        0.15 * std::cos(kTau * x / 23.9344697 + 0.7) +
        0.12 * std::cos(kTau * x / 25.8193417 + 2.0) + 0.03 * std::cos(kTau * x / 6.2103006 + 0.4) +
        0.1 * std::sin(kTau * x / (24 * 365.25)) + 0.05 * std::sin(kTau * x / (24 * 14.765));
    hourly.push_back({kJan2026 + h * kSecondsPerHour, v});
  }
  return hourly;
}

// NaN needs its own branch because `EXPECT_NEAR` fails on it, even when both sides are NaN.
void ExpectSame(double actual, double expected, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << " is " << actual << ", expected none";
  } else {
    EXPECT_NEAR(actual, expected, 1e-4) << what;
  }
}

TEST(Means, DailyAndMonthlyMatchAnIndependentImplementation) {
  const std::vector<FixtureRow> fixture = ReadFixture();
  ASSERT_EQ(fixture.size(), 365u + 12u);
  const std::vector<DailyMean> daily = DailyMeans(FixtureHourly());
  const std::vector<MonthlyMean> monthly = MonthlyMeans(daily);
  ASSERT_EQ(daily.size(), 365u);
  ASSERT_EQ(monthly.size(), 12u);
  // Separate positions for the two kinds of row. Each kind must be in date order, but the kinds
  // may be mixed.
  size_t d = 0, m = 0;
  int checked_x0 = 0, checked_119 = 0;
  for (const FixtureRow& row : fixture) {
    if (row.kind == "daily") {
      ASSERT_EQ(daily[d].day, kJan2026 + static_cast<int64_t>(d) * kSecondsPerDay);
      ExpectSame(daily[d].x0, row.a, "X0 of " + row.date);
      ExpectSame(daily[d].f119, row.b, "119 h mean of " + row.date);
      checked_x0 += !std::isnan(row.a);
      checked_119 += !std::isnan(row.b);
      ++d;
    } else {
      const MonthlyMean& mm = monthly[m++];
      // `m` has already been advanced, so it equals the calendar month, 1 for January.
      EXPECT_EQ(mm.month, static_cast<int>(m)) << row.date;
      ExpectSame(mm.value, row.a, "mean of " + row.date);
      EXPECT_EQ(mm.days, static_cast<int>(row.b)) << row.date;
    }
  }
  // The fixture exercises both filters and both outcomes of the monthly rule.
  EXPECT_GT(checked_x0, 330);
  EXPECT_GT(checked_119, 330);
  EXPECT_TRUE(std::isnan(monthly[4].value));   // May: 16 days missing
  EXPECT_FALSE(std::isnan(monthly[8].value));  // September: 5 missing
  EXPECT_EQ(monthly[8].days_in_month - monthly[8].days, 5);
}

TEST(Means, FiltersRemoveTheTideAndKeepTheMean) {
  // A constant mean under a pure tide: both daily means give the mean.
  TimedSeries hourly;
  // `Tide` carries a mean of 2.0; taking it off leaves 1.25 as the only constant part.
  for (int h = 0; h < 24 * 20; ++h)
    hourly.push_back({kJan2026 + h * kSecondsPerHour, 1.25 + Tide(h) - 2.0});
  const std::vector<DailyMean> daily = DailyMeans(hourly);
  ASSERT_EQ(daily.size(), 20u);
  // Three days are left out at each end, since a centred 119 h window reaches nearly two and a
  // half days either way.
  for (size_t d = 3; d < 17; ++d) {
    EXPECT_NEAR(daily[d].x0, 1.25, 0.005) << d;
    EXPECT_NEAR(daily[d].f119, 1.25, 0.003) << d;
    EXPECT_EQ(daily[d].hours, 24);
  }
  // The table holds the centre weight and one side of a symmetric filter. Doubling the sum counts
  // the centre twice, so it is taken off once; equality with the divisor means a constant level
  // passes unchanged.
  double x0_sum = 0;
  for (int w : kDoodsonX0Weights) x0_sum += w;
  EXPECT_EQ(2 * x0_sum - kDoodsonX0Weights[0], kDoodsonX0Divisor);
}

TEST(TidalExtremes, SkewSurgeOfEachCycleWithBothTimes) {
  // Predicted: the tide. Observed: the tide 20 minutes late, 0.25 m higher, with seiches.
  const int64_t span = 5 * kSecondsPerDay;
  const TimedSeries predicted = Record(kJan2026, span, 60, Tide);
  const TimedSeries observed =
      Record(kJan2026, span, 60, [](double h) { return Tide(h - 1.0 / 3) + 0.25 + Seiche(h); });
  const std::vector<SkewSurge> skews = SkewSurges(ObservedCurve(observed), predicted);
  ASSERT_GE(skews.size(), 12u);
  int highs = 0, lows = 0;
  for (const SkewSurge& s : skews) {
    // Skew compares the heights of the two extremes, whatever their times, so the 20 minute delay
    // must not show in it.
    EXPECT_NEAR(s.skew, 0.25, 0.003);
    EXPECT_NEAR(static_cast<double>(s.observed.time - s.predicted.time), 1200, 120);
    EXPECT_EQ(s.observed.high, s.predicted.high);
    (s.predicted.high ? highs : lows)++;
  }
  EXPECT_GE(highs, 6);
  EXPECT_GE(lows, 6);

  // A gap in a cycle's observed curve leaves that cycle out.
  TimedSeries holed = observed;
  // At one sample a minute, index 2 * 1440 is the start of the third day, and two hours are
  // removed.
  holed.erase(holed.begin() + 2 * 1440, holed.begin() + 2 * 1440 + 120);
  EXPECT_LT(SkewSurges(ObservedCurve(holed), predicted).size(), skews.size());
}

TEST(TidalExtremes, ObservedHighAndLowWatersOfAKnownTide) {
  // A pure M2 tide: high waters where the phase is a whole cycle, lows half-way, heights 2 +- 1.
  const double period = 12.4206012;
  auto m2 = [](double h) { return 2.0 + std::cos(kTau * h / 12.4206012); };
  // The tide is written out again because this lambda must not capture `m2` or `period` to become
  // a function pointer.
  const TimedSeries observed = Record(kJan2026, 3 * kSecondsPerDay, 60, [](double h) {
    return 2.0 + std::cos(kTau * h / 12.4206012) + Seiche(h);
  });
  const std::vector<HighLowWater> waters = HighLowWaters(ObservedCurve(observed), nullptr);
  ASSERT_GE(waters.size(), 9u);
  for (size_t i = 1; i < waters.size(); ++i)
    EXPECT_NE(waters[i].observed.high, waters[i - 1].observed.high) << "highs and lows alternate";
  for (const HighLowWater& w : waters) {
    const double hours = static_cast<double>(w.observed.time - kJan2026) / 3600;
    const double cycles = hours / period;
    // The nearest whole cycle for a high, the nearest half for a low: 1.52 cycles gives
    // round(1.02) + 0.5 = 1.5.
    const double expected_phase =
        w.observed.high ? std::round(cycles) : std::round(cycles - 0.5) + 0.5;
    EXPECT_NEAR(cycles, expected_phase, 3.0 / 60 / period) << hours;  // within 3 minutes
    EXPECT_NEAR(w.observed.height, w.observed.high ? 3.0 : 1.0, 0.002);
    // Compares with the tide at the time found, so time and height must fit each other.
    EXPECT_NEAR(w.observed.height, m2(hours), 0.002);
    EXPECT_FALSE(w.predicted.has_value());
  }
}

}  // namespace
}  // namespace hl
