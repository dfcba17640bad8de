#include "warning/AnomalyDetector.h"

#include <algorithm>
#include <cassert>

namespace hl::warn {

QuadraticWindow::QuadraticWindow(int window)
    : window_(static_cast<size_t>(std::max(window, 3))), ring_(window_, 0.0) {
  Weights(window_, full_weights_);
}

void QuadraticWindow::Reset() {
  head_ = 0;
  count_ = 0;
  s0_ = s1_ = s2_ = 0;
  since_rebuild_ = 0;
}

// The weights that turn (sum y, sum y*x, sum y*x^2), x = t / (n - 1), into the fit's value at
// x = 1: M^-1 applied to (1, 1, 1), M being the normal matrix in x. In x
// the matrix stays well conditioned however long the window.
void QuadraticWindow::Weights(size_t n, double out[3]) {
  out[0] = out[1] = out[2] = NAN;
  if (n < 3) return;
  const double m = static_cast<double>(n - 1);
  const double p0 = static_cast<double>(n);
  const double p1 = m * (m + 1) / 2;
  const double p2 = m * (m + 1) * (2 * m + 1) / 6;
  const double p3 = p1 * p1;
  const double p4 = m * (m + 1) * (2 * m + 1) * (3 * m * m + 3 * m - 1) / 30;
  const double q[5] = {p0, p1 / m, p2 / (m * m), p3 / (m * m * m), p4 / (m * m * m * m)};
  // Symmetric 3x3 system M w = (1, 1, 1) by Cramer's rule.
  const double a = q[0], b = q[1], c = q[2], d = q[3], e = q[4];
  // M = [[a b c] [b c d] [c d e]]
  const double det = a * (c * e - d * d) - b * (b * e - c * d) + c * (b * d - c * c);
  const double i00 = c * e - d * d, i01 = c * d - b * e, i02 = b * d - c * c;
  const double i11 = a * e - c * c, i12 = b * c - a * d, i22 = a * c - b * b;
  out[0] = (i00 + i01 + i02) / det;
  out[1] = (i01 + i11 + i12) / det;
  out[2] = (i02 + i12 + i22) / det;
}

void QuadraticWindow::Rebuild() {
  // The newest value becomes the reference, the sums are made again from the ring.
  const size_t newest = (head_ + window_ - 1) % window_;
  const size_t oldest = (head_ + window_ - count_) % window_;
  const double new_reference = ring_[newest] + reference_;
  s0_ = s1_ = s2_ = 0;
  for (size_t i = 0; i < count_; ++i) {
    double& v = ring_[(oldest + i) % window_];
    v = v + reference_ - new_reference;
    const double t = static_cast<double>(i);
    s0_ += v;
    s1_ += v * t;
    s2_ += v * t * t;
  }
  reference_ = new_reference;
  since_rebuild_ = 0;
}

void QuadraticWindow::Push(double value) {
  if (count_ == 0) reference_ = value;
  const double y = value - reference_;
  if (count_ < window_) {
    const double t = static_cast<double>(count_);
    ring_[head_] = y;
    s0_ += y;
    s1_ += y * t;
    s2_ += y * t * t;
    ++count_;
  } else {
    // The oldest (t = 0) leaves, every other value moves one step towards t = 0, the new value
    // comes in at t = n - 1.
    const double oldest = ring_[head_];
    const double s0 = s0_ - oldest;
    s2_ = s2_ - 2 * s1_ + s0;
    s1_ = s1_ - s0;
    s0_ = s0;
    const double t = static_cast<double>(window_ - 1);
    ring_[head_] = y;
    s0_ += y;
    s1_ += y * t;
    s2_ += y * t * t;
  }
  head_ = (head_ + 1) % window_;
  if (++since_rebuild_ >= window_) Rebuild();
}

double QuadraticWindow::Forecast() const {
  if (count_ < 3) return NAN;
  double w_partial[3];
  const double* w = full_weights_;
  if (count_ < window_) {
    Weights(count_, w_partial);
    w = w_partial;
  }
  const double m = static_cast<double>(count_ - 1);
  return reference_ + w[0] * s0_ + w[1] * (s1_ / m) + w[2] * (s2_ / (m * m));
}

AnomalyDetector::AnomalyDetector(const AnomalyParams& params)
    : params_(params),
      long_fit_(params.long_window),
      short_fit_(params.short_window),
      squares_(static_cast<size_t>(std::max(params.long_window, 1)), 0.0) {}

void AnomalyDetector::Reset() {
  long_fit_.Reset();
  short_fit_.Reset();
  squares_head_ = squares_count_ = 0;
  squares_sum_ = 0;
  squares_since_rebuild_ = 0;
  level_ = 0;
}

AnomalyStep AnomalyDetector::Push(double value) {
  AnomalyStep step;
  if (!std::isfinite(value)) {
    Reset();
    return step;
  }
  long_fit_.Push(value);
  short_fit_.Push(value);
  step.long_forecast = long_fit_.Forecast();
  step.short_forecast = short_fit_.Forecast();
  if (!long_fit_.Full() || !short_fit_.Full()) return step;
  step.signal = std::fabs(step.short_forecast - step.long_forecast);
  step.rms = squares_count_
                 ? std::sqrt(std::max(squares_sum_, 0.0) / static_cast<double>(squares_count_))
                 : 0.0;
  step.exceeded =
      step.signal > params_.ratio * step.rms + params_.add && step.signal > params_.threshold;
  level_ = step.exceeded ? std::min(level_ + 1, params_.level_max) : std::max(level_ - 1, 0);
  step.level = level_;
  step.alert = level_ >= std::max(params_.raise_level, 1);

  // The signal joins the past signals the next sample is compared against.
  const double sq = step.signal * step.signal;
  const size_t n = squares_.size();
  if (squares_count_ == n)
    squares_sum_ -= squares_[squares_head_];
  else
    ++squares_count_;
  squares_[squares_head_] = sq;
  squares_sum_ += sq;
  squares_head_ = (squares_head_ + 1) % n;
  if (++squares_since_rebuild_ >= n) {
    squares_sum_ = 0;
    for (size_t i = 0; i < squares_count_; ++i) squares_sum_ += squares_[i];
    squares_since_rebuild_ = 0;
  }
  return step;
}

}  // namespace hl::warn
