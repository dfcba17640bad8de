#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "SyntheticTide.h"
#include "quality/DailyQc.h"

namespace hl {
namespace {

// A day of one-minute samples of the semidiurnal fixture tide, noise and 1 mm resolution.
std::vector<double> Day(int index, double offset = 0) {
  test::RecordShape shape;
  shape.days = 1;
  shape.draw = static_cast<unsigned>(index + 1);
  const test::Tide tide = test::SemidiurnalTide();
  const test::Record r =
      test::MakeRecord(tide, shape, [&](double, double v) { return v + offset; });
  return r.values;
}

TEST(DailyQc, AFaultFreeDayPassesEveryCheck) {
  MonthBefore month;
  for (int d = 0; d < 20; ++d) {
    const auto day = Day(d);
    month.values.insert(month.values.end(), day.begin(), day.end());
    ++month.days;
  }
  const DailyQcResult r = CheckDay(test::kRecordStart, Day(20), 60, month);
  EXPECT_EQ(r.completeness, 1);
  EXPECT_EQ(r.distinctness, 1);
  EXPECT_EQ(r.out_of_range, 1);
  EXPECT_EQ(r.shift, 1);
  EXPECT_EQ(r.spike, 1);
  EXPECT_EQ(r.samples, 1440);
  EXPECT_EQ(r.expected, 1440);
  // Without a lunar month before it the shift cannot be judged.
  EXPECT_EQ(CheckDay(test::kRecordStart, Day(20), 60, {}).shift, 2);
}

TEST(DailyQc, EachCheckFindsItsFault) {
  MonthBefore month;
  for (int d = 0; d < 20; ++d) {
    const auto day = Day(d);
    month.values.insert(month.values.end(), day.begin(), day.end());
    ++month.days;
  }
  const auto with = [](std::vector<double> v, auto change) {
    change(v);
    return v;
  };
  const struct {
    const char* name;
    std::vector<double> values;
    int DailyQcResult::*check;
    int expected;
  } cases[] = {
      {"30 % of the samples",
       with(Day(1), [](auto& v) { std::fill(v.begin() + 432, v.end(), std::nan("")); }),
       &DailyQcResult::completeness, 1},
      {"one sample fewer",
       with(Day(1), [](auto& v) { std::fill(v.begin() + 431, v.end(), std::nan("")); }),
       &DailyQcResult::completeness, 4},
      {"stuck between five values",
       with(Day(1),
            [](auto& v) {
              for (size_t i = 0; i < v.size(); ++i) v[i] = 2.0 + 0.001 * static_cast<double>(i % 5);
            }),
       &DailyQcResult::distinctness, 4},
      // A constant level lies on its fit: stuck, but no spike.
      {"stuck at one value", std::vector<double>(1440, 1.5), &DailyQcResult::spike, 1},
      {"one value 5 m off", with(Day(1), [](auto& v) { v[700] += 5; }),
       &DailyQcResult::out_of_range, 3},
      // The month's values span most of the tide: a shift must be large to leave it.
      {"the level 0.3 m higher", Day(1, 0.3), &DailyQcResult::shift, 1},
      {"the level 1.5 m higher", Day(1, 1.5), &DailyQcResult::shift, 3},
      // The limit is at least 3 times the day's typical spread over an hour, here about 0.3 m.
      {"a spike of 0.5 m", with(Day(1), [](auto& v) { v[500] += 0.5; }), &DailyQcResult::spike, 3},
      {"a spike of 0.2 m", with(Day(1), [](auto& v) { v[500] += 0.2; }), &DailyQcResult::spike, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DailyQcResult r = CheckDay(test::kRecordStart, c.values, 60, month);
    EXPECT_EQ(r.*c.check, c.expected);
  }
}

TEST(DailyQc, TheSecondPassFindsASpikeTheFirstOneHid) {
  std::vector<double> v = Day(3);
  v[600] += 2.0;
  v[610] += 0.4;
  EXPECT_EQ(LocalFitSpikes(v, {}), (std::vector<size_t>{600, 610}));
  DailyQcConfig once;
  once.spike_passes = 1;
  EXPECT_EQ(LocalFitSpikes(v, once), (std::vector<size_t>{600}));
}

TEST(DailyQc, SummaryLinesReadBackAndDaysAreJudgedByTheDaysBefore) {
  std::vector<double> times, values;
  for (int d = 0; d < 25; ++d) {
    const auto day = Day(d, d == 24 ? 1.5 : 0.0);
    for (size_t i = 0; i < day.size(); ++i) {
      times.push_back(test::kRecordStart + d * 86400.0 + 60.0 * static_cast<double>(i));
      values.push_back(day[i]);
    }
  }
  const auto days = CheckDays(times, values, 60);
  ASSERT_EQ(days.size(), 25u);
  EXPECT_EQ(days[14].shift, 2);  // 14 days before it: not yet a judge
  EXPECT_EQ(days[15].shift, 1);
  EXPECT_EQ(days[24].shift, 3);
  const std::string line = DailyQcLine(days[24]);
  EXPECT_EQ(line.substr(0, 11), "2027-01-25,");
  const auto back = ParseDailyQcLine(line);
  ASSERT_TRUE(back && back->mean);
  EXPECT_EQ(back->day, days[24].day);
  EXPECT_EQ(back->shift, 3);
  EXPECT_EQ(back->samples, 1440);
  EXPECT_NEAR(*back->mean, *days[24].mean, 1e-4);
  EXPECT_FALSE(ParseDailyQcLine(kDailyQcHeader));
  EXPECT_EQ(DailyQcFileName("Pier Tide", test::kRecordStart), "Pier Tide_daily_2027.csv");
}

// The facility's own scripts, run on a generated month with spikes of many sizes (at the ends of
// days too), a moved datum, a stuck sensor and incomplete days, made
// data/daily_expected.csv (make_daily_fixture.R says how). Every day must come out the same.
TEST(DailyQc, AgreesWithTheFacilitysScriptsDayByDay) {
  std::ifstream input(std::string(HL_QUALITY_FIXTURES) + "/daily_input.csv");
  ASSERT_TRUE(input) << "no daily_input.csv";
  std::vector<double> times, values;
  std::map<int64_t, std::pair<std::vector<double>, std::vector<double>>> days;
  std::string line;
  std::getline(input, line);
  while (std::getline(input, line)) {
    double t = 0, v = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf", &t, &v), 2) << line;
    times.push_back(t);
    values.push_back(v);
    auto& day = days[static_cast<int64_t>(t) / 86400];
    day.first.push_back(t);
    day.second.push_back(v);
  }
  const std::vector<DailyQcResult> results = CheckDays(times, values, 180);

  std::ifstream expected(std::string(HL_QUALITY_FIXTURES) + "/daily_expected.csv");
  ASSERT_TRUE(expected) << "no daily_expected.csv";
  std::getline(expected, line);
  size_t n = 0, shifts = 0, spikes = 0, judged = 0;
  for (; std::getline(expected, line); ++n) {
    ASSERT_LT(n, results.size());
    const DailyQcResult& r = results[n];
    std::istringstream fields(line);
    std::string date, samples, distinct, out_of_range, month_days, quantile, shift, count, at;
    for (std::string* f :
         {&date, &samples, &distinct, &out_of_range, &month_days, &quantile, &shift, &count})
      std::getline(fields, *f, ',');
    std::getline(fields, at);
    SCOPED_TRACE(date);
    EXPECT_EQ(DailyQcLine(r).substr(0, 10), date);
    EXPECT_EQ(r.samples, std::stoi(samples));
    EXPECT_EQ(r.distinct, std::stoi(distinct));
    EXPECT_EQ(r.out_of_range_count, std::stoi(out_of_range));
    EXPECT_EQ(r.out_of_range, std::stoi(out_of_range) > 0 ? 3 : 1);
    // The shift is judged here only with 15 days of the month before.
    if (std::stoi(month_days) >= 15) {
      ++judged;
      ASSERT_TRUE(r.mean_quantile);
      EXPECT_NEAR(*r.mean_quantile, std::stod(quantile), 1e-9);
      EXPECT_EQ(r.shift, shift == "1" ? 3 : 1);
      shifts += shift == "1";
    } else {
      EXPECT_EQ(r.shift, 2);
    }
    EXPECT_EQ(r.spike_count, std::stoi(count));
    spikes += static_cast<size_t>(std::stoi(count));
    std::vector<double> want;
    for (std::istringstream list(at); std::getline(list, date, ';');)
      want.push_back(std::stod(date));
    const auto& day = days.at(static_cast<int64_t>(r.day) / 86400);
    std::vector<double> found;
    for (size_t i : LocalFitSpikes(day.second, {})) found.push_back(day.first[i]);
    EXPECT_EQ(found, want);
  }
  EXPECT_EQ(n, results.size());
  // The fixture must exercise what it claims to: spikes found and missed, shifts judged.
  EXPECT_GE(spikes, 10u);
  EXPECT_GE(shifts, 2u);
  EXPECT_GE(judged, 15u);
}

}  // namespace
}  // namespace hl
