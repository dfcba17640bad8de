#pragma once
// The tests of a tide channel against its predicted tide. They judge what the level alone cannot:
//
// - Residual range and rate: the gross-range and rate-of-change tests on the residual (observed
//   minus predicted), whose limits can be far tighter than the level's.
// - Level shift: a step in the residual that stays. The median of the residual over the last
//   window is set against the median over the window before it; a step is a difference of at
//   least the minimum step that is more than twice the drift inside the two windows (the
//   difference between the medians of each one's halves). A storm surge or a badly predicted
//   tide changes the residual smoothly: inside each window it drifts about half as much as it
//   does from one window to the next, so it never passes the second condition however fast it
//   rises. What it takes for a step is a change mostly within a quarter of a window (a seiche or
//   a bore of that size looks so too). With the default window of 30 minutes a 5 cm step is
//   found 25 to 30 minutes after it, and every sample from then on is suspect until the operator
//   accepts the new level (AcceptLevel) or the level steps back.
// - Timing: the lag that best aligns the observed curve with the predicted one over the last
//   tidal day, by the correlation of the two at lags a minute apart, refined between minutes by a
//   parabola through the best three. Positive when the observed curve runs behind.
// - Attenuation: the observed tidal range as a share of the predicted one over the same tidal
//   day, measured as the regression of the observed on the predicted curve at that lag (so a
//   surge, a shift or a spike moves it little).
//
// The timing is judged only where the predicted tide is large enough (TimingTest::min_range) and
// the lag is known to within a quarter of the suspect limit (or of itself, when larger).
//
// Timing and attenuation judge a window that must span most of a tidal day: for the first day,
// and after a fault for up to a day, they speak of the whole window, not of the newest sample.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "quality/QcConfig.h"
#include "quality/QcFlags.h"
#include "quality/TideReference.h"

namespace hl {

class ResidualQc {
 public:
  static constexpr double kTidalDay = 89424;  // seconds: 24 h 50.4 min
  static constexpr double kLagStep = 60;      // seconds between the lags correlated

  void Reset(const ChannelQcConfig& config, const TideReference* reference);

  // Sets the residual tests' flags, predicted and lag of a present sample (time and value set).
  void Push(QcRecord& record);

  // The step found and not yet accepted, in the channel's units (0 when none).
  double PendingShift() const { return shifted_ ? pending_ : 0.0; }
  // Takes the current level as the right one: the samples after it pass the shift test again.
  // Returns the step accepted; nullopt when none was pending.
  std::optional<double> AcceptLevel();
  // The newest estimates over the last tidal day; nullopt until the window is full enough.
  std::optional<double> Lag() const { return lag_; }
  std::optional<double> Gain() const { return gain_; }
  // The standard error of the lag, seconds (for the Quality window and for tuning).
  std::optional<double> LagError() const { return lag_error_; }

 private:
  struct Point {
    double time;
    double value;
  };
  QcFlag ResidualRange(double residual) const;
  QcFlag ResidualRate(double time, double residual) const;
  QcFlag Shift(double time, double residual);
  void Align(double time, double value);
  void AddToSums(const Point& p, double sign);
  void RecomputeSums();
  bool FillAtLags(double time);

  ChannelQcConfig config_;
  const TideReference* reference_ = nullptr;

  bool have_previous_ = false;
  double previous_time_ = 0;
  double previous_residual_ = 0;

  // Level shift: the residuals of the last two windows.
  std::deque<Point> residuals_;
  double last_shift_check_ = -1e300;
  double hold_until_ = -1e300;
  double pending_ = 0;
  bool shifted_ = false;
  QcFlag shift_flag_ = QcFlag::kNotEvaluated;
  std::vector<double> scratch_[4];

  // Timing and attenuation: the samples of the last tidal day and the running sums of the
  // observed values and of the predicted ones at each lag (both less a fixed reference), with
  // their moments in time (tau, days from a reference time) for taking out a quadratic trend.
  std::vector<double> lags_;
  std::deque<Point> window_;
  bool have_reference_values_ = false;
  double observed_ref_ = 0;
  double predicted_ref_ = 0;
  double time_ref_ = 0;
  std::array<double, 5> st_{};   // sums of tau^0 .. tau^4
  std::array<double, 3> sto_{};  // sums of tau^k o
  double soo_ = 0;
  struct LagSums {
    std::array<double, 3> stp{};  // sums of tau^k p
    double spp = 0;
    double sop = 0;
  };
  std::vector<LagSums> at_;
  std::vector<double> at_lag_;
  std::optional<double> lag_error_;
  double tide_range_ = 0;  // of the predicted tide over the window, from its deviation
  double lag_gain_ = 0;    // how much less the best lag leaves unexplained than the limit
  // of the predicted tide over the window, from its deviation
  int64_t adds_since_recompute_ = 0;
  double last_alignment_ = -1e300;
  std::optional<double> lag_;
  std::optional<double> gain_;
};

}  // namespace hl
