/*
 * Sums tidal constituents into water levels in metres, from parallel arrays that the constructor
 * fills and the const methods then read. Single instants take their arguments straight from the
 * table, while evenly spaced series go through an ArgumentWalker. The search for high and low
 * waters samples such a series first and then bisects on the rate of change. The table is held by
 * reference, so it must outlive the predictor.
 */
#include "tides/TidePredictor.h"

#include <cmath>
#include <numbers>

#include "tides/ArgumentWalker.h"

namespace hl::tides {
namespace {
constexpr double kRad = std::numbers::pi / 180.0;
}

TidePredictor::TidePredictor(const ConstituentTable& table, const HarmonicConstants& constants)
    : table_(table), z0_(constants.z0_m) {
  for (const ConstituentConstant& k : constants.constituents) {
    // Skipping before any push keeps the five vectors the same length, so that one i means one
    // constituent in all of them.
    if (k.index < 0 || k.amplitude_m == 0) continue;
    indices_.push_back(k.index);
    amplitude_.push_back(k.amplitude_m);
    phase_rad_.push_back(k.phase_deg * kRad);
    a_.push_back(k.amplitude_m * std::cos(k.phase_deg * kRad));
    b_.push_back(k.amplitude_m * std::sin(k.phase_deg * kRad));
  }
}

double TidePredictor::HeightAt(UnixSeconds t) const {
  double h = z0_;
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    const Argument arg = table_.At(indices_[i], t);
    h += arg.f * amplitude_[i] * std::cos(arg.phase_deg * kRad - phase_rad_[i]);
  }
  return h;
}

double TidePredictor::RateAt(UnixSeconds t) const {
  double rate = 0;
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    const Argument arg = table_.At(indices_[i], t);
    // The derivative of HeightAt's sum with f taken as constant; the speed in degrees per hour
    // times kRad gives metres per hour.
    rate -=
        arg.f * amplitude_[i] * arg.speed * kRad * std::sin(arg.phase_deg * kRad - phase_rad_[i]);
  }
  return rate;
}

void TidePredictor::Heights(UnixSeconds start, double step_s, std::size_t count,
                            double* out) const {
  ArgumentWalker walker(table_, indices_);
  const std::size_t n = indices_.size();
  for (std::size_t k = 0; k < count; ++k) {
    walker.MoveTo(start + static_cast<double>(k) * step_s);
    double h = z0_;
    // cos(V - g) = cos V cos g + sin V sin g
    for (std::size_t i = 0; i < n; ++i)
      h += walker.f(i) * (a_[i] * walker.cos_v(i) + b_[i] * walker.sin_v(i));
    out[k] = h;
  }
}

std::vector<double> TidePredictor::HourlyYear(int year) const {
  const double start = YearStartHour(year) * 3600.0;
  const auto hours = static_cast<std::size_t>(YearStartHour(year + 1) - YearStartHour(year));
  std::vector<double> out(hours);
  Heights(start, 3600.0, hours, out.data());
  return out;
}

std::vector<TidePredictor::Extreme> TidePredictor::Extremes(UnixSeconds from, UnixSeconds to,
                                                            double step_s) const {
  std::vector<Extreme> result;
  if (!(to > from) || !(step_s > 0)) return result;
  // One grid point either side of the span, so that an extreme near either end is seen.
  const double start = from - step_s;
  // For an hour at 600 s steps, start lies 600 s early, so ceil(4200 / 600) + 2 = 9 points, the
  // last 600 s after `to`.
  const auto count = static_cast<std::size_t>(std::ceil((to - start) / step_s)) + 2;
  std::vector<double> h(count);
  Heights(start, step_s, count, h.data());
  for (std::size_t k = 1; k + 1 < count; ++k) {
    // Strict on the right only, so two equal top samples give one high water, not two.
    const bool high = h[k] >= h[k - 1] && h[k] > h[k + 1];
    const bool low = h[k] <= h[k - 1] && h[k] < h[k + 1];
    if (!high && !low) continue;
    // The rate changes sign between the neighbours: bisect for the zero.
    double lo = start + static_cast<double>(k - 1) * step_s;
    double hi = lo + 2 * step_s;
    const double sign_lo = high ? 1.0 : -1.0;
    // The default interval of 1200 s falls below 0.5 s after 12 halvings; the cap of 24 matters
    // only for much wider steps.
    for (int iteration = 0; iteration < 24 && hi - lo > 0.5; ++iteration) {
      const double mid = (lo + hi) / 2;
      if (RateAt(mid) * sign_lo > 0)
        lo = mid;
      else
        hi = mid;
    }
    const double t = std::round((lo + hi) / 2);
    // The extra grid points can turn up an extreme outside the span.
    if (t < from || t > to) continue;
    result.push_back({t, HeightAt(t), high});
  }
  return result;
}

}  // namespace hl::tides
