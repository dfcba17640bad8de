/*
 * MoveTo turns each constituent's cosine and sine forward to a new instant, and has Anchor reload
 * them from the tables when the instant goes back or leaves the current stretch.
 */
#include "tides/ArgumentWalker.h"

#include <cmath>
#include <numbers>

namespace hl::tides {

ArgumentWalker::ArgumentWalker(const ConstituentTable& table, std::vector<int> indices)
    : table_(table), indices_(std::move(indices)) {
  const std::size_t n = indices_.size();
  omega_.resize(n);
  f0_.resize(n);
  f_rate_.resize(n);
  re0_.resize(n);
  im0_.resize(n);
  re_.resize(n);
  im_.resize(n);
  rot_re_.resize(n);
  rot_im_.resize(n);
}

void ArgumentWalker::Anchor(UnixSeconds stretch_start) {
  constexpr double kRad = std::numbers::pi / 180.0;
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    const Argument a = table_.At(indices_[i], stretch_start);
    omega_[i] = a.speed * kRad / 3600.0;
    f0_[i] = a.f;
    f_rate_[i] = a.f_rate / 3600.0;
    re0_[i] = std::cos(a.phase_deg * kRad);
    im0_[i] = std::sin(a.phase_deg * kRad);
  }
  re_ = re0_;
  im_ = im0_;
  anchor_ = stretch_start;
  now_ = stretch_start;
  anchored_ = true;
  // The dt in MoveTo is never negative, so -1 forces new rotations for the speeds just read.
  step_ = -1;
}

void ArgumentWalker::MoveTo(UnixSeconds t) {
  // Stretches start at multiples of 43200 s: t = 50000 anchors at 43200 and leaves dt = 6800 to
  // turn.
  if (!anchored_ || t < now_ || t >= anchor_ + kStretch)
    Anchor(std::floor(t / kStretch) * kStretch);
  const double dt = t - now_;
  if (dt == 0) return;
  const std::size_t n = indices_.size();
  if (dt != step_) {
    for (std::size_t i = 0; i < n; ++i) {
      rot_re_[i] = std::cos(omega_[i] * dt);
      rot_im_[i] = std::sin(omega_[i] * dt);
    }
    step_ = dt;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Both parts need the old pair, so neither is stored until both are worked out.
    const double re = re_[i] * rot_re_[i] - im_[i] * rot_im_[i];
    const double im = re_[i] * rot_im_[i] + im_[i] * rot_re_[i];
    re_[i] = re;
    im_[i] = im;
  }
  now_ = t;
}

}  // namespace hl::tides
