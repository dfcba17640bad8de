#pragma once

#include <cstddef>
#include <vector>

#include "tides/ConstituentTable.h"
#include "tides/HarmonicConstants.h"

namespace hl::tides {

// Predicts the water level from harmonic constants by the harmonic method:
//   h(t) = Z0 + sum over constituents of f H cos(V0 + u - g)
// with f and V0 + u taken from the tables at the instant (so they follow the nodal cycle
// through the year) and g the Greenwich phase lag referred to UTC.
class TidePredictor {
 public:
  TidePredictor(const ConstituentTable& table, const HarmonicConstants& constants);

  double HeightAt(UnixSeconds t) const;
  // out[k] = the height at start + k step, for k < count.
  void Heights(UnixSeconds start, double step_s, std::size_t count, double* out) const;
  // The hourly heights of a calendar year (UTC), hour 0 of 1 January first: 8760 or 8784.
  std::vector<double> HourlyYear(int year) const;

  struct Extreme {
    UnixSeconds t = 0;
    double height = 0;
    bool high = false;
  };
  // High and low waters from `from` to `to`, found on a grid of `step_s` seconds (ten minutes
  // unless told) and then refined to the second where the rate of change is zero.
  std::vector<Extreme> Extremes(UnixSeconds from, UnixSeconds to, double step_s = 600.0) const;

 private:
  double RateAt(UnixSeconds t) const;  // metres per hour

  const ConstituentTable& table_;
  double z0_ = 0;
  std::vector<int> indices_;
  std::vector<double> amplitude_, phase_rad_;
  std::vector<double> a_, b_;  // H cos g and H sin g
};

}  // namespace hl::tides
