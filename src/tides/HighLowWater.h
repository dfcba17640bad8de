#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "tides/ConstituentTable.h"

namespace hl::tides {

class TidePredictor;

// One high or low water: its instant and height.
struct HighLowWater {
  UnixSeconds t = 0;
  double height = 0;
  bool high = false;
};

// Finds the turning points of a curve given as heights at a steady step, one value at a time,
// without holding the curve: each turning point is refined by the parabola through it and its two
// neighbours (for a tide sampled every six minutes that is within a few seconds and a fraction of
// a millimetre of the true extreme). A flat top or bottom counts once, at its first value.
class TurningPointFinder {
 public:
  using Sink = std::function<void(const HighLowWater&)>;
  TurningPointFinder(UnixSeconds start, double step_s, Sink sink)
      : start_(start), step_(step_s), sink_(std::move(sink)) {}

  void Add(double height);
  void Add(const double* heights, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) Add(heights[k]);
  }

 private:
  UnixSeconds start_;
  double step_;
  Sink sink_;
  std::size_t count_ = 0;
  double a_ = 0, b_ = 0;  // the two values before the one being added
};

// The high and low waters of a prediction from `from` to `to`, found on a grid of `step_s`
// seconds and refined between grid points to the second where the curve's slope is zero.
std::vector<HighLowWater> HighLowWaters(const TidePredictor& predictor, UnixSeconds from,
                                        UnixSeconds to, double step_s = 360.0);

}  // namespace hl::tides
