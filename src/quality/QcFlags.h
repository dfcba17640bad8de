#pragma once
// Quality flags of a sample and the tests that give them. The values are the ones tide-gauge
// networks exchange: 1 good, 2 not evaluated, 3 suspect, 4 fail, 9 missing.

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace hl {

enum class QcFlag : uint8_t {
  kGood = 1,
  kNotEvaluated = 2,
  kSuspect = 3,
  kFail = 4,
  kMissing = 9,
};

// The tests. The first five judge the level alone; the next five judge it against the predicted
// tide (the residual, observed minus predicted, and the alignment of the two curves) and give 2
// where there is no prediction; the last one judges it against a second sensor. The first ten are
// the flag columns of a QC file in this order, before the aggregate; the difference comes last,
// after the lag (the files written before it existed end at the lag).
enum class QcTest : uint8_t {
  kGross,
  kSpike,
  kRate,
  kFlat,
  kGap,
  kResidualRange,
  kResidualRate,
  kShift,
  kTiming,
  kAttenuation,
  kDifference
};
inline constexpr int kQcTests = 11;
// The tests whose columns come before the aggregate in a QC file.
inline constexpr int kQcFileTests = 10;
// The tests of the QC files written before the residual tests existed.
inline constexpr int kQcLevelTests = 5;
inline constexpr std::array<std::string_view, kQcTests> kQcTestNames = {
    "gross",         "spike", "rate",   "flat",        "gap",       "residual_range",
    "residual_rate", "shift", "timing", "attenuation", "difference"};
// Names for people: tooltips, the settings window, messages.
inline constexpr std::array<std::string_view, kQcTests> kQcTestTitles = {
    "gross range",   "spike",       "rate of change", "flat line",   "gap",       "residual range",
    "residual rate", "level shift", "timing",         "attenuation", "difference"};

inline int FlagValue(QcFlag flag) {
  return static_cast<int>(flag);
}
// The digit of a flag as it stands in a QC file.
inline char FlagDigit(QcFlag flag) {
  return static_cast<char>('0' + FlagValue(flag));
}

// 4 if any test gave 4, else 3 if any gave 3, else 1 if any gave 1, else 2. The aggregate of a
// missing value is 9, which every test gives it.
QcFlag AggregateFlag(const std::array<QcFlag, kQcTests>& flags);

// "good", "not evaluated", "suspect", "fail", "missing".
std::string_view FlagName(QcFlag flag);

// The flags of one sample.
struct QcRecord {
  double time = 0;   // seconds since 1970-01-01 UTC
  double value = 0;  // NaN when the value is missing or does not read
  std::array<QcFlag, kQcTests> flags = NotEvaluated();
  QcFlag aggregate = QcFlag::kNotEvaluated;
  // The predicted tide at the sample's time, and the lag of the observed curve behind the
  // predicted one over the last tidal day, in seconds; NaN when unknown.
  double predicted = std::nan("");
  double lag = std::nan("");

  static constexpr std::array<QcFlag, kQcTests> NotEvaluated() {
    std::array<QcFlag, kQcTests> a{};
    a.fill(QcFlag::kNotEvaluated);
    return a;
  }

  QcFlag Flag(QcTest test) const { return flags[static_cast<size_t>(test)]; }
  bool Missing() const { return aggregate == QcFlag::kMissing; }
};

// What a tooltip says of a sample: "3 suspect: spike suspect, gap suspect", "1 good",
// "2 not evaluated: no test could judge it", "9 missing".
std::string QcSummary(const QcRecord& record);

}  // namespace hl
