#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "SyntheticTide.h"
#include "quality/DifferenceQc.h"

namespace hl {
namespace {

// Two sensors of one gauge a week long, each with its own noise: the second reads 0.12 m lower
// (its datum) and may have a fault from `from` on.
struct Pair {
  test::Record a, b;
};
Pair MakePair(const std::function<double(double)>& fault, double days = 7) {
  test::RecordShape shape;
  shape.days = days;
  shape.draw = 1;
  Pair p;
  p.a = test::MakeRecord(test::SemidiurnalTide(), shape);
  shape.draw = 2;
  p.b = test::MakeRecord(test::SemidiurnalTide(), shape,
                         [&](double t, double v) { return v - 0.12 + fault(t); });
  return p;
}

// The first time the pair is flagged at or above `flag`; nullopt when never.
std::optional<double> FirstFlagged(const Pair& p, const DifferenceTest& test, QcFlag flag) {
  DifferenceQc qc(test);
  for (size_t i = 0; i < p.a.times.size(); ++i)
    if (FlagValue(qc.Push(p.a.times[i], p.a.values[i], p.b.values[i])) >= FlagValue(flag) &&
        FlagValue(flag) != FlagValue(QcFlag::kNotEvaluated))
      return p.a.times[i];
  return std::nullopt;
}

TEST(DifferenceQc, ADriftingOrSteppingSensorShowsWithinHoursAndAFaultFreePairNever) {
  const double from = test::kRecordStart + 3 * 86400;
  const struct {
    const char* name;
    std::function<double(double)> fault;
    std::optional<double> earliest_hours, latest_hours;  // of the first suspect after `from`
  } cases[] = {
      {"fault free", [](double) { return 0.0; }, std::nullopt, std::nullopt},
      // 3 cm at 1 cm an hour: a little after 3 hours, the median barely moving by then.
      {"drifting 1 cm an hour", [&](double t) { return t < from ? 0 : (t - from) / 3600 * 0.01; },
       2.5, 4.5},
      // A day's median trails a steady drift by half a day: 1.2 cm behind.
      {"drifting 1 mm an hour", [&](double t) { return t < from ? 0 : (t - from) / 3600 * 0.001; },
       std::nullopt, std::nullopt},
      {"stepping 5 cm", [&](double t) { return t < from ? 0 : 0.05; }, 0.0, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pair p = MakePair(c.fault);
    const auto first = FirstFlagged(p, DifferenceTest{}, QcFlag::kSuspect);
    if (!c.earliest_hours) {
      EXPECT_FALSE(first) << (*first - test::kRecordStart) / 3600 << " h";
      continue;
    }
    ASSERT_TRUE(first);
    EXPECT_GE((*first - from) / 3600, *c.earliest_hours);
    EXPECT_LE((*first - from) / 3600, *c.latest_hours);
  }
}

TEST(DifferenceQc, TheFailLimitAndTheWindowAreTheOperatorsToSet) {
  const double from = test::kRecordStart + 3 * 86400;
  const Pair p = MakePair([&](double t) { return t < from ? 0 : (t - from) / 3600 * 0.01; });
  DifferenceTest test;
  test.fail = 0.08;
  const auto fail = FirstFlagged(p, test, QcFlag::kFail);
  ASSERT_TRUE(fail);
  EXPECT_NEAR((*fail - from) / 3600, 8.0, 1.0);
  // Over three hours the median trails the drift by 1.5 cm only: it never gets 3 cm ahead.
  test.fail.reset();
  test.window_seconds = 3 * 3600;
  EXPECT_FALSE(FirstFlagged(p, test, QcFlag::kSuspect));
}

TEST(DifferenceQc, NotEvaluatedWithoutBothValuesOrBeforeTheWindowHasEnough) {
  DifferenceQc qc;
  const double nan = std::nan("");
  for (size_t i = 0; i + 1 < DifferenceQc::kFewest; ++i)
    EXPECT_EQ(qc.Push(60.0 * static_cast<double>(i), 1.0, 0.9), QcFlag::kNotEvaluated);
  EXPECT_EQ(qc.Push(3600, nan, 0.9), QcFlag::kNotEvaluated);
  EXPECT_EQ(qc.Push(3660, 1.0, nan), QcFlag::kNotEvaluated);
  EXPECT_EQ(qc.Push(3720, 1.0, 0.9), QcFlag::kGood);
  EXPECT_EQ(qc.Push(3780, 1.2, 0.9), QcFlag::kSuspect);
  EXPECT_NEAR(*qc.Difference(), 0.3, 1e-12);
  EXPECT_NEAR(*qc.Median(), 0.1, 1e-12);

  // The partner's sample is the nearest one within a minute.
  const std::vector<double> times = {0, 60, 120, 300}, values = {1, 2, 3, 4};
  EXPECT_EQ(PartnerValueAt(times, values, 70, kPairSeconds), 2);
  EXPECT_EQ(PartnerValueAt(times, values, 100, kPairSeconds), 3);
  EXPECT_EQ(PartnerValueAt(times, values, 360, kPairSeconds), 4);
  EXPECT_TRUE(std::isnan(PartnerValueAt(times, values, 200, kPairSeconds)));
  EXPECT_TRUE(std::isnan(PartnerValueAt({}, {}, 0, kPairSeconds)));
}

}  // namespace
}  // namespace hl
