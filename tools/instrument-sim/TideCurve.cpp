/*
 * Builds functions from time to tide height, one a cosine, the other a lookup in loaded prediction
 * tables.
 */
#include "instrument-sim/TideCurve.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "prediction/PredictionSeries.h"

namespace hl::sim {

TideCurve PlainTideCurve() {
  return [](TDateTime t) {
    constexpr double kPeriodDays = (12.0 + 25.0 / 60.0) / 24.0;
    // Runs from 0.8 m to 4.2 m, with high water at t = 0.
    return 2.5 + 1.7 * std::cos(2 * std::numbers::pi * t / kPeriodDays);
  };
}

std::optional<TideCurve> PredictionTideCurve(const std::string& path, const Clock& clock,
                                             std::string* error) {
  auto tables = std::make_shared<Predictions>(clock);
  tables->SetFileName(1, path);
  if (auto failure = tables->LoadPredictionFile(1)) {
    if (error) *error = *failure;
    return std::nullopt;
  }
  // Copies of the std::function share one set of tables, which lives as long as the last copy.
  return TideCurve([tables](TDateTime t) { return tables->PredictedHeightAt(1, t); });
}

}  // namespace hl::sim
