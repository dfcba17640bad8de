#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tides/NodeFactors.h"

namespace hl::tides {

// Times in this library are seconds since 1970-01-01 00:00:00 UTC.
using UnixSeconds = double;

// Hours since the Unix epoch of the 00:00 UTC that starts a calendar year.
double YearStartHour(int year);

// The node factor f and the astronomical argument V0 + u (degrees, in [0, 360)) of one
// constituent at one instant, with their rates of change, so that a caller can walk a stretch of
// time without asking again: within the stretch the argument grows by `speed` degrees an hour and
// f by `f_rate` an hour.
struct Argument {
  double f = 1.0;
  double phase_deg = 0.0;
  double speed = 0.0;   // degrees per hour, the constituent's speed plus the drift of u
  double f_rate = 0.0;  // per hour
};

// The harmonic constituents with their speeds and their yearly astronomical tables: the
// equilibrium argument V0 + u at 00:00 UTC on 1 January and the node factor f of every year (u and
// f of the middle of the year). The tables give each constituent's speed and V0; f and u come
// from the astronomy of the instant (Schureman's formulas, see NodeFactors.h) for every
// constituent whose make-up is known and whose yearly tables that astronomy reproduces, so that
// they follow both the 18.6-year nodal cycle and the 8.85-year lunar perigee (L2) through the
// year. The others (M1 among them: published constants assume the tables' own M1) take f and u
// from the tables, interpolated between the middles of years by a cubic through four years and
// held before the first and after the last.
class ConstituentTable {
 public:
  struct Entry {
    std::string name;  // as the tables spell it
    double speed = 0;  // degrees per hour
  };

  ConstituentTable() = default;
  // equilibrium[c][k] and node_factor[c][k] belong to year first_year + k.
  ConstituentTable(int first_year, std::vector<Entry> entries,
                   const std::vector<std::vector<float>>& equilibrium,
                   const std::vector<std::vector<float>>& node_factor);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& at(std::size_t c) const { return entries_[c]; }
  int first_year() const { return first_year_; }
  int last_year() const { return first_year_ + years_ - 1; }

  // Index of a constituent named as the national services publish it or by a common alias
  // (LAM2, LDA2 and LAMBDA2 are one; RHO and RHO1 are one; case does not matter); -1 when the
  // tables have no such constituent.
  int Find(std::string_view name) const;
  // The name constants files use: the tables' name, with LAM2 and RHO for LDA2 and RHO1.
  std::string PublishedName(std::size_t c) const;

  Argument At(std::size_t c, UnixSeconds t) const;
  // The same for several constituents at once (the astronomy is worked out once): out[i] for
  // indices[i]. f_rate and the drift of u are left at 0 for the constituents whose f and u come
  // from the astronomy; callers that walk time take them from two instants.
  void ArgumentsAt(UnixSeconds t, const std::vector<int>& indices, Argument* out) const;
  // Only f and the part of V0 + u that is not the constituent's steady turn (u, plus a constant
  // per constituent), in degrees: what a caller that walks time needs between two instants.
  void NodeAt(UnixSeconds t, const std::vector<int>& indices, double* f, double* u) const;
  // True when f and u of constituent c come from the astronomy, false from the yearly tables.
  bool FromAstronomy(std::size_t c) const { return !recipe_.empty() && recipe_[c].count >= 0; }

 private:
  int first_year_ = 0;
  int years_ = 0;
  std::vector<Entry> entries_;
  std::vector<double> middle_hour_;  // per year: hours since the Unix epoch of its middle
  // Per constituent and year: V0 + u at the start of the year less speed * hours since the Unix
  // epoch, unwrapped from year to year, so that it holds V0 at the epoch plus u of that year.
  std::vector<std::vector<double>> offset_;
  std::vector<std::vector<double>> f_;
  // Per constituent: its make-up (count -1: f and u from the tables) and, per year, the
  // argument less speed * hours since the Unix epoch and less the astronomy's u, unwrapped.
  std::vector<NodeRecipe> recipe_;
  std::vector<std::vector<double>> v0_;

  double V0(std::size_t c, double hour) const;  // interpolated between the middles of years

  struct TableArgument : Argument {
    double offset = 0;  // the argument less speed * hours since the Unix epoch
  };
  TableArgument FromTables(std::size_t c, UnixSeconds t) const;
};

}  // namespace hl::tides
