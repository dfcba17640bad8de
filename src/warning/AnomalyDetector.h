#pragma once
// The sea-level anomaly detector of one channel: two quadratic fits over the newest samples, one
// over a long window and one over a short window, each evaluated at the newest sample. The long
// fit follows the tide and a slow surge; the short one follows them too, and also a wave whose
// period is a few times the short window. The signal is the absolute difference of the two
// forecasts. An alert level counter rises by one for each sample whose signal exceeds both
// ratio x RMS + add (the RMS of the signals of the previous long window) and the absolute
// threshold, and falls by one (never below zero) for every other sample.
//
// Samples are taken to come at the channel's logging interval; a missing value or a gap starts
// the detector again (the caller decides what a gap is). Each sample costs a constant amount of
// work whatever the windows: the fits are kept as running sums, made exact again from the
// window's values once per window length so rounding never piles up.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hl::warn {

struct AnomalyParams {
  int long_window = 120;    // samples
  int short_window = 10;    // samples
  double ratio = 3.0;       // times the RMS of past signals
  double add = 0.02;        // m, added to ratio x RMS
  double threshold = 0.06;  // m, the signal must exceed this too
  int level_max = 10;       // the counter's ceiling
  int raise_level = 1;      // an alert is on while the level is at least this
};

// A quadratic least-squares fit over the newest `window` values of a regular series.
class QuadraticWindow {
 public:
  explicit QuadraticWindow(int window);
  void Reset();
  void Push(double value);
  int Count() const { return static_cast<int>(count_); }
  bool Full() const { return count_ == window_; }
  // The fit's value at the newest sample; NaN with fewer than three values.
  double Forecast() const;

 private:
  void Rebuild();
  static void Weights(size_t n, double out[3]);

  size_t window_;
  std::vector<double> ring_;
  size_t head_ = 0;  // where the next value goes
  size_t count_ = 0;
  double reference_ = 0;             // subtracted from every value, so the sums stay small
  double s0_ = 0, s1_ = 0, s2_ = 0;  // sum of y, y*t, y*t^2 with t = 0 for the oldest
  size_t since_rebuild_ = 0;
  double full_weights_[3] = {0, 0, 0};
};

struct AnomalyStep {
  double long_forecast = NAN;
  double short_forecast = NAN;
  double signal = NAN;  // NaN while the long window fills
  double rms = NAN;     // of the past signals the step compared against
  bool exceeded = false;
  int level = 0;
  bool alert = false;  // level >= raise_level
};

class AnomalyDetector {
 public:
  explicit AnomalyDetector(const AnomalyParams& params);
  const AnomalyParams& Params() const { return params_; }
  void Reset();
  // One sample's raw value (NaN starts again).
  AnomalyStep Push(double value);
  int Level() const { return level_; }

 private:
  AnomalyParams params_;
  QuadraticWindow long_fit_;
  QuadraticWindow short_fit_;
  std::vector<double> squares_;  // the past signals' squares, a ring of long_window
  size_t squares_head_ = 0;
  size_t squares_count_ = 0;
  double squares_sum_ = 0;
  size_t squares_since_rebuild_ = 0;
  int level_ = 0;
};

}  // namespace hl::warn
