#pragma once
// The warning settings of one channel, section "[Warning <channel name>]" of the configuration:
//   Enabled=1                       the detector runs on the channel (default: on for the tide
//                                   channels, off for the others)
//   Interval=60                     the logging interval in seconds (0: learnt from the samples)
//   Long Window=120                 samples of the long quadratic fit
//   Short Window=10                 samples of the short one
//   Ratio=3                         the signal must exceed Ratio x RMS + Add ...
//   Add=0.03                        ... in metres
//   Threshold=0.1                   ... and this, in metres
//   Raise Level=1                   the alert level at which the anomaly alarm is raised
//   Datum=MHHW                      the datum the surge classes are above (a name for people)
//   Datum Height=3.9                the datum's height in the channel's own reference, metres
//   Surge Class1=minor flooding,0.5 a class: its name and its height above the datum, metres
//   Skew Surge=0.6                  a surge (observed minus predicted) alarm, metres; 0: none
// A window, ratio or term that is missing takes the default for the channel's interval.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/IniDocument.h"
#include "warning/AnomalyDetector.h"

namespace hl::warn {

inline constexpr std::string_view kWarningSectionPrefix = "Warning ";
std::string WarningSectionName(std::string_view channel_name);

// The defaults for a sampling interval. At one minute (and anything from 30 s) the windows are
// 2 hours and 10 minutes; faster rates have 20 minutes and 2 minutes. The windows are kept in
// time when the interval differs.
AnomalyParams DefaultAnomalyParams(double interval_s);

struct SurgeClass {
  std::string name;        // "minor flooding"
  double above_datum = 0;  // metres above the datum
};

struct ChannelWarningConfig {
  std::optional<bool> enabled;
  bool On(bool tide_channel) const { return enabled.value_or(tide_channel); }
  double interval_s = 0;  // 0: learnt from the first samples
  // Only the keys present; the rest come from DefaultAnomalyParams once the interval is known.
  std::optional<int> long_window, short_window, raise_level;
  std::optional<double> ratio, add, threshold;
  std::string datum = "MHHW";
  std::optional<double> datum_height;
  std::vector<SurgeClass> classes;  // in the order written
  double skew_surge = 0;

  AnomalyParams ParamsFor(double interval_s) const;
};

// Reads a channel's section; keys that do not read go to problems ("[Warning Pier Tide]
// Ratio=x: not a number") and keep their default.
ChannelWarningConfig ReadWarningKeys(const IniDocument& ini, std::string_view channel_name,
                                     std::vector<std::string>* problems = nullptr);
void WriteWarningKeys(IniDocument& ini, std::string_view channel_name,
                      const ChannelWarningConfig& config);

}  // namespace hl::warn
