#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace hl::tides {

// Seconds since 1970-01-01 00:00:00 UTC, as everywhere in this library.
using UnixSeconds = double;

// The slowly moving lunar quantities that node factors and phase corrections depend on, at one
// instant, after Schureman's Manual of Harmonic Analysis and Prediction of Tides: the inclination
// I of the moon's orbit to the equator, the angles nu, xi, nu' and 2nu'' that the moving node
// gives, and the L2 and M1 terms that swing with the lunar perigee P = p - xi.
struct LunarNode {
  double N = 0;  // longitude of the moon's ascending node, degrees
  double p = 0;  // longitude of the lunar perigee, degrees
  double I = 0, nu = 0, xi = 0, nu_prime = 0, two_nu_second = 0;  // degrees
  double P = 0;                                                   // p - xi, degrees
  double ra_inverse = 1, R = 0;                                   // for L2
  double qa_inverse = 1, Q = 0;                                   // for M1
  // Kept for the node factors: sin I, cos I, cos I/2, sin I/2, cos nu, cos 2nu.
  double sin_I = 0, cos_I = 1, cos_half_I = 1, sin_half_I = 0, cos_nu = 1, cos_2nu = 1;
};

LunarNode LunarNodeAt(UnixSeconds t);

// The node families: every constituent's factor is a product of powers of these, and its phase
// correction the matching sum of theirs.
enum NodeFamily : int {
  kNodeMm,   // f = (2/3 - sin^2 I) / 0.5021, u = 0
  kNodeMf,   // f = sin^2 I / 0.1578, u = -2 xi
  kNodeO1,   // f = sin I cos^2(I/2) / 0.3800, u = 2 xi - nu
  kNodeJ1,   // f = sin 2I / 0.7214, u = -nu
  kNodeOO1,  // f = sin I sin^2(I/2) / 0.0164, u = -2 xi - nu
  kNodeM2,   // f = cos^4(I/2) / 0.9154, u = 2 xi - 2 nu
  kNodeK1,   // u = -nu'
  kNodeK2,   // u = -2 nu''
  kNodeM3,   // f = cos^6(I/2) / 0.8758, u = 3 xi - 3 nu
  kNodeL2,   // f = f(M2) / Ra, u = 2 xi - 2 nu - R
  kNodeM1,   // f = f(O1) / Qa, u = xi - nu + Q
  kNodeFamilies
};

struct FamilyFactors {
  std::array<double, kNodeFamilies> f{};
  std::array<double, kNodeFamilies> u{};  // degrees
};

FamilyFactors FamilyFactorsAt(const LunarNode& node);

// A constituent's node correction as a product of the families: f is the product of
// f_family^f_power and u the sum of u_power * u_family over its terms. A compound such as 2MN2
// (2 M2 - N2) has f_power 3 and u_power 1 for M2. No terms: a solar constituent, f = 1, u = 0.
struct NodeTerm {
  NodeFamily family = kNodeM2;
  int u_power = 0;
  int f_power = 0;
};
struct NodeRecipe {
  std::array<NodeTerm, 3> terms{};
  int count = 0;
};

// The recipe of a constituent by the name the tables give it; false for a name not known here
// (its f and u then come from the yearly tables).
bool NodeRecipeFor(std::string_view name, NodeRecipe& out);

inline void ApplyRecipe(const NodeRecipe& r, const FamilyFactors& ff, double& f, double& u) {
  f = 1.0;
  u = 0.0;
  for (int k = 0; k < r.count; ++k) {
    const NodeTerm& t = r.terms[k];
    for (int n = 0; n < t.f_power; ++n) f *= ff.f[t.family];
    u += t.u_power * ff.u[t.family];
  }
}

}  // namespace hl::tides
