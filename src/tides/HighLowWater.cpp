/*
 * Finds high and low waters from a tide curve. TurningPointFinder keeps just the last two heights
 * and tests the middle one of three in a row, while HighLowWaters copies the extremes that
 * TidePredictor finds itself into plain records.
 */
#include "tides/HighLowWater.h"

#include "tides/TidePredictor.h"

namespace hl::tides {

void TurningPointFinder::Add(double c) {
  if (count_ >= 2) {
    const double a = a_, b = b_;
    const bool high = b >= a && b > c;
    const bool low = b <= a && b < c;
    if (high || low) {
      // The vertex of the parabola through (-1, a), (0, b), (1, c).
      const double curvature = a - 2 * b + c;
      // Heights 1, 3, 2 give curvature -3, an offset of 0.17 steps towards c and a height of 3.04.
      double offset = curvature != 0 ? 0.5 * (a - c) / curvature : 0.0;
      if (offset > 1) offset = 1;
      if (offset < -1) offset = -1;
      const double height = b - 0.25 * (a - c) * offset;
      const double t = start_ + (static_cast<double>(count_ - 1) + offset) * step_;
      sink_({t, height, high});
    }
  }
  a_ = b_;
  b_ = c;
  ++count_;
}

std::vector<HighLowWater> HighLowWaters(const TidePredictor& predictor, UnixSeconds from,
                                        UnixSeconds to, double step_s) {
  std::vector<HighLowWater> out;
  for (const TidePredictor::Extreme& e : predictor.Extremes(from, to, step_s))
    out.push_back({e.t, e.height, e.high});
  return out;
}

}  // namespace hl::tides
