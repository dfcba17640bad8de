#pragma once

#include <cstddef>
#include <vector>

namespace hl {

// An interpolating cubic spline through points with strictly increasing x, with natural end
// conditions (second derivative zero at the first and the last point). Fitting solves the
// tridiagonal system for the second derivatives once and turns every interval into the
// coefficients of its cubic, so an evaluation costs one polynomial. Beyond the end points the
// curve continues as the straight line with the end slope, where the second derivative is zero.
//
// All storage is reserved for a capacity up front: fitting up to that many points and evaluating
// allocate nothing.
class NaturalCubicSpline {
 public:
  explicit NaturalCubicSpline(std::size_t capacity = 0);

  void Reserve(std::size_t capacity);
  std::size_t size() const { return x_.size(); }

  // x must be strictly increasing (asserted); n above the capacity grows the storage once.
  void Fit(const double* x, const double* y, std::size_t n);

  // With no points the spline is 0 everywhere; with one point it is that constant.
  double Evaluate(double x) const;
  double SecondDerivative(double x) const;

  // out[j] = Evaluate(x0 + j * step) / divisor for j in [0, count), walking the intervals forward
  // once instead of searching for each point. At a knot the result is the knot's y / divisor
  // exactly. A step that is not a positive finite number falls back to one search per point.
  void FillUniform(double x0, double step, std::size_t count, double divisor, double* out) const;

 private:
  // Index of the interval whose cubic applies at x: -1 left of the first knot, n - 1 at or right
  // of the last knot (the straight continuation), else i with x_[i] <= x < x_[i + 1].
  std::ptrdiff_t IntervalOf(double x) const;

  std::size_t capacity_ = 0;
  std::vector<double> x_;
  // On interval i, y = a + t * (b + t * (c + t * d)) with t = x - x_[i]. Entry n - 1 holds the
  // straight continuation right of the last knot.
  std::vector<double> a_, b_, c_, d_;
  std::vector<double> scratch_;  // elimination factors of the tridiagonal solve
};

}  // namespace hl
