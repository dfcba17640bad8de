/*
 * Finds high and low waters on evenly spaced curves and compares observed ones with predicted
 * ones. ObservedCurve smooths the raw samples, and FindExtremes picks the turning points of that
 * curve or of a predicted one. SkewSurges starts from each predicted extreme and searches the
 * observed curve around it, while HighLowWaters starts from the observed extremes and looks for a
 * predicted partner. Both walk their inputs once with a forward-moving index, so the curves must
 * be in time order.
 */
#include "products/TidalExtremes.h"

#include <algorithm>
#include <cmath>

#include "products/LowPassFilter.h"

namespace hl {

std::vector<TidalExtreme> FindExtremes(const TimedSeries& curve, int64_t half_window) {
  std::vector<TidalExtreme> out;
  if (curve.size() < 3) return out;
  // The first step stands for the whole curve; the window in points and the refined times are
  // wrong if the spacing varies.
  const int64_t step = curve[1].time - curve[0].time;
  if (step <= 0) return out;
  const size_t reach = static_cast<size_t>(std::max<int64_t>(half_window / step, 1));
  const size_t n = curve.size();
  for (size_t i = 1; i + 1 < n; ++i) {
    const double v = curve[i].value;
    // Both neighbours are needed for the parabola below, so a point beside a gap is not
    // considered. Gaps further out in the window are merely skipped.
    if (std::isnan(v) || std::isnan(curve[i - 1].value) || std::isnan(curve[i + 1].value)) continue;
    const size_t lo = i >= reach ? i - reach : 0;
    const size_t hi = std::min(n - 1, i + reach);
    bool highest = true, lowest = true;
    for (size_t j = lo; j <= hi && (highest || lowest); ++j) {
      if (j == i) continue;
      const double u = curve[j].value;
      if (std::isnan(u)) continue;
      // Of a flat top the first point wins.
      if (j < i ? u >= v : u > v) highest = false;
      if (j < i ? u <= v : u < v) lowest = false;
    }
    if (!highest && !lowest) continue;
    // A flat curve has no extremes.
    if (highest && lowest) continue;
    const double a = curve[i - 1].value, c = curve[i + 1].value;
    const double denominator = a - 2 * v + c;
    double shift = 0, height = v;
    if (denominator != 0) {
      // Vertex of the parabola through the three points, shift being in steps from the middle one.
      // For 1, 3, 2 the denominator is -3, the shift 1/6 and the height 3.04. As the middle point
      // is the extreme, the shift stays within half a step.
      shift = 0.5 * (a - c) / denominator;
      height = v - 0.25 * (a - c) * shift;
    }
    out.push_back(
        {curve[i].time + std::llround(shift * static_cast<double>(step)), height, highest});
  }
  return out;
}

TimedSeries ObservedCurve(const TimedSeries& samples) {
  if (samples.empty()) return {};
  // Rounding inward to multiples of the step keeps the curve inside the record and puts curves
  // from different records on the same time grid.
  const int64_t first = CeilTo(samples.front().time, kObservedCurveStep);
  const int64_t last = FloorTo(samples.back().time, kObservedCurveStep);
  return LowPassed(samples, first, last, kObservedCurveStep);
}

std::vector<TidalExtreme> ObservedExtremes(const TimedSeries& samples) {
  return FindExtremes(ObservedCurve(samples));
}

std::vector<SkewSurge> SkewSurges(const TimedSeries& observed_curve,
                                  const TimedSeries& predicted_curve) {
  std::vector<SkewSurge> out;
  if (observed_curve.empty()) return out;
  size_t lo = 0;
  for (const TidalExtreme& p : FindExtremes(predicted_curve)) {
    const int64_t from = p.time - kHalfTidalCycle, to = p.time + kHalfTidalCycle;
    // The whole span around the predicted extreme must be observed, or the true extreme could lie
    // outside the record.
    if (from < observed_curve.front().time || to > observed_curve.back().time) continue;
    while (lo < observed_curve.size() && observed_curve[lo].time < from) ++lo;
    size_t best = observed_curve.size();
    bool gap = false;
    for (size_t i = lo; i < observed_curve.size() && observed_curve[i].time <= to; ++i) {
      const double v = observed_curve[i].value;
      if (std::isnan(v)) {
        // One missing value drops the pair, since the extreme may have fallen in the gap.
        gap = true;
        break;
      }
      if (best == observed_curve.size() ||
          (p.high ? v > observed_curve[best].value : v < observed_curve[best].value))
        best = i;
    }
    if (gap || best == observed_curve.size()) continue;
    // The observed extreme refined like any other, where it is not at the cycle's edge.
    TidalExtreme o{observed_curve[best].time, observed_curve[best].value, p.high};
    if (best > lo && best + 1 < observed_curve.size()) {
      const double a = observed_curve[best - 1].value, v = o.height,
                   c = observed_curve[best + 1].value;
      const double denominator = a - 2 * v + c;
      if (!std::isnan(a) && !std::isnan(c) && denominator != 0) {
        const double shift = 0.5 * (a - c) / denominator;
        // At the end of the span the next point may be more extreme still, which puts the vertex
        // far away: for a high with 1, 2, 2.9 the shift is 9.5. The unrefined point is then kept.
        if (std::fabs(shift) <= 1) {
          o.height = v - 0.25 * (a - c) * shift;
          // The shift is turned into seconds with the fixed step, so observed_curve must have that
          // spacing, as ObservedCurve gives it.
          o.time += std::llround(shift * static_cast<double>(kObservedCurveStep));
        }
      }
    }
    // Positive when the observed extreme is higher than the predicted one; their times need not
    // agree.
    out.push_back({p, o, o.height - p.height});
  }
  return out;
}

std::vector<HighLowWater> HighLowWaters(const TimedSeries& observed_curve,
                                        const TimedSeries* predicted_curve) {
  std::vector<HighLowWater> out;
  std::vector<TidalExtreme> predicted;
  if (predicted_curve) predicted = FindExtremes(*predicted_curve);
  size_t p = 0;
  for (const TidalExtreme& o : FindExtremes(observed_curve)) {
    HighLowWater w{o, std::nullopt};
    while (p < predicted.size() && predicted[p].time < o.time - kExtremeHalfWindow) ++p;
    // One above the limit, so a partner exactly at the window's edge is accepted.
    int64_t nearest = kExtremeHalfWindow + 1;
    for (size_t i = p; i < predicted.size() && predicted[i].time <= o.time + kExtremeHalfWindow;
         ++i) {
      const int64_t d = std::llabs(predicted[i].time - o.time);
      // Highs pair only with highs and lows with lows, and the earlier of two equally near wins.
      // Nothing marks a prediction as used, so two observed extremes can share one; without a
      // match, predicted stays empty.
      if (predicted[i].high == o.high && d < nearest) {
        nearest = d;
        w.predicted = predicted[i];
      }
    }
    out.push_back(w);
  }
  return out;
}

}  // namespace hl
