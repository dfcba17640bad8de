#pragma once

#include <vector>

#include "tides/ConstituentTable.h"

namespace hl::tides {

// Gives f, f cos(V0 + u) and f sin(V0 + u) of a set of constituents at a run of instants, fast:
// the astronomical arguments are taken from the tables once every twelve hours (the middle of
// every year falls on such a boundary, so within one stretch V0 + u grows at one steady rate and
// f changes linearly) and in between the argument is turned on by a rotation, which costs a
// complex multiplication where a cosine would cost many. Instants may come in any order, but
// increasing instants with a steady step are the fast case.
class ArgumentWalker {
 public:
  ArgumentWalker(const ConstituentTable& table, std::vector<int> indices);

  void MoveTo(UnixSeconds t);

  std::size_t size() const { return indices_.size(); }
  // For constituent i of the set (not of the table), at the instant of the last MoveTo.
  double f(std::size_t i) const { return f0_[i] + f_rate_[i] * (now_ - anchor_); }
  double cos_v(std::size_t i) const { return re_[i]; }
  double sin_v(std::size_t i) const { return im_[i]; }

 private:
  static constexpr double kStretch = 43200.0;  // seconds between two readings of the tables

  void Anchor(UnixSeconds stretch_start);

  const ConstituentTable& table_;
  std::vector<int> indices_;
  double anchor_ = 0;
  double now_ = 0;
  bool anchored_ = false;
  double step_ = -1;                 // the step the rotations below are for; -1: none yet
  std::vector<double> omega_;        // radians per second within the stretch
  std::vector<double> f0_, f_rate_;  // f at the anchor, change per second
  std::vector<double> re0_, im0_;    // the argument at the anchor
  std::vector<double> re_, im_;      // the argument now
  std::vector<double> rot_re_, rot_im_;
};

}  // namespace hl::tides
