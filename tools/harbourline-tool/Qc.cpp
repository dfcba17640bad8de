/*
 * Reads one series from the inputs, applies a channel's quality settings to it, and prints either
 * a line per sample or, with --daily, a line per day. QcCommand settles the channel first, since
 * the settings are looked up by its name. CheckSeries then produces records that stay parallel to
 * the samples, CheckDifferences adds the comparison with a partner series, and the lines are
 * written last. Problems in the settings do not stop the run; they are carried in the exit status
 * to the end.
 */
#include "Qc.h"

#include <iostream>
#include <memory>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "base/IniDocument.h"
#include "prediction/PredictionSeries.h"
#include "quality/DailyQc.h"
#include "quality/DifferenceQc.h"
#include "quality/QcConfig.h"
#include "quality/QcFile.h"
#include "quality/TideReference.h"

namespace hl::tool {

const char kQcUsage[] =
    "  harbourline-tool qc --config FILE [--channel NAME] [--prediction FILE.kp04]\n"
    "      [--partner FILE]... [--daily] INPUT...\n"
    "      Checks every sample of the inputs (the program's daily or backup files, or a CSV of\n"
    "      time,value with ISO 8601 UTC times) with the quality tests of the channel's\n"
    "      [QC NAME] section of FILE, and prints the lines of a QC file per sample:\n"
    "      time,value,gross,spike,rate,flat,gap,residual_range,residual_rate,shift,timing,\n"
    "      attenuation,aggregate,lag,difference (1 good, 2 not evaluated, 3 suspect, 4 fail,\n"
    "      9 missing; lag in seconds). --prediction gives the predicted tide of the year of the\n"
    "      first sample that the residual tests judge against; without it they give 2.\n"
    "      --partner gives the series of the second sensor (the channel the section's\n"
    "      Difference key names) that the difference test pairs each sample with; without it\n"
    "      that test gives 2. The inputs are\n"
    "      one series, in the order given. NAME defaults to the channel a daily file names, or\n"
    "      to the only [QC ...] section of FILE. Exits 1 when a key of the section does not\n"
    "      read (it is reported with its line; its test is off) or the section is missing.\n"
    "      --daily prints the daily checks instead, a line per UTC day: date, completeness,\n"
    "      distinctness, out_of_range, shift, spike (1, 2, 3, 4), then the counts: samples,\n"
    "      expected, distinct, out_of_range_count, spike_count, mean.\n";

int QcCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Returns 2 so that a caller can report and leave in one statement. It serves unreadable files
  // as well as wrong arguments, so the usage text follows both.
  const auto usage = [&err](const std::string& message) {
    err << "harbourline-tool qc: " << message << "\n\nUsage:\n" << kQcUsage;
    return 2;
  };
  std::string config_path, channel, prediction_path;
  bool daily = false;
  std::vector<std::string> inputs, partner_inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << "Usage:\n" << kQcUsage;
      return 0;
    }
    if (a == "--daily") {
      daily = true;
    } else if (a == "--config" || a == "--channel" || a == "--prediction") {
      // The conditional below yields a reference to one of three strings, and the value is
      // assigned through it. Repeating one of these options replaces its earlier value, whereas
      // --partner collects a list.
      if (i + 1 >= args.size()) return usage(a + " needs a value");
      (a == "--config" ? config_path : a == "--channel" ? channel : prediction_path) = args[++i];
    } else if (a == "--partner") {
      if (i + 1 >= args.size()) return usage(a + " needs a value");
      partner_inputs.push_back(args[++i]);
    } else if (a.size() > 1 && a[0] == '-') {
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
  // Every input is read into the same series, so the order of the arguments is the order of the
  // samples. The channel is still empty here unless --channel was given.
  for (const std::string& input : inputs)
    if (auto failure = ReadSeriesFile(input, channel, series)) return usage(*failure);
  // The channel comes from --channel, else from the series just read, else from the configuration
  // if that has exactly one candidate. With none or several the choice would be arbitrary, so the
  // command refuses.
  if (channel.empty()) channel = series.channel;
  if (channel.empty()) {
    const std::vector<std::string> names = QcChannelNames(ini);
    if (names.size() != 1)
      return usage("the inputs name no channel and " + config_path +
                   " has not exactly one [QC ...] section: choose one with --channel");
    channel = names.front();
  }

  int status = 0;
  if (!ini.SectionExists(QcSectionName(channel))) {
    err << "harbourline-tool qc: " << config_path << ": no [" << QcSectionName(channel)
        << "] section: every test is off\n";
    // A missing section is remembered rather than fatal: the samples are still printed, and the
    // status tells a script that the settings were incomplete.
    status = 1;
  }
  std::vector<QcConfigProblem> problems;
  const ChannelQcConfig config = ReadChannelQc(ini, channel, &problems);
  for (const QcConfigProblem& p : problems) {
    err << "harbourline-tool qc: " << config_path << ": " << p.Text() << "\n";
    status = 1;
  }

  // This branch returns before the prediction and partner files are opened, so those options have
  // no effect on the daily checks.
  if (daily) {
    std::vector<double> times, values;
    for (const SeriesSample& sample : series.samples) {
      times.push_back(sample.time);
      values.push_back(sample.value);
    }
    std::string text = std::string(kDailyQcHeader) + "\n";
    // When the samples yield no median interval, 60 seconds is assumed.
    for (const DailyQcResult& r :
         CheckDays(times, values, MedianInterval(series.samples).value_or(60), config.daily))
      text += DailyQcLine(r);
    out << text;
    // Flushing before the stream is tested brings out failures of buffered writes, which then
    // override the status with 1.
    out.flush();
    return out ? status : 1;
  }

  // The prediction file holds a year: the year of the series' first sample.
  std::unique_ptr<FixedClock> year_clock;
  // Each of these objects is built on the one declared before it. Destruction runs in reverse, so
  // the reference goes before the predictions and the predictions before their clock; keep the
  // declarations in this order.
  std::unique_ptr<Predictions> predictions;
  std::unique_ptr<PredictionSlotReference> reference;
  if (!prediction_path.empty()) {
    // With no samples there is no first time to decode, so 2000 stands in and the prediction file
    // is still loaded and checked.
    const int year =
        series.samples.empty() ? 2000 : Decode(FromUnixSeconds(series.samples[0].time)).year;
    year_clock = std::make_unique<FixedClock>(EncodeDate(year, 7, 1));
    predictions = std::make_unique<Predictions>(*year_clock);
    predictions->SetFileName(1, prediction_path);
    if (auto failure = predictions->LoadPredictionFile(1)) return usage(*failure);
    if (auto warning = predictions->LoadWarning(1))
      err << "harbourline-tool qc: warning: " << *warning << "\n";
    reference = std::make_unique<PredictionSlotReference>(*predictions, 1);
  }

  // Without --prediction the pointer is null, which CheckSeries takes as having no reference.
  std::vector<QcRecord> records = CheckSeries(series.samples, config, reference.get());
  if (!partner_inputs.empty()) {
    // A channel without difference settings gets a default-constructed test, whose partner name
    // and limits are then used below.
    const DifferenceTest test = config.difference.value_or(DifferenceTest{});
    Series partner;
    for (const std::string& input : partner_inputs)
      if (auto failure = ReadSeriesFile(input, test.partner, partner)) return usage(*failure);
    std::vector<double> times, values;
    for (const SeriesSample& s : partner.samples) {
      times.push_back(s.time);
      values.push_back(s.value);
    }
    CheckDifferences(records, times, values, test);
  }
  std::string text;
  // Output is gathered in 64 KiB and written once 60 KiB are filled. The 4 KiB between them leave
  // room for the line that crosses the mark, so the buffer rarely has to grow.
  text.reserve(64 * 1024);
  text += kQcFileHeader;
  text += '\n';
  for (size_t i = 0; i < records.size(); ++i) {
    // Record i and sample i describe the same reading; reordering or dropping entries in either
    // list would pair flags with the wrong text.
    AppendQcLine(text, records[i], series.samples[i].text);
    if (text.size() >= 60 * 1024) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) {
    err << "harbourline-tool qc: the output could not be written\n";
    return 1;
  }
  return status;
}

}  // namespace hl::tool
