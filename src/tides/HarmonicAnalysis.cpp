#include "tides/HarmonicAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <unordered_set>

#include "tides/ArgumentWalker.h"

namespace hl::tides {
namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;

// The standard set, most important first: when two cannot be told apart the first is kept.
constexpr const char* kStandardSet[] = {
    "M2",  "S2",  "K1",   "O1",   "N2",   "P1",   "K2",   "Q1",   "SA",   "SSA",  "M4",   "MS4",
    "MN4", "NU2", "MU2",  "2N2",  "L2",   "T2",   "LDA2", "J1",   "M1",   "OO1",  "MM",   "MF",
    "MSF", "2Q1", "RHO1", "M6",   "2MS6", "2MN6", "M3",   "MK3",  "2MK3", "SK3",  "SO3",  "SN4",
    "MK4", "S4",  "EPS2", "ETA2", "MSN2", "2SM2", "SIG1", "CHI1", "PI1",  "PHI1", "THE1", "PSI1",
    "S1",  "R2",  "UPS1", "SO1",  "2MK6", "2SM6", "MSK6", "M8",   "ALP1", "BET1", "MKS2"};

// Of the standard set, the minor astronomical constituents beside K1, P1, O1, S2 and M2 that the
// national services' list of 37 leaves out. A record shorter than two years carries more noise
// than signal at their frequencies, so they are fitted only from two years on; the shallow-water
// constituents stay in for every length and are kept where the record supports them.
constexpr const char* kMinorSet[] = {"SIG1", "CHI1", "PI1",  "PHI1", "THE1", "PSI1", "UPS1",
                                     "SO1",  "ALP1", "BET1", "EPS2", "ETA2", "MKS2"};
constexpr double kMinorFromDays = 730.0;

constexpr double kM2Period = 12.4206012;  // hours

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Lower triangle of the normal matrix, accumulated eight rows at a time so that each element is
// loaded and stored once per eight samples and the inner loop runs along a row.
class NormalEquations {
 public:
  explicit NormalEquations(std::size_t p) : p_(p), n_(p * p, 0.0), rhs_(p, 0.0), rows_(8 * p) {}

  double* Row() { return &rows_[fill_ * p_]; }
  void Commit(double y) {
    y_[fill_++] = y;
    if (fill_ == 8) Flush();
  }
  void Flush() {
    if (fill_ == 0) return;
    for (std::size_t r = fill_; r < 8; ++r) {
      std::fill(&rows_[r * p_], &rows_[r * p_] + p_, 0.0);
      y_[r] = 0;
    }
    const double* a0 = &rows_[0];
    const double* a1 = a0 + p_;
    const double* a2 = a1 + p_;
    const double* a3 = a2 + p_;
    const double* a4 = a3 + p_;
    const double* a5 = a4 + p_;
    const double* a6 = a5 + p_;
    const double* a7 = a6 + p_;
    for (std::size_t i = 0; i < p_; ++i) {
      const double c0 = a0[i], c1 = a1[i], c2 = a2[i], c3 = a3[i];
      const double c4 = a4[i], c5 = a5[i], c6 = a6[i], c7 = a7[i];
      double* row = &n_[i * p_];
      for (std::size_t j = 0; j <= i; ++j)
        row[j] += c0 * a0[j] + c1 * a1[j] + c2 * a2[j] + c3 * a3[j] + c4 * a4[j] + c5 * a5[j] +
                  c6 * a6[j] + c7 * a7[j];
      rhs_[i] += c0 * y_[0] + c1 * y_[1] + c2 * y_[2] + c3 * y_[3] + c4 * y_[4] + c5 * y_[5] +
                 c6 * y_[6] + c7 * y_[7];
    }
    fill_ = 0;
  }
  double N(std::size_t i, std::size_t j) const { return i >= j ? n_[i * p_ + j] : n_[j * p_ + i]; }
  double Rhs(std::size_t i) const { return rhs_[i]; }

 private:
  std::size_t p_;
  std::vector<double> n_, rhs_, rows_;
  double y_[8] = {};
  std::size_t fill_ = 0;
};

// Cholesky factor of a symmetric matrix given as a full p x p array (lower triangle used);
// returns the index of the first column that is not independent of those before it, or -1.
int Cholesky(std::vector<double>& a, std::size_t p) {
  for (std::size_t j = 0; j < p; ++j) {
    const double diagonal = a[j * p + j];
    double d = diagonal;
    for (std::size_t k = 0; k < j; ++k) d -= a[j * p + k] * a[j * p + k];
    if (!(d > 1e-9 * diagonal) || !(diagonal > 0)) return static_cast<int>(j);
    d = std::sqrt(d);
    a[j * p + j] = d;
    for (std::size_t i = j + 1; i < p; ++i) {
      double s = a[i * p + j];
      for (std::size_t k = 0; k < j; ++k) s -= a[i * p + k] * a[j * p + k];
      a[i * p + j] = s / d;
    }
  }
  return -1;
}

// Solves L L^T x = b in place.
void CholeskySolve(const std::vector<double>& l, std::size_t p, std::vector<double>& b) {
  for (std::size_t i = 0; i < p; ++i) {
    double s = b[i];
    for (std::size_t k = 0; k < i; ++k) s -= l[i * p + k] * b[k];
    b[i] = s / l[i * p + i];
  }
  for (std::size_t i = p; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < p; ++k) s -= l[k * p + i] * b[k];
    b[i] = s / l[i * p + i];
  }
}

// The record cleaned (values that are not finite, repeated instants and disorder removed) and
// measured: its span, its typical step and its length (one step beyond its last value).
struct Record {
  double span_h = 0, step_h = 0, length_h = 0;
};

std::optional<std::string> PrepareRecord(const ConstituentTable& table,
                                         std::vector<Sample>& samples, Record& out) {
  samples.erase(std::remove_if(
                    samples.begin(), samples.end(),
                    [](const Sample& s) { return !std::isfinite(s.t) || !std::isfinite(s.value); }),
                samples.end());
  std::stable_sort(samples.begin(), samples.end(),
                   [](const Sample& a, const Sample& b) { return a.t < b.t; });
  samples.erase(std::unique(samples.begin(), samples.end(),
                            [](const Sample& a, const Sample& b) { return a.t == b.t; }),
                samples.end());
  if (samples.size() < 2) return std::string("the record holds fewer than two values");
  const int m2 = table.Find("M2");
  if (m2 < 0) return std::string("the tables have no M2");

  const double span_h = (samples.back().t - samples.front().t) / 3600.0;
  if (span_h < 2 * kM2Period)
    return "the record is too short for M2: it spans " + Fixed(span_h, 1) +
           " hours, and at least " + Fixed(2 * kM2Period, 1) + " are needed";
  // The typical step between samples: the record's length counts one step beyond its last
  // sample, and constituents faster than half the sampling rate cannot be seen.
  std::vector<double> steps;
  steps.reserve(std::min<std::size_t>(samples.size(), 10001));
  for (std::size_t k = 1; k < samples.size() && steps.size() < 10000; ++k)
    steps.push_back(samples[k].t - samples[k - 1].t);
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  const double step_h = steps[steps.size() / 2] / 3600.0;
  {
    std::unordered_set<long long> hours;
    for (const Sample& s : samples) hours.insert(static_cast<long long>(std::floor(s.t / 3600.0)));
    if (hours.size() < 2 * kM2Period)
      return "the record is too gappy for M2: it has values in only " +
             std::to_string(hours.size()) + " hours, and at least 25 are needed";
  }
  out.span_h = span_h;
  out.step_h = step_h;
  out.length_h = span_h + step_h;
  return std::nullopt;
}
// A constituent the record cannot resolve from a neighbour it was fitted with, carried by that
// neighbour at the equilibrium tide's ratio of amplitudes and with the same phase lag.
struct Inference {
  int constituent = -1;  // in the table
  std::size_t main = 0;  // in the chosen list
  double ratio = 0;
  double phase_deg = 0;   // the inferred one's phase lag less the main one's
  std::string from_what;  // "equilibrium ratio 0.331, same phase"
};

// Pairs for records shorter than six months: the inferred constituent, the one it rides on,
// and the ratio of their amplitudes in the equilibrium tide.
struct InferencePair {
  const char* inferred;
  const char* from;
  double ratio;
};
constexpr InferencePair kInferencePairs[] = {
    {"P1", "K1", 0.331},
    {"K2", "S2", 0.272},
    {"NU2", "N2", 0.190},
    {"2N2", "N2", 0.133},
    {"T2", "S2", 0.058},
    {"L2", "M2", 0.028},
    {"N2", "M2", 0.192},
    {"Q1", "O1", 0.192},
    // When N2 is itself inferred, its companions ride on M2 too.
    {"NU2", "M2", 0.0363},
    {"2N2", "M2", 0.0254},
};
constexpr double kInferBelowDays = 182.0;

struct Choice {
  std::vector<int> chosen;  // M2 first
  std::vector<Inference> inferred;
  std::vector<std::string> left_out;
  // Per chosen constituent: a major constituent it cannot be told apart from that is neither
  // fitted nor inferred (it folds into this one, so no standard error can be given), or empty.
  std::vector<std::string> masked_by;
};

// The constituents whose folding into a neighbour makes that neighbour's standard error
// meaningless.
constexpr const char* kMajorSet[] = {"M2", "S2", "N2", "K1", "O1", "P1", "K2", "Q1"};

// The constituents of the standard set (or the caller's list) that the record resolves (the
// Rayleigh criterion, with Z0 chosen first) and samples fast enough, and for a record shorter than
// six months the standard pairs inferred from a neighbour that is fitted.
std::optional<std::string> ChooseConstituents(const ConstituentTable& table, const Record& record,
                                              const AnalysisOptions& options, Choice& out) {
  const double step_h = record.step_h, length_h = record.length_h;
  const int m2 = table.Find("M2");
  std::vector<int>& chosen = out.chosen;
  std::vector<std::string>& left_out = out.left_out;
  std::vector<int> unresolved;
  // The Rayleigh criterion, with Z0 (speed 0) chosen first.
  std::vector<double> speeds = {0.0};
  std::vector<std::string> names;
  if (!options.constituents.empty()) {
    names = options.constituents;
    // M2 first, as the standard set has it: the record must resolve it before anything else.
    std::stable_partition(names.begin(), names.end(),
                          [&](const std::string& n) { return table.Find(n) == m2; });
    if (names.empty() || table.Find(names.front()) != m2) names.insert(names.begin(), "M2");
  } else {
    // Short records keep them in the list: they are not resolved, but a reference station may
    // give them.
    const double days = record.span_h / 24.0;
    const bool minor = days >= kMinorFromDays || days < kInferBelowDays;
    for (const char* name : kStandardSet) {
      const bool is_minor = std::any_of(std::begin(kMinorSet), std::end(kMinorSet),
                                        [&](const char* m) { return std::string_view(m) == name; });
      if (is_minor && !minor)
        left_out.push_back(std::string(name) + " (fitted from " + Fixed(kMinorFromDays, 0) +
                           " days)");
      else
        names.emplace_back(name);
    }
  }
  for (const std::string& name : names) {
    const int c = table.Find(name);
    if (c < 0) {
      left_out.push_back(name + " (unknown to the tables)");
      continue;
    }
    if (c < 0 || std::find(chosen.begin(), chosen.end(), c) != chosen.end()) continue;
    const double speed = table.at(c).speed;
    if (speed * step_h >= 180.0) {
      left_out.push_back(table.PublishedName(c) + " (sampled too slowly)");
      continue;
    }
    double nearest = 1e300;
    for (double s : speeds) nearest = std::min(nearest, std::abs(speed - s));
    // 360 / |w1 - w2| hours is one full beat of the two; 1% short still counts.
    if (nearest * length_h < 0.99 * 360.0) {
      unresolved.push_back(c);
      left_out.push_back(table.PublishedName(c) + " (needs " +
                         Fixed(360.0 / std::max(nearest, 1e-12) / 24.0, 1) + " days)");
      continue;
    }
    chosen.push_back(c);
    speeds.push_back(speed);
  }
  if (chosen.empty() || chosen.front() != m2) return std::string("the record is too short for M2");

  if (record.span_h / 24.0 < kInferBelowDays) {
    const auto reference_of = [&](int c) -> const ConstituentConstant* {
      if (!options.reference) return nullptr;
      for (const ConstituentConstant& k : options.reference->constituents)
        if (k.index == c && k.amplitude_m > 0) return &k;
      return nullptr;
    };
    const auto infer = [&](int c, std::size_t main, double ratio) {
      Inference inference{c, main, ratio, 0.0,
                          "equilibrium ratio " + Fixed(ratio, 3) + ", same phase"};
      const ConstituentConstant* ref_c = reference_of(c);
      const ConstituentConstant* ref_from = reference_of(chosen[main]);
      if (ref_c && ref_from) {
        inference.ratio = ref_c->amplitude_m / ref_from->amplitude_m;
        inference.phase_deg = std::remainder(ref_c->phase_deg - ref_from->phase_deg, 360.0);
        inference.from_what = "ratio " + Fixed(inference.ratio, 3) + " and phase " +
                              (inference.phase_deg >= 0 ? "+" : "") +
                              Fixed(inference.phase_deg, 1) + " deg of " +
                              (options.reference->source.empty() ? std::string("the reference")
                                                                 : options.reference->source);
      }
      out.inferred.push_back(std::move(inference));
      const std::string name = table.PublishedName(c);
      std::erase_if(left_out,
                    [&](const std::string& text) { return text.rfind(name + " (", 0) == 0; });
    };
    const auto inferred = [&](int c) {
      return std::any_of(out.inferred.begin(), out.inferred.end(),
                         [c](const Inference& i) { return i.constituent == c; });
    };
    const auto is_unresolved = [&](int c) {
      return std::find(unresolved.begin(), unresolved.end(), c) != unresolved.end();
    };
    for (const InferencePair& pair : kInferencePairs) {
      const int c = table.Find(pair.inferred), from = table.Find(pair.from);
      if (c < 0 || from < 0 || !is_unresolved(c) || inferred(c)) continue;
      const auto main = std::find(chosen.begin(), chosen.end(), from);
      if (main == chosen.end()) continue;
      infer(c, static_cast<std::size_t>(main - chosen.begin()), pair.ratio);
    }
    // A reference station gives every other tidal constituent it holds that the record cannot
    // resolve, from the fitted constituent of the same species nearest in speed. The long-period
    // ones (SA, SSA, ...) are mostly weather and are not carried from one place to another.
    for (const int c : unresolved) {
      if (inferred(c) || !reference_of(c)) continue;
      const double speed = table.at(c).speed;
      const long species = std::lround(speed / 15.0);
      if (species < 1) continue;
      std::size_t best = chosen.size();
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        const double s = table.at(chosen[i]).speed;
        if (std::lround(s / 15.0) != species || !reference_of(chosen[i])) continue;
        if (best == chosen.size() ||
            std::abs(s - speed) < std::abs(table.at(chosen[best]).speed - speed))
          best = i;
      }
      if (best < chosen.size()) infer(c, best, 0.0);
    }
  }
  out.masked_by.assign(chosen.size(), std::string());
  for (const char* name : kMajorSet) {
    const int c = table.Find(name);
    if (c < 0 || std::find(unresolved.begin(), unresolved.end(), c) == unresolved.end() ||
        std::any_of(out.inferred.begin(), out.inferred.end(),
                    [c](const Inference& i) { return i.constituent == c; }))
      continue;
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < chosen.size(); ++i)
      if (std::abs(table.at(chosen[i]).speed - table.at(c).speed) <
          std::abs(table.at(chosen[nearest]).speed - table.at(c).speed))
        nearest = i;
    if (std::abs(table.at(chosen[nearest]).speed - table.at(c).speed) * length_h < 0.99 * 360.0 &&
        out.masked_by[nearest].empty())
      out.masked_by[nearest] = table.PublishedName(c);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Analyse(const ConstituentTable& table, std::vector<Sample> samples,
                                   AnalysisResult& out, const AnalysisProgress& progress) {
  return Analyse(table, std::move(samples), AnalysisOptions{}, out, progress);
}

std::optional<std::string> Analyse(const ConstituentTable& table, std::vector<Sample> samples,
                                   const AnalysisOptions& options, AnalysisResult& out,
                                   const AnalysisProgress& progress) {
  Record record;
  if (auto error = PrepareRecord(table, samples, record)) return error;
  const double span_h = record.span_h, length_h = record.length_h;
  Choice choice;
  if (auto error = ChooseConstituents(table, record, options, choice)) return error;
  std::vector<int>& chosen = choice.chosen;
  std::vector<std::string>& left_out = choice.left_out;
  const int m2 = table.Find("M2");
  // The walker carries the chosen constituents and, after them, the inferred ones.
  std::vector<int> walked = chosen;
  for (const Inference& inf : choice.inferred) walked.push_back(inf.constituent);
  const std::size_t k_all = chosen.size();
  std::vector<double> shift_cos, shift_sin;
  for (const Inference& inf : choice.inferred) {
    shift_cos.push_back(std::cos(inf.phase_deg / kDeg));
    shift_sin.push_back(std::sin(inf.phase_deg / kDeg));
  }
  // f cos V and f sin V of chosen constituent i with what it carries.
  const auto column = [&](const ArgumentWalker& w, std::size_t i, double& c, double& s) {
    const double f = w.f(i);
    c = f * w.cos_v(i);
    s = f * w.sin_v(i);
    for (std::size_t j = 0; j < choice.inferred.size(); ++j) {
      const Inference& inf = choice.inferred[j];
      if (inf.main != i) continue;
      const double fj = w.f(k_all + j) * inf.ratio;
      // Its phase lag stands phase_deg from the main one's: its argument is turned back by it.
      const double cv = w.cos_v(k_all + j), sv = w.sin_v(k_all + j);
      c += fj * (cv * shift_cos[j] + sv * shift_sin[j]);
      s += fj * (sv * shift_cos[j] - cv * shift_sin[j]);
    }
  };

  double mean = 0;
  for (const Sample& s : samples) mean += s.value;
  mean /= static_cast<double>(samples.size());

  const std::size_t p = 1 + 2 * k_all;
  NormalEquations normal(p);
  ArgumentWalker walker(table, walked);
  const std::size_t report_every = 1 << 16;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    if (progress && n % report_every == 0 &&
        !progress(0.9 * static_cast<double>(n) / static_cast<double>(samples.size())))
      return std::string("cancelled");
    walker.MoveTo(samples[n].t);
    double* row = normal.Row();
    row[0] = 1.0;
    for (std::size_t i = 0; i < k_all; ++i) column(walker, i, row[1 + 2 * i], row[2 + 2 * i]);
    const double y = samples[n].value - mean;
    normal.Commit(y);
  }
  normal.Flush();

  // Columns that the record's gaps leave dependent on others are dropped with their constituent.
  std::vector<bool> keep(k_all, true);
  std::vector<std::size_t> cols;
  std::vector<double> l;
  while (true) {
    cols = {0};
    for (std::size_t i = 0; i < k_all; ++i)
      if (keep[i]) {
        cols.push_back(1 + 2 * i);
        cols.push_back(2 + 2 * i);
      }
    const std::size_t q = cols.size();
    l.assign(q * q, 0.0);
    for (std::size_t i = 0; i < q; ++i)
      for (std::size_t j = 0; j <= i; ++j) l[i * q + j] = normal.N(cols[i], cols[j]);
    const int bad = Cholesky(l, q);
    if (bad < 0) break;
    if (bad == 0) return std::string("the record is too gappy to fit a mean level");
    const std::size_t constituent = (cols[bad] - 1) / 2;
    if (chosen[constituent] == m2) return std::string("the record is too gappy for M2");
    keep[constituent] = false;
    left_out.push_back(table.PublishedName(chosen[constituent]) + " (gaps)");
  }
  const std::size_t q = cols.size();
  std::vector<double> x(q);
  for (std::size_t i = 0; i < q; ++i) x[i] = normal.Rhs(cols[i]);
  CholeskySolve(l, q, x);

  std::vector<double> a_coef(k_all, 0.0), b_coef(k_all, 0.0);
  for (std::size_t i = 1; i < q; i += 2) {
    const std::size_t constituent = (cols[i] - 1) / 2;
    a_coef[constituent] = x[i];
    b_coef[constituent] = x[i + 1];
  }

  // The noise of the residual is seldom white (surges and weather put most of it at low
  // frequencies), so each constituent's error comes from the residual's own spectrum beside it:
  // sinusoids fitted to the residual at frequencies two to four resolution steps either side of
  // the constituent (and of 0 for Z0), away from every constituent fitted.
  const double resolution = 360.0 / length_h;                  // degrees per hour
  std::vector<std::vector<std::size_t>> probes_of(k_all + 1);  // [k_all]: Z0
  std::vector<double> probe_speed;
  for (std::size_t i = 0; i <= k_all; ++i) {
    if (i < k_all && !keep[i]) continue;
    const double centre = i < k_all ? table.at(chosen[i]).speed : 0.0;
    for (int m : {-4, -3, -2, 2, 3, 4}) {
      const double speed = centre + m * resolution;
      // Within the constituent's own band (long-period, diurnal, semidiurnal, ...): a short
      // record's steps would otherwise reach into the next band's tide.
      if (speed < resolution || std::lround(speed / 15.0) != std::lround(centre / 15.0)) continue;
      bool clear = true;
      for (std::size_t j = 0; j < k_all; ++j)
        if (keep[j] && std::abs(table.at(chosen[j]).speed - speed) < 0.5 * resolution)
          clear = false;
      if (!clear) continue;
      probes_of[i].push_back(probe_speed.size());
      probe_speed.push_back(speed);
    }
  }
  const std::size_t np = probe_speed.size();
  std::vector<double> omega(np), z_re(np), z_im(np), rot_re(np), rot_im(np), sum_c(np, 0.0),
      sum_s(np, 0.0);
  for (std::size_t j = 0; j < np; ++j) omega[j] = probe_speed[j] / kDeg / 3600.0;
  const double t0 = samples.front().t;
  double probe_time = 0, probe_step = -1, probe_anchor = -1e300;

  ArgumentWalker again(table, walked);
  double rss = 0;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    if (progress && n % report_every == 0 &&
        !progress(0.9 + 0.1 * static_cast<double>(n) / static_cast<double>(samples.size())))
      return std::string("cancelled");
    again.MoveTo(samples[n].t);
    double fit = mean + x[0];
    for (std::size_t i = 0; i < k_all; ++i) {
      double c, s;
      column(again, i, c, s);
      fit += a_coef[i] * c + b_coef[i] * s;
    }
    const double r = samples[n].value - fit;
    rss += r * r;

    const double t = samples[n].t - t0;
    if (t - probe_anchor >= 43200.0) {
      for (std::size_t j = 0; j < np; ++j) {
        z_re[j] = std::cos(omega[j] * t);
        z_im[j] = std::sin(omega[j] * t);
      }
      probe_anchor = t;
    } else {
      const double dt = t - probe_time;
      if (dt != probe_step) {
        for (std::size_t j = 0; j < np; ++j) {
          rot_re[j] = std::cos(omega[j] * dt);
          rot_im[j] = std::sin(omega[j] * dt);
        }
        probe_step = dt;
      }
      for (std::size_t j = 0; j < np; ++j) {
        const double re = z_re[j] * rot_re[j] - z_im[j] * rot_im[j];
        z_im[j] = z_re[j] * rot_im[j] + z_im[j] * rot_re[j];
        z_re[j] = re;
      }
    }
    probe_time = t;
    for (std::size_t j = 0; j < np; ++j) {
      sum_c[j] += r * z_re[j];
      sum_s[j] += r * z_im[j];
    }
  }
  const double count = static_cast<double>(samples.size());
  if (count <= static_cast<double>(q))
    return std::string("the record has fewer values than unknowns");
  // The standard error of a cosine or sine coefficient at the probes of one constituent.
  const auto coefficient_se = [&](std::size_t i) {
    if (probes_of[i].empty()) return std::sqrt(2 * rss / (count - static_cast<double>(q)) / count);
    double power = 0;
    for (std::size_t j : probes_of[i]) {
      const double a = 2 * sum_c[j] / count, b = 2 * sum_s[j] / count;
      power += (a * a + b * b) / 2;
    }
    return std::sqrt(power / static_cast<double>(probes_of[i].size()));
  };

  AnalysisResult result;
  result.samples = samples.size();
  result.span_days = span_h / 24.0;
  result.residual_rms = std::sqrt(rss / static_cast<double>(samples.size()));
  result.constants.z0_m = mean + x[0];
  result.z0_se = coefficient_se(k_all) / std::sqrt(2.0);
  for (std::size_t i = 1; i < q; i += 2) {
    const std::size_t constituent = (cols[i] - 1) / 2;
    const double a = x[i], b = x[i + 1];
    const double h = std::hypot(a, b);
    const double se = coefficient_se(constituent);
    ConstituentConstant k;
    k.index = chosen[constituent];
    k.name = table.PublishedName(k.index);
    k.amplitude_m = h;
    double g = std::atan2(b, a) * kDeg;
    if (g < 0) g += 360.0;
    k.phase_deg = g;
    k.amplitude_se = se;
    k.phase_se_deg = h > 0 ? std::min(180.0, se / h * kDeg) : 180.0;
    const std::string& masked = choice.masked_by[constituent];
    if (!masked.empty()) {
      // What it holds of its unresolved neighbour is no noise: no error can be told for it.
      k.amplitude_se = k.phase_se_deg = -1;
      result.notes.push_back(k.name + ": no standard error (the record cannot tell it from " +
                             masked + ")");
    }
    // Constituents whose signal does not stand out of the noise ((H / se)^2 below the threshold)
    // would only carry the noise of this record into every prediction made from the constants.
    if (masked.empty() && !(h * h >= options.min_snr * se * se)) {
      left_out.push_back(k.name + " (not above the noise: " + Fixed(h, 4) + " m +- " +
                         Fixed(k.amplitude_se, 4) + ")");
      continue;
    }
    result.constants.constituents.push_back(k);
    for (const Inference& inf : choice.inferred) {
      if (inf.main != constituent) continue;
      ConstituentConstant j = k;
      j.index = inf.constituent;
      j.name = table.PublishedName(inf.constituent);
      j.amplitude_m = k.amplitude_m * inf.ratio;
      j.amplitude_se = k.amplitude_se * inf.ratio;
      j.phase_deg = std::fmod(k.phase_deg + inf.phase_deg + 360.0, 360.0);
      result.constants.constituents.push_back(j);
      result.inferred.push_back(j.name + " from " + k.name + " (" + inf.from_what + ")");
    }
  }
  result.left_out = std::move(left_out);
  if (progress) progress(1.0);
  out = std::move(result);
  return std::nullopt;
}

}  // namespace hl::tides
