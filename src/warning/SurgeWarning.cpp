/*
 * Computes flood class levels and a short outlook that adds the present surge, unchanged, to the
 * predicted tide at each step.
 */
#include "warning/SurgeWarning.h"

namespace hl::warn {

double ClassLevel(const ChannelWarningConfig& config, size_t index) {
  return config.datum_height.value_or(0) + config.classes[index].above_datum;
}

SurgeOutlook ForecastSurge(const ChannelWarningConfig& config, TDateTime at, double observed,
                           const std::function<double(TDateTime)>& predicted) {
  SurgeOutlook o;
  o.at = at;
  o.observed = observed;
  o.predicted = predicted(at);
  o.surge = observed - o.predicted;
  o.reached.assign(config.classes.size(), std::nullopt);
  o.peak = observed;
  o.peak_time = at;
  for (size_t k = 0; k < config.classes.size(); ++k)
    if (observed >= ClassLevel(config, k)) o.reached[k] = at;
  const int steps = kOutlookHours * 60 / kOutlookStepMinutes;
  for (int i = 1; i <= steps; ++i) {
    const TDateTime t = at + i * kOutlookStepMinutes / 1440.0;
    // With 1.40 m observed and 1.00 m predicted the surge is 0.40, so a class at 2.00 m is reached
    // at the first step whose prediction is 1.60 or more.
    const double level = predicted(t) + o.surge;
    if (level > o.peak) {
      o.peak = level;
      o.peak_time = t;
    }
    for (size_t k = 0; k < config.classes.size(); ++k)
      if (!o.reached[k] && level >= ClassLevel(config, k)) o.reached[k] = t;
  }
  return o;
}

}  // namespace hl::warn
