#include "WarningTool.h"

#include <cstdio>

#include "base/IniDocument.h"
#include "quality/QcFile.h"
#include "warning/ChannelDetector.h"
#include "warning/WarningConfig.h"

namespace hl::tool {

const char kDetectUsage[] =
    "  harbourline-tool detect --channel NAME [--config FILE] INPUT...\n"
    "      Runs the sea-level anomaly detector over the raw values of the inputs (the program's\n"
    "      daily or backup files, or a CSV of time,value with ISO 8601 UTC times; one series in\n"
    "      the order given) with the [Warning NAME] section of FILE, or the defaults for the\n"
    "      series' interval, and prints onset,peak_time,peak_signal_m,end,level_max per alert\n"
    "      (end empty when the alert lasts to the end of the inputs). Exits 1 when a key of the\n"
    "      section does not read (it is reported and keeps its default).\n";

int DetectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto usage = [&err](const std::string& message) {
    err << "harbourline-tool detect: " << message << "\n\nUsage:\n" << kDetectUsage;
    return 2;
  };
  std::string config_path, channel;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--config" || a == "--channel") {
      if (i + 1 >= args.size()) return usage(a + " needs a value");
      (a == "--config" ? config_path : channel) = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      inputs.push_back(a);
    }
  }
  if (channel.empty()) return usage("detect needs --channel NAME");
  if (inputs.empty()) return usage("detect needs at least one INPUT");

  int status = 0;
  warn::ChannelWarningConfig config;
  if (!config_path.empty()) {
    IniDocument ini;
    if (auto failure = ini.Load(config_path)) return usage(*failure);
    std::vector<std::string> problems;
    config = warn::ReadWarningKeys(ini, channel, &problems);
    for (const std::string& p : problems) {
      err << "harbourline-tool detect: " << config_path << ": " << p << "\n";
      status = 1;
    }
  }
  Series series;
  for (const std::string& input : inputs)
    if (auto failure = ReadSeriesFile(input, channel, series)) return usage(*failure);
  if (config.interval_s <= 0)
    if (auto interval = MedianInterval(series.samples)) config.interval_s = *interval;

  warn::ChannelDetector detector(config);
  for (const SeriesSample& s : series.samples) detector.Push(FromUnixSeconds(s.time), s.value);

  out << "onset,peak_time,peak_signal_m,end,level_max\n";
  for (const warn::AlertEpisode& e : detector.Episodes()) {
    char signal[32];
    std::snprintf(signal, sizeof signal, "%.4f", e.peak_signal);
    out << FormatIsoUtc(e.onset) << ',' << FormatIsoUtc(e.peak_time) << ',' << signal << ','
        << (e.end ? FormatIsoUtc(*e.end) : std::string()) << ',' << e.level_max << '\n';
  }
  out.flush();
  if (!out) {
    err << "harbourline-tool detect: the output could not be written\n";
    return 1;
  }
  return status;
}

}  // namespace hl::tool
