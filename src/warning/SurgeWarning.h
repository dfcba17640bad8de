#pragma once
// Surge warnings of a tide channel: the level against classes the operator names, each a
// height above a datum ("minor flooding 0.5 m above MHHW"), and the surge (observed minus
// predicted) against its own threshold. The outlook for the next hours is persistence: the
// surge now, added to the predicted tide, with the first time each class would be reached.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "warning/WarningConfig.h"

namespace hl::warn {

inline constexpr int kOutlookHours = 6;
inline constexpr int kOutlookStepMinutes = 6;
// A class that was reached clears once the level is this far below it again.
inline constexpr double kSurgeHysteresis = 0.05;

struct SurgeOutlook {
  TDateTime at = 0;
  double observed = 0;
  double predicted = 0;
  double surge = 0;  // observed - predicted
  // Per class, in the configuration's order: when the forecast first reaches it (now, when the
  // level is there already); none within the outlook.
  std::vector<std::optional<TDateTime>> reached;
  double peak = 0;  // the highest forecast level and its time
  TDateTime peak_time = 0;
};

// predicted(t): the predicted tide at a UTC time, in the channel's reference.
SurgeOutlook ForecastSurge(const ChannelWarningConfig& config, TDateTime at, double observed,
                           const std::function<double(TDateTime)>& predicted);

// The level a class stands for: the datum's height plus the class's height above it.
double ClassLevel(const ChannelWarningConfig& config, size_t index);

}  // namespace hl::warn
