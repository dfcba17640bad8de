/*
 * Works out how the moon's slowly turning orbit changes the size and phase of the tidal
 * constituents at a given instant. LunarNodeAt turns the time into orbital angles, FamilyFactorsAt
 * turns those into a factor f and a correction u for each node family, and NodeRecipeFor tells
 * which powers and multiples of the families make up a named constituent. ApplyRecipe in the
 * header joins the last two. The results depend on the arguments and on constants alone, so one
 * set of family factors can serve all the constituents at an instant.
 */
#include "tides/NodeFactors.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace hl::tides {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;
constexpr double kDeg = 180.0 / std::numbers::pi;
constexpr double kObliquity = 23.45229;        // omega, degrees
constexpr double kLunarInclination = 5.14537;  // i, to the ecliptic, degrees

// Brings an angle to within half a turn of zero by taking away the nearest whole number of turns:
// 259.18 becomes -100.82. Both 180 and -180 can come back, because ties round to the even multiple
// in the default rounding mode.
double Wrap180(double deg) {
  return deg - 360.0 * std::nearbyint(deg / 360.0);
}

}  // namespace

LunarNode LunarNodeAt(UnixSeconds t) {
  // The fixed angles of the orbits, worked out once.
  static const struct Fixed {
    // The last two are the ratios in the half-angle formulas for nu and xi below. None of the six
    // depends on the time, so they are kept across calls and not changed after the first.
    double cos_i, sin_i, cos_w, sin_w, plus_ratio, minus_ratio;
  } k = [] {
    const double w = kObliquity * kRad, i = kLunarInclination * kRad;
    return Fixed{std::cos(i),
                 std::sin(i),
                 std::cos(w),
                 std::sin(w),
                 std::cos((w - i) / 2) / std::cos((w + i) / 2),
                 std::sin((w - i) / 2) / std::sin((w + i) / 2)};
  }();
  // Julian centuries from 1899-12-31 12:00 (Julian date 2415020.0).
  const double T = (t / 86400.0 + 2440587.5 - 2415020.0) / 36525.0;
  LunarNode n;
  // N and p are left unwrapped in the result and can be many turns from zero; code that needs a
  // principal value must wrap them, as is done here for N and P.
  n.N = 259.182533 - 1934.142397 * T + 0.002106 * T * T;
  n.p = 334.329556 + 4069.034033 * T - 0.010325 * T * T;
  // Wrapping N first keeps N/2 within 90 degrees of zero, so its cosine is not negative and a and
  // b fall in the same half circle as N/2. Without it, N - a - b could come out whole turns away
  // from the small angle xi.
  const double N = Wrap180(n.N) * kRad;
  const double half_sin = std::sin(N / 2), half_cos = std::cos(N / 2);
  const double cos_N = half_cos * half_cos - half_sin * half_sin;
  const double cos_I = k.cos_i * k.cos_w - k.sin_i * k.sin_w * cos_N;
  const double sin_I = std::sqrt(1 - cos_I * cos_I);
  n.I = std::acos(cos_I) * kDeg;
  n.cos_I = cos_I;
  n.sin_I = sin_I;
  // The positive roots are the right ones because I/2 is a small positive angle.
  n.cos_half_I = std::sqrt((1 + cos_I) / 2);
  n.sin_half_I = std::sqrt((1 - cos_I) / 2);
  // tan (N - xi + nu)/2 = cos((w - i)/2) / cos((w + i)/2) tan N/2
  // tan (N - xi - nu)/2 = sin((w - i)/2) / sin((w + i)/2) tan N/2
  const double a = std::atan2(k.plus_ratio * half_sin, half_cos);
  // a is half of N - xi + nu and b half of N - xi - nu, so their difference is nu and their sum is
  // N - xi.
  const double b = std::atan2(k.minus_ratio * half_sin, half_cos);
  const double nu = a - b;
  const double xi = N - a - b;
  n.nu = nu * kDeg;
  n.xi = xi * kDeg;
  const double sin_nu = std::sin(nu), cos_nu = std::cos(nu);
  n.cos_nu = cos_nu;
  n.cos_2nu = cos_nu * cos_nu - sin_nu * sin_nu;
  const double sin_2nu = 2 * sin_nu * cos_nu;
  const double sin_2I = 2 * sin_I * cos_I;
  // The constant added to the cosine part does not turn with the node, so it pulls the angle
  // towards zero: nu' is smaller than nu in size and has the same sign. The same holds for 2nu''
  // against 2nu.
  n.nu_prime = std::atan2(sin_2I * sin_nu, sin_2I * cos_nu + 0.3347) * kDeg;
  const double sin2_I = sin_I * sin_I;
  n.two_nu_second = std::atan2(sin2_I * sin_2nu, sin2_I * n.cos_2nu + 0.0727) * kDeg;
  n.P = Wrap180(n.p - n.xi);
  const double P = n.P * kRad;
  const double sin_P = std::sin(P), cos_P = std::cos(P);
  const double cos_2P = cos_P * cos_P - sin_P * sin_P, sin_2P = 2 * sin_P * cos_P;
  // This is tan(I/2), written without a half-angle call.
  const double tan_half = sin_I / (1 + cos_I);
  const double tan2 = tan_half * tan_half;
  n.ra_inverse = std::sqrt(1 - 12 * tan2 * cos_2P + 36 * tan2 * tan2);
  // 1 / (6 tan^2(I/2)) is at least about 2.5, so the second argument stays positive and R keeps
  // within 90 degrees of zero.
  n.R = std::atan2(sin_2P, 1 / (6 * tan2) - cos_2P) * kDeg;
  const double cos_half2 = n.cos_half_I * n.cos_half_I;
  n.qa_inverse = std::sqrt(0.25 + 1.5 * cos_I / cos_half2 * cos_2P +
                           2.25 * cos_I * cos_I / (cos_half2 * cos_half2));
  // tan Q = (5 cos I - 1) / (7 cos I + 1) tan P, in the quadrant of P
  n.Q = std::atan2((5 * cos_I - 1) * sin_P, (7 * cos_I + 1) * cos_P) * kDeg;
  return n;
}

FamilyFactors FamilyFactorsAt(const LunarNode& n) {
  const double sin_I = n.sin_I, cos_half = n.cos_half_I, sin_half = n.sin_half_I;
  const double sin2_I = sin_I * sin_I, sin_2I = 2 * sin_I * n.cos_I;
  const double cos_half2 = cos_half * cos_half;
  FamilyFactors ff;
  ff.f[kNodeMm] = (2.0 / 3.0 - sin2_I) / 0.5021;
  ff.u[kNodeMm] = 0;
  ff.f[kNodeMf] = sin2_I / 0.1578;
  ff.u[kNodeMf] = -2 * n.xi;
  ff.f[kNodeO1] = sin_I * cos_half2 / 0.3800;
  ff.u[kNodeO1] = 2 * n.xi - n.nu;
  ff.f[kNodeJ1] = sin_2I / 0.7214;
  ff.u[kNodeJ1] = -n.nu;
  ff.f[kNodeOO1] = sin_I * sin_half * sin_half / 0.0164;
  ff.u[kNodeOO1] = -2 * n.xi - n.nu;
  ff.f[kNodeM2] = cos_half2 * cos_half2 / 0.9154;
  ff.u[kNodeM2] = 2 * n.xi - 2 * n.nu;
  // K1 and K2 hold a term that does not depend on I, so their factors do not vanish with the lunar
  // part. The coefficients already include the scaling, hence no division here.
  ff.f[kNodeK1] = std::sqrt(0.8965 * sin_2I * sin_2I + 0.6001 * sin_2I * n.cos_nu + 0.1006);
  ff.u[kNodeK1] = -n.nu_prime;
  ff.f[kNodeK2] = std::sqrt(19.0444 * sin2_I * sin2_I + 2.7702 * sin2_I * n.cos_2nu + 0.0981);
  ff.u[kNodeK2] = -n.two_nu_second;
  ff.f[kNodeM3] = cos_half2 * cos_half2 * cos_half2 / 0.8758;
  ff.u[kNodeM3] = 3 * n.xi - 3 * n.nu;
  // L2 and M1 start from the M2 and O1 factors in the same array, so those must be set before this
  // point; read earlier they would still be zero.
  ff.f[kNodeL2] = ff.f[kNodeM2] * n.ra_inverse;
  ff.u[kNodeL2] = 2 * n.xi - 2 * n.nu - n.R;
  ff.f[kNodeM1] = ff.f[kNodeO1] * n.qa_inverse;
  ff.u[kNodeM1] = n.xi - n.nu + n.Q;
  return ff;
}

namespace {

// A table row in a form that can be constant. Up to three terms fit, and count says how many are
// meant; the rest keep the NodeTerm defaults and must not be read as terms.
struct KnownRecipe {
  const char* name;
  int count;
  NodeTerm terms[3];
};

// Each constituent of the tables with the families its node correction is made of. Compounds
// take the product of their parts' factors and the sum of their parts' corrections, counting a
// part that is taken away (the N2 of 2MN2) in f and against it in u. Constituents missing here
// (M1, whose phase correction the published constants define differently from the astronomy
// below, and a few of other conventions: ALP1, BET1, EPS2, ETA2, H1, H2, KJ2, M1C, M7, OQ2,
// TAU1, UPS1, the -IOS variants) keep the yearly tables.
constexpr KnownRecipe kRecipes[] = {
    {"J1", 1, {{kNodeJ1, 1, 1}}},
    {"K1", 1, {{kNodeK1, 1, 1}}},
    {"K2", 1, {{kNodeK2, 1, 1}}},
    {"L2", 1, {{kNodeL2, 1, 1}}},
    {"M2", 1, {{kNodeM2, 1, 1}}},
    {"M3", 1, {{kNodeM3, 1, 1}}},
    {"M4", 1, {{kNodeM2, 2, 2}}},
    {"M6", 1, {{kNodeM2, 3, 3}}},
    {"M8", 1, {{kNodeM2, 4, 4}}},
    {"N2", 1, {{kNodeM2, 1, 1}}},
    {"2N2", 1, {{kNodeM2, 1, 1}}},
    {"O1", 1, {{kNodeO1, 1, 1}}},
    {"OO1", 1, {{kNodeOO1, 1, 1}}},
    {"P1", 0, {}},
    {"Q1", 1, {{kNodeO1, 1, 1}}},
    {"2Q1", 1, {{kNodeO1, 1, 1}}},
    {"R2", 0, {}},
    {"S1", 0, {}},
    {"S2", 0, {}},
    {"S4", 0, {}},
    {"S6", 0, {}},
    {"T2", 0, {}},
    {"LDA2", 1, {{kNodeM2, 1, 1}}},
    {"MU2", 1, {{kNodeM2, 1, 1}}},
    {"NU2", 1, {{kNodeM2, 1, 1}}},
    {"RHO1", 1, {{kNodeO1, 1, 1}}},
    {"MK3", 2, {{kNodeM2, 1, 1}, {kNodeK1, 1, 1}}},
    {"2MK3", 2, {{kNodeM2, 2, 2}, {kNodeK1, -1, 1}}},
    {"MN4", 1, {{kNodeM2, 2, 2}}},
    {"MS4", 1, {{kNodeM2, 1, 1}}},
    {"2SM2", 1, {{kNodeM2, -1, 1}}},
    {"MF", 1, {{kNodeMf, 1, 1}}},
    {"MSF", 1, {{kNodeM2, -1, 1}}},
    {"MM", 1, {{kNodeMm, 1, 1}}},
    {"SA", 0, {}},
    {"SSA", 0, {}},
    {"SA-IOS", 0, {}},
    {"MF-IOS", 0, {}},
    {"A7", 1, {{kNodeMf, 1, 1}}},
    {"2MK5", 2, {{kNodeM2, 2, 2}, {kNodeK1, 1, 1}}},
    {"2MK6", 2, {{kNodeM2, 2, 2}, {kNodeK2, 1, 1}}},
    {"2MN2", 1, {{kNodeM2, 1, 3}}},
    {"2MN6", 1, {{kNodeM2, 3, 3}}},
    {"2MS6", 1, {{kNodeM2, 2, 2}}},
    {"2NM6", 1, {{kNodeM2, 3, 3}}},
    {"2SK5", 1, {{kNodeK1, 1, 1}}},
    {"2SM6", 1, {{kNodeM2, 1, 1}}},
    {"3MK7", 2, {{kNodeM2, 3, 3}, {kNodeK1, 1, 1}}},
    {"3MN8", 1, {{kNodeM2, 4, 4}}},
    {"3MS2", 1, {{kNodeM2, 3, 3}}},
    {"3MS4", 1, {{kNodeM2, 3, 3}}},
    {"3MS8", 1, {{kNodeM2, 3, 3}}},
    {"CHI1", 1, {{kNodeJ1, 1, 1}}},
    {"KQ1", 1, {{kNodeOO1, 1, 1}}},
    {"M10", 1, {{kNodeM2, 5, 5}}},
    {"M12", 1, {{kNodeM2, 6, 6}}},
    {"MK4", 2, {{kNodeM2, 1, 1}, {kNodeK2, 1, 1}}},
    {"MKS2", 2, {{kNodeM2, 1, 1}, {kNodeK2, 1, 1}}},
    {"MNS2", 1, {{kNodeM2, 2, 2}}},
    {"MO3", 2, {{kNodeO1, 1, 1}, {kNodeM2, 1, 1}}},
    {"MP1", 1, {{kNodeJ1, 1, 1}}},
    {"MPS2", 1, {{kNodeM2, 1, 1}}},
    {"MSK6", 2, {{kNodeM2, 1, 1}, {kNodeK2, 1, 1}}},
    {"MSM", 1, {{kNodeMm, 1, 1}}},
    {"MSN2", 1, {{kNodeM2, 0, 2}}},
    {"MSN6", 1, {{kNodeM2, 2, 2}}},
    {"NLK2", 3, {{kNodeM2, 1, 1}, {kNodeK2, -1, 1}, {kNodeL2, 1, 1}}},
    {"NO1", 2, {{kNodeO1, -1, 1}, {kNodeM2, 1, 1}}},
    {"OP2", 1, {{kNodeO1, 1, 1}}},
    {"PHI1", 0, {}},
    {"KP1", 1, {{kNodeK2, 1, 1}}},
    {"PI1", 0, {}},
    {"TK1", 1, {{kNodeK1, -1, 1}}},
    {"PSI1", 0, {}},
    {"RP1", 0, {}},
    {"S3", 0, {}},
    {"SIG1", 1, {{kNodeO1, 1, 1}}},
    {"SK3", 1, {{kNodeK1, 1, 1}}},
    {"SK4", 1, {{kNodeK2, 1, 1}}},
    {"SN4", 1, {{kNodeM2, 1, 1}}},
    {"SNK6", 2, {{kNodeM2, 1, 1}, {kNodeK2, 1, 1}}},
    {"SO1", 1, {{kNodeJ1, 1, 1}}},
    {"SO3", 1, {{kNodeO1, 1, 1}}},
    {"THE1", 1, {{kNodeJ1, 1, 1}}},
    {"2PO1", 1, {{kNodeO1, -1, 1}}},
    {"2NS2", 1, {{kNodeM2, 2, 2}}},
    {"MLN2S2", 2, {{kNodeM2, 2, 2}, {kNodeL2, 1, 1}}},
    {"2ML2S2", 2, {{kNodeM2, 2, 2}, {kNodeL2, 1, 1}}},
    {"SKM2", 2, {{kNodeM2, -1, 1}, {kNodeK2, 1, 1}}},
    {"2MS2K2", 2, {{kNodeM2, 2, 2}, {kNodeK2, -2, 2}}},
    {"MKL2S2", 3, {{kNodeM2, 1, 1}, {kNodeK2, 1, 1}, {kNodeL2, 1, 1}}},
    {"M2(KS)2", 2, {{kNodeM2, 1, 1}, {kNodeK2, 2, 2}}},
    {"2SN(MK)2", 2, {{kNodeM2, 0, 2}, {kNodeK2, -1, 1}}},
    {"2KM(SN)2", 2, {{kNodeM2, 0, 2}, {kNodeK2, 2, 2}}},
    {"NO3", 2, {{kNodeO1, 1, 1}, {kNodeM2, 1, 1}}},
    {"2MLS4", 2, {{kNodeM2, 2, 2}, {kNodeL2, 1, 1}}},
    {"ML4", 2, {{kNodeM2, 1, 1}, {kNodeL2, 1, 1}}},
    {"N4", 1, {{kNodeM2, 2, 2}}},
    {"SL4", 1, {{kNodeL2, 1, 1}}},
    {"MNO5", 2, {{kNodeO1, 1, 1}, {kNodeM2, 2, 2}}},
    {"2MO5", 2, {{kNodeO1, 1, 1}, {kNodeM2, 2, 2}}},
    {"MSK5", 2, {{kNodeM2, 1, 1}, {kNodeK1, 1, 1}}},
    {"2MP5", 1, {{kNodeM2, 2, 2}}},
    {"3MP5", 1, {{kNodeM2, 3, 3}}},
    {"MNK5", 2, {{kNodeM2, 2, 2}, {kNodeK1, 1, 1}}},
    {"2NMLS6", 2, {{kNodeM2, 3, 3}, {kNodeL2, 1, 1}}},
    {"MSL6", 2, {{kNodeM2, 1, 1}, {kNodeL2, 1, 1}}},
    {"2ML6", 2, {{kNodeM2, 2, 2}, {kNodeL2, 1, 1}}},
    {"2MNLS6", 2, {{kNodeM2, 3, 3}, {kNodeL2, 1, 1}}},
    {"3MLS6", 2, {{kNodeM2, 3, 3}, {kNodeL2, 1, 1}}},
    {"2MNO7", 2, {{kNodeO1, 1, 1}, {kNodeM2, 3, 3}}},
    {"2NMK7", 2, {{kNodeM2, 3, 3}, {kNodeK1, 1, 1}}},
    {"2MSO7", 2, {{kNodeO1, 1, 1}, {kNodeM2, 2, 2}}},
    {"MSKO7", 3, {{kNodeO1, 1, 1}, {kNodeM2, 1, 1}, {kNodeK2, 1, 1}}},
    {"2MSN8", 1, {{kNodeM2, 3, 3}}},
    {"2(MS)8", 1, {{kNodeM2, 2, 2}}},
    {"2(MN)8", 1, {{kNodeM2, 4, 4}}},
    {"2MSL8", 2, {{kNodeM2, 2, 2}, {kNodeL2, 1, 1}}},
    {"4MLS8", 2, {{kNodeM2, 4, 4}, {kNodeL2, 1, 1}}},
    {"3ML8", 2, {{kNodeM2, 3, 3}, {kNodeL2, 1, 1}}},
    {"3MK8", 2, {{kNodeM2, 3, 3}, {kNodeK2, 1, 1}}},
    {"2MSK8", 2, {{kNodeM2, 2, 2}, {kNodeK2, 1, 1}}},
    {"2M2NK9", 2, {{kNodeM2, 4, 4}, {kNodeK1, 1, 1}}},
    {"3MNK9", 2, {{kNodeM2, 4, 4}, {kNodeK1, 1, 1}}},
    {"4MK9", 2, {{kNodeM2, 4, 4}, {kNodeK1, 1, 1}}},
    {"3MSK9", 2, {{kNodeM2, 3, 3}, {kNodeK1, 1, 1}}},
    {"4MN10", 1, {{kNodeM2, 5, 5}}},
    {"3MNS10", 1, {{kNodeM2, 4, 4}}},
    {"4MS10", 1, {{kNodeM2, 4, 4}}},
    {"3MSL10", 2, {{kNodeM2, 3, 3}, {kNodeL2, 1, 1}}},
    {"3M2S10", 1, {{kNodeM2, 3, 3}}},
    {"4MSK11", 2, {{kNodeM2, 4, 4}, {kNodeK1, 1, 1}}},
    {"4MNS12", 1, {{kNodeM2, 5, 5}}},
    {"5MS12", 1, {{kNodeM2, 5, 5}}},
    {"4MSL12", 2, {{kNodeM2, 4, 4}, {kNodeL2, 1, 1}}},
    {"4M2S12", 1, {{kNodeM2, 4, 4}}},
    {"3MKS2", 2, {{kNodeM2, 3, 3}, {kNodeK2, -1, 1}}},
    {"OQ2-HORN", 1, {{kNodeO1, 2, 2}}},
    {"MSK2", 2, {{kNodeM2, 1, 1}, {kNodeK2, -1, 1}}},
    {"MSP2", 1, {{kNodeM2, 1, 1}}},
    {"2MP3", 1, {{kNodeM2, 2, 2}}},
    {"4MS4", 1, {{kNodeM2, 4, 4}}},
    {"2MNS4", 1, {{kNodeM2, 3, 3}}},
    {"2MSK4", 2, {{kNodeM2, 2, 2}, {kNodeK2, -1, 1}}},
    {"3MN4", 1, {{kNodeM2, 2, 4}}},
    {"2MSN4", 1, {{kNodeM2, 1, 3}}},
    {"3MK5", 2, {{kNodeM2, 3, 3}, {kNodeK1, -1, 1}}},
    {"3MO5", 2, {{kNodeO1, -1, 1}, {kNodeM2, 3, 3}}},
    {"3MNS6", 1, {{kNodeM2, 4, 4}}},
    {"4MS6", 1, {{kNodeM2, 4, 4}}},
    {"2MNU6", 1, {{kNodeM2, 3, 3}}},
    {"3MSK6", 2, {{kNodeM2, 3, 3}, {kNodeK2, -1, 1}}},
    {"MKNU6", 2, {{kNodeM2, 2, 2}, {kNodeK2, 1, 1}}},
    {"3MSN6", 1, {{kNodeM2, 2, 4}}},
    {"2MNK8", 2, {{kNodeM2, 3, 3}, {kNodeK2, 1, 1}}},
    {"2(MS)N10", 1, {{kNodeM2, 3, 3}}},
    {"MNUS2", 1, {{kNodeM2, 2, 2}}},
    {"2MK2", 2, {{kNodeM2, 2, 2}, {kNodeK2, -1, 1}}},
    {"3KM5", 3, {{kNodeM2, 1, 1}, {kNodeK1, 1, 1}, {kNodeK2, 1, 1}}},
};

}  // namespace

// The name must match exactly, including case, so aliases have to be resolved by the caller. True
// with a count of zero, as for S2, means a known constituent with f = 1 and u = 0, which differs
// from false. For 2MK3 the terms give f = f(M2)^2 f(K1) and u = 2 u(M2) - u(K1). When nothing
// matches, out is left as it was.
bool NodeRecipeFor(std::string_view name, NodeRecipe& out) {
  for (const KnownRecipe& k : kRecipes) {
    if (name != k.name) continue;
    // Clears terms that an earlier lookup may have left in out beyond the new count.
    out = NodeRecipe{};
    out.count = k.count;
    for (int i = 0; i < k.count; ++i) out.terms[i] = k.terms[i];
    return true;
  }
  return false;
}

}  // namespace hl::tides
