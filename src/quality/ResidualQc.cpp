#include "quality/ResidualQc.h"

#include <algorithm>
#include <cmath>

namespace hl {
namespace {

// Running sums are taken again from the window now and then, so rounding cannot pile up over a
// year of adding and removing.
constexpr int64_t kRecomputeEvery = 20000;
// The window must reach this far back, and hold this many samples, before it is judged.
constexpr double kWindowCover = 0.9;
constexpr double kFewestAligned = 60;
// A predicted tide whose standard deviation over the day is below this (in the channel's units)
// is too small to align with.
constexpr double kSmallestTide = 1e-3;
// The residual is far from independent from sample to sample (weather, surges, seiches): for the
// error of the lag it is counted as one independent value in this many seconds.
// How often the lag and the gain are worked out again, in seconds of sample time.
constexpr double kAlignEvery = 300;
constexpr double kIndependentSeconds = 3600;
// A lag past the suspect limit must leave at most half the residual that the nearest lag within
// it leaves.
constexpr double kLagGainNeeded = 1.0;

double MedianOf(std::vector<double>& v) {
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  if (v.size() % 2 == 1) return *mid;
  return (*std::max_element(v.begin(), mid) + *mid) / 2;
}

}  // namespace

void ResidualQc::Reset(const ChannelQcConfig& config, const TideReference* reference) {
  config_ = config;
  reference_ = reference;
  have_previous_ = false;
  residuals_.clear();
  last_shift_check_ = hold_until_ = -1e300;
  pending_ = 0;
  shifted_ = false;
  shift_flag_ = QcFlag::kNotEvaluated;
  lags_.clear();
  if (config_.timing || config_.attenuation) {
    const double fail = config_.timing ? config_.timing->fail_seconds : TimingTest{}.fail_seconds;
    // Far enough past the fail limit that a lag beyond it is still seen as one.
    const int steps = static_cast<int>(std::ceil(std::max(fail * 1.5, 1200.0) / kLagStep));
    for (int j = -steps; j <= steps; ++j) lags_.push_back(j * kLagStep);
  }
  window_.clear();
  have_reference_values_ = false;
  st_ = {};
  sto_ = {};
  soo_ = 0;
  at_.assign(lags_.size(), LagSums{});
  at_lag_.assign(lags_.size(), 0.0);
  lag_error_.reset();
  last_alignment_ = -1e300;
  adds_since_recompute_ = 0;
  lag_.reset();
  gain_.reset();
}

std::optional<double> ResidualQc::AcceptLevel() {
  if (!shifted_) return std::nullopt;
  const double step = pending_;
  pending_ = 0;
  shifted_ = false;
  shift_flag_ = QcFlag::kGood;
  return step;
}

QcFlag ResidualQc::ResidualRange(double residual) const {
  if (!config_.residual_range) return QcFlag::kNotEvaluated;
  const GrossRangeTest& g = *config_.residual_range;
  if (g.fail && (residual < g.fail->first || residual > g.fail->second)) return QcFlag::kFail;
  if (g.suspect && (residual < g.suspect->first || residual > g.suspect->second))
    return QcFlag::kSuspect;
  return QcFlag::kGood;
}

QcFlag ResidualQc::ResidualRate(double time, double residual) const {
  if (!config_.residual_rate || !have_previous_) return QcFlag::kNotEvaluated;
  const double dt = time - previous_time_;
  if (!(dt > 0)) return QcFlag::kNotEvaluated;
  const double rate = std::fabs(residual - previous_residual_) / dt;
  if (config_.residual_rate->fail && rate > *config_.residual_rate->fail) return QcFlag::kFail;
  return rate > config_.residual_rate->suspect ? QcFlag::kSuspect : QcFlag::kGood;
}

QcFlag ResidualQc::Shift(double time, double residual) {
  if (!config_.shift) return QcFlag::kNotEvaluated;
  const double w = config_.shift->window_seconds;
  residuals_.push_back({time, residual});
  while (!residuals_.empty() && residuals_.front().time < time - 2 * w) residuals_.pop_front();
  // The medians are taken ten times a window, however fast the samples come.
  if (time - last_shift_check_ < w / 10 && time >= last_shift_check_) return shift_flag_;
  last_shift_check_ = time;

  for (auto& s : scratch_) s.clear();
  for (const Point& p : residuals_) {
    const double age = time - p.time;
    const int half = age > 1.5 * w ? 0 : age > w ? 1 : age > 0.5 * w ? 2 : 3;
    scratch_[half].push_back(p.value);
  }
  const bool covered = residuals_.front().time <= time - 1.75 * w &&
                       std::all_of(std::begin(scratch_), std::end(scratch_),
                                   [](const std::vector<double>& s) { return s.size() >= 3; });
  if (covered && time >= hold_until_) {
    std::vector<double> before(scratch_[0]), after(scratch_[2]);
    before.insert(before.end(), scratch_[1].begin(), scratch_[1].end());
    after.insert(after.end(), scratch_[3].begin(), scratch_[3].end());
    const double step = MedianOf(after) - MedianOf(before);
    const double drift_before = std::fabs(MedianOf(scratch_[1]) - MedianOf(scratch_[0]));
    const double drift_after = std::fabs(MedianOf(scratch_[3]) - MedianOf(scratch_[2]));
    if (std::fabs(step) >= config_.shift->min_step &&
        std::fabs(step) > 2 * (drift_before + drift_after)) {
      pending_ += step;
      // A level that steps back to where it was accepted ends the shift by itself.
      shifted_ = std::fabs(pending_) >= config_.shift->min_step / 2;
      if (!shifted_) pending_ = 0;
      // The same step stays between the windows for a while; it is counted once.
      hold_until_ = time + 1.5 * w;
    }
  }
  if (shifted_)
    shift_flag_ = QcFlag::kSuspect;
  else
    shift_flag_ = covered ? QcFlag::kGood : QcFlag::kNotEvaluated;
  return shift_flag_;
}

void ResidualQc::AddToSums(const Point& p, double sign) {
  const double o = p.value - observed_ref_;
  const double tau = (p.time - time_ref_) / 86400.0;
  const double tau2 = tau * tau;
  st_[0] += sign;
  st_[1] += sign * tau;
  st_[2] += sign * tau2;
  st_[3] += sign * tau2 * tau;
  st_[4] += sign * tau2 * tau2;
  sto_[0] += sign * o;
  sto_[1] += sign * tau * o;
  sto_[2] += sign * tau2 * o;
  soo_ += sign * o * o;
  for (size_t j = 0; j < lags_.size(); ++j) {
    const double q = sign * at_lag_[j];
    LagSums& a = at_[j];
    a.stp[0] += q;
    a.stp[1] += tau * q;
    a.stp[2] += tau2 * q;
    a.spp += q * at_lag_[j];
    a.sop += o * q;
  }
}

void ResidualQc::RecomputeSums() {
  st_ = {};
  sto_ = {};
  soo_ = 0;
  std::fill(at_.begin(), at_.end(), LagSums{});
  if (!window_.empty()) time_ref_ = window_.front().time;
  for (const Point& p : window_) {
    FillAtLags(p.time);
    AddToSums(p, 1.0);
  }
  adds_since_recompute_ = 0;
}

bool ResidualQc::FillAtLags(double time) {
  // The lags run from -M to M: the instants time + M back to time - M.
  reference_->PredictedBack(time - lags_.front(), kLagStep, static_cast<int>(lags_.size()),
                            at_lag_.data());
  bool all = true;
  for (double& q : at_lag_) {
    all = all && !std::isnan(q);
    q -= predicted_ref_;
  }
  return all;
}

namespace {

// The inverse of a symmetric 3 x 3 matrix; false when it is (nearly) singular.
bool Invert(const std::array<double, 9>& m, std::array<double, 9>& inv) {
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  if (!(std::fabs(det) > 1e-12 * std::fabs(m[0] * m[4] * m[8]))) return false;
  inv = {c00 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
         c01 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
         c02 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
  return true;
}

std::array<double, 3> Times(const std::array<double, 9>& m, const std::array<double, 3>& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

double Dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

void ResidualQc::Align(double time, double value) {
  // The predicted tide at every lag; a sample some lag of which has no prediction stays out.
  if (!have_reference_values_) {
    const double q = reference_->PredictedAt(time);
    if (std::isnan(q)) return;
    observed_ref_ = value;
    predicted_ref_ = q;
    time_ref_ = time;
    have_reference_values_ = true;
  }
  if (!FillAtLags(time)) return;
  window_.push_back({time, value});
  AddToSums(window_.back(), 1.0);
  while (window_.front().time <= time - kTidalDay) {
    const Point old = window_.front();
    window_.pop_front();
    FillAtLags(old.time);
    AddToSums(old, -1.0);
  }
  if (++adds_since_recompute_ >= kRecomputeEvery) RecomputeSums();

  // The day's lag moves slowly: it is worked out again every few minutes of samples.
  if (time - last_alignment_ < kAlignEvery && time >= last_alignment_) return;
  last_alignment_ = time;
  lag_.reset();
  gain_.reset();
  lag_error_.reset();
  lag_gain_ = 0;
  const double n = st_[0];
  if (n < kFewestAligned || window_.front().time > time - kWindowCover * kTidalDay) return;
  // Both curves less their best quadratic in time over the window: weather and surges that
  // change over the day would otherwise pull the lag towards them.
  std::array<double, 9> inverse;
  if (!Invert({st_[0], st_[1], st_[2], st_[1], st_[2], st_[3], st_[2], st_[3], st_[4]}, inverse))
    return;
  const std::array<double, 3> w = Times(inverse, sto_);
  const double var_o = soo_ - Dot(sto_, w);
  if (!(var_o > 0)) return;
  const auto fit = [&](size_t j, double& var_p, double& cov) {
    const LagSums& a = at_[j];
    var_p = a.spp - Dot(a.stp, Times(inverse, a.stp));
    cov = a.sop - Dot(a.stp, w);
  };
  // The best lag: the largest correlation, compared without its square root.
  size_t best = lags_.size();
  double best_score = 0;
  for (size_t j = 0; j < lags_.size(); ++j) {
    double var_p, cov;
    fit(j, var_p, cov);
    if (!(var_p > 0) || cov <= 0) continue;
    const double score = cov * cov / var_p;
    if (score > best_score) {
      best_score = score;
      best = j;
    }
  }
  if (best == lags_.size()) return;
  double var_p, cov;
  fit(best, var_p, cov);
  if (var_p < kSmallestTide * kSmallestTide * n) return;
  // What is left unexplained at each lag; a parabola through the best three places the lag
  // between them, and its curvature says how well the lag is known.
  const auto unexplained = [&](size_t j) {
    double vp, c;
    fit(j, vp, c);
    return vp > 0 ? var_o - c * c / vp : var_o;
  };
  double lag = lags_[best];
  if (best > 0 && best + 1 < lags_.size()) {
    const double a = unexplained(best - 1), b = unexplained(best), c = unexplained(best + 1);
    const double curvature = a - 2 * b + c;
    if (curvature > 0) {
      lag += std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5) * kLagStep;
      const double independent = std::max(1.0, (time - window_.front().time) / kIndependentSeconds);
      const double sigma2 = std::max(b, 0.0) / independent;
      lag_error_ = kLagStep * std::sqrt(2 * sigma2 / curvature);
    }
  }
  lag_ = lag;
  gain_ = cov / var_p;
  // How much better the best lag explains the day than the nearest lag within the suspect limit.
  if (config_.timing) {
    const auto zero = static_cast<double>(lags_.size() / 2);
    const double steps = std::floor(config_.timing->suspect_seconds / kLagStep);
    const auto nearest =
        static_cast<size_t>(std::clamp(static_cast<double>(best), zero - steps, zero + steps));
    const double at_best = unexplained(best);
    lag_gain_ = at_best > 0 ? (unexplained(nearest) - at_best) / at_best : 0.0;
  }
  // A sine's range is 2 sqrt(2) times its standard deviation.
  tide_range_ = 2 * std::sqrt(2 * var_p / n);
}

void ResidualQc::Push(QcRecord& r) {
  const size_t range = static_cast<size_t>(QcTest::kResidualRange);
  for (size_t i = range; i < static_cast<size_t>(kQcTests); ++i) r.flags[i] = QcFlag::kNotEvaluated;
  if (!reference_ || !config_.AnyResidualTest()) return;
  r.predicted = reference_->PredictedAt(r.time);
  if (std::isnan(r.predicted)) return;
  const double residual = r.value - r.predicted;
  r.flags[static_cast<size_t>(QcTest::kResidualRange)] = ResidualRange(residual);
  r.flags[static_cast<size_t>(QcTest::kResidualRate)] = ResidualRate(r.time, residual);
  r.flags[static_cast<size_t>(QcTest::kShift)] = Shift(r.time, residual);
  have_previous_ = true;
  previous_time_ = r.time;
  previous_residual_ = residual;

  if (lags_.empty()) return;
  Align(r.time, r.value);
  if (lag_) r.lag = *lag_;
  if (config_.timing) {
    QcFlag f = QcFlag::kNotEvaluated;
    // Within the limits the lag must be known to a quarter of the suspect limit; past them it
    // must explain clearly more of the day than a lag within them would, and be known to within
    // itself. A weak or diurnal tide beside a moving weather residual, or a surge that swells
    // over a day, says nothing either way and gives 2.
    const double suspect = config_.timing->suspect_seconds;
    const bool known = lag_ && lag_error_ && tide_range_ >= config_.timing->min_range &&
                       (std::fabs(*lag_) <= suspect
                            ? *lag_error_ <= suspect / 4
                            : lag_gain_ >= kLagGainNeeded && *lag_error_ <= std::fabs(*lag_));
    if (known)
      f = std::fabs(*lag_) > config_.timing->fail_seconds      ? QcFlag::kFail
          : std::fabs(*lag_) > config_.timing->suspect_seconds ? QcFlag::kSuspect
                                                               : QcFlag::kGood;
    r.flags[static_cast<size_t>(QcTest::kTiming)] = f;
  }
  if (config_.attenuation) {
    QcFlag f = QcFlag::kNotEvaluated;
    if (gain_)
      f = *gain_ < config_.attenuation->fail      ? QcFlag::kFail
          : *gain_ < config_.attenuation->suspect ? QcFlag::kSuspect
                                                  : QcFlag::kGood;
    r.flags[static_cast<size_t>(QcTest::kAttenuation)] = f;
  }
}

}  // namespace hl
