#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "TidesTestSupport.h"
#include "support/TestSupport.h"
#include "tides/HighLowWater.h"
#include "tides/StationDatums.h"
#include "tides/TideDatums.h"
#include "tides/TidePredictor.h"

namespace hl::tides {
namespace {

using test::Table;
using test::YearStart;

const std::string kDir = HL_TIDES_FIXTURES;

HarmonicConstants Read(const std::string& file, bool without_m1_m3 = false) {
  HarmonicConstants c;
  const auto error = ReadConstantsFile(kDir + "/" + file, Table(), c);
  EXPECT_FALSE(error) << *error;
  if (without_m1_m3)
    std::erase_if(c.constituents,
                  [](const ConstituentConstant& k) { return k.name == "M1" || k.name == "M3"; });
  return c;
}

std::map<std::string, double> ReadDatums(const std::string& file) {
  std::ifstream in(kDir + "/" + file);
  EXPECT_TRUE(in) << file;
  std::map<std::string, double> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("datum,", 0) == 0) continue;
    const std::size_t comma = line.find(',');
    out[line.substr(0, comma)] = std::stod(line.substr(comma + 1));
  }
  return out;
}

std::map<std::string, double> AsMap(const TideDatums& d) {
  return {{"HAT", d.hat}, {"MHHW", d.mhhw}, {"MHW", d.mhw}, {"DHQ", d.dhq},   {"MTL", d.mtl},
          {"DTL", d.dtl}, {"MSL", d.msl},   {"MLW", d.mlw}, {"MLLW", d.mllw}, {"DLQ", d.dlq},
          {"LAT", d.lat}, {"GT", d.gt},     {"MN", d.mn}};
}

// Every datum of the 1983-2001 epoch within a centimetre of an independent computation by the
// same method from another predictor (fixtures/make-datums.mjs), at a modest semidiurnal, a
// mixed and a shallow-water station with an 11 m range.
TEST(TideDatums, AgreeWithAnIndependentComputation) {
  struct Case {
    const char* constants;
    bool without_m1_m3;
    const char* reference;
  };
  for (const Case& c : {Case{"new-york-noaa.csv", true, "new-york-noaa-computed.csv"},
                        Case{"honolulu-noaa.csv", true, "honolulu-noaa-computed.csv"},
                        Case{"anchorage.csv", false, "anchorage-computed.csv"}}) {
    SCOPED_TRACE(c.constants);
    TideDatums d;
    ASSERT_FALSE(ComputeDatums(Table(), Read(c.constants, c.without_m1_m3), kDatumEpochFrom,
                               kDatumEpochTo, d));
    const auto reference = ReadDatums(c.reference);
    ASSERT_EQ(reference.size(), 13u);
    double worst = 0;
    for (const auto& [name, value] : AsMap(d)) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(reference.count(name));
      EXPECT_NEAR(value, reference.at(name), 0.01);
      worst = std::max(worst, std::abs(value - reference.at(name)));
    }
    std::printf("%s: worst datum %.1f mm from the independent computation\n", c.constants,
                1000 * worst);
    // 6,940 days are 6,707 tidal days of 24 h 50 min, and one partial day at the end.
    EXPECT_GE(d.tidal_days, 6707u);
    EXPECT_LE(d.tidal_days, 6708u);
  }
}

// From the national service's own constants, the datums it publishes for the same epoch (from
// observations) within 3 cm at the two stations with a modest tide.
TEST(TideDatums, AgreeWithPublishedDatums) {
  for (const char* station : {"new-york-noaa", "honolulu-noaa"}) {
    SCOPED_TRACE(station);
    TideDatums d;
    ASSERT_FALSE(ComputeDatums(Table(), Read(std::string(station) + ".csv"), kDatumEpochFrom,
                               kDatumEpochTo, d));
    const auto published = ReadDatums(std::string(station) + "-published.csv");
    ASSERT_GE(published.size(), 13u);
    double worst = 0;
    for (const auto& [name, value] : AsMap(d)) {
      SCOPED_TRACE(name);
      EXPECT_NEAR(value, published.at(name), 0.03);
      worst = std::max(worst, std::abs(value - published.at(name)));
    }
    std::printf("%s: worst datum %.1f mm from the published\n", station, 1000 * worst);
  }
}

TEST(TideDatums, RefusesConstantsWithoutHighAndLowWatersAndABadEpoch) {
  HarmonicConstants c;
  ASSERT_FALSE(ParseConstantsCsv("Z0,1\nSA,0.1,10\nSSA,0.05,20\nM4,0.1,30\n", Table(), c));
  TideDatums d;
  const auto error = ComputeDatums(Table(), c, 1983, 2001, d);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("no semidiurnal or diurnal constituent"), std::string::npos) << *error;
  ASSERT_FALSE(ParseConstantsCsv("Z0,1\nM2,1,10\n", Table(), c));
  EXPECT_TRUE(ComputeDatums(Table(), c, 2001, 1983, d));
  // One year of a pure M2: every tidal day has two equal highs, so MHHW is MHW, and the
  // ranges follow from the amplitude.
  ASSERT_FALSE(ComputeDatums(Table(), c, 2027, 2027, d));
  EXPECT_NEAR(d.msl, 1.0, 0.001);  // a year is not a whole number of M2 cycles
  EXPECT_NEAR(d.mhhw - d.mhw, 0.0, 0.002);
  const double f = Table().At(Table().Find("M2"), (YearStart(2027) + YearStart(2028)) / 2).f;
  EXPECT_NEAR(d.mn, 2 * f, 0.003);
  EXPECT_NEAR(d.mhws - d.msl, 1.0, 1e-9);  // M2 and no S2
  const std::string csv = FormatDatumsCsv(d);
  EXPECT_EQ(csv.rfind("datum,value_m\nHAT,", 0), 0u) << csv;
  EXPECT_NE(csv.find("\nMLWS,0.000\nepoch,2027-2027\n"), std::string::npos) << csv;
}

// The six-minute grid's turning points, refined by the parabola, fall within a second and a
// tenth of a millimetre of a pure cosine's true extremes, whatever the phase of the grid.
TEST(HighLowWater, TurningPointsOfASampledCurveAreRefinedBetweenSteps) {
  const double period = 12.42 * 3600, amplitude = 2.0;
  for (double shift : {0.0, 0.3, 0.5, 0.77}) {
    SCOPED_TRACE(shift);
    std::vector<HighLowWater> found;
    const double start = shift * 360.0;
    TurningPointFinder finder(start, 360.0, [&](const HighLowWater& e) { found.push_back(e); });
    for (int k = 0; k < 1000; ++k)
      finder.Add(amplitude * std::cos(2 * std::numbers::pi * (start + 360.0 * k) / period));
    ASSERT_GE(found.size(), 11u);
    for (std::size_t i = 0; i < found.size(); ++i) {
      const double cycles = found[i].t / period;
      const double nearest = std::round(cycles * 2) / 2;  // highs at whole, lows at half periods
      EXPECT_NEAR(found[i].t, nearest * period, 1.0);
      EXPECT_EQ(found[i].high, std::fmod(nearest, 1.0) == 0.0);
      EXPECT_NEAR(found[i].height, found[i].high ? amplitude : -amplitude, 1e-4);
      if (i > 0) {
        EXPECT_NE(found[i].high, found[i - 1].high);
      }
    }
  }
}

// Datums from the station's own records: the constants come from the analysis of the record and
// MSL is the record's own mean; 60 days of a noise-free tide give every datum of a year within a
// centimetre of the truth's.
TEST(StationDatums, FromRecordsTakeTheAnalysisAndTheRecordsMean) {
  HarmonicConstants truth;
  ASSERT_FALSE(ParseConstantsCsv(
      // Sixty days infer P1, K2, NU2, T2 and 2N2 at the equilibrium ratios: the truth has them so.
      "Z0,2.0\nM2,1.1,80\nS2,0.3,120\nN2,0.2,60\nK1,0.4,250\nO1,0.3,230\nP1,0.1324,250\n"
      "K2,0.0816,120\nNU2,0.038,60\nT2,0.0174,120\n2N2,0.0266,60\n",
      Table(), truth));
  const TidePredictor p(Table(), truth);
  const double start = YearStart(2026) + 30 * 86400.0;
  std::vector<double> h(60 * 24);
  p.Heights(start, 3600, h.size(), h.data());
  ::hl::test::TempDir dir;
  std::string csv = "time,value\n";
  double sum = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    const std::time_t t = static_cast<std::time_t>(start + 3600.0 * k);
    char line[64];
    std::strftime(line, sizeof line, "%Y-%m-%dT%H:%M:%SZ,", std::gmtime(&t));
    char value[32];
    std::snprintf(value, sizeof value, "%.4f\n", h[k]);
    csv += std::string(line) + value;
    sum += std::stod(value);
  }
  dir.Write("tide.csv", csv);
  DatumsRequest request;
  request.constants.source = PredictionFileRequest::Source::kRecords;
  request.constants.record_files = {dir.File("tide.csv")};
  request.constants.channel = "Pier Tide;M";
  request.constants.current_year = 2026;
  request.from_year = request.to_year = 2026;
  StationDatums got;
  const auto error = ComputeStationDatums(request, got);
  ASSERT_FALSE(error) << *error;
  EXPECT_NEAR(got.datums.msl, sum / static_cast<double>(h.size()), 1e-9);
  EXPECT_EQ(got.source.rfind("Analysis of Pier Tide;M (1440 values over 60 days)", 0), 0u)
      << got.source;
  // The operator's reference station gives what sixty days cannot resolve; one the TCD file
  // lacks is refused by name.
  request.constants.reference_station = "Seattle, Puget Sound, Washington";
  HarmonicConstants constants;
  PredictionFileOutcome outcome;
  ASSERT_FALSE(ObtainConstants(request.constants, Table(), constants, outcome));
  ASSERT_TRUE(outcome.analysis);
  ASSERT_FALSE(outcome.analysis->inferred.empty());
  EXPECT_NE(outcome.analysis->inferred[0].find("of TCD station Seattle"), std::string::npos)
      << outcome.analysis->inferred[0];
  request.constants.reference_station = "Nowhere Harbour";
  const auto refused = ObtainConstants(request.constants, Table(), constants, outcome);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->rfind("the reference station: ", 0), 0u) << *refused;
  request.constants.reference_station.clear();

  TideDatums want;
  ASSERT_FALSE(ComputeDatums(Table(), truth, 2026, 2026, want));
  const auto want_rows = DatumRows(want), got_rows = DatumRows(got.datums);
  for (std::size_t k = 0; k < want_rows.size(); ++k)
    EXPECT_NEAR(got_rows[k].second, want_rows[k].second, 0.01) << want_rows[k].first;

  // The same samples in two files (a daily file and a backup file) count once.
  request.constants.record_files = {dir.File("tide.csv"), dir.File("tide.csv")};
  StationDatums twice;
  ASSERT_FALSE(ComputeStationDatums(request, twice));
  EXPECT_EQ(twice.source.rfind("Analysis of Pier Tide;M (1440 values over 60 days)", 0), 0u)
      << twice.source;
  EXPECT_EQ(twice.datums.msl, got.datums.msl);
}

// The datums kept in the configuration read back as written; what is not a datum table reads as
// none, and a damaged value or an unknown reference line is left out rather than taken.
TEST(StationDatums, KeptInTheConfigurationAndReadBack) {
  StationDatums d;
  ASSERT_FALSE(ComputeDatums(Table(), Read("honolulu-noaa.csv"), 2020, 2020, d.datums));
  d.source = "TCD station Honolulu, Hawaii";
  d.refer_to_lat = true;
  d.lines = {"MHHW", "MLLW"};
  IniDocument ini;
  ini.Parse("[Tide Datums]\nOld=1\n[Other]\nKey=2\n");
  WriteDatumKeys(ini, d);
  IniDocument again;
  again.Parse(ini.Serialize());
  EXPECT_FALSE(again.Get("Tide Datums", "Old"));  // the section is written anew
  EXPECT_EQ(again.ReadInteger("Other", "Key", 0), 2);
  const auto back = ReadDatumKeys(again);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->source, d.source);
  EXPECT_TRUE(back->refer_to_lat);
  EXPECT_EQ(back->lines, d.lines);
  EXPECT_EQ(back->datums.from_year, 2020);
  const auto rows = DatumRows(d.datums), back_rows = DatumRows(back->datums);
  for (std::size_t k = 0; k < rows.size(); ++k)
    EXPECT_NEAR(back_rows[k].second, rows[k].second, 5e-5) << rows[k].first;
  // Referred to LAT, the lines stand that much higher above chart datum.
  const auto heights = ReferenceHeights(*back);
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_EQ(heights[0].name, "MHHW");
  EXPECT_NEAR(heights[0].metres, d.datums.mhhw - d.datums.lat, 1e-4);
  EXPECT_NEAR(heights[1].metres, d.datums.mllw - d.datums.lat, 1e-4);

  IniDocument none, damaged;
  none.Parse("[Tide Datums]\nSource=x\n");
  EXPECT_FALSE(ReadDatumKeys(none));
  damaged.Parse(
      "[Tide Datums]\nEpoch From=1983\nEpoch To=2001\nMHHW=high\nMSL=1.5\n"
      "Reference Lines=MHHW, HAT,MSL\n");
  const auto partial = ReadDatumKeys(damaged);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->datums.mhhw, 0.0);
  EXPECT_EQ(partial->datums.msl, 1.5);
  EXPECT_EQ(partial->lines, (std::vector<std::string>{"MHHW", "MSL"}));
}

}  // namespace
}  // namespace hl::tides
