#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
// equilibrium argument V0 + u at 00:00 UTC on 1 January and the node factor f of every year. In
// these tables V0 is taken at the start of the year while u and f belong to the middle of the
// year; between the middles of years both are interpolated (a cubic through four years), so f and u
// follow the 18.6-year nodal cycle through the year instead of jumping on 1 January. Before the
// middle of the first year and after the middle of the last they are held.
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

 private:
  int first_year_ = 0;
  int years_ = 0;
  std::vector<Entry> entries_;
  std::vector<double> middle_hour_;  // per year: hours since the Unix epoch of its middle
  // Per constituent and year: V0 + u at the start of the year less speed * hours since the Unix
  // epoch, unwrapped from year to year, so that it holds V0 at the epoch plus u of that year.
  std::vector<std::vector<double>> offset_;
  std::vector<std::vector<double>> f_;
};

}  // namespace hl::tides
