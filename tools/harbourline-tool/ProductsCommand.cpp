/*
 * Turns command-line arguments into a ProductJob, runs it through RunProduct and reports the
 * outcome as text and an exit status. ProductsCommand first collects the options, with Usage
 * exceptions carrying mistakes out of the parsing loop, then lets ReadStationConfiguration fill in
 * what the command line left open, then expands an optional prediction file into a one-minute
 * series. The order matters: the configuration step looks at the station fields already set, and
 * the prediction step may take its year from --from. Errors and warnings go to err, while out gets
 * the help or the closing summary.
 */
#include "ProductsCommand.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "app/Configuration.h"
#include "base/DateTime.h"
#include "base/IniDocument.h"
#include "base/NumberFormat.h"
#include "export/ExportLoader.h"
#include "export/ProductFiles.h"
#include "prediction/PredictionSeries.h"

namespace hl::tool {

// The text has no "Usage:" heading because the code that prints it adds one. The extern
// declaration in the header gives this const array external linkage; without it the array would be
// local to this source.
const char kProductsUsage[] =
    "  harbourline-tool products --kind hourly|daily|monthly|skew|highlow --channel NAME\n"
    "      [--prediction FILE.kp04 [--prediction-year YYYY]] [--from T --to T]\n"
    "      [--config INI] [--station NAME] [--latitude DEG --longitude DEG] [--decimals N]\n"
    "      INPUT... --output FILE.csv|FILE.nc\n"
    "      Makes a sea-level product of the channel NAME of the daily and backup files INPUT...:\n"
    "      hourly values (low-pass filtered), daily means (119-hour filter and Doodson X0),\n"
    "      monthly means (7 missing days at most), skew surges (needs --prediction) or observed\n"
    "      high and low waters (beside the predicted ones with --prediction), as CSV or, for a\n"
    "      name ending in .nc, CF-1.8 NetCDF. INI is the program's configuration: its station\n"
    "      names and its [Archive] section (codes, position, datum, creator, licence). The\n"
    "      prediction file's year is --prediction-year, else the year its header names, else\n"
    "      the year of --from. Exits 1 when FILE cannot be written, 2 for a usage error or an\n"
    "      input that cannot be read.\n";

namespace {

// Thrown while the arguments are parsed and checked, and caught at the end of that same block,
// which prints the message with the usage text and returns 2.
struct Usage {
  std::string message;
};

}  // namespace

// An empty return value means success. The metadata is replaced as a whole, but the station's name
// and position are filled in only where the caller left them empty, so command-line values win
// over the file.
std::string ReadStationConfiguration(const std::string& path, const std::string& channel,
                                     ArchiveMetadata& metadata, StationInfo& station) {
  IniDocument ini;
  if (auto failure = ini.Load(path)) return path + ": " + *failure;
  metadata = ReadArchiveKeys(ini);
  if (station.name.empty()) station.name = metadata.station;
  if (station.name.empty() && !channel.empty()) {
    std::array<StationRecord, kStations> stations;
    ReadStationKeys(ini, stations);
    const std::string base = ChannelBaseName(channel);
    // The longest matching name wins. With stations "Pier" and "Pier North" and a base name "Pier
    // North Level" both match, and "Pier North" is kept because 10 characters beat 4, whichever
    // comes first.
    size_t best = 0;
    for (const StationRecord& s : stations) {
      if (s.name.empty() || s.name.size() <= best) continue;
      // The comparison includes the space after the name, so "Pier" matches "Pier Level" but not
      // "Pierhead Level". A base name equal to the station name, with nothing after it, does not
      // match.
      if (base.compare(0, s.name.size() + 1, s.name + " ") == 0) {
        station.name = s.name;
        best = s.name.size();
      }
    }
  }
  // Latitude and longitude are taken over as a pair, and only if neither was given, so a position
  // never mixes two sources.
  if (!station.latitude && !station.longitude) {
    station.latitude = metadata.latitude;
    station.longitude = metadata.longitude;
  }
  return {};
}

int ProductsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const Clock& clock) {
  ProductJob job;
  std::optional<ProductKind> kind;
  std::string prediction, config;
  std::optional<int> prediction_year;
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Advances the loop's own index, so the value is not read again as an argument. The
      // reference a was bound before that and still names the option in messages. The value may
      // begin with "-", which --latitude -12.5 needs.
      auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw Usage{a + " needs a value"};
        return args[++i];
      };
      auto instant = [&]() {
        const std::string& text = value();
        const auto t = ParseIsoUtc(text);
        if (!t)
          throw Usage{a + " must be an ISO 8601 time (2026-03-01T00:00:00Z), not \"" + text + "\""};
        return std::llround(ToUnixSeconds(*t));
      };
      auto number = [&](double low, double high) {
        const std::string& text = value();
        double d = 0;
        if (!ParseReal(text, d) || d < low || d > high)
          throw Usage{a + " must be a number from " + FormatReal(low) + " to " + FormatReal(high) +
                      ", not \"" + text + "\""};
        return d;
      };
      if (a == "--help" || a == "-h") {
        out << "Usage:\n" << kProductsUsage;
        return 0;
      } else if (a == "--kind") {
        const std::string& k = value();
        kind = ProductKindNamed(k);
        if (!kind)
          throw Usage{"--kind must be hourly, daily, monthly, skew or highlow, not \"" + k + "\""};
      } else if (a == "--channel") {
        if (!job.request.channels.empty()) throw Usage{"a product is made of one --channel"};
        job.request.channels.push_back(value());
      } else if (a == "--prediction") {
        prediction = value();
      } else if (a == "--prediction-year") {
        prediction_year = static_cast<int>(number(1900, 2200));
      } else if (a == "--from") {
        job.request.from = instant();
      } else if (a == "--to") {
        job.request.to = instant();
      } else if (a == "--config") {
        config = value();
      } else if (a == "--station") {
        job.station.name = value();
      } else if (a == "--latitude") {
        job.station.latitude = number(-90, 90);
      } else if (a == "--longitude") {
        job.station.longitude = number(-180, 180);
      } else if (a == "--decimals") {
        job.decimals = static_cast<int>(number(0, 9));
      } else if (a == "--output") {
        job.output = value();
      } else if (a.size() > 1 && a[0] == '-') {
        throw Usage{"unknown option " + a};
      } else {
        // A lone "-" also lands here, since the option test asks for more than one character.
        job.request.inputs.push_back(a);
      }
    }
    // These checks wait until all arguments are read, so the options may come in any order.
    if (!kind) throw Usage{"products needs --kind"};
    if (job.request.channels.empty()) throw Usage{"products needs --channel"};
    if (job.output.empty()) throw Usage{"products needs --output"};
    if (job.request.inputs.empty()) throw Usage{"products needs at least one INPUT file"};
    if (*kind == ProductKind::kSkew && prediction.empty())
      throw Usage{"--kind skew needs --prediction"};
    // Equal times are refused as well as reversed ones.
    if (job.request.from && job.request.to && *job.request.to <= *job.request.from)
      throw Usage{"--to must come after --from"};
    if (job.station.latitude.has_value() != job.station.longitude.has_value())
      throw Usage{"--latitude and --longitude go together"};
  } catch (const Usage& u) {
    err << "harbourline-tool products: " << u.message << "\n\nUsage:\n" << kProductsUsage;
    return 2;
  }
  job.kind = *kind;
  if (!config.empty()) {
    const std::string failure = ReadStationConfiguration(config, job.request.channels.front(),
                                                         job.netcdf.archive, job.station);
    if (!failure.empty()) {
      err << "harbourline-tool products: " << failure << "\n";
      return 2;
    }
  }
  if (job.station.name.empty()) {
    err << "harbourline-tool products: the station has no name: give --station, or --config with "
           "the station's name\n";
    return 2;
  }

  if (!prediction.empty()) {
    std::string bytes;
    FILE* f = std::fopen(prediction.c_str(), "rb");
    if (!f) {
      err << "harbourline-tool products: cannot open " << prediction << "\n";
      return 2;
    }
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    // Without a line break find returns npos, and the header is then the whole content.
    const std::string header = bytes.substr(0, bytes.find('\n'));
    int year = 0;
    // An explicit year overrides the header, and the header overrides --from. Without any of the
    // three there is no way to date the heights, so the command stops.
    if (prediction_year) {
      year = *prediction_year;
    } else if (auto y = PredictionHeaderYear(header)) {
      year = *y;
    } else if (job.request.from) {
      year = Decode(FromUnixSeconds(static_cast<double>(*job.request.from))).year;
    } else {
      err << "harbourline-tool products: the prediction file names no year: give "
             "--prediction-year\n";
      return 2;
    }
    // The table is filled for the year the clock stands in.
    const TDateTime mid_year = EncodeDate(year, 7, 1);
    const FixedClock year_clock(mid_year, mid_year);
    Predictions predictions(year_clock);
    if (auto bad = predictions.LoadPredictionBytes(1, bytes)) {
      err << "harbourline-tool products: " << *bad << "\n";
      return 1;
    }
    const double* table = predictions.MinuteTable(1);
    // The minute table is indexed from 00:00 on 1 January, so entry m belongs to start + 60 * m
    // seconds; entry 90 is 01:30 that day.
    const int64_t start = std::llround(ToUnixSeconds(EncodeDate(year, 1, 1)));
    // Taking the distance between two New Years lets the calendar code handle leap years: 365 days
    // give 525600 minutes and 366 give 527040.
    const int64_t minutes = (std::llround(ToUnixSeconds(EncodeDate(year + 1, 1, 1))) - start) / 60;
    TimedSeries predicted;
    predicted.reserve(static_cast<size_t>(minutes));
    for (int64_t m = 0; m < minutes; ++m) predicted.push_back({start + 60 * m, table[m]});
    job.predicted = std::move(predicted);
  }
  job.program_version = HL_VERSION;
  // The clock is read once, so the history line, the creation date and the year passed to
  // RunProduct all come from the same instant.
  const TDateTime now = clock.NowUtc();
  job.netcdf.history =
      FormatIsoUtc(now) + " harbourline-tool products --kind " + ProductKindName(job.kind);
  job.netcdf.date_created = FormatIsoUtc(now);
  const ProductResult r = RunProduct(job, Decode(now).year);
  // Warnings are printed before the result is tested, so they also appear when no product was
  // written.
  for (const std::string& w : r.warnings) err << "harbourline-tool products: " << w << "\n";
  if (!r.written) {
    err << "harbourline-tool products: " << r.error << "\n";
    // RunProduct tells unusable input apart from other failures, and the exit status keeps that
    // distinction.
    return r.bad_input ? 2 : 1;
  }
  out << r.rows << " " << ProductKindName(job.kind) << " rows (" << r.with_value
      << " with a value) written to " << job.output << "\n";
  return 0;
}

}  // namespace hl::tool
