#pragma once
// Where the simulated tide comes from: a prediction file, or a plain curve when there is none.

#include <functional>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/DateTime.h"

namespace hl::sim {

// Height of the tide in metres at an instant.
using TideCurve = std::function<double(TDateTime)>;

// A semi-diurnal tide of 12 h 25 min around 2.5 m with a range of 3.4 m.
TideCurve PlainTideCurve();

// The per-minute predicted heights of a prediction file; nullopt when it cannot be read, with the
// reason in *error. `clock` decides the length of the current year, as for the program's tables.
std::optional<TideCurve> PredictionTideCurve(const std::string& path, const Clock& clock,
                                             std::string* error = nullptr);

// The demo prediction file of the source tree.
inline const char* DemoPredictionFile() {
  return HL_DEMO_PREDICTION_FILE;
}

}  // namespace hl::sim
