/*
 * Keeps the cosine and sine of each constituent's argument as a unit vector and turns it forward
 * with complex multiplications. MoveTo drives it all: it anchors on a whole hour when it must,
 * walks hour by hour to the one holding the instant, then turns once more within that hour. Every
 * turn joins the constituent's own speed with the drift of u, which Rates derives from the values
 * at both ends of the hour.
 */
#include "tides/ArgumentWalker.h"

#include <cmath>
#include <numbers>

namespace hl::tides {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;

// cos and sin of an angle of a few thousandths of a radian at most, to double precision.
void SmallTurn(double x, double& c, double& s) {
  if (std::abs(x) > 1e-2) {
    c = std::cos(x);
    s = std::sin(x);
    return;
  }
  const double x2 = x * x;  // below 1e-4: the next terms fall below 1e-17
  c = 1 - x2 * (0.5 - x2 * (1.0 / 24));
  s = x * (1 - x2 * (1.0 / 6 - x2 * (1.0 / 120)));
}

}  // namespace

// The table is held by reference and must outlive the walker.
ArgumentWalker::ArgumentWalker(const ConstituentTable& table, std::vector<int> indices)
    : table_(table), indices_(std::move(indices)) {
  const std::size_t n = indices_.size();
  here_.resize(n);
  f_here_.resize(n);
  u_here_.resize(n);
  f_next_.resize(n);
  u_next_.resize(n);
  omega_.resize(n);
  hour_re_.resize(n);
  hour_im_.resize(n);
  drift_.resize(n);
  f0_.resize(n);
  f_rate_.resize(n);
  re_k_.resize(n);
  im_k_.resize(n);
  re_.resize(n);
  im_.resize(n);
  base_re_.resize(n);
  base_im_.resize(n);
  rot_re_.resize(n);
  rot_im_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Speeds are in degrees per hour: 30 becomes about 1.454e-4 radians per second.
    omega_[i] = table_.at(indices_[i]).speed * kRad / 3600.0;
    hour_re_[i] = std::cos(omega_[i] * kKnot);
    hour_im_[i] = std::sin(omega_[i] * kKnot);
  }
}

void ArgumentWalker::Rates() {
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    double du = u_next_[i] - u_here_[i];
    // Takes the short way round: u going from 359 to 1 gives -358, which becomes +2.
    if (du > 180.0 || du < -180.0) du -= 360.0 * std::nearbyint(du / 360.0);
    drift_[i] = du * kRad / kKnot;
    f0_[i] = f_here_[i];
    f_rate_[i] = (f_next_[i] - f_here_[i]) / kKnot;
  }
}

void ArgumentWalker::Anchor(UnixSeconds knot) {
  table_.ArgumentsAt(knot, indices_, here_.data());
  table_.NodeAt(knot, indices_, f_here_.data(), u_here_.data());
  table_.NodeAt(knot + kKnot, indices_, f_next_.data(), u_next_.data());
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    re_k_[i] = std::cos(here_[i].phase_deg * kRad);
    im_k_[i] = std::sin(here_[i].phase_deg * kRad);
  }
  Rates();
  re_ = re_k_;
  im_ = im_k_;
  knot_ = knot;
  now_ = knot;
  // Ends at the next multiple of twelve hours, so an anchor at 50400 lasts only until 86400.
  anchor_end_ = (std::floor(knot / kAnchor) + 1) * kAnchor;
  anchored_ = true;
}

void ArgumentWalker::NextKnot() {
  // The argument one hour on: the constituent's own turn and this hour's change of u.
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    double c, s;
    SmallTurn(drift_[i] * kKnot, c, s);
    const double tr = hour_re_[i] * c - hour_im_[i] * s;
    const double ti = hour_re_[i] * s + hour_im_[i] * c;
    const double re = re_k_[i] * tr - im_k_[i] * ti;
    im_k_[i] = re_k_[i] * ti + im_k_[i] * tr;
    re_k_[i] = re;
  }
  knot_ += kKnot;
  // The old far end becomes the near end; the stale values swapped into f_next_ and u_next_ are
  // overwritten below.
  f_here_.swap(f_next_);
  u_here_.swap(u_next_);
  table_.NodeAt(knot_ + kKnot, indices_, f_next_.data(), u_next_.data());
  Rates();
  // Restarting from the knot's vector drops the rounding of the steps within the past hour.
  re_ = re_k_;
  im_ = im_k_;
  now_ = knot_;
}

void ArgumentWalker::MoveTo(UnixSeconds t) {
  if (!anchored_ || t < now_ || t >= anchor_end_) Anchor(std::floor(t / kKnot) * kKnot);
  while (t >= knot_ + kKnot) NextKnot();
  // Measured from the knot if one was just passed: going from 3360 to 3780 turns by 180, not 420.
  const double dt = t - now_;
  if (dt == 0) return;
  const std::size_t n = indices_.size();
  if (dt != step_) {
    for (std::size_t i = 0; i < n; ++i) {
      base_re_[i] = std::cos(omega_[i] * dt);
      base_im_[i] = std::sin(omega_[i] * dt);
    }
    step_ = dt;
    // Matches no knot, so the rotation is rebuilt even within the same hour.
    rot_knot_ = -1e300;
  }
  if (rot_knot_ != knot_) {
    for (std::size_t i = 0; i < n; ++i) {
      double c, s;
      SmallTurn(drift_[i] * dt, c, s);
      rot_re_[i] = base_re_[i] * c - base_im_[i] * s;
      rot_im_[i] = base_re_[i] * s + base_im_[i] * c;
    }
    rot_knot_ = knot_;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double re = re_[i] * rot_re_[i] - im_[i] * rot_im_[i];
    const double im = re_[i] * rot_im_[i] + im_[i] * rot_re_[i];
    re_[i] = re;
    im_[i] = im;
  }
  now_ = t;
}

}  // namespace hl::tides
