#pragma once
// The quality-control settings of one channel, read from its "[QC <channel name>]" section of
// the configuration (or of a file given to the qc tool), and the station's alarm settings.
//
// Keys (thresholds in the channel's units, times in seconds):
//   Gross Range Fail=MIN,MAX        Gross Range Suspect=MIN,MAX
//   Spike=SUSPECT,FAIL              Rate Of Change=SUSPECT[,FAIL]   (units per second)
//   Flat Line=SUSPECT_SECONDS,FAIL_SECONDS,TOLERANCE                Gap=SECONDS
//   Alarm High=THRESHOLD,CLEAR[,SAMPLES]   Alarm Low=THRESHOLD,CLEAR[,SAMPLES]   Alarm QC Fail=1
//   Alarm Delays=ON_SECONDS,OFF_SECONDS    default 0,60 (the channel's three alarms)
// and the tests against the predicted tide (a tide channel whose station has a prediction):
//   Residual Range Fail=MIN,MAX     Residual Range Suspect=MIN,MAX  (observed minus predicted)
//   Residual Rate=SUSPECT[,FAIL]    (units per second)
//   Level Shift=WINDOW_SECONDS,MIN_STEP          default 1800,0.05
//   Timing=SUSPECT_SECONDS,FAIL_SECONDS[,MIN_RANGE]   default 120,600,0.3
//   Attenuation=SUSPECT,FAIL                     default 0.8,0.5
//   Flat Line Distinct=N                         default 3
// the test against a second level sensor (another channel, named as in its QC section's name):
//   Difference=CHANNEL              Difference Limit=SUSPECT[,FAIL]   default 0.03
//   Difference Window=SECONDS       default 86400
// and the daily checks of a tide channel (defaults those of the sea level monitoring facility):
//   Daily Checks=COMPLETENESS,DISTINCTNESS,RANGE_FACTOR  default 0.3,0.1,3
//   Daily Shift=LOW,HIGH[,MIN_DAYS]                      default 0.1,0.9,15
//   Daily Spike=WINDOW,MADS,SDS[,PASSES]                 default 60,6,3,2
// "on" as the value of Level Shift, Timing, Attenuation and Flat Line Distinct takes the
// defaults. A missing key leaves its test (or
// alarm) off; a key that does not read is reported with its section and line and leaves it off
// too. Flat Line Distinct only changes the flat-line test, and only where there is a prediction.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/IniDocument.h"
#include "quality/DailyQc.h"
#include "quality/DifferenceQc.h"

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

// A step in the running median of the residual that persists: the median of the last window
// against the median of the window before it.
struct LevelShiftTest {
  double window_seconds = 1800;
  double min_step = 0.05;
  bool operator==(const LevelShiftTest&) const = default;
};

// The lag of the observed curve behind the predicted one over a tidal day. It is judged only
// where the predicted tide's range over the day is at least min_range (in the channel's units):
// the lag of a small tide cannot be told apart from the weather.
struct TimingTest {
  double suspect_seconds = 120;
  double fail_seconds = 600;
  double min_range = 0.3;
  bool operator==(const TimingTest&) const = default;
};

// The observed tidal range as a share of the predicted one over a tidal day.
struct AttenuationTest {
  double suspect = 0.8;
  double fail = 0.5;
  bool operator==(const AttenuationTest&) const = default;
};

// Raised when the value lies beyond threshold for `samples` samples in a row; cleared once it
// is back beyond clear (below it for a high alarm, above it for a low one).
struct ThresholdAlarm {
  double threshold = 0;
  double clear = 0;
  int samples = 1;
  bool operator==(const ThresholdAlarm&) const = default;
};

// How long, in sample time, an alarm's condition must hold before the alarm is raised (on) and
// how long it must be gone before the alarm clears (off): an alarm whose samples fail now and
// then stays one alarm instead of rising again with every failure.
inline constexpr double kDefaultAlarmOnDelaySeconds = 0;
inline constexpr double kDefaultAlarmOffDelaySeconds = 60;
inline constexpr double kMaxAlarmDelaySeconds = 86400;
struct AlarmDelays {
  double on_seconds = kDefaultAlarmOnDelaySeconds;
  double off_seconds = kDefaultAlarmOffDelaySeconds;
  bool operator==(const AlarmDelays&) const = default;
};

struct ChannelQcConfig {
  std::optional<GrossRangeTest> gross;
  std::optional<SpikeTest> spike;
  std::optional<RateTest> rate;
  std::optional<FlatLineTest> flat;
  std::optional<GapTest> gap;
  std::optional<GrossRangeTest> residual_range;
  std::optional<RateTest> residual_rate;
  std::optional<LevelShiftTest> shift;
  std::optional<TimingTest> timing;
  std::optional<AttenuationTest> attenuation;
  // A window of the level taking at most this many values while the prediction moves is flat.
  std::optional<int> flat_distinct;
  std::optional<DifferenceTest> difference;
  std::optional<ThresholdAlarm> high;
  std::optional<ThresholdAlarm> low;
  bool qc_fail_alarm = false;
  AlarmDelays alarm_delays;
  DailyQcConfig daily;  // the daily checks' thresholds; the checks run on every tide channel

  bool AnyTest() const {
    return gross || spike || rate || flat || gap || difference || AnyResidualTest();
  }
  bool AnyResidualTest() const {
    return residual_range || residual_rate || shift || timing || attenuation;
  }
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
std::optional<std::pair<double, double>> ParseSpan(std::string_view text, std::string* reason);
std::optional<SpikeTest> ParseSpike(std::string_view text, std::string* reason);
std::optional<RateTest> ParseRate(std::string_view text, std::string* reason);
std::optional<FlatLineTest> ParseFlatLine(std::string_view text, std::string* reason);
std::optional<GapTest> ParseGap(std::string_view text, std::string* reason);
std::optional<LevelShiftTest> ParseLevelShift(std::string_view text, std::string* reason);
std::optional<TimingTest> ParseTiming(std::string_view text, std::string* reason);
std::optional<AttenuationTest> ParseAttenuation(std::string_view text, std::string* reason);
std::optional<int> ParseFlatDistinct(std::string_view text, std::string* reason);
std::optional<ThresholdAlarm> ParseThresholdAlarm(std::string_view text, bool high,
                                                  std::string* reason);
// The difference keys, the limits into a copy of `base`.
std::optional<DifferenceTest> ParseDifferenceLimit(std::string_view text,
                                                   const DifferenceTest& base, std::string* reason);
std::optional<DifferenceTest> ParseDifferenceWindow(std::string_view text,
                                                    const DifferenceTest& base,
                                                    std::string* reason);
std::optional<AlarmDelays> ParseAlarmDelays(std::string_view text, std::string* reason);
// The three daily keys, each into a copy of `base`.
std::optional<DailyQcConfig> ParseDailyChecks(std::string_view text, const DailyQcConfig& base,
                                              std::string* reason);
std::optional<DailyQcConfig> ParseDailyShift(std::string_view text, const DailyQcConfig& base,
                                             std::string* reason);
std::optional<DailyQcConfig> ParseDailySpike(std::string_view text, const DailyQcConfig& base,
                                             std::string* reason);

// The key texts as they are written.
std::string SpanText(const std::pair<double, double>& span);
std::string SpikeText(const SpikeTest& t);
std::string RateText(const RateTest& t);
std::string FlatLineText(const FlatLineTest& t);
std::string GapText(const GapTest& t);
std::string ThresholdAlarmText(const ThresholdAlarm& a);
std::string AlarmDelaysText(const AlarmDelays& d);
std::string LevelShiftText(const LevelShiftTest& t);
std::string TimingText(const TimingTest& t);
std::string AttenuationText(const AttenuationTest& t);
std::string DailyChecksText(const DailyQcConfig& d);
std::string DailyShiftText(const DailyQcConfig& d);
std::string DailySpikeText(const DailyQcConfig& d);

// Shortest text that reads back as the same number ("0.5", "-2", "1e-05").
std::string NumberText(double value);

// Station-wide alarm settings, section "[Alarms]": "Sound File=PATH" (empty: the system bell).
struct AlarmSettings {
  std::string sound_file;
};
AlarmSettings ReadAlarmSettings(const IniDocument& ini);

}  // namespace hl
