// Feeds arbitrary bytes to the prediction file reader, then looks minutes up, including at
// instants taken from the input itself (NaN, infinities and huge values among them).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "prediction/PredictionSeries.h"

namespace {

hl::FixedClock& TheClock() {
  static hl::FixedClock clock(hl::EncodeDate(2024, 5, 1));
  return clock;
}

hl::Predictions& ThePredictions() {
  static hl::Predictions predictions(TheClock());
  return predictions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the year length the load runs in; the slots keep what earlier inputs
  // left, as they do across reloads in the program.
  const bool leap = size > 0 && (data[0] & 1);
  const hl::TDateTime now = leap ? hl::EncodeDate(2024, 5, 1) : hl::EncodeDate(2026, 5, 1);
  TheClock().Set(now, now);
  hl::Predictions& p = ThePredictions();
  const int n = 1 + (size > 0 ? data[0] % hl::Predictions::kSlots : 0);
  p.LoadPredictionBytes(n, std::string_view(reinterpret_cast<const char*>(data), size));

  // Every hour read is on the curve exactly, and no minute is out of the range a spline through
  // five-digit heights can reach.
  const hl::PredictionSeries& s = p.Series(n);
  const int last_hour = leap ? 8783 : 8759;
  for (int k : {0, 1, 11, 12, 4000, last_hour}) {
    if (s.minute_table[60 * k] != s.hourly_y[k] / 1000.0) __builtin_trap();
  }
  for (int m = 0; m <= 60 * last_hour; m += 997) {
    if (!(std::fabs(s.minute_table[m]) < 1000.0)) __builtin_trap();
  }

  hl::TDateTime instants[6] = {
      hl::EncodeDate(2024, 1, 1), hl::EncodeDate(2024, 12, 31) + 0.98, -1.25, 0.0, 0.0, 0.0};
  const size_t extra = size < 24 ? size / 8 : 3;
  for (size_t i = 0; i < extra; ++i) std::memcpy(&instants[3 + i], data + size - 8 * (i + 1), 8);
  for (hl::TDateTime t : instants) {
    const double h = p.PredictedHeightAt(n, t);
    if (!std::isfinite(h)) __builtin_trap();
  }
  return 0;
}
