#include "tides/ConstituentTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace hl::tides {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

// Names the national services and the literature use for constituents the tables spell
// otherwise.
struct Alias {
  const char* alias;
  const char* name;
};
constexpr Alias kAliases[] = {
    {"LAM2", "LDA2"},     {"LAMBDA2", "LDA2"}, {"RHO", "RHO1"},
    {"SIGMA1", "SIG1"},   {"THETA1", "THE1"},  {"EPSILON2", "EPS2"},
    {"UPSILON1", "UPS1"}, {"ALPHA1", "ALP1"},  {"BETA1", "BET1"},
};

// x modulo 360 in [0, 360), much cheaper than fmod for the large arguments a constituent's
// turn since 1970 reaches (its rounding, some 1e-9 degrees, does not matter here).
double Turn360(double x) {
  const double r = x - 360.0 * std::floor(x / 360.0);
  return r >= 360.0 ? r - 360.0 : r;
}

double Wrap180(double deg) {
  deg = std::fmod(deg, 360.0);
  if (deg > 180.0) deg -= 360.0;
  if (deg <= -180.0) deg += 360.0;
  return deg;
}

}  // namespace

double YearStartHour(int year) {
  return static_cast<double>(DaysFromCivil(year, 1, 1)) * 24.0;
}

ConstituentTable::ConstituentTable(int first_year, std::vector<Entry> entries,
                                   const std::vector<std::vector<float>>& equilibrium,
                                   const std::vector<std::vector<float>>& node_factor)
    : first_year_(first_year), entries_(std::move(entries)) {
  years_ = entries_.empty() ? 0 : static_cast<int>(equilibrium.front().size());
  middle_hour_.resize(years_);
  std::vector<double> start(years_);
  for (int k = 0; k < years_; ++k) {
    start[k] = YearStartHour(first_year_ + k);
    middle_hour_[k] = (start[k] + YearStartHour(first_year_ + k + 1)) / 2.0;
  }
  offset_.resize(entries_.size());
  f_.resize(entries_.size());
  for (std::size_t c = 0; c < entries_.size(); ++c) {
    const double speed = entries_[c].speed;
    offset_[c].resize(years_);
    f_[c].assign(node_factor[c].begin(), node_factor[c].end());
    for (int k = 0; k < years_; ++k) {
      const double raw = std::fmod(equilibrium[c][k] - speed * start[k], 360.0);
      // u changes by a few degrees a year: keep each year within half a turn of the one before
      // so that interpolating between two years never goes the long way round.
      offset_[c][k] = k == 0 ? raw : offset_[c][k - 1] + Wrap180(raw - offset_[c][k - 1]);
    }
  }

  // f and u from the astronomy wherever that reproduces the yearly tables. V0 is what remains of
  // each year's argument once the astronomy's u is taken away; from one year to the next it may
  // only creep (by the rounding of the tables and of the speed), never jump by the few tenths of
  // a degree that a wrong make-up leaves, and f must agree within 0.002, over every year of the
  // tables; otherwise the constituent keeps the tables.
  recipe_.assign(entries_.size(), NodeRecipe{});
  v0_.resize(entries_.size());
  std::vector<FamilyFactors> middle(years_);
  for (int k = 0; k < years_; ++k) middle[k] = FamilyFactorsAt(LunarNodeAt(middle_hour_[k] * 3600));
  for (std::size_t c = 0; c < entries_.size(); ++c) {
    NodeRecipe recipe;
    recipe_[c].count = -1;
    if (years_ == 0 || !NodeRecipeFor(entries_[c].name, recipe)) continue;
    std::vector<double> v0(years_);
    double worst_f = 0, worst_step = 0;
    for (int k = 0; k < years_; ++k) {
      double f = 1, u = 0;
      ApplyRecipe(recipe, middle[k], f, u);
      v0[k] = offset_[c][k] - u;
      if (k > 0) {
        v0[k] = v0[k - 1] + Wrap180(v0[k] - v0[k - 1]);
        worst_step = std::max(worst_step, std::abs(v0[k] - v0[k - 1]));
      }
      worst_f = std::max(worst_f, std::abs(f - f_[c][k]));
    }
    if (worst_step > 0.03 || worst_f > 0.002) continue;
    recipe_[c] = recipe;
    v0_[c] = std::move(v0);
  }
}

int ConstituentTable::Find(std::string_view name) const {
  std::string wanted = Upper(name);
  for (const Alias& a : kAliases)
    if (wanted == a.alias) wanted = a.name;
  for (std::size_t c = 0; c < entries_.size(); ++c)
    if (Upper(entries_[c].name) == wanted) return static_cast<int>(c);
  return -1;
}

std::string ConstituentTable::PublishedName(std::size_t c) const {
  const std::string& name = entries_[c].name;
  if (name == "LDA2") return "LAM2";
  if (name == "RHO1") return "RHO";
  return name;
}

Argument ConstituentTable::At(std::size_t c, UnixSeconds t) const {
  Argument a;
  ArgumentsAt(t, {static_cast<int>(c)}, &a);
  return a;
}

void ConstituentTable::ArgumentsAt(UnixSeconds t, const std::vector<int>& indices,
                                   Argument* out) const {
  bool astronomy = false;
  FamilyFactors ff;
  const double hour = t / 3600.0;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const auto c = static_cast<std::size_t>(indices[i]);
    if (!FromAstronomy(c)) {
      out[i] = FromTables(c, t);
      continue;
    }
    if (!astronomy) {
      ff = FamilyFactorsAt(LunarNodeAt(t));
      astronomy = true;
    }
    Argument a;
    double u = 0;
    ApplyRecipe(recipe_[c], ff, a.f, u);
    a.speed = entries_[c].speed;
    double phase = Turn360(a.speed * hour + V0(c, hour) + u);
    if (phase < 0) phase += 360.0;
    a.phase_deg = phase;
    out[i] = a;
  }
}

void ConstituentTable::NodeAt(UnixSeconds t, const std::vector<int>& indices, double* f,
                              double* u) const {
  bool astronomy = false;
  FamilyFactors ff;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const auto c = static_cast<std::size_t>(indices[i]);
    if (!FromAstronomy(c)) {
      const TableArgument a = FromTables(c, t);
      f[i] = a.f;
      u[i] = a.offset;
      continue;
    }
    if (!astronomy) {
      ff = FamilyFactorsAt(LunarNodeAt(t));
      astronomy = true;
    }
    ApplyRecipe(recipe_[c], ff, f[i], u[i]);
  }
}

double ConstituentTable::V0(std::size_t c, double hour) const {
  const std::vector<double>& v0 = v0_[c];
  if (hour <= middle_hour_.front()) return v0.front();
  if (hour >= middle_hour_.back()) return v0.back();
  const auto k = static_cast<std::size_t>(
      std::upper_bound(middle_hour_.begin(), middle_hour_.end(), hour) - middle_hour_.begin() - 1);
  const double w = (hour - middle_hour_[k]) / (middle_hour_[k + 1] - middle_hour_[k]);
  return v0[k] + w * (v0[k + 1] - v0[k]);
}

ConstituentTable::TableArgument ConstituentTable::FromTables(std::size_t c, UnixSeconds t) const {
  const double hour = t / 3600.0;
  const double speed = entries_[c].speed;
  TableArgument a;
  a.speed = speed;
  double offset = 0;
  if (years_ == 0) {
    offset = 0;
  } else if (hour <= middle_hour_.front()) {
    offset = offset_[c].front();
    a.f = f_[c].front();
  } else if (hour >= middle_hour_.back()) {
    offset = offset_[c].back();
    a.f = f_[c].back();
  } else {
    // Some factors (L2, M1 and their kin) swing with the 4.4-year half period of the lunar
    // perigee, which a straight line between two years follows poorly: interpolate with the
    // cubic through the two years either side where there are two.
    const auto k =
        static_cast<std::size_t>(std::upper_bound(middle_hour_.begin(), middle_hour_.end(), hour) -
                                 middle_hour_.begin() - 1);
    const std::size_t first = k > 0 ? k - 1 : k;
    const std::size_t last = std::min<std::size_t>(k + 2, middle_hour_.size() - 1);
    const std::size_t n = last - first + 1;
    double x[4], w[4], dw[4];
    for (std::size_t i = 0; i < n; ++i) x[i] = middle_hour_[first + i] - middle_hour_[k];
    const double h = hour - middle_hour_[k];
    // Lagrange weights and their derivatives at h.
    for (std::size_t i = 0; i < n; ++i) {
      double weight = 1, slope = 0;
      for (std::size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const double factor = (h - x[j]) / (x[i] - x[j]);
        slope = slope * factor + weight / (x[i] - x[j]);
        weight *= factor;
      }
      w[i] = weight;
      dw[i] = slope;
    }
    double f = 0, df = 0, o = 0, d_o = 0;
    for (std::size_t i = 0; i < n; ++i) {
      f += w[i] * f_[c][first + i];
      df += dw[i] * f_[c][first + i];
      o += w[i] * offset_[c][first + i];
      d_o += dw[i] * offset_[c][first + i];
    }
    offset = o;
    a.f = f;
    a.speed += d_o;
    a.f_rate = df;
  }
  a.offset = offset;
  double phase = Turn360(speed * hour + offset);
  if (phase < 0) phase += 360.0;
  a.phase_deg = phase;
  return a;
}

}  // namespace hl::tides
