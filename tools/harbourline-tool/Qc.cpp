/*
 * Joins the input files into one series, checks it with one channel's quality settings and prints
 * a line of flags per sample. Arguments, configuration and inputs are read in full before any
 * result is written, so an error in them leaves no partial table. Problems in the channel's
 * settings do not stop the run; they are reported and turn the exit status to 1.
 */
#include "Qc.h"

#include <iostream>

#include "base/IniDocument.h"
#include "quality/QcConfig.h"
#include "quality/QcFile.h"

namespace hl::tool {

const char kQcUsage[] =
    "  harbourline-tool qc --config FILE [--channel NAME] INPUT...\n"
    "      Checks every sample of the inputs (the program's daily or backup files, or a CSV of\n"
    "      time,value with ISO 8601 UTC times) with the quality tests of the channel's\n"
    "      [QC NAME] section of FILE, and prints time,value,gross,spike,rate,flat,gap,aggregate\n"
    "      per sample (1 good, 2 not evaluated, 3 suspect, 4 fail, 9 missing). The inputs are\n"
    "      one series, in the order given. NAME defaults to the channel a daily file names, or\n"
    "      to the only [QC ...] section of FILE. Exits 1 when a key of the section does not\n"
    "      read (it is reported with its line; its test is off) or the section is missing.\n";

int QcCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Returns the status 2, so that each error can leave the command with a single return statement.
  const auto usage = [&err](const std::string& message) {
    err << "harbourline-tool qc: " << message << "\n\nUsage:\n" << kQcUsage;
    return 2;
  };
  std::string config_path, channel;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << "Usage:\n" << kQcUsage;
      return 0;
    }
    if (a == "--config" || a == "--channel") {
      // The next argument is taken as the value whatever it looks like, even if it begins with a
      // dash.
      if (i + 1 >= args.size()) return usage(a + " needs a value");
      (a == "--config" ? config_path : channel) = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short to be an option and is taken as an input name.
      return usage("unknown option " + a);
    } else {
      inputs.push_back(a);
    }
  }
  if (config_path.empty()) return usage("qc needs --config FILE");
  if (inputs.empty()) return usage("qc needs at least one INPUT");

  IniDocument ini;
  if (auto failure = ini.Load(config_path)) return usage(*failure);
  if (ini.Sections().empty()) return usage(config_path + ": no settings in it");

  Series series;
  for (const std::string& input : inputs)
    if (auto failure = ReadSeriesFile(input, channel, series)) return usage(*failure);
  // A name given with --channel wins; the one found in the inputs only fills the gap.
  if (channel.empty()) channel = series.channel;
  if (channel.empty()) {
    const std::vector<std::string> names = QcChannelNames(ini);
    // With no section or with several there is no single answer, so the user has to choose.
    if (names.size() != 1)
      return usage("the inputs name no channel and " + config_path +
                   " has not exactly one [QC ...] section: choose one with --channel");
    channel = names.front();
  }

  int status = 0;
  if (!ini.SectionExists(QcSectionName(channel))) {
    err << "harbourline-tool qc: " << config_path << ": no [" << QcSectionName(channel)
        << "] section: every test is off\n";
    // The run goes on, and the samples are still printed with their tests off.
    status = 1;
  }
  std::vector<QcConfigProblem> problems;
  const ChannelQcConfig config = ReadChannelQc(ini, channel, &problems);
  for (const QcConfigProblem& p : problems) {
    err << "harbourline-tool qc: " << config_path << ": " << p.Text() << "\n";
    status = 1;
  }

  const std::vector<QcRecord> records = CheckSeries(series.samples, config);
  std::string text;
  text.reserve(64 * 1024);
  text += kQcFileHeader;
  text += '\n';
  for (size_t i = 0; i < records.size(); ++i) {
    // Record i belongs to sample i, whose own text is passed along for the output line.
    AppendQcLine(text, records[i], series.samples[i].text);
    // Written out at 60 KiB, below the 64 KiB reserved, so the line that crosses the mark normally
    // fits without the buffer growing.
    if (text.size() >= 60 * 1024) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  // A stream keeps its failed state, so this one test after the flush also covers the writes in
  // the loop.
  if (!out) {
    err << "harbourline-tool qc: the output could not be written\n";
    return 1;
  }
  return status;
}

}  // namespace hl::tool
