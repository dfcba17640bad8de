#pragma once

#include <vector>

#include "tides/ConstituentTable.h"

namespace hl::tides {

// Gives f, f cos(V0 + u) and f sin(V0 + u) of a set of constituents at a run of instants, fast.
// f and u are worked out from the astronomy (or the tables) at every whole hour, and between two
// hours they move in a straight line; the argument itself is turned on by rotations, which cost a
// complex multiplication where a cosine would cost many, and taken afresh from the tables every
// twelve hours so that rounding cannot build up. Instants may come in any order, but increasing
// instants with a steady step are the fast case.
class ArgumentWalker {
 public:
  ArgumentWalker(const ConstituentTable& table, std::vector<int> indices);

  void MoveTo(UnixSeconds t);

  std::size_t size() const { return indices_.size(); }
  // For constituent i of the set (not of the table), at the instant of the last MoveTo.
  double f(std::size_t i) const { return f0_[i] + f_rate_[i] * (now_ - knot_); }
  double cos_v(std::size_t i) const { return re_[i]; }
  double sin_v(std::size_t i) const { return im_[i]; }

 private:
  static constexpr double kKnot = 3600.0;     // seconds between two workings of f and u
  static constexpr double kAnchor = 43200.0;  // seconds between two fresh arguments

  void Anchor(UnixSeconds knot);
  void NextKnot();
  // f, its rate and the drift of u over the hour from knot_, from the arguments at both ends.
  void Rates();

  const ConstituentTable& table_;
  std::vector<int> indices_;
  double knot_ = 0;  // the whole hour the argument at re_k_, im_k_ belongs to
  double anchor_end_ = -1e300;
  double now_ = 0;
  bool anchored_ = false;
  std::vector<Argument> here_;                             // at the anchor
  std::vector<double> f_here_, u_here_, f_next_, u_next_;  // at knot_ and one knot later
  std::vector<double> omega_;              // the constituent's own speed, radians per second
  std::vector<double> hour_re_, hour_im_;  // its turn in one hour
  std::vector<double> drift_;              // radians per second that u adds within this hour
  std::vector<double> f0_, f_rate_;        // f at the knot, change per second
  std::vector<double> re_k_, im_k_;        // the argument at the knot
  std::vector<double> re_, im_;            // the argument now
  // The rotation of one step: for the constituent's speed alone (kept while the step stays) and
  // with this hour's drift of u added (made again at every knot).
  double step_ = -1;
  double rot_knot_ = -1e300;
  std::vector<double> base_re_, base_im_, rot_re_, rot_im_;
};

}  // namespace hl::tides
