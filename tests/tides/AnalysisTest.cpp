#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>

#include "TidesTestSupport.h"
#include "support/TestSupport.h"
#include "tides/HarmonicAnalysis.h"
#include "tides/TcdFile.h"
#include "tides/TidePredictor.h"
#include "tides/TideRecords.h"

namespace hl::tides {
namespace {

using test::Table;
using test::YearStart;

HarmonicConstants TrueConstants() {
  HarmonicConstants c;
  const auto error = ParseConstantsCsv(
      "Z0,3.1\nM2,1.40,112\nS2,0.45,151\nN2,0.28,88\nK2,0.12,148\nK1,0.35,205\nO1,0.25,190\n"
      "P1,0.11,203\nQ1,0.05,180\nM4,0.08,40\nMS4,0.05,95\nSA,0.09,210\nSSA,0.03,40\n"
      "NU2,0.05,90\nMU2,0.04,60\n2N2,0.03,70\nM6,0.02,300\nT2,0.026,150\nL2,0.039,114\n",
      Table(), c);
  EXPECT_FALSE(error) << *error;
  return c;
}

// Matches the name exactly, case included. The pointer leads into c, so c must outlive it; null
// when the name is absent.
const ConstituentConstant* Named(const HarmonicConstants& c, const std::string& name) {
  for (const ConstituentConstant& k : c.constituents)
    if (k.name == name) return &k;
  return nullptr;
}

double AngleDiff(double a, double b) {
  // remainder brings the difference into -180 to 180, so 359 and 2 degrees are 3 apart and not
  // 357.
  return std::abs(std::remainder(a - b, 360.0));
}

// The red noise of the synthesised years: a spread of 0.1 m and half a day's memory.
constexpr double kRedSpread = 0.1;
const double kRedPhi = std::exp(-1.0 / 12.0);  // per hour

// A year of hourly levels from known constants, plus what the sea adds: three storm surges (unless
// told not to), the red noise, and gaps (a ten-day and a three-day outage and 2% of hours lost at
// random).
std::vector<Sample> SynthesisedYear(const HarmonicConstants& truth, int year, unsigned draw = 25,
                                    bool surges = true) {
  const TidePredictor p(Table(), truth);
  const std::vector<double> tide = p.HourlyYear(year);
  std::mt19937 rng(draw);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double phi = kRedPhi;
  double red = 0;
  std::vector<Sample> out;
  for (std::size_t h = 0; h < tide.size(); ++h) {
    red = phi * red + kRedSpread * std::sqrt(1 - phi * phi) * normal(rng);
    double surge = 0;
    for (const auto& [centre, height] : {std::pair{800.0, 0.9}, {3500.0, -0.6}, {7900.0, 1.2}})
      if (surges) surge += height * std::exp(-std::pow((h - centre) / 18.0, 2));
    const bool outage = (h >= 2000 && h < 2240) || (h >= 6100 && h < 6172);
    if (outage || uniform(rng) < 0.02) continue;
    out.push_back({YearStart(year) + 3600.0 * h, tide[h] + surge + red});
  }
  return out;
}

TEST(HarmonicAnalysis, RecoversKnownConstantsFromANoisyGappyYear) {
  const HarmonicConstants truth = TrueConstants();
  AnalysisResult result;
  const auto error = Analyse(Table(), SynthesisedYear(truth, 2026), result);
  ASSERT_FALSE(error) << *error;
  EXPECT_NEAR(result.constants.z0_m, truth.z0_m, 0.01);
  for (const char* name : {"M2", "S2", "N2", "K2", "K1", "O1", "P1", "M4"}) {
    SCOPED_TRACE(name);
    const ConstituentConstant* want = Named(truth, name);
    const ConstituentConstant* got = Named(result.constants, name);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->amplitude_m, want->amplitude_m, 0.005);
    EXPECT_LT(AngleDiff(got->phase_deg, want->phase_deg), 3.0);
    EXPECT_GT(got->amplitude_se, 0);
    EXPECT_LT(got->amplitude_se, 0.005);
  }
  // The noise is red: the long-period constituents carry far wider errors than M2.
  ASSERT_TRUE(Named(result.constants, "SA"));
  ASSERT_TRUE(Named(result.constants, "SSA"));
  EXPECT_GT(Named(result.constants, "SA")->amplitude_se,
            5 * Named(result.constants, "M2")->amplitude_se);
  EXPECT_GT(result.residual_rms, 0.08);
  EXPECT_LT(result.residual_rms, 0.2);

  // Next year's prediction from the recovered constants against the one from the truth, beside
  // the noise floor: the same record fitted with the true list of constituents, every one kept.
  // Nearly all of the difference between the two is MSF: the three surges add up nearly in phase
  // at its frequency (18 mm of MSF from them alone, whatever the noise), and the red noise adds a
  // centimetre more here, 13 times the power of the noise around it, so no threshold on the
  // signal-to-noise ratio can tell it from a tide.
  const auto next_year_rms = [&](const HarmonicConstants& found) {
    const std::vector<double> want = TidePredictor(Table(), truth).HourlyYear(2027);
    const std::vector<double> got = TidePredictor(Table(), found).HourlyYear(2027);
    double sum_sq = 0;
    for (std::size_t k = 0; k < want.size(); ++k) sum_sq += std::pow(got[k] - want[k], 2);
    return std::sqrt(sum_sq / static_cast<double>(want.size()));
  };
  AnalysisOptions true_list;
  for (const ConstituentConstant& k : truth.constituents) true_list.constituents.push_back(k.name);
  true_list.min_snr = 0;
  AnalysisResult floor;
  ASSERT_FALSE(Analyse(Table(), SynthesisedYear(truth, 2026), true_list, floor));
  EXPECT_EQ(floor.constants.constituents.size(), truth.constituents.size());
  const double ours = next_year_rms(result.constants), noise_floor = next_year_rms(floor.constants);
  EXPECT_LT(noise_floor, 0.025);
  EXPECT_LT(ours, 1.6 * noise_floor);
  std::printf("next year from a noisy year: %.1f mm RMS (%zu constituents), noise floor %.1f mm\n",
              1000 * ours, result.constants.constituents.size(), 1000 * noise_floor);
}

// The long-period standard errors are those of the red noise itself: MM, MSF and MF, absent from
// the tide, get errors near the spread that the noise's spectrum gives a coefficient at their
// frequencies (2 S(w) / N, for N hourly values), some six times M2's.
TEST(HarmonicAnalysis, LongPeriodErrorsFollowTheRedNoiseSpectrum) {
  const std::vector<Sample> year = SynthesisedYear(TrueConstants(), 2026, 25, false);
  AnalysisOptions keep_all;
  keep_all.min_snr = 0;
  AnalysisResult result;
  ASSERT_FALSE(Analyse(Table(), year, keep_all, result));
  const double n = static_cast<double>(year.size());
  double sum_ratio = 0;
  for (const char* name : {"MM", "MSF", "MF"}) {
    SCOPED_TRACE(name);
    const ConstituentConstant* k = Named(result.constants, name);
    ASSERT_TRUE(k);
    const double w = Table().at(k->index).speed * std::numbers::pi / 180.0;  // per hour
    const double spectrum = kRedSpread * kRedSpread * (1 - kRedPhi * kRedPhi) /
                            (1 - 2 * kRedPhi * std::cos(w) + kRedPhi * kRedPhi);
    const double expected = std::sqrt(2 * spectrum / n);
    // One constituent's error comes from a few frequencies beside it and scatters by a third.
    EXPECT_GT(k->amplitude_se, 0.5 * expected);
    EXPECT_LT(k->amplitude_se, 1.5 * expected);
    sum_ratio += k->amplitude_se / expected;
    EXPECT_GT(k->amplitude_se, 4 * Named(result.constants, "M2")->amplitude_se);
  }
  EXPECT_GT(sum_ratio / 3, 0.75);
  EXPECT_LT(sum_ratio / 3, 1.25);
}

// The constants back from a clean sixty-day record sampled every ten minutes.
TEST(HarmonicAnalysis, CleanRecordGivesTheConstantsBack) {
  HarmonicConstants truth;
  ASSERT_FALSE(
      // Sixty days: P1, K2, NU2, 2N2 and T2 are inferred at the equilibrium ratios, so the
      // truth holds them at those ratios.
      ParseConstantsCsv("Z0,1.5\nM2,1.1,80\nS2,0.3,120\nN2,0.2,60\nK1,0.4,250\n"
                        "O1,0.3,230\nM4,0.1,10\nMK3,0.02,100\nP1,0.1324,250\nK2,0.0816,120\n"
                        "NU2,0.038,60\nT2,0.0174,120\n2N2,0.0266,60\n",
                        Table(), truth));
  const TidePredictor p(Table(), truth);
  const double start = YearStart(2031) + 100 * 86400.0;
  std::vector<double> h(6 * 24 * 60);
  p.Heights(start, 600, h.size(), h.data());
  std::vector<Sample> samples;
  for (std::size_t k = 0; k < h.size(); ++k) samples.push_back({start + 600.0 * k, h[k]});
  AnalysisResult result;
  ASSERT_FALSE(Analyse(Table(), samples, result));
  for (const char* name : {"M2", "S2", "N2", "K1", "O1", "M4", "MK3"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Named(result.constants, name));
    EXPECT_NEAR(Named(result.constants, name)->amplitude_m, Named(truth, name)->amplitude_m,
                0.0005);
    EXPECT_LT(AngleDiff(Named(result.constants, name)->phase_deg, Named(truth, name)->phase_deg),
              0.1);
  }
}

TEST(HarmonicAnalysis, TheRecordsLengthDecidesTheConstituents) {
  const TidePredictor p(Table(), TrueConstants());
  struct Case {
    double days;
    std::vector<const char*> in;
    std::vector<const char*> out;
    std::vector<const char*> inferred;
  };
  for (const Case& c : {Case{15,
                             {"M2", "S2", "K1", "O1", "M4"},
                             {"SA"},
                             {"L2", "N2", "NU2", "2N2", "K2", "T2", "P1", "Q1"}},
                        Case{29,
                             {"M2", "S2", "N2", "K1", "O1", "Q1", "MS4"},
                             {"MU2"},
                             {"L2", "K2", "T2", "P1", "NU2"}},
                        Case{366, {"P1", "K2", "SA", "SSA", "T2"}, {}, {}}}) {
    SCOPED_TRACE(c.days);
    const double start = YearStart(2030);
    std::vector<double> h(static_cast<std::size_t>(c.days * 24));
    p.Heights(start, 3600, h.size(), h.data());
    std::vector<Sample> samples;
    for (std::size_t k = 0; k < h.size(); ++k) samples.push_back({start + 3600.0 * k, h[k]});
    AnalysisResult result;
    const auto error = Analyse(Table(), samples, result);
    ASSERT_FALSE(error) << *error;
    for (const char* name : c.in) EXPECT_TRUE(Named(result.constants, name)) << name;
    for (const char* name : c.out) EXPECT_FALSE(Named(result.constants, name)) << name;
    std::vector<std::string> inferred;
    for (const std::string& text : result.inferred)
      inferred.push_back(text.substr(0, text.find(' ')));
    EXPECT_EQ(inferred.size(), c.inferred.size());
    for (const char* name : c.inferred) {
      EXPECT_TRUE(Named(result.constants, name)) << name;
      EXPECT_NE(std::find(inferred.begin(), inferred.end(), name), inferred.end()) << name;
    }
  }
}

// Short records: the neighbours a record cannot resolve are inferred instead of folding into the
// constituents it fits. A noise-free tide whose pairs stand near the equilibrium ratios, a few
// degrees apart in phase as in real tides, gives M2, S2, N2, K1 and O1 back within 2 % and 2
// degrees from 29 days, and M2, S2, K1 and O1 within 4 % and 4 degrees from 15 days (N2 is then
// inferred from M2 and takes M2's phase, 6 degrees from this tide's; a reference station gives
// it its own, see below), at several starting days.
TEST(HarmonicAnalysis, ShortRecordsInferTheNeighboursTheyCannotResolve) {
  HarmonicConstants truth;
  ASSERT_FALSE(ParseConstantsCsv(
      "Z0,3.1\nM2,1.40,112\nS2,0.45,151\nN2,0.27,106\nK2,0.122,149\nK1,0.35,205\n"
      "O1,0.25,190\nP1,0.116,203\nQ1,0.048,186\nM4,0.08,40\nMS4,0.05,95\nNU2,0.051,107\n"
      "2N2,0.036,100\nM6,0.02,300\nT2,0.026,150\nL2,0.039,114\n",
      Table(), truth));
  const TidePredictor p(Table(), truth);
  struct Case {
    double days, amplitude_share, phase_deg;
    std::vector<const char*> names;
  };
  for (const Case& c : {Case{29, 0.02, 2.0, {"M2", "S2", "N2", "K1", "O1"}},
                        Case{15, 0.04, 4.0, {"M2", "S2", "K1", "O1"}}}) {
    for (int start_day : {0, 40, 200}) {
      SCOPED_TRACE(std::to_string(c.days) + " days from day " + std::to_string(start_day));
      const double start = YearStart(2030) + start_day * 86400.0;
      std::vector<double> h(static_cast<std::size_t>(c.days * 24 * 6));
      p.Heights(start, 600, h.size(), h.data());
      std::vector<Sample> samples;
      for (std::size_t k = 0; k < h.size(); ++k) samples.push_back({start + 600.0 * k, h[k]});
      AnalysisResult result;
      ASSERT_FALSE(Analyse(Table(), samples, result));
      EXPECT_FALSE(result.inferred.empty());
      for (const char* name : c.names) {
        SCOPED_TRACE(name);
        const ConstituentConstant* found = Named(result.constants, name);
        ASSERT_TRUE(found);
        const ConstituentConstant* want = Named(truth, name);
        EXPECT_NEAR(found->amplitude_m / want->amplitude_m, 1.0, c.amplitude_share);
        EXPECT_LT(AngleDiff(found->phase_deg, want->phase_deg), c.phase_deg);
      }
    }
  }
}

// A real station's tide (Seattle's constants from the TCD file, every one of them) over 15 and 29
// days, with what the record cannot resolve inferred from a reference station's constants. With
// Seattle's own the inference is exact, so M2, S2, N2, K1 and O1 come back to 0.2 % and 0.2
// degrees; with the neighbour's (Tacoma, 37 km up the Sound) within 4 % and 4 degrees from 15 days
// (N2 then inferred from M2 at Tacoma's ratio and phase difference) and 2.5 % and 2 degrees from
// 29 days (Tacoma's NU2 and 2N2 stand a little otherwise to N2 than Seattle's). The report names
// the reference.
TEST(HarmonicAnalysis, ShortRecordsInferFromAReferenceStation) {
  const TcdFile tcd(DefaultTcdPath());
  HarmonicConstants truth;
  ASSERT_FALSE(tcd.ReadStation("Seattle, Puget Sound, Washington", Table(), truth));
  const TidePredictor p(Table(), truth);
  struct Case {
    const char* reference;
    double days, amplitude_share, phase_deg;
  };
  for (const Case& c :
       {Case{"Seattle, Puget Sound, Washington", 15, 0.002, 0.2},
        Case{"Tacoma, Commencement Bay, Sitcum Waterway, Puget Sound, Washington", 29, 0.025, 2.0},
        Case{"Tacoma, Commencement Bay, Sitcum Waterway, Puget Sound, Washington", 15, 0.04,
             4.0}}) {
    AnalysisOptions options;
    options.reference.emplace();
    ASSERT_FALSE(tcd.ReadStation(c.reference, Table(), *options.reference));
    for (int start_day : {0, 40, 200}) {
      SCOPED_TRACE(std::string(c.reference) + ", " + std::to_string(c.days) + " days from day " +
                   std::to_string(start_day));
      const double start = YearStart(2030) + start_day * 86400.0;
      std::vector<double> h(static_cast<std::size_t>(c.days * 24 * 6));
      p.Heights(start, 600, h.size(), h.data());
      std::vector<Sample> samples;
      for (std::size_t k = 0; k < h.size(); ++k) samples.push_back({start + 600.0 * k, h[k]});
      AnalysisResult result;
      ASSERT_FALSE(Analyse(Table(), samples, options, result));
      ASSERT_FALSE(result.inferred.empty());
      EXPECT_NE(result.inferred[0].find(std::string("of TCD station ") + c.reference),
                std::string::npos)
          << result.inferred[0];
      for (const char* name : {"M2", "S2", "N2", "K1", "O1"}) {
        SCOPED_TRACE(name);
        const ConstituentConstant* found = Named(result.constants, name);
        ASSERT_TRUE(found);
        const ConstituentConstant* want = Named(truth, name);
        EXPECT_NEAR(found->amplitude_m / want->amplitude_m, 1.0, c.amplitude_share);
        EXPECT_LT(AngleDiff(found->phase_deg, want->phase_deg), c.phase_deg);
      }
    }
  }
}

// Standard errors of short records: with red noise (0.1 m, half a day's memory) the errors of 29
// days' M2, S2, N2, K1 and O1 are about what their standard errors say (RMS of error / se between
// 0.5 and 2.5 over ten records); two days cannot tell M2 from S2 nor K1 from O1, so those get no
// standard error at all (rather than one that their neighbour's share would make a lie of), with
// a note saying why, and they are kept.
TEST(HarmonicAnalysis, ShortRecordsStandardErrorsSayWhatTheyCan) {
  HarmonicConstants truth;
  ASSERT_FALSE(ParseConstantsCsv(
      "Z0,3.1\nM2,1.40,112\nS2,0.45,151\nN2,0.27,106\nK2,0.122,149\nK1,0.35,205\n"
      "O1,0.25,190\nP1,0.116,203\nQ1,0.048,186\nM4,0.08,40\nNU2,0.051,107\n2N2,0.036,100\n"
      "T2,0.026,150\nL2,0.039,114\n",
      Table(), truth));
  const TidePredictor p(Table(), truth);
  const auto record = [&](double days, int draw) {
    std::mt19937 rng(draw);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double start = YearStart(2030) + draw * 7 * 86400.0, phi = std::exp(-1.0 / 12.0);
    std::vector<double> h(static_cast<std::size_t>(days * 24));
    p.Heights(start, 3600, h.size(), h.data());
    std::vector<Sample> samples;
    double red = 0;
    for (std::size_t k = 0; k < h.size(); ++k) {
      red = phi * red + 0.1 * std::sqrt(1 - phi * phi) * normal(rng);
      samples.push_back({start + 3600.0 * k, h[k] + red});
    }
    return samples;
  };
  std::map<std::string, double> sum_sq;
  const int records = 10;
  for (int draw = 1; draw <= records; ++draw) {
    AnalysisResult result;
    ASSERT_FALSE(Analyse(Table(), record(29, draw), result));
    for (const char* name : {"M2", "S2", "N2", "K1", "O1"}) {
      const ConstituentConstant* got = Named(result.constants, name);
      const ConstituentConstant* want = Named(truth, name);
      ASSERT_TRUE(got) << name;
      ASSERT_GT(got->amplitude_se, 0) << name;
      const std::complex<double> error =
          std::polar(got->amplitude_m, got->phase_deg / 180 * std::numbers::pi) -
          std::polar(want->amplitude_m, want->phase_deg / 180 * std::numbers::pi);
      sum_sq[name] += std::norm(error) / 2 / (got->amplitude_se * got->amplitude_se);
    }
  }
  for (const auto& [name, sum] : sum_sq) {
    SCOPED_TRACE(name);
    EXPECT_GT(std::sqrt(sum / records), 0.5);
    EXPECT_LT(std::sqrt(sum / records), 2.5);
  }

  AnalysisResult two_days;
  ASSERT_FALSE(Analyse(Table(), record(2, 1), two_days));
  for (const auto& [name, neighbour] : {std::pair{"M2", "S2"}, {"K1", "O1"}}) {
    SCOPED_TRACE(name);
    const ConstituentConstant* got = Named(two_days.constants, name);
    ASSERT_TRUE(got);
    EXPECT_LT(got->amplitude_se, 0);
    EXPECT_LT(got->phase_se_deg, 0);
    EXPECT_NE(std::find(two_days.notes.begin(), two_days.notes.end(),
                        std::string(name) + ": no standard error (the record cannot tell it from " +
                            neighbour + ")"),
              two_days.notes.end());
  }
}

TEST(HarmonicAnalysis, RefusesARecordTooShortOrTooGappyForM2) {
  const double start = YearStart(2030);
  // empty holds one value, one short of the two that are needed.
  std::vector<Sample> short_record, gappy, empty = {{start, 1.0}};
  for (int k = 0; k < 20; ++k) short_record.push_back({start + 3600.0 * k, std::sin(k * 0.5)});
  // Thirty days long, but with values in only twenty hours.
  for (int k = 0; k < 20; ++k) gappy.push_back({start + 36 * 3600.0 * k, std::sin(k * 0.5)});
  struct Case {
    std::vector<Sample> samples;
    const char* message;
  };
  for (const Case& c :
       {Case{short_record,
             "the record is too short for M2: it spans 19.0 hours, and at least 24.8 are needed"},
        Case{gappy,
             "the record is too gappy for M2: it has values in only 20 hours, and at least 25 are "
             "needed"},
        Case{empty, "the record holds fewer than two values"}}) {
    AnalysisResult result;
    const auto error = Analyse(Table(), c.samples, result);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, c.message);
  }
}

TEST(HarmonicAnalysis, CanBeCancelledFromTheProgressReport) {
  const double start = YearStart(2030);
  std::vector<Sample> samples;
  for (int k = 0; k < 24 * 40 * 60; ++k) samples.push_back({start + 60.0 * k, std::sin(k * 0.001)});
  AnalysisResult result;
  int reports = 0;
  // The first report returns true and the second false, so Analyse has to report at least twice to
  // be cancelled.
  const auto error = Analyse(Table(), samples, result, [&](double) { return ++reports < 2; });
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "cancelled");
}

TEST(TideRecords, ReadsDailyBackupAndPlainFilesForOneChannel) {
  hl::test::TempDir dir;
  dir.Write("daily.txt",
            "Date\tTime\tPier Tide;M\tSD\r\n"
            "01/03/2026\t00:00:00\t2.500\t0.010\r\n"
            "01/03/2026\t00:01:00\t9999.999\t0.000\r\n"
            "01/03/2026\t00:02:00\t2.520\t0.010\r\n");
  dir.Write("backup.txt",
            "Firmware version:\t123\r\nStation ID:\t1\r\n"
            "Timestamp\tPredicted;M\tstddev\tPier Tide;M\tstddev\t\r\n\x03\r\n"
            "01/03/2026 00:03:00\t2.000\t0.000\t2.530\t0.010\t\r\n"
            "01/03/2026 00:04:00\t2.000\t0.000\tjunk\t0.010\t\r\n");
  dir.Write("plain.csv",
            "time,value\n# from the harbour office\n2026-03-01T00:05:00Z,2.54\n"
            "2026-03-01 00:06,2.55\n");
  std::vector<Sample> samples;
  for (const char* name : {"daily.txt", "backup.txt", "plain.csv"}) {
    // Each call appends to samples. The name matches without regard to case and without the unit
    // after the semicolon; in the backup file it must pick 2.530 and not the Predicted column
    // before it.
    const auto error = ReadRecordFile(dir.File(name), "pier tide", 2026, samples);
    ASSERT_FALSE(error) << *error;
  }
  // Of the seven rows two are left out, the one with 9999.999 and the one with junk.
  ASSERT_EQ(samples.size(), 5u);
  // 1 March is 59 days after 1 January in 2026, so 01/03 is read day first.
  const double t0 = YearStart(2026) + 59 * 86400.0;
  const double minutes[] = {0, 2, 3, 5, 6};
  const double values[] = {2.5, 2.52, 2.53, 2.54, 2.55};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(samples[i].t, t0 + 60 * minutes[i]);
    EXPECT_DOUBLE_EQ(samples[i].value, values[i]);
  }
  const auto wrong = ReadRecordFile(dir.File("daily.txt"), "Wind Speed", 2026, samples);
  ASSERT_TRUE(wrong);
  EXPECT_NE(wrong->find("is the daily file of \"Pier Tide;M\", not of \"Wind Speed\""),
            std::string::npos);
  const auto absent = ReadRecordFile(dir.File("backup.txt"), "Wind Speed", 2026, samples);
  ASSERT_TRUE(absent);
  EXPECT_NE(absent->find("has no channel \"Wind Speed\""), std::string::npos);
}

// A channel's daily file and its station's backup file hold the same samples; read together,
// each instant counts once (the first file's), so that an overlap weighs nothing twice.
TEST(TideRecords, AnInstantHeldByTheDailyAndTheBackupFileCountsOnce) {
  hl::test::TempDir dir;
  dir.Write("daily.txt",
            "Date\tTime\tPier Tide;M\tSD\r\n"
            "01/03/2026\t00:01:00\t2.510\t0.010\r\n"
            "01/03/2026\t00:02:00\t2.520\t0.010\r\n");
  dir.Write("backup.txt",
            "Firmware version:\t123\r\nStation ID:\t1\r\n"
            "Timestamp\tPier Tide;M\tstddev\t\r\n\x03\r\n"
            "01/03/2026 00:00:00\t2.000\t0.010\t\r\n"
            "01/03/2026 00:01:00\t2.510\t0.010\t\r\n"
            "01/03/2026 00:02:00\t2.525\t0.010\t\r\n");
  std::vector<Sample> samples;
  for (const char* name : {"daily.txt", "backup.txt"})
    ASSERT_FALSE(ReadRecordFile(dir.File(name), "Pier Tide", 2026, samples));
  ASSERT_EQ(samples.size(), 5u);
  KeepEachInstantOnce(samples);
  const double t0 = YearStart(2026) + 59 * 86400.0;
  ASSERT_EQ(samples.size(), 3u);
  const double values[] = {2.0, 2.51, 2.52};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(samples[i].t, t0 + 60.0 * static_cast<double>(i));
    EXPECT_DOUBLE_EQ(samples[i].value, values[i]) << i;
  }
  EXPECT_DOUBLE_EQ(*RecordMean(samples), (2.0 + 2.51 + 2.52) / 3);
}

// The record's mean sets MSL of the datums it is analysed for: a gap in it must not make MSL a
// NaN, and an empty record gives no mean at all.
TEST(RecordMeanTest, SkipsGapsAndHasNoneForAnEmptyRecord) {
  const double nan = std::nan("");
  EXPECT_FALSE(RecordMean({}));
  EXPECT_FALSE(RecordMean({{0, nan}, {60, nan}}));
  const auto mean = RecordMean({{0, 2.0}, {60, nan}, {120, 3.0}});
  ASSERT_TRUE(mean);
  EXPECT_DOUBLE_EQ(*mean, 2.5);
}

}  // namespace
}  // namespace hl::tides
