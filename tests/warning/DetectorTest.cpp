#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "WarningTestSupport.h"
#include "warning/AnomalyDetector.h"
#include "warning/ChannelDetector.h"
#include "warning/WarningConfig.h"

namespace hl::warn {
namespace {

using test::ReadRecord;
using test::Record;

// The least-squares quadratic through the values at t = 0..n-1, evaluated at t = n-1, solved
// directly from the values (no running sums).
double BatchForecast(const std::vector<double>& y) {
  const size_t n = y.size();
  double m[3][4] = {};
  const double c = (static_cast<double>(n) - 1) / 2;  // centred for a well-posed solve
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) - c;
    const double p[3] = {1, t, t * t};
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) m[r][k] += p[r] * p[k];
      m[r][3] += p[r] * y[i];
    }
  }
  for (int col = 0; col < 3; ++col)
    for (int r = col + 1; r < 3; ++r) {
      const double f = m[r][col] / m[col][col];
      for (int k = col; k < 4; ++k) m[r][k] -= f * m[col][k];
    }
  double coef[3];
  for (int r = 2; r >= 0; --r) {
    double s = m[r][3];
    for (int k = r + 1; k < 3; ++k) s -= m[r][k] * coef[k];
    coef[r] = s / m[r][r];
  }
  const double t = static_cast<double>(n) - 1 - c;
  return coef[0] + coef[1] * t + coef[2] * t * t;
}

TEST(QuadraticWindow, RunningFitMatchesTheFitOfTheWindowsValuesAsItSlides) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 0.05);
  for (int window : {3, 10, 120, 1800}) {
    QuadraticWindow fit(window);
    std::vector<double> all;
    double worst = 0;
    // Several window lengths past the first rebuild, on a level far from zero that drifts.
    const int n = window * 5 + 17;
    for (int i = 0; i < n; ++i) {
      const double v = 4.0 + 1.5 * std::sin(i * 0.01) + noise(rng);
      fit.Push(v);
      all.push_back(v);
      if (all.size() < 3) {
        EXPECT_TRUE(std::isnan(fit.Forecast()));
        continue;
      }
      const size_t count = std::min<size_t>(all.size(), static_cast<size_t>(window));
      const std::vector<double> tail(all.end() - static_cast<std::ptrdiff_t>(count), all.end());
      worst = std::max(worst, std::fabs(fit.Forecast() - BatchForecast(tail)));
    }
    EXPECT_LT(worst, 1e-9) << "window " << window;
  }
}

TEST(QuadraticWindow, AParabolaIsFollowedExactlyAndAResetForgetsThePast) {
  QuadraticWindow fit(50);
  for (int i = 0; i < 400; ++i) fit.Push(0.001 * i * i - 0.3 * i + 2);
  EXPECT_NEAR(fit.Forecast(), 0.001 * 399 * 399 - 0.3 * 399 + 2, 1e-9);
  fit.Reset();
  for (int i = 0; i < 5; ++i) fit.Push(7.0);
  EXPECT_NEAR(fit.Forecast(), 7.0, 1e-12);
}

TEST(AnomalyDetector, LevelCountsUpWhileTheSignalExceedsBothTermsAndDownAfter) {
  AnomalyParams p;
  p.long_window = 20;
  p.short_window = 5;
  p.ratio = 0;  // the RMS term off: the counter alone is seen
  p.add = 0;
  p.threshold = 0.05;
  p.level_max = 4;
  AnomalyDetector d(p);
  std::vector<AnomalyStep> steps;
  // Flat until the windows are full, then a step of 0.5 m held for 3 samples, then flat again.
  for (int i = 0; i < 40; ++i) steps.push_back(d.Push(1.0));
  EXPECT_TRUE(std::isnan(steps[18].signal));
  EXPECT_EQ(steps[39].signal, 0.0);
  for (int i = 0; i < 8; ++i) steps.push_back(d.Push(i < 6 ? 1.5 : 1.0));
  for (int i = 0; i < 40; ++i) steps.push_back(d.Push(1.0));
  std::string levels;
  for (size_t i = 40; i < steps.size(); ++i) levels += std::to_string(steps[i].level);
  // Rises to the ceiling of 4 while the short fit leaves the long one, stays there, and falls
  // back one by one to 0 once the two fits agree again.
  EXPECT_EQ(levels.substr(0, 5), "12344") << levels;
  EXPECT_NE(levels.find("43210"), std::string::npos) << levels;
  EXPECT_EQ(levels.back(), '0') << levels;
  for (size_t i = 40; i < steps.size(); ++i)
    EXPECT_EQ(steps[i].exceeded, steps[i].signal > 0.05) << i;
  EXPECT_TRUE(steps[40].alert);
  EXPECT_FALSE(steps.back().alert);
  // A missing value starts again: no signal until the long window has filled once more.
  EXPECT_TRUE(std::isnan(d.Push(NAN).signal));
  EXPECT_EQ(d.Level(), 0);
  EXPECT_TRUE(std::isnan(d.Push(1.0).signal));
}

TEST(WarningDefaults, WindowsKeepTheirSpanInTimeAndFastRatesHaveTheirOwnTerms) {
  const struct {
    double interval_s;
    int long_window, short_window;
    double threshold;
  } cases[] = {
      {60, 120, 10, 0.10}, {30, 240, 20, 0.10}, {300, 24, 3, 0.10},
      {1, 1200, 90, 0.05}, {10, 120, 9, 0.05},  {0, 120, 10, 0.10},
  };
  for (const auto& c : cases) {
    const AnomalyParams p = DefaultAnomalyParams(c.interval_s);
    EXPECT_EQ(p.long_window, c.long_window) << c.interval_s;
    EXPECT_EQ(p.short_window, c.short_window) << c.interval_s;
    EXPECT_DOUBLE_EQ(p.threshold, c.threshold) << c.interval_s;
  }
}

// A quiet record with the same wave train added at onsets two and a half days apart (each at a
// different phase of the tide, one in the storm surge); the onsets as sample indices.
struct Injected {
  Record record;
  std::vector<size_t> onsets;
  size_t train_samples = 0;
};

Injected Inject(const Record& quiet, const std::string& train_name, size_t step_s,
                size_t first_onset, size_t spacing) {
  const Record train = ReadRecord(train_name);
  Injected r{quiet, {}, train.level.size() / step_s};
  // A train may run past the record's end (its tail is left out).
  for (size_t onset = first_onset; onset + 3600 / step_s < quiet.level.size(); onset += spacing) {
    r.onsets.push_back(onset);
    for (size_t k = 0; k < r.train_samples && onset + k < quiet.level.size(); ++k)
      r.record.level[onset + k] += train.level[k * step_s];
  }
  return r;
}

std::vector<AlertEpisode> Detect(const Record& r, ChannelWarningConfig config = {}) {
  ChannelDetector d(config);
  for (size_t i = 0; i < r.utc.size(); ++i) d.Push(r.utc[i], r.level[i]);
  return d.Episodes();
}

// How many samples after each onset its first alert came (-1: none while the train lasted), and
// how many alerts began outside every train.
struct Detection {
  std::vector<long> delays;
  int outside = 0;
};

Detection Delays(const Injected& in, const std::vector<AlertEpisode>& episodes, double step_s) {
  Detection d;
  const double t0 = ToUnixSeconds(in.record.utc.front());
  d.delays.assign(in.onsets.size(), -1);
  for (const AlertEpisode& e : episodes) {
    const auto index = static_cast<size_t>(std::lround((ToUnixSeconds(e.onset) - t0) / step_s));
    bool inside = false;
    for (size_t k = 0; k < in.onsets.size(); ++k)
      if (index >= in.onsets[k] && index < in.onsets[k] + in.train_samples) {
        inside = true;
        if (d.delays[k] < 0) d.delays[k] = static_cast<long>(index - in.onsets[k]);
      }
    if (!inside) ++d.outside;
  }
  return d;
}

std::string Text(const std::vector<long>& v) {
  std::string s;
  for (long x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}

TEST(AnomalyRecords, QuietMonthAtOneMinuteWithSeichesAndASurgeRaisesNothing) {
  const Record quiet = ReadRecord("quiet_1min.csv");
  ASSERT_EQ(quiet.level.size(), 30u * 1440u);
  EXPECT_TRUE(Detect(quiet).empty());
}

TEST(AnomalyRecords, TsunamiTrainsAtOneMinuteAlertWithinFiveSamplesOfTheirOnset) {
  const Record quiet = ReadRecord("quiet_1min.csv");
  // Onsets 2.5 days and 97 minutes apart: every phase of the tide, one on the surge's rise.
  for (const char* train :
       {"train_0.2m_15min.csv", "train_0.3m_20min.csv", "train_0.5m_30min.csv"}) {
    const Injected in = Inject(quiet, train, 60, 600, 3697);
    ASSERT_GE(in.onsets.size(), 10u);
    const Detection d = Delays(in, Detect(in.record), 60);
    EXPECT_EQ(d.outside, 0) << train;
    for (long delay : d.delays) {
      EXPECT_GE(delay, 0) << train << ": " << Text(d.delays);
      EXPECT_LE(delay, 5) << train << ": " << Text(d.delays);
    }
    std::printf("%s: alert %s samples after onset\n", train, Text(d.delays).c_str());
  }
  // A 0.1 m wave is at the detector's limit; what it gives is printed, not required.
  const Injected small = Inject(quiet, "train_0.1m_15min.csv", 60, 600, 3697);
  const Detection d = Delays(small, Detect(small.record), 60);
  EXPECT_EQ(d.outside, 0);
  std::printf("train_0.1m_15min.csv: alert %s samples after onset\n", Text(d.delays).c_str());
}

TEST(AnomalyRecords, ThePublishedExampleParametersMissTheSmallWaveTheDefaultsCatch) {
  const Record quiet = ReadRecord("quiet_1min.csv");
  const Injected in = Inject(quiet, "train_0.2m_15min.csv", 60, 600, 3697);
  ChannelWarningConfig wide;
  wide.long_window = 200;
  wide.short_window = 50;
  wide.ratio = 4;
  wide.add = 0.1;
  wide.threshold = 0.08;
  const Detection d = Delays(in, Detect(in.record, wide), 60);
  for (long delay : d.delays) EXPECT_EQ(delay, -1);
}

TEST(AnomalyRecords, OneSecondRecordQuietAndWithTrainsOnThatRatesDefaults) {
  const Record quiet = ReadRecord("quiet_1s.csv");
  ASSERT_EQ(quiet.level.size(), 12u * 3600u);
  EXPECT_TRUE(Detect(quiet).empty());
  // A train lasts hours, longer than the record between onsets: one onset per run. At one
  // second a wave's first five samples rise less than a centimetre, so the bound here is a
  // minute and a half after onset (a tenth of the shortest period).
  for (const char* train :
       {"train_0.2m_15min.csv", "train_0.3m_20min.csv", "train_0.5m_30min.csv"}) {
    std::vector<long> delays;
    for (size_t onset = 2600; onset < quiet.level.size() - 3600; onset += 4100) {
      const Injected in = Inject(quiet, train, 1, onset, quiet.level.size());
      ASSERT_EQ(in.onsets.size(), 1u);
      const Detection d = Delays(in, Detect(in.record), 1);
      EXPECT_EQ(d.outside, 0) << train;
      delays.push_back(d.delays.front());
    }
    EXPECT_GE(delays.size(), 7u);
    for (long delay : delays) {
      EXPECT_GE(delay, 0) << train << ": " << Text(delays);
      EXPECT_LE(delay, 90) << train << ": " << Text(delays);
    }
    std::printf("%s at 1 s: alert %s s after onset\n", train, Text(delays).c_str());
  }
}

TEST(ChannelDetector, LearnsTheIntervalRestartsAfterAGapAndFollowsAnEpisode) {
  ChannelWarningConfig config;
  config.long_window = 20;
  config.short_window = 5;
  config.ratio = 0;
  config.add = 0;
  config.threshold = 0.05;
  ChannelDetector d(config);
  const TDateTime t0 = EncodeDate(2026, 3, 1);
  const auto at = [&](int minute) { return t0 + minute / 1440.0; };
  EXPECT_FALSE(d.Push(at(0), 1.0));
  int minute = 1;
  for (; minute < 30; ++minute) ASSERT_TRUE(d.Push(at(minute), 1.0));
  EXPECT_DOUBLE_EQ(d.IntervalSeconds(), 60);
  EXPECT_FALSE(d.Push(at(minute - 1), 9.0)) << "a sample not after the previous one";

  // A jump after a gap of an hour is no wave: the fits start again on the new level.
  minute += 60;
  for (int k = 0; k < 30; ++k, ++minute) d.Push(at(minute), 1.6);
  EXPECT_TRUE(d.Episodes().empty());

  // A step that stays while running: one episode, from the step until the long fit has come to
  // the new level too.
  const TDateTime onset = at(minute);
  for (int k = 0; k < 44; ++k, ++minute) d.Push(at(minute), 2.0);
  ASSERT_EQ(d.Episodes().size(), 1u);
  const AlertEpisode& e = d.Episodes().front();
  EXPECT_DOUBLE_EQ(e.onset, onset);
  EXPECT_DOUBLE_EQ(e.peak_time, onset);  // the short fit leaves the long one at once
  EXPECT_GT(e.peak_signal, 0.15);
  ASSERT_TRUE(e.end.has_value());
  EXPECT_GT(*e.end, e.peak_time);
  EXPECT_GE(e.level_max, 4);
  EXPECT_FALSE(d.Alert());
}

}  // namespace
}  // namespace hl::warn
