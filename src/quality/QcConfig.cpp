/*
 * Turns the quality settings of a channel from INI text into a ChannelQcConfig and back, and puts
 * flags into words. ReadChannelQc hands each key's text to a parser, which returns nullopt and a
 * reason when the text breaks a rule; the reasons are collected for the caller. WriteChannelQc
 * stores the settings under the same keys, in forms the parsers accept. A change to the form of a
 * value therefore has to be made in its parser and its writer together.
 */
#include "quality/QcConfig.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "quality/QcFlags.h"

namespace hl {
namespace {

// Reading and writing share these names, so after a rename the key is no longer found in settings
// already saved.
constexpr std::string_view kGrossFailKey = "Gross Range Fail";
constexpr std::string_view kGrossSuspectKey = "Gross Range Suspect";
constexpr std::string_view kSpikeKey = "Spike";
constexpr std::string_view kRateKey = "Rate Of Change";
constexpr std::string_view kFlatKey = "Flat Line";
constexpr std::string_view kGapKey = "Gap";
constexpr std::string_view kResidualFailKey = "Residual Range Fail";
constexpr std::string_view kResidualSuspectKey = "Residual Range Suspect";
constexpr std::string_view kResidualRateKey = "Residual Rate";
constexpr std::string_view kShiftKey = "Level Shift";
constexpr std::string_view kTimingKey = "Timing";
constexpr std::string_view kAttenuationKey = "Attenuation";
constexpr std::string_view kFlatDistinctKey = "Flat Line Distinct";
constexpr std::string_view kDifferenceKey = "Difference";
constexpr std::string_view kDifferenceLimitKey = "Difference Limit";
constexpr std::string_view kDifferenceWindowKey = "Difference Window";
constexpr std::string_view kDailyChecksKey = "Daily Checks";
constexpr std::string_view kDailyShiftKey = "Daily Shift";
constexpr std::string_view kDailySpikeKey = "Daily Spike";
constexpr std::string_view kHighKey = "Alarm High";
constexpr std::string_view kLowKey = "Alarm Low";
constexpr std::string_view kQcFailKey = "Alarm QC Fail";
constexpr std::string_view kDelaysKey = "Alarm Delays";
constexpr std::string_view kAlarmsSection = "Alarms";
constexpr std::string_view kSoundKey = "Sound File";

// Strips spaces and tabs only. The result is a view into the caller's text and must not outlive
// it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads the whole text as one finite number. Anything left over makes it fail, so "0.3 m" is
// refused rather than read as 0.3.
std::optional<double> ReadNumber(std::string_view text) {
  text = Trim(text);
  // from_chars does not take a leading plus sign, so it is removed first to let "+0.5" read.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars also accepts "inf" and "nan". A NaN has to stop here: comparisons with it are
  // false, so range checks such as suspect < 0 would let it through.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// The comma-separated numbers of a value; nullopt when one does not read or the count is not
// between min_count and max_count.
std::optional<std::vector<double>> ReadNumbers(std::string_view text, size_t min_count,
                                               size_t max_count, std::string* reason,
                                               std::string_view form) {
  std::vector<double> out;
  size_t start = 0;
  for (;;) {
    // An empty part counts as a number that does not read, so "1,,2" and "1,2," fail, and so does
    // an empty text.
    const size_t comma = text.find(',', start);
    const std::string_view part = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const auto v = ReadNumber(part);
    if (!v) {
      if (reason)
        *reason = "\"" + std::string(Trim(part)) + "\" is not a number; needs " + std::string(form);
      return std::nullopt;
    }
    out.push_back(*v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // The count is checked after every part has read, so a bad number is reported by its own text
  // and a wrong count by the form needed: "0.1" for a spike gives "needs SUSPECT,FAIL".
  if (out.size() < min_count || out.size() > max_count) {
    if (reason) *reason = "needs " + std::string(form);
    return std::nullopt;
  }
  return out;
}

// Stores the reason, if one is wanted, and gives the empty result, so a parser can refuse in one
// statement. T appears only in the return type and has to be named at each call.
template <typename T>
std::optional<T> Fail(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
  return std::nullopt;
}

}  // namespace

// Suspect outranks good, and good outranks not evaluated, so {2, 1, 3} gives 3 and {2, 1, 2} gives
// 1. A missing or fail flag ends the scan at once; should both occur, the earlier in the array is
// returned.
QcFlag AggregateFlag(const std::array<QcFlag, kQcTests>& flags) {
  bool suspect = false, good = false;
  for (QcFlag f : flags) {
    if (f == QcFlag::kMissing) return QcFlag::kMissing;
    if (f == QcFlag::kFail) return QcFlag::kFail;
    suspect = suspect || f == QcFlag::kSuspect;
    good = good || f == QcFlag::kGood;
  }
  if (suspect) return QcFlag::kSuspect;
  return good ? QcFlag::kGood : QcFlag::kNotEvaluated;
}

std::string_view FlagName(QcFlag flag) {
  switch (flag) {
    case QcFlag::kGood:
      return "good";
    case QcFlag::kNotEvaluated:
      return "not evaluated";
    case QcFlag::kSuspect:
      return "suspect";
    case QcFlag::kFail:
      return "fail";
    case QcFlag::kMissing:
      return "missing";
  }
  return "not evaluated";
}

// Gives the number and name of the aggregate, then the title and flag of each test that gave
// suspect or fail. A missing sample returns early, without naming tests.
std::string QcSummary(const QcRecord& record) {
  std::string t = std::to_string(FlagValue(record.aggregate)) + " ";
  t += FlagName(record.aggregate);
  if (record.aggregate == QcFlag::kMissing) return t;
  std::string tests;
  for (int i = 0; i < kQcTests; ++i) {
    const QcFlag f = record.flags[static_cast<size_t>(i)];
    if (f != QcFlag::kSuspect && f != QcFlag::kFail) continue;
    tests += tests.empty() ? ": " : ", ";
    // The titles are indexed like the flags, so kQcTestTitles has to keep the order of QcTest.
    tests += kQcTestTitles[static_cast<size_t>(i)];
    tests += ' ';
    tests += FlagName(f);
  }
  // With an aggregate from AggregateFlag, no test gave suspect or fail in this case, so tests is
  // still empty and nothing is overwritten.
  if (record.aggregate == QcFlag::kNotEvaluated) tests = ": no test could judge it";
  return t + tests;
}

std::string QcConfigProblem::Text() const {
  std::string t = "[" + section + "]";
  if (line > 0) t += " line " + std::to_string(line);
  t += ": " + key + "=" + value + ": " + reason;
  return t;
}

std::string QcSectionName(std::string_view channel_name) {
  return std::string(kQcSectionPrefix) + std::string(channel_name);
}

std::vector<std::string> QcChannelNames(const IniDocument& ini) {
  std::vector<std::string> names;
  for (const std::string& section : ini.Sections()) {
    if (section.size() <= kQcSectionPrefix.size()) continue;
    bool prefix = true;
    // Upper and lower case count as equal in the prefix. The cast to unsigned char is needed
    // because tolower is undefined for negative char values, which bytes beyond ASCII can be.
    for (size_t i = 0; i < kQcSectionPrefix.size(); ++i)
      prefix = prefix && std::tolower(static_cast<unsigned char>(section[i])) ==
                             std::tolower(static_cast<unsigned char>(kQcSectionPrefix[i]));
    // The substring is a temporary that Trim only views, so the copy into a std::string has to
    // happen in this same expression.
    if (prefix) names.push_back(std::string(Trim(section.substr(kQcSectionPrefix.size()))));
  }
  return names;
}

std::optional<std::pair<double, double>> ParseSpan(std::string_view text, std::string* reason) {
  const auto v = ReadNumbers(text, 2, 2, reason, "MIN,MAX");
  if (!v) return std::nullopt;
  if ((*v)[0] > (*v)[1]) return Fail<std::pair<double, double>>(reason, "MIN is above MAX");
  return std::make_pair((*v)[0], (*v)[1]);
}

std::optional<SpikeTest> ParseSpike(std::string_view text, std::string* reason) {
  const auto v = ReadNumbers(text, 2, 2, reason, "SUSPECT,FAIL");
  if (!v) return std::nullopt;
  const SpikeTest t{(*v)[0], (*v)[1]};
  if (t.suspect < 0 || t.fail < t.suspect)
    return Fail<SpikeTest>(reason, "needs 0 <= SUSPECT <= FAIL");
  return t;
}

std::optional<RateTest> ParseRate(std::string_view text, std::string* reason) {
  const auto v = ReadNumbers(text, 1, 2, reason, "SUSPECT[,FAIL]");
  if (!v) return std::nullopt;
  RateTest t{(*v)[0], std::nullopt};
  // With one number fail stays empty, which is not the same as a limit of 0; RateText then writes
  // the suspect limit alone.
  if (v->size() == 2) t.fail = (*v)[1];
  if (t.suspect < 0 || (t.fail && *t.fail < t.suspect))
    return Fail<RateTest>(reason, "needs 0 <= SUSPECT <= FAIL");
  return t;
}

std::optional<FlatLineTest> ParseFlatLine(std::string_view text, std::string* reason) {
  const auto v = ReadNumbers(text, 3, 3, reason, "SUSPECT_SECONDS,FAIL_SECONDS,TOLERANCE");
  if (!v) return std::nullopt;
  const FlatLineTest t{(*v)[0], (*v)[1], (*v)[2]};
  if (t.suspect_seconds <= 0 || t.fail_seconds < t.suspect_seconds)
    return Fail<FlatLineTest>(reason, "needs 0 < SUSPECT_SECONDS <= FAIL_SECONDS");
  if (t.tolerance < 0) return Fail<FlatLineTest>(reason, "TOLERANCE is negative");
  return t;
}

std::optional<GapTest> ParseGap(std::string_view text, std::string* reason) {
  const auto v = ReadNumbers(text, 1, 1, reason, "SECONDS");
  if (!v) return std::nullopt;
  if ((*v)[0] <= 0) return Fail<GapTest>(reason, "SECONDS must be above 0");
  return GapTest{(*v)[0]};
}

namespace {
// Matches "on" in either case, with blanks around it allowed. In the parsers that call it, the
// word stands for built-in values.
bool IsOn(std::string_view text) {
  text = Trim(text);
  return text.size() == 2 && (text[0] == 'o' || text[0] == 'O') &&
         (text[1] == 'n' || text[1] == 'N');
}
}  // namespace

std::optional<LevelShiftTest> ParseLevelShift(std::string_view text, std::string* reason) {
  if (IsOn(text)) return LevelShiftTest{};
  const auto v = ReadNumbers(text, 2, 2, reason, "WINDOW_SECONDS,MIN_STEP or on");
  if (!v) return std::nullopt;
  const LevelShiftTest t{(*v)[0], (*v)[1]};
  if (t.window_seconds <= 0 || t.min_step <= 0)
    return Fail<LevelShiftTest>(reason, "needs WINDOW_SECONDS and MIN_STEP above 0");
  return t;
}

std::optional<TimingTest> ParseTiming(std::string_view text, std::string* reason) {
  if (IsOn(text)) return TimingTest{};
  const auto v = ReadNumbers(text, 2, 3, reason, "SUSPECT_SECONDS,FAIL_SECONDS[,MIN_RANGE] or on");
  if (!v) return std::nullopt;
  TimingTest t{(*v)[0], (*v)[1]};
  // Left out, the third number keeps the default of TimingTest. TimingText writes it in any case,
  // so a default becomes an explicit number once saved.
  if (v->size() == 3) t.min_range = (*v)[2];
  if (t.min_range < 0) return Fail<TimingTest>(reason, "MIN_RANGE is negative");
  // The lag is searched to a little past the fail limit, so that limit must stay modest.
  if (t.suspect_seconds <= 0 || t.fail_seconds < t.suspect_seconds || t.fail_seconds > 7200)
    return Fail<TimingTest>(reason, "needs 0 < SUSPECT_SECONDS <= FAIL_SECONDS <= 7200");
  return t;
}

// The limits run the other way here: FAIL is the lower one, so "0.9,0.7" reads and "0.7,0.9" is
// refused.
std::optional<AttenuationTest> ParseAttenuation(std::string_view text, std::string* reason) {
  if (IsOn(text)) return AttenuationTest{};
  const auto v = ReadNumbers(text, 2, 2, reason, "SUSPECT,FAIL or on");
  if (!v) return std::nullopt;
  const AttenuationTest t{(*v)[0], (*v)[1]};
  if (t.fail < 0 || t.suspect < t.fail || t.suspect > 1)
    return Fail<AttenuationTest>(reason, "needs 0 <= FAIL <= SUSPECT <= 1");
  return t;
}

std::optional<int> ParseFlatDistinct(std::string_view text, std::string* reason) {
  if (IsOn(text)) return 3;
  const auto v = ReadNumbers(text, 1, 1, reason, "N or on");
  if (!v) return std::nullopt;
  const double n = (*v)[0];
  // The range is checked before the cast to int below, and the comparison with floor refuses a
  // fraction such as 2.5.
  if (n < 1 || n > 100 || n != std::floor(n))
    return Fail<int>(reason, "N must be a whole number from 1 to 100");
  return static_cast<int>(n);
}

// The high flag chooses the side of the threshold on which the alarm may clear: at or below it for
// a high alarm, at or above it for a low one. So "4.5,4.2" reads as a high alarm but not as a low
// one. SAMPLES is 1 when left out.
std::optional<ThresholdAlarm> ParseThresholdAlarm(std::string_view text, bool high,
                                                  std::string* reason) {
  const auto v = ReadNumbers(text, 2, 3, reason, "THRESHOLD,CLEAR[,SAMPLES]");
  if (!v) return std::nullopt;
  ThresholdAlarm a{(*v)[0], (*v)[1], 1};
  if (v->size() == 3) {
    const double n = (*v)[2];
    if (n < 1 || n > 1000000 || n != std::floor(n))
      return Fail<ThresholdAlarm>(reason, "SAMPLES must be a whole number from 1");
    a.samples = static_cast<int>(n);
  }
  if (high && a.clear > a.threshold)
    return Fail<ThresholdAlarm>(reason, "CLEAR must not be above THRESHOLD");
  if (!high && a.clear < a.threshold)
    return Fail<ThresholdAlarm>(reason, "CLEAR must not be below THRESHOLD");
  return a;
}

std::optional<AlarmDelays> ParseAlarmDelays(std::string_view text, std::string* reason) {
  const auto v = ReadNumbers(text, 2, 2, reason, "ON_SECONDS,OFF_SECONDS");
  if (!v) return std::nullopt;
  const AlarmDelays d{(*v)[0], (*v)[1]};
  for (double s : {d.on_seconds, d.off_seconds})
    if (s < 0 || s > kMaxAlarmDelaySeconds)
      return Fail<AlarmDelays>(
          reason, "each delay must be from 0 to " + NumberText(kMaxAlarmDelaySeconds) + " seconds");
  return d;
}

namespace {
// Tells whether v is a whole number from low to high, both included, so that a cast to int
// afterwards loses nothing.
bool Whole(double v, double low, double high) {
  return v >= low && v <= high && v == std::floor(v);
}
}  // namespace

std::optional<DifferenceTest> ParseDifferenceLimit(std::string_view text,
                                                   const DifferenceTest& base,
                                                   std::string* reason) {
  const auto v = ReadNumbers(text, 1, 2, reason, "SUSPECT[,FAIL]");
  if (!v) return std::nullopt;
  DifferenceTest t = base;
  t.suspect = (*v)[0];
  // One number clears a fail limit that base may hold, so this text alone decides whether there is
  // one; the partner and the window stay as in base.
  t.fail = v->size() == 2 ? std::optional<double>((*v)[1]) : std::nullopt;
  if (t.suspect <= 0 || (t.fail && *t.fail < t.suspect))
    return Fail<DifferenceTest>(reason, "needs 0 < SUSPECT <= FAIL");
  return t;
}

std::optional<DifferenceTest> ParseDifferenceWindow(std::string_view text,
                                                    const DifferenceTest& base,
                                                    std::string* reason) {
  const auto v = ReadNumbers(text, 1, 1, reason, "SECONDS");
  if (!v) return std::nullopt;
  if ((*v)[0] < 600 || (*v)[0] > 30 * 86400)
    return Fail<DifferenceTest>(reason, "SECONDS must be from 600 to 2592000");
  DifferenceTest t = base;
  t.window_seconds = (*v)[0];
  return t;
}

std::optional<DailyQcConfig> ParseDailyChecks(std::string_view text, const DailyQcConfig& base,
                                              std::string* reason) {
  const auto v = ReadNumbers(text, 3, 3, reason, "COMPLETENESS,DISTINCTNESS,RANGE_FACTOR");
  if (!v) return std::nullopt;
  // The numbers go into a copy and are checked there, so a refused text leaves the caller's
  // settings as they were. Fields that belong to the other daily keys pass through unchanged.
  DailyQcConfig d = base;
  d.completeness_fail = (*v)[0];
  d.distinct_fail = (*v)[1];
  d.range_factor = (*v)[2];
  if (d.completeness_fail < 0 || d.completeness_fail > 1 || d.distinct_fail < 0 ||
      d.distinct_fail > 1)
    return Fail<DailyQcConfig>(reason, "COMPLETENESS and DISTINCTNESS are shares from 0 to 1");
  if (d.range_factor <= 0) return Fail<DailyQcConfig>(reason, "RANGE_FACTOR must be above 0");
  return d;
}

std::optional<DailyQcConfig> ParseDailyShift(std::string_view text, const DailyQcConfig& base,
                                             std::string* reason) {
  const auto v = ReadNumbers(text, 2, 3, reason, "LOW,HIGH[,MIN_DAYS]");
  if (!v) return std::nullopt;
  DailyQcConfig d = base;
  d.shift_low = (*v)[0];
  d.shift_high = (*v)[1];
  if (v->size() == 3) {
    // CheckDays gathers at most the 29 days before a day, so a larger minimum could never be met.
    if (!Whole((*v)[2], 1, 29)) return Fail<DailyQcConfig>(reason, "MIN_DAYS must be 1 to 29");
    d.shift_min_days = static_cast<int>((*v)[2]);
  }
  // CheckDay marks a quantile below LOW or above HIGH, so with the two equal just one value would
  // pass.
  if (d.shift_low < 0 || d.shift_high > 1 || d.shift_low >= d.shift_high)
    return Fail<DailyQcConfig>(reason, "needs 0 <= LOW < HIGH <= 1");
  return d;
}

std::optional<DailyQcConfig> ParseDailySpike(std::string_view text, const DailyQcConfig& base,
                                             std::string* reason) {
  const auto v = ReadNumbers(text, 3, 4, reason, "WINDOW,MADS,SDS[,PASSES]");
  if (!v) return std::nullopt;
  DailyQcConfig d = base;
  // Away from the ends of the day SpikePass takes half the window on each side, and it finds
  // nothing with a window under 4, so odd and smaller numbers are refused. The range is tested
  // first, which keeps the cast within int.
  if (!Whole((*v)[0], 4, 10000) || static_cast<int>((*v)[0]) % 2 != 0)
    return Fail<DailyQcConfig>(reason, "WINDOW must be an even number of samples from 4");
  d.spike_window = static_cast<int>((*v)[0]);
  d.spike_mads = (*v)[1];
  d.spike_sds = (*v)[2];
  if (d.spike_mads < 0 || d.spike_sds < 0)
    return Fail<DailyQcConfig>(reason, "MADS and SDS must not be negative");
  if (v->size() == 4) {
    if (!Whole((*v)[3], 1, 10)) return Fail<DailyQcConfig>(reason, "PASSES must be 1 to 10");
    d.spike_passes = static_cast<int>((*v)[3]);
  }
  return d;
}

// Reads the channel's section key by key. A test whose key is absent or does not read stays off,
// and a text that its parser refuses adds an entry to problems, which may be null. The tests
// spread over several keys (gross range, residual range, difference, daily checks) follow extra
// rules below.
ChannelQcConfig ReadChannelQc(const IniDocument& ini, std::string_view channel_name,
                              std::vector<QcConfigProblem>* problems) {
  const std::string section = QcSectionName(channel_name);
  ChannelQcConfig c;
  // Reads one key: nullopt when it is absent, and a reported problem when it does not read.
  const auto read = [&](std::string_view key, auto parse) {
    using Result = decltype(parse(std::string_view{}, static_cast<std::string*>(nullptr)));
    const auto value = ini.Get(section, key);
    if (!value) return Result{};
    std::string reason;
    Result r = parse(*value, &reason);
    // An absent key has returned already, so an empty r means that the text was refused.
    if (!r && problems)
      problems->push_back(
          {section, ini.LineNumber(section, key).value_or(0), std::string(key), *value, reason});
    return r;
  };

  const auto fail = read(kGrossFailKey, ParseSpan);
  const auto suspect = read(kGrossSuspectKey, ParseSpan);
  // A span that does not read takes the whole test off, rather than judging by half of it.
  const bool fail_bad = ini.Get(section, kGrossFailKey) && !fail;
  const bool suspect_bad = ini.Get(section, kGrossSuspectKey) && !suspect;
  // One span is enough when the other key is absent. With a good fail span and a suspect span that
  // does not read, the test stays off.
  if ((fail || suspect) && !fail_bad && !suspect_bad) c.gross = GrossRangeTest{fail, suspect};
  c.spike = read(kSpikeKey, ParseSpike);
  c.rate = read(kRateKey, ParseRate);
  c.flat = read(kFlatKey, ParseFlatLine);
  c.gap = read(kGapKey, ParseGap);
  const auto residual_fail = read(kResidualFailKey, ParseSpan);
  const auto residual_suspect = read(kResidualSuspectKey, ParseSpan);
  const bool residual_fail_bad = ini.Get(section, kResidualFailKey) && !residual_fail;
  const bool residual_suspect_bad = ini.Get(section, kResidualSuspectKey) && !residual_suspect;
  if ((residual_fail || residual_suspect) && !residual_fail_bad && !residual_suspect_bad)
    c.residual_range = GrossRangeTest{residual_fail, residual_suspect};
  c.residual_rate = read(kResidualRateKey, ParseRate);
  c.shift = read(kShiftKey, ParseLevelShift);
  c.timing = read(kTimingKey, ParseTiming);
  c.attenuation = read(kAttenuationKey, ParseAttenuation);
  c.flat_distinct = read(kFlatDistinctKey, ParseFlatDistinct);
  c.high = read(kHighKey,
                [](std::string_view t, std::string* r) { return ParseThresholdAlarm(t, true, r); });
  c.low = read(kLowKey,
               [](std::string_view t, std::string* r) { return ParseThresholdAlarm(t, false, r); });
  const auto qc_fail =
      read(kQcFailKey, [](std::string_view t, std::string* r) -> std::optional<bool> {
        t = Trim(t);
        if (t == "1") return true;
        if (t == "0") return false;
        return Fail<bool>(r, "needs 1 or 0");
      });
  // The optional tells "0" from a text that does not read: both end as false here, but only the
  // second is reported.
  c.qc_fail_alarm = qc_fail.value_or(false);
  // The difference test needs the other sensor; its limit and window keys change it.
  if (const auto partner = ini.Get(section, kDifferenceKey)) {
    if (Trim(*partner).empty()) {
      if (problems)
        problems->push_back({section, ini.LineNumber(section, kDifferenceKey).value_or(0),
                             std::string(kDifferenceKey), *partner, "needs CHANNEL"});
    } else {
      DifferenceTest t;
      t.partner = std::string(Trim(*partner));
      for (const auto& [key, parse] : {std::pair{kDifferenceLimitKey, &ParseDifferenceLimit},
                                       std::pair{kDifferenceWindowKey, &ParseDifferenceWindow}}) {
        // Limit and window are applied to t in turn, each starting from what the one before left.
        // A window that does not read is reported and leaves the default of 86400 seconds, with
        // the test still on.
        const DifferenceTest base = t;
        // Copied, as above: clang before 16 refuses a lambda that names a structured binding.
        if (auto changed = read(
                key, [&, p = parse](std::string_view v, std::string* r) { return p(v, base, r); }))
          t = *changed;
      }
      // A limit that does not read takes the test off rather than judging by another limit.
      const bool limit_bad =
          ini.Get(section, kDifferenceLimitKey) &&
          !ParseDifferenceLimit(*ini.Get(section, kDifferenceLimitKey), t, nullptr);
      // The parse just above is a second one, made to learn whether the limit was refused; it asks
      // for no reason, as read has reported the problem already.
      if (!limit_bad) c.difference = t;
    }
  }
  c.alarm_delays = read(kDelaysKey, ParseAlarmDelays).value_or(AlarmDelays{});
  // Each daily key changes its own thresholds; one that does not read leaves them as they were.
  for (const auto& [key, parse] :
       {std::pair{kDailyChecksKey, &ParseDailyChecks}, std::pair{kDailyShiftKey, &ParseDailyShift},
        std::pair{kDailySpikeKey, &ParseDailySpike}}) {
    // Taken afresh for each key, so what the earlier keys in the list have set is kept.
    const DailyQcConfig base = c.daily;
    // The binding is copied: clang before 16 refuses a lambda that names a structured binding.
    if (auto d =
            read(key, [&, p = parse](std::string_view t, std::string* r) { return p(t, base, r); }))
      c.daily = *d;
  }
  return c;
}

// Writes the shortest digits that read back as the same double, without an exponent: 0.03 gives
// "0.03" and 86400 gives "86400". Saving and reading again therefore does not change a limit.
std::string NumberText(double value) {
  // Without an exponent the text can be long: the largest and the smallest doubles both take more
  // than 300 characters.
  char buffer[400];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string SpanText(const std::pair<double, double>& span) {
  return NumberText(span.first) + "," + NumberText(span.second);
}
std::string SpikeText(const SpikeTest& t) {
  return NumberText(t.suspect) + "," + NumberText(t.fail);
}
std::string RateText(const RateTest& t) {
  return NumberText(t.suspect) + (t.fail ? "," + NumberText(*t.fail) : std::string());
}
std::string FlatLineText(const FlatLineTest& t) {
  return NumberText(t.suspect_seconds) + "," + NumberText(t.fail_seconds) + "," +
         NumberText(t.tolerance);
}
std::string GapText(const GapTest& t) {
  return NumberText(t.seconds);
}
std::string ThresholdAlarmText(const ThresholdAlarm& a) {
  return NumberText(a.threshold) + "," + NumberText(a.clear) + "," + std::to_string(a.samples);
}

std::string AlarmDelaysText(const AlarmDelays& d) {
  return NumberText(d.on_seconds) + "," + NumberText(d.off_seconds);
}

std::string LevelShiftText(const LevelShiftTest& t) {
  return NumberText(t.window_seconds) + "," + NumberText(t.min_step);
}
std::string TimingText(const TimingTest& t) {
  return NumberText(t.suspect_seconds) + "," + NumberText(t.fail_seconds) + "," +
         NumberText(t.min_range);
}
std::string AttenuationText(const AttenuationTest& t) {
  return NumberText(t.suspect) + "," + NumberText(t.fail);
}

std::string DailyChecksText(const DailyQcConfig& d) {
  return NumberText(d.completeness_fail) + "," + NumberText(d.distinct_fail) + "," +
         NumberText(d.range_factor);
}
std::string DailyShiftText(const DailyQcConfig& d) {
  return NumberText(d.shift_low) + "," + NumberText(d.shift_high) + "," +
         std::to_string(d.shift_min_days);
}
std::string DailySpikeText(const DailyQcConfig& d) {
  return std::to_string(d.spike_window) + "," + NumberText(d.spike_mads) + "," +
         NumberText(d.spike_sds) + "," + std::to_string(d.spike_passes);
}

// Makes the channel's keys match config: a setting that is on is written, and the key of one that
// is off is deleted, so that a test switched off does not come back at the next read. Other keys
// of the section are not touched.
void WriteChannelQc(IniDocument& ini, std::string_view channel_name,
                    const ChannelQcConfig& config) {
  const std::string section = QcSectionName(channel_name);
  const auto put = [&](std::string_view key, const std::optional<std::string>& text) {
    if (text)
      ini.WriteString(section, key, *text);
    else
      ini.DeleteKey(section, key);
  };
  // make runs only when on is true, so the lambdas passed in may dereference an optional or a
  // pointer that is empty otherwise.
  const auto opt = [](bool on, auto make) -> std::optional<std::string> {
    if (!on) return std::nullopt;
    return make();
  };
  const GrossRangeTest* g = config.gross ? &*config.gross : nullptr;
  put(kGrossFailKey, opt(g && g->fail, [&] { return SpanText(*g->fail); }));
  put(kGrossSuspectKey, opt(g && g->suspect, [&] { return SpanText(*g->suspect); }));
  put(kSpikeKey, opt(config.spike.has_value(), [&] { return SpikeText(*config.spike); }));
  put(kRateKey, opt(config.rate.has_value(), [&] { return RateText(*config.rate); }));
  put(kFlatKey, opt(config.flat.has_value(), [&] { return FlatLineText(*config.flat); }));
  put(kGapKey, opt(config.gap.has_value(), [&] { return GapText(*config.gap); }));
  const GrossRangeTest* rr = config.residual_range ? &*config.residual_range : nullptr;
  put(kResidualFailKey, opt(rr && rr->fail, [&] { return SpanText(*rr->fail); }));
  put(kResidualSuspectKey, opt(rr && rr->suspect, [&] { return SpanText(*rr->suspect); }));
  put(kResidualRateKey,
      opt(config.residual_rate.has_value(), [&] { return RateText(*config.residual_rate); }));
  put(kShiftKey, opt(config.shift.has_value(), [&] { return LevelShiftText(*config.shift); }));
  put(kTimingKey, opt(config.timing.has_value(), [&] { return TimingText(*config.timing); }));
  put(kAttenuationKey,
      opt(config.attenuation.has_value(), [&] { return AttenuationText(*config.attenuation); }));
  put(kFlatDistinctKey,
      opt(config.flat_distinct.has_value(), [&] { return std::to_string(*config.flat_distinct); }));
  put(kHighKey, opt(config.high.has_value(), [&] { return ThresholdAlarmText(*config.high); }));
  put(kLowKey, opt(config.low.has_value(), [&] { return ThresholdAlarmText(*config.low); }));
  // False is kept as an absent key, which ReadChannelQc reads as false.
  put(kQcFailKey, opt(config.qc_fail_alarm, [] { return std::string("1"); }));
  const DifferenceTest* d = config.difference ? &*config.difference : nullptr;
  // Switched off, the test loses its limit and window keys too; switched on, both are written even
  // at their defaults.
  put(kDifferenceKey, opt(d, [&] { return d->partner; }));
  put(kDifferenceLimitKey, opt(d, [&] {
        return NumberText(d->suspect) + (d->fail ? "," + NumberText(*d->fail) : std::string());
      }));
  put(kDifferenceWindowKey, opt(d, [&] { return NumberText(d->window_seconds); }));
  put(kDelaysKey, opt(config.alarm_delays != AlarmDelays{},
                      [&] { return AlarmDelaysText(config.alarm_delays); }));
  // The daily keys are written only where they differ from the defaults.
  const DailyQcConfig defaults;
  const auto daily = [&](auto text) -> std::optional<std::string> {
    const std::string mine = text(config.daily);
    // The comparison is made key by key on the written text: with only the passes changed to 3,
    // the spike key is written and the other two daily keys are deleted.
    if (mine == text(defaults)) return std::nullopt;
    return mine;
  };
  put(kDailyChecksKey, daily(DailyChecksText));
  put(kDailyShiftKey, daily(DailyShiftText));
  put(kDailySpikeKey, daily(DailySpikeText));
}

AlarmSettings ReadAlarmSettings(const IniDocument& ini) {
  return AlarmSettings{ini.ReadString(kAlarmsSection, kSoundKey, "")};
}

}  // namespace hl
