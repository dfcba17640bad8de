#pragma once
// The quality-control settings of one channel, read from its "[QC <channel name>]" section of
// the configuration (or of a file given to the qc tool), and the station's alarm settings.
//
// Keys (thresholds in the channel's units, times in seconds):
//   Gross Range Fail=MIN,MAX        Gross Range Suspect=MIN,MAX
//   Spike=SUSPECT,FAIL              Rate Of Change=SUSPECT[,FAIL]   (units per second)
//   Flat Line=SUSPECT_SECONDS,FAIL_SECONDS,TOLERANCE                Gap=SECONDS
//   Alarm High=THRESHOLD,CLEAR[,SAMPLES]   Alarm Low=THRESHOLD,CLEAR[,SAMPLES]   Alarm QC Fail=1
// A missing key leaves its test (or alarm) off; a key that does not read is reported with its
// section and line and leaves it off too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/IniDocument.h"

namespace hl {

struct GrossRangeTest {
  // Either span may be absent; an absent span is unbounded.
  std::optional<std::pair<double, double>> fail;
  std::optional<std::pair<double, double>> suspect;
  bool operator==(const GrossRangeTest&) const = default;
};

struct SpikeTest {
  double suspect = 0;
  double fail = 0;
  bool operator==(const SpikeTest&) const = default;
};

struct RateTest {
  double suspect = 0;  // units per second
  std::optional<double> fail;
  bool operator==(const RateTest&) const = default;
};

struct FlatLineTest {
  double suspect_seconds = 0;
  double fail_seconds = 0;
  double tolerance = 0;
  bool operator==(const FlatLineTest&) const = default;
};

struct GapTest {
  double seconds = 0;
  bool operator==(const GapTest&) const = default;
};

// Raised when the value lies beyond threshold for `samples` samples in a row; cleared once it
// is back beyond clear (below it for a high alarm, above it for a low one).
struct ThresholdAlarm {
  double threshold = 0;
  double clear = 0;
  int samples = 1;
  bool operator==(const ThresholdAlarm&) const = default;
};

struct ChannelQcConfig {
  std::optional<GrossRangeTest> gross;
  std::optional<SpikeTest> spike;
  std::optional<RateTest> rate;
  std::optional<FlatLineTest> flat;
  std::optional<GapTest> gap;
  std::optional<ThresholdAlarm> high;
  std::optional<ThresholdAlarm> low;
  bool qc_fail_alarm = false;

  bool AnyTest() const { return gross || spike || rate || flat || gap; }
  bool AnyAlarm() const { return high || low || qc_fail_alarm; }
  bool operator==(const ChannelQcConfig&) const = default;
};

// A key that does not read: "[QC Pier Tide] line 14: Spike=0.2: needs SUSPECT,FAIL".
struct QcConfigProblem {
  std::string section;
  int line = 0;  // 1-based line of the file; 0 when the document was built in memory
  std::string key;
  std::string value;
  std::string reason;
  std::string Text() const;
};

inline constexpr std::string_view kQcSectionPrefix = "QC ";

std::string QcSectionName(std::string_view channel_name);
// The channel names of every "[QC ...]" section, in file order.
std::vector<std::string> QcChannelNames(const IniDocument& ini);

// Reads the channel's section; problems are appended to `problems` (may be null).
ChannelQcConfig ReadChannelQc(const IniDocument& ini, std::string_view channel_name,
                              std::vector<QcConfigProblem>* problems);
// Writes the keys of the tests and alarms that are on and deletes those that are off; other keys
// of the section stay as they are.
void WriteChannelQc(IniDocument& ini, std::string_view channel_name, const ChannelQcConfig& config);

// Parses a key's value on its own (the settings window checks what a person types with it).
// nullopt and the reason when it does not read.
std::optional<GrossRangeTest> ParseGross(std::string_view fail, std::string_view suspect,
                                         std::string* reason);
std::optional<std::pair<double, double>> ParseSpan(std::string_view text, std::string* reason);
std::optional<SpikeTest> ParseSpike(std::string_view text, std::string* reason);
std::optional<RateTest> ParseRate(std::string_view text, std::string* reason);
std::optional<FlatLineTest> ParseFlatLine(std::string_view text, std::string* reason);
std::optional<GapTest> ParseGap(std::string_view text, std::string* reason);
std::optional<ThresholdAlarm> ParseThresholdAlarm(std::string_view text, bool high,
                                                  std::string* reason);

// The key texts as they are written.
std::string SpanText(const std::pair<double, double>& span);
std::string SpikeText(const SpikeTest& t);
std::string RateText(const RateTest& t);
std::string FlatLineText(const FlatLineTest& t);
std::string GapText(const GapTest& t);
std::string ThresholdAlarmText(const ThresholdAlarm& a);

// Shortest text that reads back as the same number ("0.5", "-2", "1e-05").
std::string NumberText(double value);

// Station-wide alarm settings, section "[Alarms]": "Sound File=PATH" (empty: the system bell).
struct AlarmSettings {
  std::string sound_file;
};
AlarmSettings ReadAlarmSettings(const IniDocument& ini);
void WriteAlarmSettings(IniDocument& ini, const AlarmSettings& settings);

}  // namespace hl
