#include "quality/TideReference.h"

#include <algorithm>

#include "base/DateTime.h"
#include "prediction/PredictionSeries.h"

namespace hl {

double PredictionSlotReference::PredictedAt(double unix_seconds) const {
  if (slot_ < 1 || slot_ > Predictions::kSlots || predictions_.FileName(slot_).empty() ||
      !std::isfinite(unix_seconds))
    return std::nan("");
  if (!(unix_seconds >= year_start_ && unix_seconds < year_end_)) {
    const TDateTime t = FromUnixSeconds(unix_seconds);
    const int year = Decode(t).year;
    const auto first = TryEncodeDate(year, 1, 1);
    const auto next = TryEncodeDate(year + 1, 1, 1);
    if (!first || !next) return predictions_.PredictedHeightAt(slot_, t);
    year_start_ = std::round(ToUnixSeconds(*first));
    year_end_ = std::round(ToUnixSeconds(*next));
  }
  const auto minute = static_cast<int>(std::floor((unix_seconds - year_start_) / 60.0));
  return predictions_.MinuteTable(slot_)[std::clamp(minute, 0, Predictions::kMinuteEntries - 1)];
}

}  // namespace hl
