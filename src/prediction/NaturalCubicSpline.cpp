#include "prediction/NaturalCubicSpline.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace hl {
namespace {

struct Cubic {
  double base;  // x where t = 0
  double a, b, c, d;
};

// The hot loop of a fill: one interval's cubic at len equally spaced points. Kept free of
// branches and of loop-carried dependencies so that the compiler can vectorise it.
void FillCubic(const Cubic& q, double t0, double step, int len, double* out) {
  const double a = q.a, b = q.b, c = q.c, d = q.d;
  for (int k = 0; k < len; ++k) {
    const double t = t0 + static_cast<double>(k) * step;
    out[k] = a + t * (b + t * (c + t * d));
  }
}

}  // namespace

NaturalCubicSpline::NaturalCubicSpline(std::size_t capacity) {
  Reserve(capacity);
}

void NaturalCubicSpline::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  capacity_ = capacity;
  for (auto* v : {&x_, &a_, &b_, &c_, &d_, &scratch_}) v->reserve(capacity);
}

void NaturalCubicSpline::Fit(const double* x, const double* y, std::size_t n) {
  Reserve(n);
  for (auto* v : {&x_, &a_, &b_, &c_, &d_, &scratch_}) v->resize(n);
  if (n == 0) return;
  std::copy(x, x + n, x_.begin());
  std::copy(y, y + n, a_.begin());
  if (n == 1) {
    b_[0] = c_[0] = d_[0] = 0.0;
    return;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) assert(x[i] < x[i + 1]);

  // Second derivatives M[0..n-1] with M[0] = M[n-1] = 0. Row i (1..n-2) of the system:
  //   h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = 6 (slope[i] - slope[i-1])
  // solved by forward elimination into scratch_ (the reduced super-diagonal) and m (the reduced
  // right side), then back substitution in place. c_ holds M until the coefficients are formed.
  std::vector<double>& m = c_;
  m[0] = 0.0;
  m[n - 1] = 0.0;
  scratch_[0] = 0.0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double h0 = x[i] - x[i - 1];
    const double h1 = x[i + 1] - x[i];
    const double rhs = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    const double pivot = 2.0 * (h0 + h1) - h0 * scratch_[i - 1];
    scratch_[i] = h1 / pivot;
    m[i] = (rhs - h0 * m[i - 1]) / pivot;
  }
  for (std::size_t i = n - 2; i >= 1; --i) m[i] -= scratch_[i] * m[i + 1];

  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double h = x[i + 1] - x[i];
    const double mi = m[i];
    const double mi1 = m[i + 1];
    b_[i] = (y[i + 1] - y[i]) / h - h * (2.0 * mi + mi1) / 6.0;
    d_[i] = (mi1 - mi) / (6.0 * h);
    c_[i] = mi / 2.0;
  }
  // Right of the last knot: the straight line with the end slope.
  const std::size_t l = n - 2;
  const double h = x[n - 1] - x[l];
  b_[n - 1] = b_[l] + h * (2.0 * c_[l] + 3.0 * d_[l] * h);
  c_[n - 1] = 0.0;
  d_[n - 1] = 0.0;
}

std::ptrdiff_t NaturalCubicSpline::IntervalOf(double x) const {
  if (x < x_.front()) return -1;
  return std::upper_bound(x_.begin(), x_.end(), x) - x_.begin() - 1;
}

double NaturalCubicSpline::Evaluate(double x) const {
  if (x_.empty()) return 0.0;
  const std::ptrdiff_t i = IntervalOf(x);
  if (i < 0) return a_[0] + b_[0] * (x - x_[0]);
  const double t = x - x_[i];
  return a_[i] + t * (b_[i] + t * (c_[i] + t * d_[i]));
}

double NaturalCubicSpline::SecondDerivative(double x) const {
  if (x_.empty()) return 0.0;
  const std::ptrdiff_t i = IntervalOf(x);
  if (i < 0) return 0.0;
  return 2.0 * c_[i] + 6.0 * d_[i] * (x - x_[i]);
}

void NaturalCubicSpline::FillUniform(double x0, double step, std::size_t count, double divisor,
                                     double* out) const {
  const std::size_t n = x_.size();
  if (n == 0) {
    std::fill(out, out + count, 0.0);
    return;
  }
  const auto x_at = [&](std::size_t j) { return x0 + static_cast<double>(j) * step; };
  if (!std::isfinite(x0) || !std::isfinite(step) || !(step > 0.0)) {
    // No forward walk is possible: every point on its own.
    for (std::size_t j = 0; j < count; ++j) out[j] = Evaluate(x_at(j)) / divisor;
    return;
  }
  const auto cubic_of = [&](std::ptrdiff_t i) {
    if (i < 0) return Cubic{x_[0], a_[0] / divisor, b_[0] / divisor, 0.0, 0.0};
    return Cubic{x_[i], a_[i] / divisor, b_[i] / divisor, c_[i] / divisor, d_[i] / divisor};
  };

  std::size_t j = 0;
  std::ptrdiff_t i = -1;
  const auto last = static_cast<std::ptrdiff_t>(n) - 1;
  while (j < count) {
    // Walk forward to the interval holding point j.
    const double xj = x_at(j);
    while (i < last && xj >= x_[i + 1]) ++i;
    // First point at or past the next knot; estimated, then corrected against the same
    // expression for x that decided the interval.
    std::size_t end = count;
    if (i < last) {
      const double next = x_[i + 1];
      const double estimate = std::ceil((next - x0) / step);
      end = estimate <= static_cast<double>(j)       ? j + 1
            : estimate >= static_cast<double>(count) ? count
                                                     : static_cast<std::size_t>(estimate);
      while (end > j + 1 && x_at(end - 1) >= next) --end;
      while (end < count && x_at(end) < next) ++end;
    }
    const Cubic q = cubic_of(i);
    while (j < end) {
      const int len =
          static_cast<int>(std::min<std::size_t>(end - j, std::numeric_limits<int>::max()));
      FillCubic(q, x_at(j) - q.base, step, len, out + j);
      j += static_cast<std::size_t>(len);
    }
  }
}

}  // namespace hl
