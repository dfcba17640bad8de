/*
 * Turns the export command's arguments into one ExportJob, checks that the choices fit together,
 * and runs it. Parsing and checking happen inside a single try block, where any mistake is thrown
 * as a Usage and ends in the message, the usage text and status 2. Only then is the configuration
 * read, because finding its station may need the complete list of channels and inputs. The job is
 * run last, and its outcome decides between the summary on out and an error on err.
 */
#include "ExportCommand.h"

#include <cmath>
#include <ostream>

#include "ProductsCommand.h"
#include "base/NumberFormat.h"
#include "core/LogFileReader.h"
#include "export/Exporter.h"

namespace hl::tool {

// A const array at namespace scope is private to its source file by default; the extern
// declaration in the included header is what lets other files use this one.
const char kExportUsage[] =
    "  harbourline-tool export --format netcdf|csv [--from T] [--to T] [--channel NAME]...\n"
    "      [--station NAME] [--latitude DEG --longitude DEG] [--title TEXT]\n"
    "      [--institution TEXT] [--source TEXT] --output FILE INPUT...\n"
    "      Writes the samples of the daily and backup files INPUT... from T (included) to T\n"
    "      (excluded), ISO 8601 UTC, as a CF-1.8 NetCDF-4 time series of one station or as CSV,\n"
    "      each sample once, and prints \"N samples of M channels written\". NAME is a channel's\n"
    "      name as logged, with or without its units (\"Pier Tide\"); without --channel every\n"
    "      channel of the station read is written (of every station when the station is not\n"
    "      known). INI is the program's configuration: its station names and its [Archive]\n"
    "      section (codes, position, datum, creator, licence). --profile uhslc writes the hourly\n"
    "      sea level of the tide channel (the --channel named, else the first water level) as\n"
    "      int16 millimetres; --profile copernicus its samples as TIME, SLEV, SLEV_QC and DEPH\n"
    "      (both NetCDF). DIR is the QC folder (Data/QC): each\n"
    "      channel's flags come from its QC files there. Exits 1 when FILE cannot be "
    "written, 2 for a usage error or\n"
    "      an INPUT that cannot be read.\n";

namespace {

// Thrown and caught within ExportCommand; the message leaves out the program's name, which the
// catch block adds.
struct Usage {
  std::string message;
};

}  // namespace

int ExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const Clock& clock) {
  ExportJob job;
  bool have_format = false;
  std::string config;
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Takes the argument after the option and moves i onto it, so the loop does not read it
      // again as an option or input. Whatever follows is taken, even text starting with a dash:
      // "--title --x" gives the title "--x". The reference a still names the option, which the
      // error messages rely on.
      auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw Usage{a + " needs a value"};
        return args[++i];
      };
      auto instant = [&]() {
        const std::string& text = value();
        const auto t = ParseIsoUtc(text);
        if (!t)
          throw Usage{a + " must be an ISO 8601 time (2026-03-01T00:00:00Z), not \"" + text + "\""};
        // Rounds to the nearest second instead of cutting off, so a result such as 1772323199.9999
        // becomes 1772323200 and not the second before.
        return std::llround(ToUnixSeconds(*t));
      };
      // The limits themselves are accepted: with a limit of 90, both -90 and 90 pass and 90.5 is
      // refused.
      auto degrees = [&](double limit) {
        const std::string& text = value();
        double d = 0;
        if (!ParseReal(text, d) || d < -limit || d > limit)
          throw Usage{a + " must be degrees from " + FormatReal(-limit) + " to " +
                      FormatReal(limit) + ", not \"" + text + "\""};
        return d;
      };
      // Help ends the command at once with status 0; arguments after it are not looked at, but a
      // mistake before it has already been reported.
      if (a == "--help" || a == "-h") {
        out << "Usage:\n" << kExportUsage;
        return 0;
      } else if (a == "--format") {
        const std::string& f = value();
        if (f == "netcdf") {
          job.format = ExportFormat::kNetcdf;
        } else if (f == "csv") {
          job.format = ExportFormat::kCsv;
        } else {
          throw Usage{"--format must be netcdf or csv, not \"" + f + "\""};
        }
        have_format = true;
      } else if (a == "--from") {
        job.request.from = instant();
      } else if (a == "--to") {
        job.request.to = instant();
      } else if (a == "--channel") {
        // Repeated options add up in the order given, and the first one matters later: it is the
        // profile's channel and the one used to find the configured station.
        job.request.channels.push_back(value());
      } else if (a == "--output") {
        job.output = value();
      } else if (a == "--station") {
        job.station.name = value();
      } else if (a == "--latitude") {
        job.station.latitude = degrees(90);
      } else if (a == "--longitude") {
        job.station.longitude = degrees(180);
      } else if (a == "--profile") {
        const std::string& p = value();
        const auto profile = ExportProfileNamed(p);
        if (!profile)
          throw Usage{"--profile must be plain, uhslc or copernicus, not \"" + p + "\""};
        job.profile = *profile;
      } else if (a == "--qc") {
        job.request.qc_directory = value();
        // The folder is kept with a closing slash, so "Data/QC" becomes "Data/QC/". An empty value
        // is left empty, since adding a slash would turn it into the root folder.
        if (!job.request.qc_directory.empty() && job.request.qc_directory.back() != '/')
          job.request.qc_directory += '/';
      } else if (a == "--config") {
        config = value();
      } else if (a == "--title") {
        job.netcdf.title = value();
      } else if (a == "--institution") {
        job.netcdf.institution = value();
      } else if (a == "--source") {
        job.netcdf.source = value();
      } else if (a.size() > 1 && a[0] == '-') {
        throw Usage{"unknown option " + a};
      } else {
        job.request.inputs.push_back(a);
      }
    }
    // A profile other than plain implies NetCDF, so --format may be left out. This must come
    // before the next two checks: the first would otherwise demand a format, while an explicit csv
    // is left for the second to refuse.
    if (!have_format && job.profile != ExportProfile::kPlain) {
      job.format = ExportFormat::kNetcdf;
      have_format = true;
    }
    if (!have_format) throw Usage{"export needs --format"};
    if (job.profile != ExportProfile::kPlain && job.format != ExportFormat::kNetcdf)
      throw Usage{"--profile writes NetCDF"};
    if (job.profile != ExportProfile::kPlain && job.request.channels.size() > 1)
      throw Usage{"--profile takes at most one --channel"};
    if (job.profile != ExportProfile::kPlain && !job.request.channels.empty())
      job.profile_channel = job.request.channels.front();
    if (job.output.empty()) throw Usage{"export needs --output"};
    if (job.request.inputs.empty()) throw Usage{"export needs at least one INPUT file"};
    // Comparing the two has_value results refuses a position with just one coordinate and accepts
    // both or neither.
    if (job.station.latitude.has_value() != job.station.longitude.has_value())
      throw Usage{"--latitude and --longitude go together"};
    // The end is excluded, so equal times would select nothing and are refused along with reversed
    // ones.
    if (job.request.from && job.request.to && *job.request.to <= *job.request.from)
      throw Usage{"--to must come after --from"};
  } catch (const Usage& u) {
    err << "harbourline-tool export: " << u.message << "\n\nUsage:\n" << kExportUsage;
    return 2;
  }

  if (!config.empty()) {
    // Without --channel the station is the configured one the inputs' first channel belongs to.
    std::string channel = job.request.channels.empty() ? "" : job.request.channels.front();
    // Tries the inputs in order and stops at the first that opens and has a channel. Files that do
    // not open are passed over here; if none helps, the channel stays empty.
    for (size_t i = 0; channel.empty() && i < job.request.inputs.size(); ++i) {
      LogFileReader reader;
      if (reader.Open(job.request.inputs[i], Decode(clock.NowUtc()).year) &&
          !reader.Channels().empty())
        channel = reader.Channels().front();
    }
    const std::string failure =
        ReadStationConfiguration(config, channel, job.netcdf.archive, job.station);
    if (!failure.empty()) {
      err << "harbourline-tool export: " << failure << "\n";
      return 2;
    }
  }
  // Copied after the configuration step, which is handed job.station, so the request and the
  // station carry the same name.
  job.request.station = job.station.name;
  // The clock is read once for the job, so the history line, the creation date and the year passed
  // to the export agree even around midnight at New Year.
  const TDateTime now = clock.NowUtc();
  job.netcdf.history = FormatIsoUtc(now) + " harbourline-tool export";
  job.netcdf.date_created = FormatIsoUtc(now);
  const ExportResult r = RunExport(job, Decode(now).year, {});
  for (const std::string& w : r.warnings) err << "harbourline-tool export: " << w << "\n";
  if (!r.Written()) {
    err << "harbourline-tool export: " << r.error << "\n";
    // Input that cannot be read gives 2, like a usage error; any other failure gives 1.
    return r.outcome == ExportResult::Outcome::kBadInput ? 2 : 1;
  }
  out << r.Summary() << " to " << job.output << "\n";
  return 0;
}

}  // namespace hl::tool
