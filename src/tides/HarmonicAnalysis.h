#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tides/ConstituentTable.h"
#include "tides/HarmonicConstants.h"

namespace hl::tides {

struct Sample {
  UnixSeconds t = 0;
  double value = 0;  // metres
};

struct AnalysisResult {
  HarmonicConstants constants;  // Z0 and the constituents fitted, with standard errors
  double z0_se = 0;
  double residual_rms = 0;
  std::size_t samples = 0;  // used
  double span_days = 0;
  // Constituents of the standard set the record could not give, with the reason.
  std::vector<std::string> left_out;
  // Constituents the record was too short to resolve, inferred from a neighbour, with what from.
  std::vector<std::string> inferred;
  // Other remarks, such as a constituent whose standard error cannot be given (it is not
  // resolved from a major neighbour, which folds into it: the error is then not noise).
  std::vector<std::string> notes;
};

// Called now and then with the share of the work done (0 to 1); returning false cancels.
using AnalysisProgress = std::function<bool(double)>;

struct AnalysisOptions {
  // A constituent is kept for prediction only when its (H / se)^2 reaches this.
  double min_snr = 2.0;
  // For records shorter than six months: the constants of a reference station (a nearby one with
  // a long record), whose ratios of amplitudes and differences of phase lags the inferred
  // constituents take instead of the equilibrium tide's. Pairs the reference lacks fall back on
  // the equilibrium tide.
  std::optional<HarmonicConstants> reference;
  // The constituents to fit instead of the standard set (names as constants files give them);
  // the Rayleigh criterion and the sampling still decide which of them the record gives.
  std::vector<std::string> constituents;
};

// Fits mean level and harmonic constants to a record of water levels by least squares over every
// sample. The constituents are chosen from a standard set of 60 in order of importance, keeping
// each only when the record resolves it from Z0 and from every constituent already chosen
// (the Rayleigh criterion: the record spans at least 1/|w1 - w2|; a record of 365 days counts as
// a year) and when the sampling is fast enough for it; a constituent whose amplitude does not
// stand out of the noise ((H / se)^2 below options.min_snr, 2 unless told) is left out of the
// result. Samples that are not finite
// are left out. The standard errors come from the residual's own spectrum next to each
// constituent's frequency, so red noise (surges, weather) widens the errors of the long-period
// constituents and not those of the semidiurnal ones. A record too short or too gappy for M2 is
// refused with the reason.
std::optional<std::string> Analyse(const ConstituentTable& table, std::vector<Sample> samples,
                                   AnalysisResult& out, const AnalysisProgress& progress = {});
std::optional<std::string> Analyse(const ConstituentTable& table, std::vector<Sample> samples,
                                   const AnalysisOptions& options, AnalysisResult& out,
                                   const AnalysisProgress& progress = {});

}  // namespace hl::tides
