/*
 * Implements the tide subcommands: writing a year's prediction file, listing reference stations,
 * printing predicted levels, analysing a record into harmonic constants and computing datums.
 * RunTideCommand wraps the arguments in an Options cursor and passes it to one function per
 * command, which consumes it fully before opening any file. Most commands then load the
 * constituent table, obtain constants through LoadConstants or an analysis, and hand both to the
 * tide library. Usage exceptions from any depth return to RunTideCommand, which adds the help of
 * the command in question.
 */
#include "TideCommands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>

#include "base/DateTime.h"
#include "tides/HarmonicAnalysis.h"
#include "tides/HarmonicConstants.h"
#include "tides/PredictionFileWriter.h"
#include "tides/TcdFile.h"
#include "tides/TideDatums.h"
#include "tides/TidePredictor.h"
#include "tides/TideRecords.h"

namespace hl::tool {
namespace {

using namespace hl::tides;

// Like the other help texts below, this goes to out with status 0 for --help, and to err with
// status 2 after the message of a usage error.
constexpr char kPredictionFileHelp[] =
    "Usage: harbourline-tool prediction-file (--constants FILE | --tcd-station NAME [--tcd FILE])\n"
    "           --year YYYY --output FILE.kp04 [--datum-offset M | --chart-datum lat]\n"
    "           [--station NAME]\n"
    "  Writes the prediction file of one year: a header line naming the year, the station\n"
    "  (NAME, else the source) and the source, as in \"Predictions for year 2027, station Pier,\n"
    "  source Pier constants, ...\", then two lines\n"
    "  a day of twelve hourly heights in whole millimetres from 00:00 UTC on 1 January. The\n"
    "  heights are predicted from a constants file (name,amplitude_m,phase_deg lines and a Z0\n"
    "  line) or from a reference station of the TCD file, plus the datum offset in metres\n"
    "  (default 0). A year with any height below 0 is refused with the offset that would fit.\n"
    "  --chart-datum lat refers the heights to the lowest astronomical tide of the constants\n"
    "  over the 1983-2001 epoch (the datum offset is then minus LAT, and the header line says\n"
    "  so), so that no hour is negative.\n"
    "  The file is read back through the program's own reader before it replaces FILE.kp04.\n";
constexpr char kStationsHelp[] =
    "Usage: harbourline-tool tcd-stations [--search TEXT] [--near LAT,LON] [--tcd FILE]\n"
    "  Lists the reference stations of the TCD file (water levels only): name, latitude,\n"
    "  longitude, units and datum, separated by tabs. --search keeps the names that contain\n"
    "  TEXT (any case); --near sorts by distance from the position and shows the nearest 20\n"
    "  with their distance in km.\n";
constexpr char kTidesHelp[] =
    "Usage: harbourline-tool tides (--constants FILE | --tcd-station NAME [--tcd FILE])\n"
    "           --from T --to T [--step MIN] [--high-low]\n"
    "  Prints the predicted level every MIN minutes (default 60) from T to T, one\n"
    "  \"time<TAB>metres\" line each, or with --high-low the times and heights of high and low\n"
    "  water (\"time<TAB>High|Low<TAB>metres\"). T is ISO 8601 UTC (2027-01-01T00:00Z) or\n"
    "  \"dd/MM/yyyy HH:mm:ss\" in UTC.\n";
constexpr char kDatumsHelp[] =
    "Usage: harbourline-tool datums (--constants FILE | --tcd-station NAME [--tcd FILE] |\n"
    "           --records INPUT... --channel NAME) [--from YEAR --to YEAR]\n"
    "  Computes the tidal datums from the predictions of a tidal datum epoch (default the 19\n"
    "  years 1983-2001) at six-minute steps: high and low waters refined between steps, the\n"
    "  higher high and lower low of each tidal day of 24 h 50 min, HAT and LAT the extremes of\n"
    "  the epoch. With --records the constants come from the analysis of the channel's record\n"
    "  first, and MSL is the record's own mean. Prints \"datum,value_m\" and one line each for\n"
    "  HAT, MHHW, MHW, DHQ, MTL, DTL, MSL, MLW, MLLW, DLQ, LAT, GT, MN, MHWS and MLWS (metres\n"
    "  above the constants' datum; DHQ, DLQ, GT and MN are differences), then \"epoch,FROM-TO\".\n"
    "  Constants without a semidiurnal or diurnal constituent, or a record too short for M2,\n"
    "  are refused (exit 1).\n";
constexpr char kAnalyseHelp[] =
    "Usage: harbourline-tool analyse --channel NAME [--from T --to T] INPUT... --output FILE.csv\n"
    "         [--reference-station NAME] [--min-snr X]\n"
    "  Fits mean level and harmonic constants by least squares to the channel's values in the\n"
    "  daily files, backup files or plain time,value CSV files given, and writes them as a\n"
    "  constants file. The constituents are those the record's length resolves (Rayleigh\n"
    "  criterion); a record shorter than six months infers the standard pairs it cannot resolve\n"
    "  (P1 from K1, K2 and T2 from S2, NU2 and 2N2 from N2, L2 and N2 from M2, Q1 from O1) at\n"
    "  the equilibrium ratio and the same phase; with --reference-station NAME these and every\n"
    "  other tidal constituent of that TCD station the record cannot resolve take the station's\n"
    "  ratio of amplitudes and difference of phase lags instead. A constituent is kept only when\n"
    "  its (amplitude / se)^2 reaches --min-snr (default 2). Prints amplitude, phase and their\n"
    "  standard errors per constituent, those inferred and from what, the constituents left out\n"
    "  and why, and the residual RMS. A record too short or too gappy for M2 is refused (exit "
    "1).\n";

// Carries the message of a wrong argument up to RunTideCommand, so the helpers can refuse a value
// without passing a status back through their callers.
struct Usage {
  std::string message;
};

// Walks "--option value" pairs and plain arguments.
class Options {
 public:
  explicit Options(const std::vector<std::string>& a) : a_(a) {}
  bool Done() const { return i_ >= a_.size(); }
  // Does not check the end, so Done() must have returned false just before. The reference points
  // into the caller's vector and stays valid while the cursor moves on.
  const std::string& Next() { return a_[i_++]; }
  // Takes the next argument even if it begins with "-", which is what lets --datum-offset -0.5
  // work. The end is checked here, so an option standing last is reported by name.
  const std::string& Value(const std::string& option) {
    if (Done()) throw Usage{option + " needs a value"};
    return Next();
  }

 private:
  // Held by reference: the argument vector must outlive this object and must not change while it
  // is being walked.
  const std::vector<std::string>& a_;
  std::size_t i_ = 0;
};

// The whole text has to be consumed, so "12m" is refused while "1e3" gives 1000. Empty text needs
// its own test, because strtod then stops at the start, which is also the end. Infinity and NaN
// parse but are refused as not finite.
double Number(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v))
    throw Usage{option + " must be a number, not \"" + text + "\""};
  return v;
}

// Tries ISO 8601 first and the day-first form second. The year argument goes to the second parser
// alone, to place two-digit years. The result is in Unix seconds.
double Instant(const std::string& option, const std::string& text, int current_year) {
  std::optional<TDateTime> t = ParseIsoUtc(text);
  if (!t) t = ParseDateTime(text, current_year);
  if (!t)
    throw Usage{option + " must be ISO 8601 UTC or \"dd/MM/yyyy HH:mm:ss\", not \"" + text + "\""};
  return ToUnixSeconds(*t);
}

// Rounds to the whole second before converting, so a refined time such as 1799999999.6 is shown as
// second 1800000000 rather than being cut to the one before.
std::string Iso(double unix_seconds) {
  return FormatIsoUtc(FromUnixSeconds(std::round(unix_seconds)));
}

// The source of constants that prediction-file and tides share.
struct Source {
  std::string constants;
  std::string station;
  std::string tcd;
  // Consumes the value and returns true for its own three options. For anything else it returns
  // false without moving the cursor, so the caller can go on testing the same argument.
  bool Take(Options& o, const std::string& a) {
    if (a == "--constants") {
      constants = o.Value(a);
    } else if (a == "--tcd-station") {
      station = o.Value(a);
    } else if (a == "--tcd") {
      tcd = o.Value(a);
    } else {
      return false;
    }
    return true;
  }
  // Comparing the two empty() results catches both mistakes at once: neither source given, or
  // both. Call it after the last argument, since the options may come in any order.
  void Check(const std::string& command) const {
    if (constants.empty() == station.empty())
      throw Usage{command + " needs either --constants or --tcd-station"};
    if (!tcd.empty() && station.empty()) throw Usage{"--tcd goes with --tcd-station"};
  }
};

// The result can still be empty when no default file is found; callers test for that before they
// open it.
std::string TcdPath(const std::string& given) {
  return given.empty() ? DefaultTcdPath() : given;
}

// Loads the tables; false with a message (exit 2) when there is no readable TCD file.
bool LoadTable(const std::string& tcd, ConstituentTable& table, std::ostream& err) {
  const std::string path = TcdPath(tcd);
  if (path.empty()) {
    err << "harbourline-tool: no TCD file: install the xtide-data package or give --tcd FILE\n";
    return false;
  }
  if (auto error = TcdFile(path).LoadTable(table)) {
    err << "harbourline-tool: " << *error << "\n";
    return false;
  }
  return true;
}

// The constants of a source: 0, or the exit status with the message written.
int LoadConstants(const Source& source, const ConstituentTable& table, HarmonicConstants& out,
                  std::ostream& err) {
  if (!source.constants.empty()) {
    // Opening the file first separates one that cannot be read, status 2, from one whose content
    // is refused, status 1.
    std::ifstream probe(source.constants);
    if (!probe) {
      err << "harbourline-tool: cannot read \"" << source.constants << "\"\n";
      return 2;
    }
    if (auto error = ReadConstantsFile(source.constants, table, out)) {
      err << "harbourline-tool: " << *error << "\n";
      return 1;
    }
    return 0;
  }
  // The path is not tested for being empty here, because the callers have already passed the same
  // --tcd value through LoadTable.
  if (auto error = TcdFile(TcdPath(source.tcd)).ReadStation(source.station, table, out)) {
    err << "harbourline-tool: " << *error << "\n";
    return 1;
  }
  return 0;
}

int PredictionFile(Options& o, std::ostream& out, std::ostream& err) {
  Source source;
  std::optional<int> year;
  std::string output;
  double offset = 0;
  bool offset_given = false, chart_lat = false;
  std::string station;
  while (!o.Done()) {
    const std::string& a = o.Next();
    if (a == "--help") {
      out << kPredictionFileHelp;
      return 0;
    }
    if (source.Take(o, a)) continue;
    if (a == "--year") {
      const double y = Number(a, o.Value(a));
      // The comparison with floor refuses fractions such as 2027.5. Whether the tables reach the
      // year is tested later, once they are loaded.
      if (y != std::floor(y) || y < 1 || y > 9999) throw Usage{"--year must be a year"};
      year = static_cast<int>(y);
    } else if (a == "--output") {
      output = o.Value(a);
    } else if (a == "--station") {
      station = o.Value(a);
    } else if (a == "--datum-offset") {
      offset = Number(a, o.Value(a));
      // Recorded separately because 0 is a valid offset, so the value alone cannot show that the
      // option was used.
      offset_given = true;
    } else if (a == "--chart-datum") {
      const std::string& datum = o.Value(a);
      if (datum != "lat" && datum != "LAT") throw Usage{"--chart-datum must be lat"};
      chart_lat = true;
    } else {
      throw Usage{"unknown argument " + a};
    }
  }
  source.Check("prediction-file");
  if (!year || output.empty()) throw Usage{"prediction-file needs --year and --output"};

  ConstituentTable table;
  if (!LoadTable(source.tcd, table, err)) return 2;
  // Tested before any prediction is made, so the message can name the years that would work.
  if (*year < table.first_year() || *year > table.last_year()) {
    err << "harbourline-tool: the tables cover the years " << table.first_year() << " to "
        << table.last_year() << ", not " << *year << "\n";
    return 1;
  }
  HarmonicConstants constants;
  if (int status = LoadConstants(source, table, constants, err)) return status;
  if (chart_lat && offset_given) throw Usage{"--chart-datum and --datum-offset exclude each other"};
  std::string header = constants.source;
  if (chart_lat) {
    TideDatums datums;
    if (auto error = ComputeDatums(table, constants, kDatumEpochFrom, kDatumEpochTo, datums)) {
      err << "harbourline-tool: " << *error << "\n";
      return 1;
    }
    // Subtracting the lowest tide puts it at zero: with LAT at -2.31 m the offset is 2.31 m, and a
    // predicted level of -2.31 m is written as 0.
    offset = -datums.lat;
    header += ChartDatumNote(datums);
  }
  // These heights are still relative to the constants' own datum. The writer receives the offset
  // separately, and the summary below adds it to the extremes again so that both speak of the same
  // levels.
  const std::vector<double> heights = TidePredictor(table, constants).HourlyYear(*year);
  if (auto error = WritePredictionFile(output, *year, heights, offset, header,
                                       station.empty() ? constants.source : station)) {
    err << "harbourline-tool: " << *error << "\n";
    return 1;
  }
  const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
  char line[256];
  std::snprintf(line, sizeof line,
                "wrote %s: %zu hourly heights of %d, lowest %.3f m, highest %.3f m, datum "
                "offset %.3f m\n",
                output.c_str(), heights.size(), *year, *low + offset, *high + offset, offset);
  out << line;
  return 0;
}

int Stations(Options& o, std::ostream& out, std::ostream& err) {
  std::string search, tcd;
  std::optional<std::pair<double, double>> near;
  while (!o.Done()) {
    const std::string& a = o.Next();
    if (a == "--help") {
      out << kStationsHelp;
      return 0;
    }
    if (a == "--search") {
      search = o.Value(a);
    } else if (a == "--tcd") {
      tcd = o.Value(a);
    } else if (a == "--near") {
      const std::string& text = o.Value(a);
      // Splits at the first comma, so "51.5,-0.1" gives latitude 51.5 and longitude -0.1. A
      // missing half becomes empty text, which Number refuses.
      const std::size_t comma = text.find(',');
      if (comma == std::string::npos) throw Usage{"--near must be LAT,LON"};
      const double lat = Number(a, text.substr(0, comma));
      const double lon = Number(a, text.substr(comma + 1));
      // Longitudes up to 360 either way are allowed, so both the -180 to 180 and the 0 to 360
      // conventions work; the distance formula gives the same result for both.
      if (std::abs(lat) > 90 || std::abs(lon) > 360) throw Usage{"--near must be LAT,LON"};
      near = {lat, lon};
    } else {
      throw Usage{"unknown argument " + a};
    }
  }
  const std::string path = TcdPath(tcd);
  if (path.empty()) {
    err << "harbourline-tool: no TCD file: install the xtide-data package or give --tcd FILE\n";
    return 2;
  }
  std::vector<TcdStation> stations;
  if (auto error = TcdFile(path).Stations(stations)) {
    err << "harbourline-tool: " << *error << "\n";
    return 2;
  }
  std::string wanted = search;
  // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
  // above 127 have where char is signed.
  for (char& ch : wanted) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::vector<std::pair<double, const TcdStation*>> shown;
  for (const TcdStation& s : stations) {
    std::string name = s.name;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!wanted.empty() && name.find(wanted) == std::string::npos) continue;
    double km = 0;
    if (near) {
      constexpr double kRad = 3.14159265358979323846 / 180.0;
      const double p1 = near->first * kRad, p2 = s.latitude * kRad;
      const double dl = (s.longitude - near->second) * kRad;
      // Cosine of the central angle between the two positions, by the spherical law of cosines.
      // The longitude difference needs no wrapping at the date line because the cosine is
      // periodic.
      const double c = std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl);
      // Rounding can push the cosine of two nearly equal positions just past 1, where acos gives
      // NaN and would upset the sort; hence the clamp. The radius is in kilometres, so one degree
      // of latitude comes to about 111.2 km.
      km = 6371.0 * std::acos(std::clamp(c, -1.0, 1.0));
    }
    // Stores the address of an element of stations, so that vector must not be changed until the
    // list has been printed.
    shown.push_back({km, &s});
  }
  if (near) {
    // A stable sort keeps stations at equal distance in the order the TCD file gave them. The cut
    // to 20 has to follow the sort, or it would keep the first 20 instead of the nearest.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (shown.size() > 20) shown.resize(20);
  }
  std::string text;
  char buf[96];
  for (const auto& [km, s] : shown) {
    text += s->name;
    std::snprintf(buf, sizeof buf, "\t%.4f\t%.4f\t", s->latitude, s->longitude);
    text += buf + s->units + "\t" + s->datum;
    if (near) {
      std::snprintf(buf, sizeof buf, "\t%.1f km", km);
      text += buf;
    }
    text += "\n";
  }
  out << text;
  // An empty list is not a usage error, but status 1 lets a script see that the search found
  // nothing.
  if (shown.empty()) {
    err << "harbourline-tool: no reference station matches\n";
    return 1;
  }
  return 0;
}

int Tides(Options& o, std::ostream& out, std::ostream& err, const Clock& clock) {
  Source source;
  std::optional<double> from, to;
  double step_min = 60;
  bool high_low = false;
  // Used to place two-digit years in --from and --to.
  const int year = Decode(clock.NowUtc()).year;
  while (!o.Done()) {
    const std::string& a = o.Next();
    if (a == "--help") {
      out << kTidesHelp;
      return 0;
    }
    if (source.Take(o, a)) continue;
    if (a == "--from") {
      from = Instant(a, o.Value(a), year);
    } else if (a == "--to") {
      to = Instant(a, o.Value(a), year);
    } else if (a == "--step") {
      step_min = Number(a, o.Value(a));
      // Zero must be refused because the step is a divisor below, and a negative step would run
      // away from --to.
      if (!(step_min > 0) || step_min > 1440) throw Usage{"--step must be 0 to 1440 minutes"};
    } else if (a == "--high-low") {
      high_low = true;
    } else {
      throw Usage{"unknown argument " + a};
    }
  }
  source.Check("tides");
  if (!from || !to) throw Usage{"tides needs --from and --to"};
  // Equal times are allowed and give a single level.
  if (*to < *from) throw Usage{"--to lies before --from"};
  // Limits the span to 3660 days, which bounds the number of rows, since all of them are held in
  // memory before printing.
  if (*to - *from > 10 * 366 * 86400.0) throw Usage{"tides covers at most ten years at once"};

  ConstituentTable table;
  if (!LoadTable(source.tcd, table, err)) return 2;
  HarmonicConstants constants;
  if (int status = LoadConstants(source, table, constants, err)) return status;
  const TidePredictor predictor(table, constants);
  std::string text;
  char buf[96];
  if (high_low) {
    for (const auto& e : predictor.Extremes(*from, *to)) {
      std::snprintf(buf, sizeof buf, "\t%s\t%.3f\n", e.high ? "High" : "Low", e.height);
      text += Iso(e.t) + buf;
    }
  } else {
    const double step = step_min * 60.0;
    // Both ends are counted: six hours at 60 minutes give 6 + 1 = 7 rows. When the step does not
    // fit, the last row falls before --to: two hours at 50 minutes is 2.4 steps, so rows at 0, 50
    // and 100. The 1e-9 keeps a quotient such as 5.9999999999 from losing its last row.
    const auto count = static_cast<std::size_t>(std::floor((*to - *from) / step + 1e-9)) + 1;
    std::vector<double> h(count);
    predictor.Heights(*from, step, count, h.data());
    for (std::size_t k = 0; k < count; ++k) {
      std::snprintf(buf, sizeof buf, "\t%.3f\n", h[k]);
      // The time is computed from the row number rather than by repeated addition, so rounding
      // errors do not build up over a long table.
      text += Iso(*from + static_cast<double>(k) * step) + buf;
    }
  }
  out << text;
  return 0;
}

// Gathers the samples of all inputs, trims and de-duplicates them, fits the constants, writes the
// constants file and then prints the report. The report comes last, so it appears only after the
// file has been written.
int AnalyseCommand(Options& o, std::ostream& out, std::ostream& err, const Clock& clock) {
  std::string channel, output, tcd, reference;
  AnalysisOptions options;
  std::optional<double> from, to;
  std::vector<std::string> inputs;
  const int year = Decode(clock.NowUtc()).year;
  while (!o.Done()) {
    const std::string& a = o.Next();
    if (a == "--help") {
      out << kAnalyseHelp;
      return 0;
    }
    if (a == "--channel") {
      channel = o.Value(a);
    } else if (a == "--output") {
      output = o.Value(a);
    } else if (a == "--tcd") {
      tcd = o.Value(a);
    } else if (a == "--reference-station") {
      reference = o.Value(a);
    } else if (a == "--min-snr") {
      options.min_snr = Number(a, o.Value(a));
      if (!(options.min_snr >= 0)) throw Usage{"--min-snr must be 0 or more"};
    } else if (a == "--from") {
      from = Instant(a, o.Value(a), year);
    } else if (a == "--to") {
      to = Instant(a, o.Value(a), year);
    } else if (!a.empty() && a[0] == '-') {
      // Values beginning with "-" do not get this far, since the option before them has already
      // consumed them; what is left with a dash is an unknown option.
      throw Usage{"unknown option " + a};
    } else {
      inputs.push_back(a);
    }
  }
  if (channel.empty() || output.empty() || inputs.empty())
    throw Usage{"analyse needs --channel, --output and at least one INPUT"};

  ConstituentTable table;
  if (!LoadTable(tcd, table, err)) return 2;
  std::vector<Sample> samples;
  for (const std::string& input : inputs) {
    // Each input adds to the same sample list, so daily and backup files can be mixed. The first
    // one that fails ends the command.
    if (auto error = ReadRecordFile(input, channel, year, samples)) {
      err << "harbourline-tool: " << *error << "\n";
      return 2;
    }
  }
  // Samples lying exactly on --from or --to are kept. Either bound may be missing, which leaves
  // that side open.
  std::erase_if(samples,
                [&](const Sample& s) { return (from && s.t < *from) || (to && s.t > *to); });
  // Inputs may overlap, as a daily file and its backup do. Without this step a shared instant
  // would weigh twice in the fit.
  KeepEachInstantOnce(samples);
  if (!reference.empty()) {
    HarmonicConstants constants;
    if (auto error = TcdFile(TcdPath(tcd)).ReadStation(reference, table, constants)) {
      err << "harbourline-tool: " << *error << "\n";
      return 2;
    }
    options.reference = std::move(constants);
  }
  AnalysisResult result;
  if (auto error = Analyse(table, samples, options, result)) {
    err << "harbourline-tool: " << *error << "\n";
    return 1;
  }
  // Names the origin of the constants. The conversion to int drops the fraction, so a span of 29.9
  // days is described as 29.
  result.constants.source = "Analysis of " + channel + ", " + std::to_string(result.samples) +
                            " values over " + std::to_string(static_cast<int>(result.span_days)) +
                            " days";
  // Opened only after the analysis has succeeded, because opening truncates: a refused record
  // leaves an earlier constants file as it was.
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << FormatConstantsCsv(result.constants);
  // This one test covers a failed open, a failed write and a failed flush, since a stream keeps
  // its error state until it is cleared.
  if (!file.flush()) {
    err << "harbourline-tool: cannot write \"" << output << "\"\n";
    return 2;
  }

  std::string text;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%zu values over %.1f days\n", result.samples, result.span_days);
  text += buf;
  std::snprintf(buf, sizeof buf, "%-6s %10s %8s %10s %8s\n", "name", "ampl_m", "se_m", "phase_deg",
                "se_deg");
  text += buf;
  std::snprintf(buf, sizeof buf, "%-6s %10.4f %8.4f\n", "Z0", result.constants.z0_m, result.z0_se);
  text += buf;
  for (const ConstituentConstant& k : result.constants.constituents) {
    // A negative standard error marks a constituent that has none, so a dash is printed in both
    // error columns instead of a number.
    if (k.amplitude_se < 0)
      std::snprintf(buf, sizeof buf, "%-6s %10.4f %8s %10.2f %8s\n", k.name.c_str(), k.amplitude_m,
                    "-", k.phase_deg, "-");
    else
      std::snprintf(buf, sizeof buf, "%-6s %10.4f %8.4f %10.2f %8.2f\n", k.name.c_str(),
                    k.amplitude_m, k.amplitude_se, k.phase_deg, k.phase_se_deg);
    text += buf;
  }
  for (const std::string& note : result.notes) text += "note: " + note + "\n";
  for (const std::string& inferred : result.inferred) text += "inferred: " + inferred + "\n";
  for (const std::string& left : result.left_out) text += "left out: " + left + "\n";
  std::snprintf(buf, sizeof buf, "residual RMS %.4f m\n", result.residual_rms);
  text += buf;
  out << text;
  return 0;
}

// Obtains the constants either from a source, as the other commands do, or by analysing a record
// first. Both ways meet at ComputeDatums, and the record's mean is put in afterwards.
int DatumsCommand(Options& o, std::ostream& out, std::ostream& err, const Clock& clock) {
  Source source;
  std::string channel;
  std::vector<std::string> records;
  bool from_records = false;
  std::optional<int> from, to;
  const int year = Decode(clock.NowUtc()).year;
  // Reads the option's value from the cursor and accepts whole years from 1700 to 2100; 1983.5 is
  // refused by the floor test.
  const auto Year = [&](const std::string& option) {
    const double y = Number(option, o.Value(option));
    if (y != std::floor(y) || y < 1700 || y > 2100) throw Usage{option + " must be a year"};
    return static_cast<int>(y);
  };
  while (!o.Done()) {
    const std::string& a = o.Next();
    if (a == "--help") {
      out << kDatumsHelp;
      return 0;
    }
    if (source.Take(o, a)) continue;
    // A switch without a value of its own. Plain arguments count as inputs only once it has been
    // seen, so "--records a.csv" works while "a.csv --records" is refused at a.csv.
    if (a == "--records") {
      from_records = true;
    } else if (a == "--channel") {
      channel = o.Value(a);
    } else if (a == "--from") {
      from = Year(a);
    } else if (a == "--to") {
      to = Year(a);
    } else if (!a.empty() && a[0] == '-') {
      throw Usage{"unknown option " + a};
    } else if (from_records) {
      records.push_back(a);
    } else {
      throw Usage{"unknown argument " + a};
    }
  }
  // Source::Check is skipped for records because it would refuse --tcd without a station, and here
  // --tcd is still useful for choosing the constituent tables.
  if (from_records) {
    if (!source.constants.empty() || !source.station.empty())
      throw Usage{"--records excludes --constants and --tcd-station"};
    if (records.empty() || channel.empty()) throw Usage{"--records needs INPUT... and --channel"};
  } else {
    source.Check("datums");
    if (!channel.empty()) throw Usage{"--channel goes with --records"};
  }
  // Requiring both or neither keeps a given year from being combined with the other end of the
  // default epoch.
  if (from.has_value() != to.has_value()) throw Usage{"--from and --to go together"};
  const int first = from.value_or(kDatumEpochFrom), last = to.value_or(kDatumEpochTo);
  if (last < first) throw Usage{"--to lies before --from"};

  ConstituentTable table;
  if (!LoadTable(source.tcd, table, err)) return 2;
  HarmonicConstants constants;
  std::optional<double> record_mean;
  if (from_records) {
    std::vector<Sample> samples;
    for (const std::string& input : records) {
      if (auto error = ReadRecordFile(input, channel, year, samples)) {
        err << "harbourline-tool: " << *error << "\n";
        return 2;
      }
    }
    KeepEachInstantOnce(samples);
    // Taken after the duplicates are gone, so a value present in two files does not pull the mean.
    record_mean = RecordMean(samples);
    AnalysisResult result;
    if (auto error = Analyse(table, samples, result)) {
      err << "harbourline-tool: " << *error << "\n";
      return 1;
    }
    constants = result.constants;
  } else if (int status = LoadConstants(source, table, constants, err)) {
    return status;
  }
  TideDatums datums;
  if (auto error = ComputeDatums(table, constants, first, last, datums)) {
    err << "harbourline-tool: " << *error << "\n";
    return 1;
  }
  // Must follow ComputeDatums, which fills the structure. Only the mean sea level is replaced; the
  // other datums remain those of the predictions.
  if (record_mean) datums.msl = *record_mean;
  out << FormatDatumsCsv(datums);
  return 0;
}

}  // namespace

// Keep this list in step with RunTideCommand, which treats a name it does not recognise as
// "analyse". A command added there but not here would not be reported as a tide command.
bool IsTideCommand(const std::string& command) {
  return command == "prediction-file" || command == "tcd-stations" || command == "tides" ||
         command == "analyse" || command == "datums";
}

// Expects a command that IsTideCommand accepts. Returns the command's own status, or 2 when a
// Usage exception arrives, even one thrown after files were loaded.
int RunTideCommand(const std::string& command, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err, const Clock& clock) {
  Options o(args);
  try {
    if (command == "prediction-file") return PredictionFile(o, out, err);
    if (command == "tcd-stations") return Stations(o, out, err);
    if (command == "tides") return Tides(o, out, err, clock);
    if (command == "datums") return DatumsCommand(o, out, err, clock);
    return AnalyseCommand(o, out, err, clock);
  } catch (const Usage& u) {
    // Chosen by the same names, and with the same fallback, as the calls above, so the help
    // matches the command that raised the error.
    const char* help = command == "prediction-file" ? kPredictionFileHelp
                       : command == "tcd-stations"  ? kStationsHelp
                       : command == "tides"         ? kTidesHelp
                       : command == "datums"        ? kDatumsHelp
                                                    : kAnalyseHelp;
    err << "harbourline-tool: " << u.message << "\n\n" << help;
    return 2;
  }
}

}  // namespace hl::tool
