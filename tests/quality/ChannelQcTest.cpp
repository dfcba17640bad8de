#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quality/ChannelQc.h"
#include "quality/QcFile.h"

namespace hl {
namespace {

const double kNaN = std::nan("");

// Final flags of every sample, checked one by one as they arrive (the last one's spike stays 2).
std::vector<QcRecord> RealTime(const ChannelQcConfig& config, const std::vector<double>& times,
                               const std::vector<double>& values) {
  ChannelQc qc(config);
  std::vector<QcRecord> out;
  for (size_t i = 0; i < values.size(); ++i)
    if (const QcRecord* done = qc.Push(times[i], values[i])) out.push_back(*done);
  if (qc.Newest()) out.push_back(*qc.Newest());
  return out;
}

std::vector<double> Minutes(size_t n) {
  std::vector<double> t;
  for (size_t i = 0; i < n; ++i) t.push_back(1.7e9 + 60.0 * static_cast<double>(i));
  return t;
}

// The flags of one test as a string of digits, one per sample.
std::string Flags(const std::vector<QcRecord>& records, QcTest test) {
  std::string s;
  for (const QcRecord& r : records) s += FlagDigit(r.Flag(test));
  return s;
}
std::string Aggregates(const std::vector<QcRecord>& records) {
  std::string s;
  for (const QcRecord& r : records) s += FlagDigit(r.aggregate);
  return s;
}

TEST(QcAggregate, WorstFlagWinsAndNotEvaluatedOnlyWhenNothingRan) {
  using F = QcFlag;
  const struct {
    std::array<F, kQcTests> flags;
    F expected;
  } cases[] = {
      {{F::kGood, F::kSuspect, F::kFail, F::kGood, F::kGood}, F::kFail},
      {{F::kGood, F::kSuspect, F::kGood, F::kNotEvaluated, F::kGood}, F::kSuspect},
      {{F::kNotEvaluated, F::kGood, F::kNotEvaluated, F::kNotEvaluated, F::kNotEvaluated},
       F::kGood},
      {{F::kNotEvaluated, F::kNotEvaluated, F::kNotEvaluated, F::kNotEvaluated, F::kNotEvaluated},
       F::kNotEvaluated},
      {{F::kMissing, F::kMissing, F::kMissing, F::kMissing, F::kMissing}, F::kMissing},
  };
  for (const auto& c : cases) EXPECT_EQ(AggregateFlag(c.flags), c.expected);
}

TEST(QcGrossRange, BoundsPassAndEachSpanFlagsItsOwnLevel) {
  ChannelQcConfig config;
  config.gross = GrossRangeTest{std::make_pair(-1.0, 6.0), std::make_pair(0.0, 5.0)};
  const std::vector<double> values = {-1.0001, -1.0, -0.5, 0.0, 2.5, 5.0, 5.01, 6.0, 6.0001, kNaN};
  EXPECT_EQ(Flags(RealTime(config, Minutes(values.size()), values), QcTest::kGross), "4331113349");

  // Only a suspect span: nothing fails.
  config.gross = GrossRangeTest{std::nullopt, std::make_pair(0.0, 5.0)};
  EXPECT_EQ(Flags(RealTime(config, Minutes(3), {-100.0, 1.0, 100.0}), QcTest::kGross), "313");
  // Test off: 2 for a value, 9 still for a missing one.
  config.gross.reset();
  EXPECT_EQ(Flags(RealTime(config, Minutes(2), {1.0, kNaN}), QcTest::kGross), "29");
}

TEST(QcSpike, DecidedWhenTheNextSampleArrives) {
  ChannelQcConfig config;
  config.spike = SpikeTest{0.2, 0.5};
  const auto t = Minutes(10);
  const struct {
    std::vector<double> values;
    std::string expected;
  } cases[] = {
      // First and newest are 2; deviations from the mean of the neighbours: 0, 0.6, 0.2 (equal to
      // the suspect threshold: passes), 0.3, 0.5 (equal to fail: suspect), and a dip that pulls
      // its neighbours' references half-way.
      {{1.0, 1.0, 1.0}, "212"},
      {{1.0, 1.6, 1.0}, "242"},
      {{1.0, 1.2, 1.0}, "212"},
      {{1.0, 1.3, 1.0}, "232"},
      {{1.0, 0.5, 1.0}, "232"},
      {{1.0, 1.0, 0.0, 1.0, 1.0}, "23432"},
      // A missing neighbour leaves its neighbours not evaluated.
      {{1.0, 1.0, kNaN, 5.0, 1.0, 1.0}, "229242"},
      {{5.0}, "2"},
  };
  for (const auto& c : cases) {
    const std::vector<double> times(t.begin(), t.begin() + static_cast<long>(c.values.size()));
    EXPECT_EQ(Flags(RealTime(config, times, c.values), QcTest::kSpike), c.expected) << c.expected;
  }
}

TEST(QcRateOfChange, PerSecondOnTheSampleTimes) {
  ChannelQcConfig config;
  config.rate = RateTest{0.5, 1.0};
  // Steps of 0.5 in 1 s (equal to suspect: passes), 0.75 (suspect), 1 (equal to fail: suspect),
  // 1.5 (fail), 1 in 2 s (passes), then a second sample at the same instant, a missing value and
  // the sample after it: none of them can be evaluated.
  const std::vector<double> times = {0, 1, 2, 3, 4, 6, 6, 7, 8};
  const std::vector<double> values = {0, 0.5, 1.25, 2.25, 0.75, 1.75, 2, kNaN, 2};
  EXPECT_EQ(Flags(RealTime(config, times, values), QcTest::kRate), "113341292");

  config.rate->fail.reset();  // without a fail threshold nothing fails
  EXPECT_EQ(Flags(RealTime(config, {0, 10}, {0, 100}), QcTest::kRate), "13");
}

TEST(QcGap, ASampleLateAfterItsPredecessorIsSuspect) {
  ChannelQcConfig config;
  config.gap = GapTest{90};
  EXPECT_EQ(
      Flags(RealTime(config, {0, 60, 150, 241, 300, 1000}, {1, 1, 1, 1, kNaN, 1}), QcTest::kGap),
      "111393");
}

TEST(QcFlatLine, WindowsCountedInTheMedianInterval) {
  ChannelQcConfig config;
  config.flat = FlatLineTest{180, 300, 0.01};  // k = 3 and 5 at one sample a minute
  const struct {
    std::vector<double> values;
    std::string expected;
  } cases[] = {
      // Suspect from the fourth equal value (a full window of 3 + 1), fail from the sixth.
      {{1, 1, 1, 1, 1, 1, 1}, "1113344"},
      // A spread equal to the tolerance is not below it.
      {{1, 1.01, 1, 1.01, 1, 1.01}, "111111"},
      {{1, 1.005, 1, 1.005, 1, 1.005}, "111334"},
      // A step ends the flat spell; a missing value starts the count again.
      {{1, 1, 1, 1, 2, 2, 2, 2}, "11131113"},
      {{1, 1, 1, kNaN, 1, 1, 1, 1}, "11191113"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Flags(RealTime(config, Minutes(c.values.size()), c.values), QcTest::kFlat),
              c.expected)
        << c.expected;

  // Irregular times: with samples every 120 s the suspect window is one sample (k = 1) and the
  // fail window two.
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) times.push_back(120.0 * i);
  EXPECT_EQ(Flags(RealTime(config, times, {1, 1, 1, 2, 2}), QcTest::kFlat), "13413");
  // One long gap does not move the median.
  EXPECT_EQ(
      Flags(RealTime(config, {0, 60, 120, 3000, 3060, 3120}, {1, 1, 1, 1, 1, 1}), QcTest::kFlat),
      "111334");
}

TEST(QcSeries, BatchAndRealTimeAgreeOnARegularSeries) {
  ChannelQcConfig config;
  config.gross = GrossRangeTest{std::make_pair(-5.0, 5.0), std::make_pair(-3.0, 3.0)};
  config.spike = SpikeTest{0.1, 0.3};
  config.rate = RateTest{0.005, 0.01};
  config.flat = FlatLineTest{300, 600, 0.0005};
  config.gap = GapTest{90};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  std::vector<double> values;
  for (int i = 0; i < 2000; ++i) values.push_back(i % 97 == 0 ? kNaN : noise(random));
  const auto times = Minutes(values.size());
  std::vector<SeriesSample> samples;
  for (size_t i = 0; i < values.size(); ++i) samples.push_back({times[i], values[i], {}});
  const auto batch = CheckSeries(samples, config);
  const auto real_time = RealTime(config, times, values);
  ASSERT_EQ(batch.size(), values.size());
  EXPECT_EQ(Aggregates(batch), Aggregates(real_time));
  for (QcTest test : {QcTest::kGross, QcTest::kSpike, QcTest::kRate, QcTest::kFlat, QcTest::kGap})
    EXPECT_EQ(Flags(batch, test), Flags(real_time, test));
}

// A month of a tide a minute with known faults put in: every fault is found where it was put,
// and nothing else is flagged.
TEST(QcSeries, LongSeriesFindsTheFaultsPutIn) {
  ChannelQcConfig config;
  config.gross = GrossRangeTest{std::make_pair(-1.0, 7.0), std::make_pair(0.0, 6.5)};
  config.spike = SpikeTest{0.15, 0.4};
  config.rate = RateTest{0.004, 0.01};  // the tide itself changes by at most ~0.0011 m/s
  config.flat = FlatLineTest{600, 1800, 0.0005};
  config.gap = GapTest{150};

  const int n = 30 * 1440;
  std::vector<SeriesSample> samples;
  std::set<int> spikes, flats_from, jumps, gaps, missing;
  for (int i = 100; i < n - 100; i += 2711) spikes.insert(i);
  for (int i = 1500; i < n - 100; i += 5003) flats_from.insert(i);
  for (int i = 3000; i < n - 100; i += 7919) jumps.insert(i);
  for (int i = 700; i < n - 100; i += 6007) gaps.insert(i);
  for (int i = 900; i < n - 100; i += 9001) missing.insert(i);
  double t = 1.7e9, offset = 0, held = 0;
  int flat_left = 0;
  for (int i = 0; i < n; ++i) {
    t += gaps.count(i) ? 600.0 : 60.0;
    if (jumps.count(i)) offset = offset == 0 ? 1.0 : 0.0;
    double v = 2.5 + offset + 2.0 * std::sin(2 * M_PI * (t - 1.7e9) / 44714.0);
    v = std::round(v * 1000) / 1000;  // stored with three decimals, as the mask writes it
    if (flats_from.count(i)) {
      flat_left = 40;
      held = v;
    }
    if (flat_left > 0) {
      --flat_left;
      v = held;
    }
    if (spikes.count(i)) v += 0.8;
    if (missing.count(i)) v = kNaN;
    samples.push_back({t, v, {}});
  }
  const auto records = CheckSeries(samples, config);
  ASSERT_EQ(records.size(), samples.size());
  for (int i = 0; i < n; ++i) {
    const QcRecord& r = records[static_cast<size_t>(i)];
    SCOPED_TRACE("sample " + std::to_string(i));
    if (missing.count(i)) {
      EXPECT_EQ(r.aggregate, QcFlag::kMissing);
      continue;
    }
    const bool next_to_missing = missing.count(i - 1) || missing.count(i + 1);
    const bool after_missing = missing.count(i - 1) > 0;
    // The end of a flat spell is a jump back to the tide.
    bool flat_end = false;
    for (int f : flats_from) flat_end = flat_end || i == f + 39 || i == f + 40;
    // Spikes fail; their neighbours are pulled half-way and are at most suspect. The samples on
    // either side of a gap have no spike flag: their neighbour across it says nothing.
    const bool beside_gap = gaps.count(i) || gaps.count(i + 1);
    if (beside_gap) {
      EXPECT_EQ(r.Flag(QcTest::kSpike), QcFlag::kNotEvaluated);
    } else if (spikes.count(i)) {
      EXPECT_EQ(r.Flag(QcTest::kSpike), QcFlag::kFail);
    } else if (!next_to_missing && i > 0 && i < n - 1 && !spikes.count(i - 1) &&
               !spikes.count(i + 1) && !jumps.count(i) && !jumps.count(i + 1) && !flat_end) {
      EXPECT_EQ(r.Flag(QcTest::kSpike), QcFlag::kGood);
    }
    // A jump of 1 m in a minute fails the rate test, and so do the spike's edges.
    const bool steep = jumps.count(i) || spikes.count(i) || spikes.count(i - 1);
    if (!after_missing && i > 0 && !flat_end) {
      EXPECT_EQ(r.Flag(QcTest::kRate), steep ? QcFlag::kFail : QcFlag::kGood);
    }
    EXPECT_EQ(r.Flag(QcTest::kGap), gaps.count(i) ? QcFlag::kSuspect : QcFlag::kGood);
    // Held 40 minutes: suspect from the 11th equal value on, fail from the 31st.
    int into_flat = -1;
    for (int f : flats_from)
      if (i >= f && i < f + 40) into_flat = i - f;
    const bool spike_in_window = [&] {
      for (int s : spikes)
        if (s <= i && s >= i - 30) return true;
      return false;
    }();
    const bool missing_in_window = [&] {
      for (int m : missing)
        if (m < i && m >= i - 31) return true;
      return false;
    }();
    if (!spike_in_window && !missing_in_window) {
      const QcFlag expected = into_flat >= 30   ? QcFlag::kFail
                              : into_flat >= 10 ? QcFlag::kSuspect
                                                : QcFlag::kGood;
      EXPECT_EQ(r.Flag(QcTest::kFlat), expected);
    }
    EXPECT_EQ(r.Flag(QcTest::kGross), QcFlag::kGood);
  }
}

}  // namespace
}  // namespace hl
