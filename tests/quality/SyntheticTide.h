#pragma once
// Synthetic tide-gauge records with known faults, made the same way on every run: a predicted
// tide of a few constituents, an observed level that follows it with a small error in amplitude
// and phase, slow weather, noise, and the resolution of the sensor.

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "quality/TideReference.h"

namespace hl::test {

inline constexpr double kRecordStart = 1798761600;  // 2027-01-01T00:00:00Z

struct Constituent {
  double amplitude;
  double period_hours;
  double phase;
};

// A tide of constituents about a mean level.
struct Tide {
  double mean = 2.5;
  std::vector<Constituent> parts;
  double At(double t) const {
    double h = mean;
    for (const Constituent& c : parts)
      h +=
          c.amplitude * std::cos(2 * M_PI * (t - kRecordStart) / (c.period_hours * 3600) - c.phase);
    return h;
  }
};

// A semidiurnal tide of about 2.6 m spring range.
inline Tide SemidiurnalTide() {
  return Tide{2.5,
              {{1.0, 12.4206, 0.3}, {0.3, 12.0, 1.1}, {0.2, 23.9345, 2.0}, {0.15, 25.8193, 0.7}}};
}
// A micro-tidal diurnal tide: 0.15 m range.
inline Tide MicroTidalTide() {
  return Tide{0.4, {{0.06, 23.9345, 0.4}, {0.015, 25.8193, 1.3}}};
}

class FunctionReference final : public TideReference {
 public:
  explicit FunctionReference(std::function<double(double)> f) : f_(std::move(f)) {}
  double PredictedAt(double t) const override { return f_(t); }

 private:
  std::function<double(double)> f_;
};

struct Record {
  std::vector<double> times;
  std::vector<double> values;
};

struct RecordShape {
  double days = 6;
  double interval = 60;
  double resolution = 0.001;
  double noise = 0.003;           // uniform, plus or minus
  double weather = 0.05;          // amplitude of a slow residual with a 3-day period
  double amplitude_error = 0.02;  // the observed tide is this much larger than predicted
  double phase_error = 60;        // and this many seconds later
  unsigned draw = 11;
};

// The observed level of a fault-free gauge; `fault(t, level)` may change each value before it is
// rounded to the resolution.
inline Record MakeRecord(const Tide& tide, const RecordShape& shape,
                         const std::function<double(double, double)>& fault = {}) {
  Record r;
  std::mt19937 random(shape.draw);
  std::uniform_real_distribution<double> noise(-shape.noise, shape.noise);
  const auto n = static_cast<size_t>(shape.days * 86400 / shape.interval);
  for (size_t i = 0; i < n; ++i) {
    const double t = kRecordStart + static_cast<double>(i) * shape.interval;
    double v =
        tide.mean + (1 + shape.amplitude_error) * (tide.At(t - shape.phase_error) - tide.mean);
    v += shape.weather * std::sin(2 * M_PI * (t - kRecordStart) / (3 * 86400.0));
    v += noise(random);
    if (fault) v = fault(t, v);
    if (shape.resolution > 0) v = std::round(v / shape.resolution) * shape.resolution;
    r.times.push_back(t);
    r.values.push_back(v);
  }
  return r;
}

inline double Day(double d) {
  return kRecordStart + d * 86400;
}

}  // namespace hl::test
