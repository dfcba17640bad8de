#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "prediction/NaturalCubicSpline.h"
#include "prediction/PredictionSeries.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// ---------------------------------------------------------------------------------------------
// Natural cubic spline

NaturalCubicSpline FitPoints(const std::vector<double>& x, const std::vector<double>& y) {
  NaturalCubicSpline s(x.size());
  s.Fit(x.data(), y.data(), x.size());
  return s;
}

TEST(NaturalCubicSplineTest, MatchesHandSolvedNaturalSplines) {
  struct Case {
    std::vector<double> x, y;
    double at, expected;
  };
  // Uniform knots 0..3 through 0, 1, 0, 1: M = 0, -4, 4, 0.
  // Knots 0, 1, 3 through 0, 2, 0: M = 0, -3, 0.
  const Case cases[] = {
      {{0, 1, 2, 3}, {0, 1, 0, 1}, 0.5, 0.75}, {{0, 1, 2, 3}, {0, 1, 0, 1}, 1.5, 0.5},
      {{0, 1, 2, 3}, {0, 1, 0, 1}, 2.5, 0.25}, {{0, 1, 3}, {0, 2, 0}, 0.5, 1.1875},
      {{0, 1, 3}, {0, 2, 0}, 2.0, 1.75},       {{0, 1, 3}, {0, 2, 0}, 1.0, 2.0},
  };
  for (const Case& c : cases) {
    const NaturalCubicSpline s = FitPoints(c.x, c.y);
    EXPECT_NEAR(s.Evaluate(c.at), c.expected, 1e-12) << "at " << c.at;
  }
  // Second derivatives at the interior knots, from either side.
  const NaturalCubicSpline s = FitPoints({0, 1, 2, 3}, {0, 1, 0, 1});
  EXPECT_NEAR(s.SecondDerivative(1.0), -4.0, 1e-12);
  EXPECT_NEAR(s.SecondDerivative(1.0 - 1e-9), -4.0, 1e-6);
  EXPECT_NEAR(s.SecondDerivative(2.0), 4.0, 1e-12);
  EXPECT_NEAR(s.SecondDerivative(2.0 - 1e-9), 4.0, 1e-6);
}

// Uneven knots and rough heights, as a stress for the solve.
struct RoughData {
  std::vector<double> x, y;
  RoughData() {
    double xi = -7.5;
    for (int i = 0; i < 40; ++i) {
      x.push_back(xi);
      y.push_back(std::sin(i * 0.9) * 1000.0 + (i % 3) * 250.0);
      xi += 0.5 + (i * 7 % 5);
    }
  }
};

TEST(NaturalCubicSplineTest, ExactAtKnotsContinuousAndNaturalAtTheEnds) {
  const RoughData d;
  const NaturalCubicSpline s = FitPoints(d.x, d.y);
  const double eps = 1e-7;
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    EXPECT_EQ(s.Evaluate(d.x[i]), d.y[i]) << "knot " << i;
    if (i == 0 || i + 1 == d.x.size()) continue;
    // Value, slope and curvature agree from both sides of each interior knot.
    EXPECT_NEAR(s.Evaluate(d.x[i] - eps), d.y[i], 1e-3);
    const double left_slope = (s.Evaluate(d.x[i]) - s.Evaluate(d.x[i] - eps)) / eps;
    const double right_slope = (s.Evaluate(d.x[i] + eps) - s.Evaluate(d.x[i])) / eps;
    EXPECT_NEAR(left_slope, right_slope, 1e-2 * (1 + std::fabs(left_slope)));
    EXPECT_NEAR(s.SecondDerivative(d.x[i] - 1e-9), s.SecondDerivative(d.x[i]),
                1e-4 * (1 + std::fabs(s.SecondDerivative(d.x[i]))));
  }
  EXPECT_NEAR(s.SecondDerivative(d.x.front()), 0.0, 1e-9);
  EXPECT_NEAR(s.SecondDerivative(d.x.back() - 1e-9), 0.0, 1e-4);
}

TEST(NaturalCubicSplineTest, ReproducesAStraightLine) {
  const NaturalCubicSpline s = FitPoints({-2, 0, 0.5, 4, 9}, {-7, -1, 0.5, 11, 26});
  for (double x = -5; x <= 12; x += 0.37) EXPECT_NEAR(s.Evaluate(x), 3 * x - 1, 1e-9) << x;
}

TEST(NaturalCubicSplineTest, FewPoints) {
  NaturalCubicSpline s(4);
  EXPECT_EQ(s.Evaluate(3.0), 0.0);
  const double one_x = 2.0, one_y = 5.0;
  s.Fit(&one_x, &one_y, 1);
  EXPECT_EQ(s.Evaluate(-10.0), 5.0);
  EXPECT_EQ(s.Evaluate(10.0), 5.0);
  const double two_x[] = {0.0, 2.0}, two_y[] = {1.0, 5.0};
  s.Fit(two_x, two_y, 2);
  EXPECT_DOUBLE_EQ(s.Evaluate(0.5), 2.0);
  EXPECT_DOUBLE_EQ(s.Evaluate(3.0), 7.0);
}

TEST(NaturalCubicSplineTest, FillUniformAgreesWithEvaluate) {
  const RoughData d;
  const NaturalCubicSpline s = FitPoints(d.x, d.y);
  struct Fill {
    double x0, step;
    std::size_t count;
  };
  // Starting left of the first knot, ending right of the last; steps finer and coarser than
  // the knot spacing; a step landing on every knot (all knots are multiples of 0.5).
  const Fill fills[] = {{-12.0, 0.5, 300}, {-9.3, 0.173, 1000}, {-7.5, 3.7, 40}, {0.25, 11.0, 5}};
  for (const Fill& f : fills) {
    std::vector<double> out(f.count + 1, -99.0);
    s.FillUniform(f.x0, f.step, f.count, 10.0, out.data());
    for (std::size_t j = 0; j < f.count; ++j) {
      const double x = f.x0 + j * f.step;
      EXPECT_NEAR(out[j], s.Evaluate(x) / 10.0, 1e-9 * (1 + std::fabs(out[j]))) << x;
    }
    EXPECT_EQ(out[f.count], -99.0) << "wrote past count";
  }
  // On the knots the fill gives the heights divided exactly.
  std::vector<double> out(300);
  s.FillUniform(-12.0, 0.5, out.size(), 1000.0, out.data());
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    const auto j = static_cast<std::size_t>((d.x[i] + 12.0) / 0.5);
    ASSERT_LT(j, out.size());
    EXPECT_EQ(out[j], d.y[i] / 1000.0) << "knot " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Prediction files

constexpr int kCommonLastMinute = 8759 * 60;  // 23:00 on 31 December of a 365-day year
constexpr int kLeapLastMinute = 8783 * 60;
constexpr int kCommonYearEnd = 8760 * 60 - 1;  // 23:59 on 31 December
constexpr int kLeapYearEnd = 8784 * 60 - 1;

TDateTime InCommonYear() {
  return EncodeDate(2026, 6, 15) + 0.5;
}
TDateTime InLeapYear() {
  return EncodeDate(2024, 6, 15) + 0.5;
}

std::string Fields(const std::vector<int>& values) {
  std::string s;
  char field[16];
  for (int v : values) {
    std::snprintf(field, sizeof field, "%5d", v);
    s += field;
  }
  return s;
}

// A header line and `lines` value lines; value k (counting over all lines) is value_of(k).
std::string FileText(int lines, const std::function<int(int)>& value_of,
                     const std::string& eol = "\n") {
  std::string s = "Hourly predicted heights (mm)" + eol;
  for (int line = 0; line < lines; ++line) {
    std::vector<int> v;
    for (int i = 0; i < 12; ++i) v.push_back(value_of(line * 12 + i));
    s += Fields(v) + eol;
  }
  return s;
}

// A tide-like curve in whole millimetres, never linear over a few hours.
int Varied(int k) {
  return static_cast<int>(std::lround(2500 + 1200 * std::sin(k * 0.506)));
}

class PredictionsTest : public ::testing::Test {
 protected:
  FixedClock clock_{InCommonYear()};
  Predictions p_{clock_};

  double Height(int k) const { return p_.Series(1).hourly_y[k]; }
  double Minute(int m) const { return p_.MinuteTable(1)[m]; }
};

TEST_F(PredictionsTest, StartsAtZeroAndLoadsEveryHourExactly) {
  for (int n = 1; n <= Predictions::kSlots; ++n)
    for (int m : {0, 1000, kLeapLastMinute, Predictions::kMinuteEntries - 1})
      EXPECT_EQ(p_.MinuteTable(n)[m], 0.0);

  p_.LoadPredictionBytes(2, FileText(730, Varied));
  for (int k = 0; k < 8760; ++k) {
    ASSERT_EQ(p_.Series(2).hourly_y[k], Varied(k));
    ASSERT_EQ(p_.MinuteTable(2)[60 * k], Varied(k) / 1000.0) << "hour " << k;
  }
  // Between the hours the curve is the spline, not a step or a straight line.
  EXPECT_GT(p_.MinuteTable(2)[30], 0.5);
  EXPECT_NE(p_.MinuteTable(2)[30], (Varied(0) + Varied(1)) / 2000.0);
  // Minutes after the year's last minute are not computed; the other slots are untouched.
  for (int m = kCommonYearEnd + 1; m < Predictions::kMinuteEntries; ++m)
    ASSERT_EQ(p_.MinuteTable(2)[m], 0.0);
  EXPECT_EQ(p_.MinuteTable(1)[60], 0.0);
  EXPECT_EQ(p_.MinuteTable(3)[60], 0.0);

  p_.ZeroTables();
  EXPECT_EQ(p_.MinuteTable(2)[60], 0.0);
}

TEST_F(PredictionsTest, FieldsKeepOnlyTheirDigits) {
  struct Case {
    const char* field;
    int expected;
  };
  const Case cases[] = {{"     ", 0},  {"-1234", 1234},  {"1 234", 1234}, {"12.34", 1234},
                        {"+0042", 42}, {"99999", 99999}, {"0 0 1", 1}};
  for (const Case& c : cases) {
    const std::string text = "header\n" + std::string(c.field) +
                             Fields({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) + "\n" +
                             Fields({13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}) + "\n";
    p_.LoadPredictionBytes(1, text);
    EXPECT_EQ(Height(0), c.expected) << '"' << c.field << '"';
    // The fields after it are unaffected.
    EXPECT_EQ(Height(1), 2);
    EXPECT_EQ(Height(11), 12);
    EXPECT_EQ(Height(12), 13);
  }
}

TEST_F(PredictionsTest, LineLengthsDecideWhereValuesComeFrom) {
  const std::string line0 = Fields({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const std::string line1 = Fields({1234, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
  const std::string line2 = Fields({25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36});
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> expected;  // values 0, 11, 12, 23, 24
  };
  const Case cases[] = {
      {"exact lines", "h\n" + line0 + "\n" + line1 + "\n" + line2 + "\n", {1, 12, 1234, 24, 25}},
      {"blanks after column 60 ignored",
       "h\n" + line0 + "     \r\n" + line1 + " \n" + line2 + "\n",
       {1, 12, 1234, 24, 25}},
      {"no header", line0 + "\n" + line1 + "\n" + line2 + "\n", {1234, 24, 25, 36, 0}},
      {"file ends inside a field", "h\n" + line0 + "\n" + line1.substr(0, 3), {1, 12, 12, 0, 0}},
      {"empty file", "", {0, 0, 0, 0, 0}},
      {"header only, no line feed", line0, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    p_.LoadPredictionBytes(1, c.text);
    const int at[] = {0, 11, 12, 23, 24};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Height(at[i]), c.expected[i]) << c.name << ", " << at[i];
    EXPECT_EQ(Height(8759), 0) << c.name;
    EXPECT_EQ(Minute(60 * 12), c.expected[2] / 1000.0) << c.name;
  }
}

// Read on, a value line of another shape would move every later hour (a short line runs into the
// next, an extra line pushes the year back by twelve hours): the file is refused, the message
// names the line, and the slot keeps its table.
TEST_F(PredictionsTest, AValueLineOfAnotherShapeRefusesTheFileAndNamesTheLine) {
  const std::string good = FileText(730, Varied);
  ASSERT_FALSE(p_.LoadPredictionBytes(1, good));
  const std::vector<double> before(p_.MinuteTable(1),
                                   p_.MinuteTable(1) + Predictions::kMinuteEntries);
  const size_t line2 = good.find('\n') + 1;  // the first value line
  const size_t line5 = good.find('\n', good.find('\n', good.find('\n', line2) + 1) + 1) + 1;
  const std::string digits(100000, '7');
  struct Case {
    const char* name;
    std::string text;
    std::string note;
  };
  const Case cases[] = {
      {"a long line of digits before the first",
       good.substr(0, line2) + digits + "\n" + good.substr(line2),
       "line 2 holds more than twelve fields of five characters"},
      {"a short line", good.substr(0, line5) + good.substr(line5 + 5),
       "line 5 holds 55 characters where twelve fields of five are"},
      {"digits after the twelfth field",
       good.substr(0, line5 + 60) + "12" + good.substr(line5 + 60),
       "line 5 holds more than twelve fields"},
      {"a letter in a field", good.substr(0, line5 + 7) + "x" + good.substr(line5 + 8),
       "line 5 holds a character that is not a digit, blank, sign or point in column 8"},
      {"a tab in a field", good.substr(0, line2) + "\t" + good.substr(line2 + 1), "column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = p_.LoadPredictionBytes(1, c.text);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find(c.note), std::string::npos) << *failure;
    EXPECT_NE(failure->find("not loaded"), std::string::npos) << *failure;
    for (int m = 0; m < Predictions::kMinuteEntries; m += 37)
      ASSERT_EQ(p_.MinuteTable(1)[m], before[static_cast<size_t>(m)]) << m;
  }
}

TEST_F(PredictionsTest, CarriageReturnLineFeedReadsLikeLineFeed) {
  Predictions lf(clock_);
  lf.LoadPredictionBytes(1, FileText(730, Varied, "\n"));
  p_.LoadPredictionBytes(1, FileText(730, Varied, "\r\n"));
  for (int k = 0; k < 8760; ++k) ASSERT_EQ(Height(k), lf.Series(1).hourly_y[k]) << k;
  for (int m = 0; m < Predictions::kMinuteEntries; ++m)
    ASSERT_EQ(Minute(m), lf.MinuteTable(1)[m]) << m;
}

// The last hour of the year has no hourly point after it; its minutes continue the curve, so the
// year's last minute is predicted too. Heights rising by 1 mm an hour give a straight spline.
TEST_F(PredictionsTest, TheLastHourOfTheYearContinuesTheCurve) {
  struct Case {
    const char* name;
    TDateTime now;
    int lines;
    int year_end;
  };
  const Case cases[] = {{"365 days", InCommonYear(), 730, kCommonYearEnd},
                        {"366 days", InLeapYear(), 732, kLeapYearEnd}};
  for (const Case& c : cases) {
    clock_.Set(c.now, c.now);
    p_.ZeroTables();
    p_.LoadPredictionBytes(1, FileText(c.lines, [](int k) { return 1000 + k; }));
    const int last_hour = (c.year_end + 1) / 60 - 1;
    for (int m = 60 * last_hour; m <= c.year_end; ++m)
      ASSERT_NEAR(Minute(m), (1000 + m / 60.0) / 1000.0, 1e-9) << c.name << ", minute " << m;
    EXPECT_EQ(Minute(c.year_end + 1), 0.0) << c.name;
    const TDateTime last_minute =
        EncodeDate(Decode(c.now).year, 12, 31) + EncodeTime(23, 59, 59, 999);
    EXPECT_NEAR(p_.PredictedHeightAt(1, last_minute), (1000 + last_hour + 59 / 60.0) / 1000.0, 1e-9)
        << c.name;
  }
}

TEST_F(PredictionsTest, CommonYearFileInALeapYearEndsAtZero) {
  clock_.Set(InLeapYear(), InLeapYear());
  p_.LoadPredictionBytes(1, FileText(730, [](int) { return 2000; }));
  EXPECT_EQ(Height(8759), 2000);
  for (int k = 8760; k < 8784; ++k) EXPECT_EQ(Height(k), 0) << k;
  EXPECT_EQ(Minute(60 * 8759), 2.0);
  EXPECT_EQ(Minute(60 * 8760), 0.0);
  EXPECT_EQ(Minute(kLeapLastMinute), 0.0);
  // The curve bends down from the constant level to 0 over the last hour of values.
  EXPECT_LT(Minute(60 * 8759 + 30), 2.0);
  EXPECT_GT(Minute(60 * 8759 + 30), 0.0);
  EXPECT_NEAR(Minute(60 * 8700), 2.0, 1e-6);
}

// The reload at local New Year takes the new year's length, even where UTC is still in the old
// year (a station east of Greenwich): 2028 has 366 days, 2027 has 365.
TEST_F(PredictionsTest, LengthIsThatOfTheLocalYear) {
  const TDateTime local = EncodeDate(2028, 1, 1) + EncodeTime(0, 0, 30);
  clock_.Set(local, local - EncodeTime(10, 0, 0));
  p_.LoadPredictionBytes(1, FileText(732, [](int k) { return k < 8760 ? 1500 : 2500; }));
  EXPECT_EQ(Minute(kLeapLastMinute), 2.5);  // 23:00 on 31 December, from the last two lines
}

TEST_F(PredictionsTest, ReloadOnlyOverwritesTheMinutesItComputes) {
  clock_.Set(InLeapYear(), InLeapYear());
  p_.LoadPredictionBytes(1, FileText(732, [](int) { return 3000; }));
  EXPECT_EQ(Minute(kLeapLastMinute), 3.0);
  EXPECT_EQ(Minute(Predictions::kMinuteEntries - 1), 0.0);  // never computed

  // A longer file in a shorter year: values past hour 8759 are not used, and the last day of the
  // leap year load stays as it was after the shorter year's last minute.
  clock_.Set(InCommonYear(), InCommonYear());
  p_.LoadPredictionBytes(1, FileText(732, [](int k) { return k < 8760 ? 1500 : 9999; }));
  EXPECT_EQ(Minute(kCommonLastMinute), 1.5);
  EXPECT_NEAR(Minute(kCommonLastMinute - 17), 1.5, 1e-9);
  EXPECT_NEAR(Minute(kCommonYearEnd), 1.5, 1e-9);
  for (int m = kCommonYearEnd + 1; m <= kLeapYearEnd; ++m) ASSERT_EQ(Minute(m), 3.0) << m;
  EXPECT_EQ(Height(8760), 3000);  // an hourly point past the year keeps the older value
}

TEST_F(PredictionsTest, PredictedHeightAtLooksUpTheMinute) {
  p_.LoadPredictionBytes(1, FileText(730, Varied));
  const double* table = p_.MinuteTable(1);
  const int day_of_5_march = 31 + 28 + 5;
  const int minute_1234 = (day_of_5_march - 1) * 1440 + 12 * 60 + 34;
  ASSERT_NE(table[minute_1234], table[minute_1234 + 1]);

  struct Case {
    const char* name;
    TDateTime t;
    double expected;
  };
  const Case cases[] = {
      {"12:34:59 reads 12:34", EncodeDate(2026, 3, 5) + EncodeTime(12, 34, 59), table[minute_1234]},
      {"12:34:00", EncodeDate(2026, 3, 5) + EncodeTime(12, 34, 0), table[minute_1234]},
      {"1 January 00:00", EncodeDate(2026, 1, 1), Varied(0) / 1000.0},
      {"31 December 23:30", EncodeDate(2026, 12, 31) + EncodeTime(23, 30, 0),
       table[kCommonLastMinute + 30]},
      {"31 December 23:00", EncodeDate(2026, 12, 31) + EncodeTime(23, 0, 0), Varied(8759) / 1000.0},
      // The table has no year: any year reads its minute of the year.
      {"another year", EncodeDate(1987, 3, 5) + EncodeTime(12, 34, 1), table[minute_1234]},
      // 29/12/1899 06:00, the day before the day 0.
      {"negative date", -1.25, table[362 * 1440 + 6 * 60]},
  };
  for (const Case& c : cases) EXPECT_EQ(p_.PredictedHeightAt(1, c.t), c.expected) << c.name;
  EXPECT_EQ(p_.PredictedHeightAt(2, EncodeDate(2026, 1, 1)), 0.0);  // a slot without a file
}

TEST_F(PredictionsTest, PredictedHeightAtAcceptsAnyInstant) {
  clock_.Set(InLeapYear(), InLeapYear());
  p_.LoadPredictionBytes(1, FileText(732, Varied));
  const double* table = p_.MinuteTable(1);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double max = std::numeric_limits<double>::max();
  const TDateTime last_instant = EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999);
  const TDateTime first_instant = EncodeDate(1, 1, 1) - EncodeTime(23, 59, 59, 999);
  const double last_entry = table[MinuteOfYear(last_instant)];
  const double first_entry = table[MinuteOfYear(first_instant)];
  struct Case {
    TDateTime t;
    double expected;
  };
  const Case cases[] = {
      {nan, table[363 * 1440]},  // read as 30/12/1899 00:00
      {-nan, table[363 * 1440]},     {inf, last_entry},      {max, last_entry},
      {1e300, last_entry},           {9.3e18, last_entry},   {-inf, first_entry},
      {-max, first_entry},           {-9.3e18, first_entry}, {-1e7, first_entry},
      {4.9e-324, table[363 * 1440]},
  };
  for (const Case& c : cases) EXPECT_EQ(p_.PredictedHeightAt(1, c.t), c.expected) << c.t;
  EXPECT_NE(last_entry, first_entry);
  EXPECT_EQ(p_.PredictedHeightAt(0, EncodeDate(2024, 1, 1)), 0.0);
  EXPECT_EQ(p_.PredictedHeightAt(6, EncodeDate(2024, 1, 1)), 0.0);
}

class PredictionFileTest : public PredictionsTest {
 protected:
  test::TempDir dir_;
  std::string Write(const std::string& name, const std::string& text) {
    dir_.Write(name, text);
    return dir_.File(name);
  }
};

TEST_F(PredictionFileTest, ReadsTheFileLikeItsBytes) {
  const std::string text = FileText(730, Varied, "\r\n") + "trailing text\n";
  Predictions from_bytes(clock_);
  from_bytes.LoadPredictionBytes(1, text);
  p_.SetFileName(1, Write("Pier.kp04", text));
  EXPECT_EQ(p_.LoadPredictionFile(1), std::nullopt);
  for (int m = 0; m < Predictions::kMinuteEntries; ++m)
    ASSERT_EQ(Minute(m), from_bytes.MinuteTable(1)[m]) << m;
}

TEST_F(PredictionFileTest, FailureReportsTheSystemMessageAndKeepsTheTable) {
  p_.LoadPredictionBytes(1, FileText(730, Varied));
  const std::vector<double> before(p_.MinuteTable(1),
                                   p_.MinuteTable(1) + Predictions::kMinuteEntries);
  const std::vector<double> hours_before = p_.Series(1).hourly_y;

  const std::string missing = dir_.File("missing.kp04");
  const std::string folder = dir_.File("folder");
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path;
    int error;
  };
  for (const Case& c : {Case{missing, ENOENT}, Case{folder, EISDIR}}) {
    p_.SetFileName(1, c.path);
    const std::optional<std::string> message = p_.LoadPredictionFile(1);
    ASSERT_TRUE(message.has_value()) << c.path;
    EXPECT_NE(message->find(c.path), std::string::npos) << *message;
    EXPECT_NE(message->find(std::strerror(c.error)), std::string::npos) << *message;
    EXPECT_EQ(p_.FileName(1), c.path);  // the name stays for the next try
    EXPECT_TRUE(std::equal(before.begin(), before.end(), p_.MinuteTable(1)));
    EXPECT_EQ(p_.Series(1).hourly_y, hours_before);
  }
}

// A live slot serves the clock's year: a file whose header names another year is not taken and
// the slot keeps its table; one naming no year, or the clock's year, is.
TEST_F(PredictionFileTest, ALiveSlotTakesOnlyAFileOfItsYear) {
  const int year = Decode(clock_.NowLocal()).year;
  const std::string body = FileText(730, Varied).substr(FileText(730, Varied).find('\n') + 1);
  const std::string own = Write("own.kp04", "Predictions for year " + std::to_string(year) +
                                                ", station Pier, source test\r\n" + body);
  const std::string next = Write(
      "next.kp04", "Predictions for year " + std::to_string(year + 1) + ", station Pier\n" + body);
  const std::string unnamed = Write("unnamed.kp04", "Hourly heights\n" + body);
  p_.SetFileName(1, own);
  ASSERT_EQ(p_.LoadLiveFile(1), std::nullopt);
  EXPECT_EQ(p_.SlotSummary(1), "own.kp04, station Pier, " + std::to_string(year));
  const std::vector<double> before(p_.MinuteTable(1),
                                   p_.MinuteTable(1) + Predictions::kMinuteEntries);

  p_.SetFileName(1, next);
  const auto refused = p_.LoadLiveFile(1);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("is for " + std::to_string(year + 1) +
                          " (its header says so), but "
                          "prediction slot 1 serves " +
                          std::to_string(year)),
            std::string::npos)
      << *refused;
  EXPECT_TRUE(std::equal(before.begin(), before.end(), p_.MinuteTable(1)));

  p_.SetFileName(1, unnamed);
  EXPECT_EQ(p_.LoadLiveFile(1), std::nullopt);
  EXPECT_EQ(p_.SlotSummary(1), "unnamed.kp04, year not named");
  p_.SetFileName(2, "");
  EXPECT_EQ(p_.SlotSummary(2), "no prediction file");

  // A file waiting for its year takes its slot only in that year.
  p_.SetNextFile(1, next, year + 1);
  EXPECT_TRUE(p_.TakeNextFiles(year).empty());
  EXPECT_EQ(p_.TakeNextFiles(year + 1), std::vector<int>{1});
  EXPECT_EQ(p_.FileName(1), next);
  EXPECT_FALSE(p_.Next(1));
}

TEST(PredictionHeaderStation, NamesTheStationAfterItsWord) {
  const struct {
    const char* header;
    std::optional<std::string> station;
  } cases[] = {
      {"Predictions for year 2027, station Pier, source Pier constants, hourly", "Pier"},
      {"Predictions for year 2027, station North Quay\r", "North Quay"},
      {"Predictions for year 2027, station , source x", std::nullopt},
      {"Pier 2026 hourly predicted heights (mm) from 00:00 1 January", std::nullopt},
      {"Substation Pier, 2027", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PredictionHeaderStation(c.header), c.station) << c.header;
}

}  // namespace
}  // namespace hl
