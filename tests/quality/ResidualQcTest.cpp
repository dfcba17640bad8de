#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SyntheticTide.h"
#include "quality/ChannelQc.h"

namespace hl {
namespace {

using test::Day;

// Every test on, with limits a semidiurnal gauge of 1 mm resolution would have.
ChannelQcConfig AllTests() {
  ChannelQcConfig c;
  c.gross = GrossRangeTest{std::make_pair(-1.0, 7.0), std::make_pair(0.0, 6.0)};
  c.spike = SpikeTest{0.15, 0.4};
  c.rate = RateTest{0.004, 0.01};
  c.flat = FlatLineTest{1200, 3600, 0.001};
  c.gap = GapTest{150};
  c.residual_range = GrossRangeTest{std::make_pair(-2.0, 2.0), std::make_pair(-1.2, 1.2)};
  c.residual_rate = RateTest{0.0005, 0.002};
  c.shift = LevelShiftTest{};
  c.timing = TimingTest{};
  c.attenuation = AttenuationTest{};
  c.flat_distinct = 3;
  return c;
}

std::vector<QcRecord> Check(const test::Record& r, const ChannelQcConfig& config,
                            const TideReference* reference) {
  ChannelQc qc(config);
  qc.SetPrediction(reference);
  std::vector<QcRecord> out;
  for (size_t i = 0; i < r.times.size(); ++i)
    if (const QcRecord* done = qc.Push(r.times[i], r.values[i])) out.push_back(*done);
  out.push_back(*qc.Newest());
  return out;
}

// The time of the first sample from `from` on whose flag of `test` is at least `flag`; NaN when
// none.
double FirstFlag(const std::vector<QcRecord>& records, QcTest test, QcFlag flag, double from) {
  for (const QcRecord& r : records)
    if (r.time >= from && r.Flag(test) != QcFlag::kMissing &&
        r.Flag(test) != QcFlag::kNotEvaluated && FlagValue(r.Flag(test)) >= FlagValue(flag))
      return r.time;
  return std::nan("");
}

int Count(const std::vector<QcRecord>& records, QcTest test, QcFlag flag, double from = 0,
          double to = 1e300) {
  int n = 0;
  for (const QcRecord& r : records) n += r.time >= from && r.time < to && r.Flag(test) == flag;
  return n;
}

const test::Tide kTide = test::SemidiurnalTide();
const test::FunctionReference kPrediction([](double t) { return kTide.At(t); });

// A storm surge: up by `height` over `rise` hours, down again over as long.
std::function<double(double, double)> Surge(double start, double height, double rise) {
  return [=](double t, double v) {
    const double x = (t - start) / (rise * 3600);
    if (x <= 0 || x >= 2) return v;
    return v + height * (x < 1 ? x : 2 - x) * (x < 1 ? x : 2 - x) * (3 - 2 * (x < 1 ? x : 2 - x));
  };
}

TEST(QcAgainstPrediction, FaultFreeRecordsPassEveryTest) {
  test::RecordShape micro_shape;
  micro_shape.days = 7;
  micro_shape.noise = 0.0008;
  micro_shape.weather = 0.02;
  const test::Tide micro = test::MicroTidalTide();
  const test::FunctionReference micro_prediction([&](double t) { return micro.At(t); });
  const struct {
    const char* name;
    test::Record record;
    const TideReference* prediction;
    bool timing_judged;
  } cases[] = {
      {"semidiurnal", test::MakeRecord(kTide, {}), &kPrediction, true},
      // A storm of two days, 0.8 m up over a day and down again, and a negative surge of 0.3 m
      // over as long.
      {"storm surges",
       test::MakeRecord(kTide, {},
                        [](double t, double v) {
                          return Surge(Day(3.5), -0.3, 24)(t, Surge(Day(1.2), 0.8, 24)(t, v));
                        }),
       &kPrediction, true},
      // 0.15 m of diurnal tide read to 1 mm: the level stands still at every slack water. The
      // lag of so small a tide is not judged.
      {"micro-tidal week", test::MakeRecord(micro, micro_shape), &micro_prediction, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto records = Check(c.record, AllTests(), c.prediction);
    for (int t = 0; t < kQcTests; ++t) {
      SCOPED_TRACE(std::string(kQcTestNames[static_cast<size_t>(t)]));
      EXPECT_EQ(Count(records, static_cast<QcTest>(t), QcFlag::kSuspect), 0);
      EXPECT_EQ(Count(records, static_cast<QcTest>(t), QcFlag::kFail), 0);
    }
    // Once a tidal day has been seen the window tests judge every sample.
    EXPECT_EQ(Count(records, QcTest::kAttenuation, QcFlag::kGood, Day(1.05)),
              Count(records, QcTest::kGross, QcFlag::kGood, Day(1.05)));
    EXPECT_EQ(Count(records, QcTest::kShift, QcFlag::kGood, Day(0.05)),
              Count(records, QcTest::kGross, QcFlag::kGood, Day(0.05)));
    EXPECT_EQ(Count(records, QcTest::kTiming, QcFlag::kGood) > 0, c.timing_judged);
  }

  // Surges that rise faster, 0.8 m in 6 hours and 0.5 m in 3: the residual moves by up to
  // 0.25 m an hour, but smoothly, and no level shift is found. (A surge that swells and falls
  // within a tidal cycle or two looks like a lag to the timing test: it is not asked here.)
  const auto fast =
      Check(test::MakeRecord(kTide, {},
                             [](double t, double v) {
                               return Surge(Day(4), -0.5, 3)(t, Surge(Day(2.2), 0.8, 6)(t, v));
                             }),
            AllTests(), &kPrediction);
  EXPECT_EQ(Count(fast, QcTest::kShift, QcFlag::kSuspect), 0);
  EXPECT_EQ(Count(fast, QcTest::kResidualRate, QcFlag::kSuspect), 0);

  // The same micro-tidal week judged by the level alone: flat at slack water.
  const auto alone = Check(test::MakeRecord(micro, micro_shape), AllTests(), nullptr);
  EXPECT_GT(Count(alone, QcTest::kFlat, QcFlag::kSuspect), 0);
  EXPECT_EQ(Count(alone, QcTest::kShift, QcFlag::kNotEvaluated), static_cast<int>(alone.size()));
}

TEST(QcAgainstPrediction, EachFaultIsFoundWithinItsTarget) {
  const double onset = Day(3);
  const struct {
    const char* name;
    std::function<double(double, double)> fault;
    QcTest test;
    double suspect_within_hours;  // the first suspect (or worse) after the onset
    double fail_within_hours;     // the first fail; 0 when the test only goes to suspect
  } cases[] = {
      {"0.30 m level shift", [&](double t, double v) { return t >= onset ? v + 0.30 : v; },
       QcTest::kShift, 1, 0},
      {"5 cm level shift", [&](double t, double v) { return t >= onset ? v + 0.05 : v; },
       QcTest::kShift, 1, 0},
      {"clock 12 minutes fast for a day",
       [&](double t, double v) {
         return t >= onset && t < onset + 86400 ? v - kTide.At(t) + kTide.At(t + 720) : v;
       },
       QcTest::kTiming, 20, 24},
      {"attenuated to 10 % for a day",
       [&](double t, double v) {
         return t >= onset && t < onset + 86400 ? kTide.mean + 0.1 * (v - kTide.mean) : v;
       },
       QcTest::kAttenuation, 9, 17},
      {"stuck, dithering by 1 mm for 3 hours",
       [&](double t, double v) {
         return t >= onset && t < onset + 3 * 3600
                    ? 2.0 + 0.001 * static_cast<double>(static_cast<int64_t>(t / 60) * 7919 % 3 - 1)
                    : v;
       },
       QcTest::kFlat, 0.5, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto records = Check(test::MakeRecord(kTide, {}, c.fault), AllTests(), &kPrediction);
    // Nothing before the fault.
    EXPECT_EQ(Count(records, c.test, QcFlag::kSuspect, 0, onset), 0);
    EXPECT_EQ(Count(records, c.test, QcFlag::kFail, 0, onset), 0);
    const double suspect = FirstFlag(records, c.test, QcFlag::kSuspect, onset);
    ASSERT_FALSE(std::isnan(suspect));
    EXPECT_LE(suspect - onset, c.suspect_within_hours * 3600);
    if (c.fail_within_hours > 0) {
      const double fail = FirstFlag(records, c.test, QcFlag::kFail, onset);
      ASSERT_FALSE(std::isnan(fail));
      EXPECT_LE(fail - onset, c.fail_within_hours * 3600);
    }
  }

  // The level judged alone misses the dithering sensor: its range is not below the tolerance.
  const auto alone = Check(test::MakeRecord(kTide, {}, cases[4].fault), AllTests(), nullptr);
  EXPECT_EQ(
      Count(alone, QcTest::kFlat, QcFlag::kSuspect) + Count(alone, QcTest::kFlat, QcFlag::kFail),
      0);
}

TEST(QcAgainstPrediction, TheLagAndTheGainAreMeasured) {
  // The fixture's gauge runs 60 s behind its prediction with 2 % more range.
  ChannelQc qc(AllTests());
  qc.SetPrediction(&kPrediction);
  const test::Record clean = test::MakeRecord(kTide, {});
  for (size_t i = 0; i < clean.times.size(); ++i) qc.Push(clean.times[i], clean.values[i]);
  ASSERT_TRUE(qc.Lag() && qc.Gain());
  EXPECT_NEAR(*qc.Lag(), 60, 10);
  EXPECT_NEAR(*qc.Gain(), 1.02, 0.02);
  EXPECT_NEAR(qc.Newest()->lag, *qc.Lag(), 1e-9);

  // A clock 12 minutes fast: by the end of a day the lag is most of it.
  qc.SetPrediction(&kPrediction);
  const test::Record fast = test::MakeRecord(kTide, {}, [](double t, double v) {
    return t >= Day(3) ? v - kTide.At(t) + kTide.At(t + 720) : v;
  });
  for (size_t i = 0; i < fast.times.size() && fast.times[i] < Day(4.1); ++i)
    qc.Push(fast.times[i], fast.values[i]);
  ASSERT_TRUE(qc.Lag());
  EXPECT_NEAR(*qc.Lag(), -720 + 60, 30);
  EXPECT_EQ(qc.Newest()->Flag(QcTest::kTiming), QcFlag::kFail);
}

TEST(QcLevelShift, SuspectUntilTheLevelIsAcceptedOrStepsBack) {
  const auto record = test::MakeRecord(
      kTide, {}, [](double t, double v) { return t >= Day(2) && t < Day(4) ? v + 0.3 : v; });
  ChannelQc qc(AllTests());
  qc.SetPrediction(&kPrediction);
  std::vector<QcRecord> out;
  std::optional<double> accepted;
  for (size_t i = 0; i < record.times.size(); ++i) {
    qc.Push(record.times[i], record.values[i]);
    out.push_back(*qc.Newest());
    if (record.times[i] == Day(3)) {
      EXPECT_NEAR(qc.PendingShift(), 0.3, 0.01);
      accepted = qc.AcceptLevel();
      EXPECT_EQ(qc.PendingShift(), 0);
      EXPECT_FALSE(qc.AcceptLevel());  // nothing pending any more
    }
  }
  ASSERT_TRUE(accepted);
  EXPECT_NEAR(*accepted, 0.3, 0.01);
  const double found = FirstFlag(out, QcTest::kShift, QcFlag::kSuspect, Day(2));
  EXPECT_LE(found - Day(2), 3600);
  // Suspect from then on until accepted, and only once for the step.
  EXPECT_EQ(Count(out, QcTest::kShift, QcFlag::kGood, found, Day(3)), 0);
  EXPECT_EQ(Count(out, QcTest::kShift, QcFlag::kSuspect, Day(3) + 1, Day(4)), 0);
  // The accepted level steps back: that is a step of its own, suspect again.
  EXPECT_LE(FirstFlag(out, QcTest::kShift, QcFlag::kSuspect, Day(4)) - Day(4), 3600);
  EXPECT_NEAR(qc.PendingShift(), -0.3, 0.01);

  // Unaccepted, a step back to where the level was ends the shift by itself.
  const auto back = Check(record, AllTests(), &kPrediction);
  EXPECT_GT(Count(back, QcTest::kShift, QcFlag::kSuspect, Day(2), Day(4)), 0);
  EXPECT_EQ(Count(back, QcTest::kShift, QcFlag::kSuspect, Day(4.1)), 0);
}

TEST(QcAgainstPrediction, WithoutAPredictionTheResidualTestsGive2) {
  const test::FunctionReference none([](double) { return std::nan(""); });
  const test::Record record = test::MakeRecord(kTide, {.days = 2});
  for (const TideReference* reference :
       {static_cast<const TideReference*>(nullptr), static_cast<const TideReference*>(&none)}) {
    const auto records = Check(record, AllTests(), reference);
    for (QcTest t : {QcTest::kResidualRange, QcTest::kResidualRate, QcTest::kShift, QcTest::kTiming,
                     QcTest::kAttenuation})
      EXPECT_EQ(Count(records, t, QcFlag::kNotEvaluated), static_cast<int>(records.size()));
    EXPECT_EQ(Count(records, QcTest::kGross, QcFlag::kGood), static_cast<int>(records.size()));
    EXPECT_TRUE(std::isnan(records.back().predicted));
  }
}

TEST(QcAgainstPrediction, ResidualRangeAndRateJudgeObservedMinusPredicted) {
  ChannelQcConfig config;
  config.residual_range = GrossRangeTest{std::make_pair(-1.0, 1.0), std::make_pair(-0.5, 0.5)};
  config.residual_rate = RateTest{0.001, 0.005};
  const test::FunctionReference tide([](double t) { return 3.0 + 1e-4 * (t - 1e6); });
  ChannelQc qc(config);
  qc.SetPrediction(&tide);
  // Residuals 0, 0.5 (at the suspect bound: passes), 0.51, -0.2, 1.2, 1.2 at 60 s apart: rates
  // 0 then 0.0083, 0.00017, 0.0118, 0.0233, 0.
  const std::vector<double> residuals = {0, 0.5, 0.51, -0.2, 1.2, 1.2};
  std::string range, rate;
  for (size_t i = 0; i < residuals.size(); ++i) {
    const double t = 1e6 + 60.0 * static_cast<double>(i);
    qc.Push(t, tide.PredictedAt(t) + residuals[i]);
    range += FlagDigit(qc.Newest()->Flag(QcTest::kResidualRange));
    rate += FlagDigit(qc.Newest()->Flag(QcTest::kResidualRate));
  }
  EXPECT_EQ(range, "113144");
  EXPECT_EQ(rate, "241441");
}

}  // namespace
}  // namespace hl
