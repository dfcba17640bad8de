/*
 * Turns an instant into the predicted height of the minute it falls in, by indexing a minute table
 * from the UTC start of that instant's year. InYear keeps the bounds of the last year used, and
 * both look-ups count minutes from the start it leaves behind, so it has to be called first.
 */
#include "quality/TideReference.h"

#include <algorithm>

#include "base/DateTime.h"
#include "prediction/PredictionSeries.h"

namespace hl {

bool PredictionSlotReference::InYear(double unix_seconds) const {
  // The bounds start as an empty range (1 to 0), so the first call goes on to the calendar.
  if (unix_seconds >= year_start_ && unix_seconds < year_end_) return true;
  const int year = Decode(FromUnixSeconds(unix_seconds)).year;
  const auto first = TryEncodeDate(year, 1, 1);
  const auto next = TryEncodeDate(year + 1, 1, 1);
  if (!first || !next) return false;
  year_start_ = std::round(ToUnixSeconds(*first));
  year_end_ = std::round(ToUnixSeconds(*next));
  return true;
}

double PredictionSlotReference::PredictedAt(double unix_seconds) const {
  if (slot_ < 1 || slot_ > Predictions::kSlots || predictions_.FileName(slot_).empty() ||
      !std::isfinite(unix_seconds))
    return std::nan("");
  if (!InYear(unix_seconds))
    return predictions_.PredictedHeightAt(slot_, FromUnixSeconds(unix_seconds));
  // 90 s into the year gives minute 1; the clamp keeps the index within the table.
  const auto minute = static_cast<int>(std::floor((unix_seconds - year_start_) / 60.0));
  return predictions_.MinuteTable(slot_)[std::clamp(minute, 0, Predictions::kMinuteEntries - 1)];
}

void PredictionSlotReference::PredictedBack(double first, double step, int count,
                                            double* out) const {
  // Whole minutes back within one year: a run of the minute table, read backwards.
  const double last = first - (count - 1) * step;
  // InYear has to stand before the test of last, which reads the year start it may just have
  // moved.
  if (step == 60 && count > 0 && slot_ >= 1 && slot_ <= Predictions::kSlots &&
      !predictions_.FileName(slot_).empty() && std::isfinite(first) && InYear(first) &&
      last >= year_start_) {
    const auto minute = static_cast<int>(std::floor((first - year_start_) / 60.0));
    if (minute < Predictions::kMinuteEntries && minute - (count - 1) >= 0) {
      const double* table = predictions_.MinuteTable(slot_);
      // Minute 10 with count 3 copies entries 10, 9 and 8.
      for (int j = 0; j < count; ++j) out[j] = table[minute - j];
      return;
    }
  }
  TideReference::PredictedBack(first, step, count, out);
}

}  // namespace hl
