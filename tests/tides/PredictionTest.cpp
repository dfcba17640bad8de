#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "TidesTestSupport.h"
#include "base/Clock.h"
#include "prediction/PredictionSeries.h"
#include "support/TestSupport.h"
#include "tides/HarmonicConstants.h"
#include "tides/PredictionFileWriter.h"
#include "tides/TidePredictor.h"

namespace hl::tides {
namespace {

using test::Table;
using test::YearStart;

// A parse error marks the test as failed but does not stop it: the caller goes on with whatever
// was read.
HarmonicConstants Constants(const std::string& text) {
  HarmonicConstants c;
  const auto error = ParseConstantsCsv(text, Table(), c);
  EXPECT_FALSE(error) << *error;
  return c;
}

// From the same constants, our hourly heights against those of an independent harmonic predictor
// with Schureman's node corrections and astronomical arguments (fixtures/README.md) for stations
// of every regime, L2 and the compounds built on it included: within 2 mm RMS and 6 mm at worst.
// Most of Anchorage's figure is SO1, whose phase correction the reference takes from O1 and the
// tables from J1.
TEST(TidePrediction, AgreesWithAnIndependentPredictorOverAWholeYear) {
  struct Case {
    const char* station;
    int year;
  };
  constexpr double kRmsM = 0.002, kWorstM = 0.006;
  for (const Case& c : {Case{"anchorage", 2027}, Case{"eastport", 2027},
                        Case{"san-francisco", 2027}, Case{"pensacola", 2028},
                        Case{"honolulu", 2028}, Case{"seattle", 2029}, Case{"new-york", 2030}}) {
    SCOPED_TRACE(c.station);
    const std::string dir = HL_TIDES_FIXTURES;
    HarmonicConstants constants;
    const auto error = ReadConstantsFile(dir + "/" + c.station + ".csv", Table(), constants);
    ASSERT_FALSE(error) << *error;
    const std::vector<double> ours = TidePredictor(Table(), constants).HourlyYear(c.year);
    ASSERT_EQ(ours.size(), IsLeapYear(c.year) ? 8784u : 8760u);

    std::ifstream reference(dir + "/" + c.station + "-" + std::to_string(c.year) + ".txt");
    ASSERT_TRUE(reference);
    std::string line;
    double sum_sq = 0, worst = 0;
    int n = 0, last_hour = -1;
    while (std::getline(reference, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      int hour = 0;
      double height = 0;
      fields >> hour >> height;
      const double d = ours.at(hour) - height;
      sum_sq += d * d;
      worst = std::max(worst, std::abs(d));
      last_hour = hour;
      ++n;
    }
    EXPECT_GT(n, 1700);
    EXPECT_EQ(last_hour, static_cast<int>(ours.size()) - 1);  // 23:00 on 31 December
    EXPECT_LE(std::sqrt(sum_sq / n), kRmsM);
    EXPECT_LE(worst, kWorstM);
    std::printf("%s %d: %.2f mm RMS, %.2f mm at worst\n", c.station, c.year,
                1000 * std::sqrt(sum_sq / n), 1000 * worst);
  }
}

// f and u follow the nodal cycle through the year instead of holding one value: a diurnal
// constituent's factor moves by about 0.03 in 2027, and the fast walker agrees with the direct
// evaluation at every hour, across the middle of the year and the turn of the year.
TEST(TidePrediction, NodeFactorsMoveThroughTheYearAndTheFastPathAgrees) {
  const int k1 = Table().Find("K1");
  const double f_start = Table().At(k1, YearStart(2027)).f;
  const double f_end = Table().At(k1, YearStart(2028) - 3600).f;
  EXPECT_GT(std::abs(f_end - f_start), 0.02);

  const HarmonicConstants c =
      Constants("Z0,3\nM2,1.2,100\nS2,0.4,130\nK1,0.5,20\nO1,0.4,350\nM4,0.1,40\nSA,0.1,200\n");
  const TidePredictor p(Table(), c);
  const double start = YearStart(2027) - 86400;  // from 31 December 2026 into 2028
  // 368 days from 31 December 2026 end at 23:00 on 2 January 2028, so both turns of the year are
  // covered.
  std::vector<double> fast(24 * 368);
  p.Heights(start, 3600, fast.size(), fast.data());
  double worst = 0;
  for (std::size_t k = 0; k < fast.size(); ++k)
    worst = std::max(worst, std::abs(fast[k] - p.HeightAt(start + 3600.0 * k)));
  EXPECT_LT(worst, 1e-6);  // a micrometre: the walker takes f as a straight line for twelve hours
}

// L2's factor and phase correction swing with the lunar perigee: within 2027 they move far more
// than a straight line between yearly values would, and at the middle of each year they are the
// tables' own values. M1 keeps the tables (its published constants assume them).
TEST(TidePrediction, NodeCorrectionsComeFromTheAstronomyAtTheInstant) {
  const ConstituentTable& t = Table();
  for (const char* name : {"M2", "K1", "O1", "K2", "L2", "N2", "MK3", "2MN2", "M4", "SA"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(t.FromAstronomy(t.Find(name)));
  }
  EXPECT_FALSE(t.FromAstronomy(t.Find("M1")));

  const int l2 = t.Find("L2");
  double f_min = 9, f_max = 0;
  for (int day = 0; day < 365; day += 5) {
    const double f = t.At(l2, YearStart(2027) + day * 86400.0).f;
    f_min = std::min(f_min, f);
    f_max = std::max(f_max, f);
  }
  EXPECT_GT(f_max - f_min, 0.02);  // a yearly table would give one value (or a gentle slope)
  // At the middle of the year, f and V0 + u at 00:00 on 1 January are the yearly tables' own
  // values (the TCD file holds f 1.0910 and 101.09 degrees for L2 in 2027, 1.2309 and 275.51 in
  // 2030; K1 1.0849 and 16.25 in 2027).
  struct Case {
    const char* name;
    int year;
    double f, argument;
  };
  for (const Case& c : {Case{"L2", 2027, 1.0910, 101.09}, Case{"L2", 2030, 1.2309, 275.51},
                        Case{"K1", 2027, 1.0849, 16.25}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.year));
    const int k = t.Find(c.name);
    const double start = YearStart(c.year), middle = (start + YearStart(c.year + 1)) / 2;
    EXPECT_NEAR(t.At(k, middle).f, c.f, 0.0002);
    // V0 + u at the start of the year with u of the middle: the argument at the middle less the
    // constituent's own turn over half a year.
    const double turned = t.At(k, middle).phase_deg - t.at(k).speed * (middle - start) / 3600.0;
    EXPECT_NEAR(std::remainder(turned - c.argument, 360.0), 0.0, 0.02);
  }
}

TEST(TidePrediction, ExtremesAreTheTurningPointsOfTheCurve) {
  const HarmonicConstants c = Constants("Z0,2\nM2,1,0\nS2,0.3,30\nK1,0.2,60\n");
  const TidePredictor p(Table(), c);
  const double from = YearStart(2027) + 40 * 86400.0;
  const auto extremes = p.Extremes(from, from + 2 * 86400.0);
  // With M2 leading, high and low water follow each other about every 6.2 hours; 48 hours hold 7.7
  // such steps, so 7 to 9 extremes fit, depending on where the range starts.
  ASSERT_GE(extremes.size(), 7u);
  ASSERT_LE(extremes.size(), 9u);
  for (std::size_t i = 0; i < extremes.size(); ++i) {
    const auto& e = extremes[i];
    if (i > 0) {
      // High and low must alternate; two of a kind in a row would mean a turning point was missed
      // or invented.
      EXPECT_NE(e.high, extremes[i - 1].high);
    }
    // A turning point: a minute either side lies on the same side of it.
    const double before = p.HeightAt(e.t - 60), after = p.HeightAt(e.t + 60);
    if (e.high) {
      EXPECT_GE(e.height, std::max(before, after));
    } else {
      EXPECT_LE(e.height, std::min(before, after));
    }
  }
}

TEST(ConstantsFile, NamesAliasesAndCaseAreOneConstituent) {
  struct Case {
    const char* name;
    const char* same_as;
  };
  for (const Case& c : {Case{"LAM2", "LDA2"}, Case{"lambda2", "LDA2"}, Case{"lda2", "LAM2"},
                        Case{"RHO", "RHO1"}, Case{"rho1", "RHO"}, Case{"m2", "M2"},
                        Case{"Msf", "MSF"}, Case{"2q1", "2Q1"}, Case{"oo1", "OO1"}}) {
    SCOPED_TRACE(c.name);
    // Checked first, since two unknown names could otherwise pass by giving the same result.
    EXPECT_GE(Table().Find(c.name), 0);
    EXPECT_EQ(Table().Find(c.name), Table().Find(c.same_as));
  }
  EXPECT_EQ(Table().PublishedName(Table().Find("lda2")), "LAM2");
  EXPECT_EQ(Table().PublishedName(Table().Find("rho1")), "RHO");
}

TEST(ConstantsFile, RefusesWhatItCannotUseByNameAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {
           // Lines count from 1, and the message quotes the name as it was typed, such as m2 in
           // the second case. A text that holds only comments and blank lines is an error too.
           Case{"Z0,1\nM2,1,0\nXYZ2,0.1,10\n", "line 3: unknown constituent \"XYZ2\""},
           Case{"M2,1,0\nm2,1,0\n", "line 2: constituent \"m2\" is given twice"},
           Case{"M2,-1,0\n", "line 1: amplitude of M2 \"-1\" is not a number of metres >= 0"},
           Case{"M2,1\n", "line 1: expected name,amplitude_m,phase_deg but found 2 fields"},
           Case{"Z0,abc\n", "line 1: Z0 level \"abc\" is not a number"},
           Case{"# nothing\n\n", "no constants found"},
       }) {
    SCOPED_TRACE(c.text);
    HarmonicConstants out;
    const auto error = ParseConstantsCsv(c.text, Table(), out);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, c.message);
  }
}

TEST(ConstantsFile, WritesWhatItReads) {
  const HarmonicConstants in = Constants(
      "# a comment\nname,amplitude_m,phase_deg\nZ0,2.5  # mean level\nM2,1.2345,359.99\n"
      "lda2,0.0123,-10\nRHO1,0.01,370\n");
  EXPECT_DOUBLE_EQ(in.z0_m, 2.5);
  // Z0 goes into z0_m and is not counted, so four rows give three constituents.
  ASSERT_EQ(in.constituents.size(), 3u);
  EXPECT_EQ(in.constituents[1].name, "LAM2");
  // Phases are brought into 0 to 360: -10 becomes 350, and 370 becomes 10.
  EXPECT_DOUBLE_EQ(in.constituents[1].phase_deg, 350.0);
  EXPECT_DOUBLE_EQ(in.constituents[2].phase_deg, 10.0);
  const HarmonicConstants again = Constants(FormatConstantsCsv(in));
  ASSERT_EQ(again.constituents.size(), in.constituents.size());
  EXPECT_DOUBLE_EQ(again.z0_m, in.z0_m);
  for (std::size_t i = 0; i < in.constituents.size(); ++i) {
    EXPECT_EQ(again.constituents[i].name, in.constituents[i].name);
    EXPECT_NEAR(again.constituents[i].amplitude_m, in.constituents[i].amplitude_m, 1e-9);
    EXPECT_NEAR(again.constituents[i].phase_deg, in.constituents[i].phase_deg, 1e-9);
  }
}

TEST(TcdStations, FindsAStationByNameAndRefusesOneItLacks) {
  const TcdFile tcd(DefaultTcdPath());
  HarmonicConstants c;
  ASSERT_FALSE(tcd.ReadStation("eastport, passamaquoddy bay, maine", Table(), c));
  EXPECT_NEAR(c.z0_m, 9.70 * 0.3048, 0.001);  // the file gives feet
  const auto m2 = std::find_if(c.constituents.begin(), c.constituents.end(),
                               [](const ConstituentConstant& k) { return k.name == "M2"; });
  ASSERT_NE(m2, c.constituents.end());
  EXPECT_NEAR(m2->amplitude_m, 2.6883, 0.0001);

  const auto missing = tcd.ReadStation("Atlantis Harbour", Table(), c);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("no reference station named \"Atlantis Harbour\""), std::string::npos);
  // A part of a name that fits several stations is refused rather than resolved to one of them.
  const auto several = tcd.ReadStation("Boston", Table(), c);
  ASSERT_TRUE(several);
  EXPECT_NE(several->find("matches"), std::string::npos);
}

// The file is read once and kept; a file that changes on disk is read again, and one that
// cannot be read is refused with its name, then and on every later call.
TEST(TcdStations, AChangedOrUnreadableFileIsReadAgainOrRefused) {
  hl::test::TempDir dir;
  const std::string path = dir.File("copy.tcd");
  std::filesystem::copy_file(DefaultTcdPath(), path);
  ConstituentTable table;
  ASSERT_FALSE(TcdFile(path).LoadTable(table));
  EXPECT_EQ(table.size(), Table().size());
  dir.Write("copy.tcd", "not a TCD file\n");
  for (int i = 0; i < 2; ++i) {
    const auto error = TcdFile(path).LoadTable(table);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "cannot read the TCD file \"" + path + "\"");
  }
  std::vector<TcdStation> stations;
  EXPECT_TRUE(TcdFile(dir.File("missing.tcd")).Stations(stations));
  EXPECT_TRUE(TcdFile(dir.path()).Stations(stations));  // a folder
}

// The file that Part of the program reads: read back through its own reader.
std::vector<double> ReadBack(const std::string& path, int year) {
  // The clock stands in the middle of the wanted year, so the reading does not depend on the day
  // the test is run.
  const FixedClock clock(EncodeDate(year, 7, 1));
  auto reader = std::make_unique<Predictions>(clock);
  reader->SetFileName(1, path);
  EXPECT_FALSE(reader->LoadPredictionFile(1));
  const auto& y = reader->Series(1).hourly_y;
  // Takes only the hours of this year from the start of hourly_y, which must hold at least that
  // many; the values are thousandths of a metre.
  return {y.begin(), y.begin() + (IsLeapYear(year) ? 8784 : 8760)};
}

TEST(PredictionFileWriter, WritesEveryHourOfTheYearAsTheReaderReadsIt) {
  hl::test::TempDir dir;
  const HarmonicConstants c = Constants("Z0,3\nM2,1.5,100\nK1,0.3,40\n");
  const TidePredictor p(Table(), c);
  for (int year : {2027, 2028}) {
    SCOPED_TRACE(year);
    const std::string path = dir.File(std::to_string(year) + ".kp04");
    const std::vector<double> heights = p.HourlyYear(year);
    ASSERT_FALSE(WritePredictionFile(path, year, heights, 0.25, "Test constants", "Pier, north"));
    const std::string text = hl::test::ReadFile(path);
    const std::string header = text.substr(0, text.find('\r'));
    EXPECT_EQ(header, "Predictions for year " + std::to_string(year) +
                          ", station Pier  north, source Test constants, hourly heights in mm "
                          "from 00:00 UTC on 1 January, datum offset 0.250 m");
    // The reader finds the year and the station the header names.
    EXPECT_EQ(PredictionHeaderYear(header), year);
    EXPECT_EQ(PredictionHeaderStation(header), "Pier  north");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), year == 2028 ? 733 : 731);
    const std::vector<double> read = ReadBack(path, year);
    for (std::size_t k = 0; k < heights.size(); ++k)
      ASSERT_EQ(read[k], std::lround((heights[k] + 0.25) * 1000)) << "hour " << k;
    // 23:00 on 31 December is the last value and belongs to that hour.
    EXPECT_NEAR(read.back() / 1000.0, p.HeightAt(YearStart(year + 1) - 3600) + 0.25, 0.0006);
  }
}

TEST(PredictionFileWriter, RefusesANegativeHeightNamingTheOffsetThatFits) {
  hl::test::TempDir dir;
  const std::string path = dir.File("low.kp04");
  std::vector<double> heights(8760, 1.0);
  heights[8759] = -0.4567;  // 23:00 on 31 December
  const auto error = WritePredictionFile(path, 2027, heights, 0.1, "Low", "Pier");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("31/12/2027 23:00:00 UTC, would be -0.357 m after the datum offset of "
                        "0.100 m"),
            std::string::npos)
      << *error;
  EXPECT_NE(error->find("a datum offset of at least 0.457 m would fit"), std::string::npos);
  EXPECT_TRUE(hl::test::ReadFile(path).empty());
  EXPECT_TRUE(hl::test::ReadFile(path + ".part").empty());
  ASSERT_FALSE(WritePredictionFile(path, 2027, heights, 0.457, "Low", "Pier"));
  EXPECT_EQ(ReadBack(path, 2027).back(), 0.0);

  const auto short_year = WritePredictionFile(path, 2028, heights, 1, "Short", "Pier");
  ASSERT_TRUE(short_year);
  EXPECT_EQ(*short_year, "a prediction file for 2028 needs 8784 hourly heights, not 8760");
}

}  // namespace
}  // namespace hl::tides
