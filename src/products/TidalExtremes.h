#pragma once
// High and low waters, observed and predicted, and the skew surge of each tidal cycle.
//
// A high (low) water is a time where the smooth curve is the highest (lowest) within 3 hours
// either side; its time and height are refined by the parabola through that point and its two
// neighbours. The observed curve is the record low-passed as for the hourly values (so seiches
// and waves do not make extremes of their own), evaluated every 6 minutes; the predicted curve
// is the prediction as given (a minute table).
//
// Skew surge: for each predicted high water, the highest observed level within half a
// semidiurnal cycle (6 h 12.5 min) either side minus the predicted high water's height, with
// both times; likewise for each predicted low water (lowest minus lowest, the negative skew). A
// cycle whose observed curve has a gap is left out.

#include <cstdint>
#include <optional>
#include <vector>

#include "products/ProductSeries.h"

namespace hl {

inline constexpr int64_t kExtremeHalfWindow = 3 * kSecondsPerHour;
inline constexpr int64_t kObservedCurveStep = 360;
inline constexpr int64_t kHalfTidalCycle = 22350;  // 6 h 12.5 min

struct TidalExtreme {
  int64_t time = 0;
  double height = 0;
  bool high = true;
};

// The extremes of a regularly spaced curve (NaN: gap; no extreme is taken next to a gap).
std::vector<TidalExtreme> FindExtremes(const TimedSeries& curve,
                                       int64_t half_window = kExtremeHalfWindow);

// The observed high and low waters of a raw record.
std::vector<TidalExtreme> ObservedExtremes(const TimedSeries& samples);

struct SkewSurge {
  TidalExtreme predicted;
  TidalExtreme observed;
  double skew = 0;  // observed height minus predicted height
};

// The observed curve may be given already low-passed (ObservedCurve) to share it between uses.
TimedSeries ObservedCurve(const TimedSeries& samples);
std::vector<SkewSurge> SkewSurges(const TimedSeries& observed_curve,
                                  const TimedSeries& predicted_curve);

// An observed extreme beside the predicted one of the same kind nearest in time (within 3 h).
struct HighLowWater {
  TidalExtreme observed;
  std::optional<TidalExtreme> predicted;
};
std::vector<HighLowWater> HighLowWaters(const TimedSeries& observed_curve,
                                        const TimedSeries* predicted_curve);

}  // namespace hl
