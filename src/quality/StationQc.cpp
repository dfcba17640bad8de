/*
 * Each logged sample is tested, given its flags, checked against the alarms and written to its
 * channel's quality file. A sample's record becomes final when the next one arrives, so
 * SampleLogged handles it twice: as the newest, with flags that may still change, and then as the
 * finished one, which goes to the file. Configure and SetChannelConfig rebuild a channel's test
 * state from that file, and Flush writes the waiting record before a reset can drop it. Tick
 * covers what no sample can trigger: silent stations, shelved alarms and syncing the files.
 */
#include "quality/StationQc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Units.h"
#include "quality/DailyQc.h"

namespace hl {

static_assert(kQcTests == kSampleFlagTests, "a logged sample carries one flag per test");

namespace {

// Rounded to whole milliseconds, so the same date and time give the same key when a sample is
// logged and when it is looked up. FlagsAt matches within 0.0005 s, half of this step.
double UnixOf(TDateTime date, TDateTime time) {
  return std::round(ToUnixSeconds(JoinDateTime(date, time)) * 1000.0) / 1000.0;
}

std::string FailedTests(const QcRecord& r) {
  std::string t;
  for (int i = 0; i < kQcTests; ++i) {
    if (r.flags[static_cast<size_t>(i)] != QcFlag::kFail) continue;
    if (!t.empty()) t += ", ";
    t += kQcTestTitles[static_cast<size_t>(i)];
  }
  return t;
}

std::string ValueText(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", v);
  return buffer;
}

// A limit in an alarm's text: six significant digits, so a converted one reads plainly.
std::string LimitText(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// The units are what follows the last semicolon: "Tide;m" gives "m", and a name without a
// semicolon gives an empty string. Configure cuts the channel's name at the first semicolon, so
// anything between two semicolons belongs to neither.
std::string UnitsOf(const std::string& full_name) {
  const size_t semicolon = full_name.rfind(';');
  return semicolon == std::string::npos ? std::string() : full_name.substr(semicolon + 1);
}

// " kn" after a value; nothing for a channel without units.
std::string UnitSuffix(const std::string& units) {
  return units.empty() ? std::string() : " " + OperatorUnits(units);
}

// The channel's limits in other units; nullopt when one of them cannot be converted.
std::optional<ChannelQcConfig> ConvertLimits(const ChannelQcConfig& in, const std::string& from,
                                             const std::string& to) {
  // Works on a copy, so the caller's limits stay whole when a conversion fails. Points on the
  // scale go through value and differences through span, which matters for units with an offset: a
  // limit of 10 degrees Celsius is 50 Fahrenheit, but a step of 10 is 18. A new limit must be
  // added here under the right one of the two.
  ChannelQcConfig out = in;
  bool ok = true;
  const auto value = [&](double& v) {
    if (const auto c = ConvertUnits(v, from, to))
      v = *c;
    else
      ok = false;
  };
  const auto span = [&](double& v) {
    if (const auto c = ConvertUnitSpan(v, from, to))
      v = *c;
    else
      ok = false;
  };
  if (out.gross) {
    for (auto* range : {&out.gross->fail, &out.gross->suspect})
      if (*range) {
        value((*range)->first);
        value((*range)->second);
      }
  }
  if (out.spike) {
    span(out.spike->suspect);
    span(out.spike->fail);
  }
  if (out.rate) {
    span(out.rate->suspect);
    if (out.rate->fail) span(*out.rate->fail);
  }
  if (out.flat) span(out.flat->tolerance);
  // The residual is a difference of two levels: its limits convert as spans.
  if (out.residual_range) {
    for (auto* range : {&out.residual_range->fail, &out.residual_range->suspect})
      if (*range) {
        span((*range)->first);
        span((*range)->second);
      }
  }
  if (out.residual_rate) {
    span(out.residual_rate->suspect);
    if (out.residual_rate->fail) span(*out.residual_rate->fail);
  }
  if (out.shift) span(out.shift->min_step);
  if (out.timing) span(out.timing->min_range);
  if (out.difference) {
    span(out.difference->suspect);
    if (out.difference->fail) span(*out.difference->fail);
  }
  // Threshold and clear are compared with the sample itself, so they convert as points on the
  // scale, not as spans.
  for (auto* alarm : {&out.high, &out.low})
    if (*alarm) {
      value((*alarm)->threshold);
      value((*alarm)->clear);
    }
  // One failed limit rejects the whole set, since a partly converted one would mix two units.
  if (!ok) return std::nullopt;
  return out;
}

// Whether an alarm changes state now: want is what the newest sample asks for, since when the
// samples first asked for it without a break. +1 raise, -1 clear, 0 nothing.
int Delayed(bool want_active, bool active, double t, const AlarmDelays& delays,
            std::optional<double>& since) {
  // A sample that agrees with the present state restarts the delay, so the request for a change
  // must hold without a break.
  if (want_active == active) {
    since.reset();
    return 0;
  }
  if (!since) since = t;
  // The small addition keeps rounding in the times from costing one more sample. With an on-delay
  // of 60 s and a first request at 1000, a sample at 1059 still waits and one at 1060 raises. With
  // no delay the first request acts at once.
  if (t - *since + 1e-6 < (want_active ? delays.on_seconds : delays.off_seconds)) return 0;
  since.reset();
  return want_active ? 1 : -1;
}

}  // namespace

StationQc::StationQc(const Store& store, const Clock& clock, MessageLog& messages,
                     LoggingState& logging, std::string qc_directory, std::string alarm_path)
    : store_(store),
      clock_(clock),
      messages_(messages),
      logging_(logging),
      files_(std::move(qc_directory), &messages),
      alarms_(&messages, std::move(alarm_path)) {
  // The alarms kept from the last run are loaded before the listener or the check below can raise
  // or clear any.
  alarms_.Load();
  started_utc_ = clock_.NowUtc();

  // The listener holds a bare this and may be called after this object is gone. The weak pointer
  // has expired by then, and the callback returns before it touches a member.
  std::weak_ptr<bool> alive = alive_;
  logging_.AddListener([this, alive](const LoggingState& state) {
    if (alive.expired()) return;
    if (!state.ok())
      alarms_.Raise("logging", AlarmKind::kLogging, "",
                    "Logging failed: " + state.What() + ": " + state.Reason(),
                    state.FailedSince().value_or(clock_.NowUtc()));
    else
      alarms_.Clear("logging", "logging OK again", clock_.NowUtc());
  });
  // A logging failure still standing from the last run is raised again at once.
  if (!logging_.ok())
    alarms_.Raise("logging", AlarmKind::kLogging, "",
                  "Logging failed: " + logging_.What() + ": " + logging_.Reason(),
                  logging_.FailedSince().value_or(clock_.NowUtc()));
}

StationQc::~StationQc() = default;

void StationQc::Configure(const IniDocument& ini, int64_t old_data_period_ms) {
  old_data_period_ms_ = old_data_period_ms;
  // Forgetting the last samples and moving the start to now gives each station a full period
  // before it counts as silent under the new setup.
  started_utc_ = clock_.NowUtc();
  last_sample_utc_ = {};
  // Set before the channels are built, because ResumeChannel trims what it reads back to this
  // number. A view of 10 points still keeps 64 records, and one of 500 keeps 502.
  recent_kept_ = static_cast<size_t>(std::clamp(store_.ViewPoints() + 2, 64, 20000));
  channels_.clear();
  for (int k = 0; k < store_.ChannelCount(); ++k) {
    auto c = std::make_unique<Channel>();
    c->index = k;
    const std::string& full = store_.Channel(k).full_name;
    c->name = full.substr(0, full.find(';'));
    c->limits_units = ini.ReadString(QcSectionName(c->name), "Units", UnitsOf(full));
    const SensorChannel& sc = store_.Channel(k);
    // The reference is in place before ResumeChannel pushes the old samples, so they too can be
    // judged against the prediction. The channel owns the object and its tests hold only a pointer
    // to it. Having a prediction is also what makes SampleLogged write a daily line for the
    // channel.
    if (predictions_ && sc.slot == kSlotTide) {
      c->prediction = std::make_unique<PredictionSlotReference>(*predictions_, sc.station);
      c->qc.SetPrediction(c->prediction.get());
    }
    std::vector<QcConfigProblem> problems;
    c->qc.Reset(ReadChannelQc(ini, c->name, &problems));
    for (const QcConfigProblem& p : problems) messages_.Warning("quality", "Test off: " + p.Text());
    if (c->qc.Config().AnyTest()) ResumeChannel(*c);
    channels_.push_back(std::move(c));
  }
  // Limits written in other units than the channel's are converted (or switched off) now.
  for (int k = 0; k < ChannelCount(); ++k) ChannelUnitsChanged(k);
  for (auto& c : channels_) FindPartner(*c);
}

void StationQc::FindPartner(Channel& c) {
  const auto folded = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  // Names match without regard to case, and a channel is never its own partner. If two channels
  // share the name, the later one is taken. The difference test is reset even when it is switched
  // off, so no earlier pairs stay behind.
  c.partner = -1;
  const auto& test = c.qc.Config().difference;
  c.difference.Reset(test.value_or(DifferenceTest{}));
  if (!test) return;
  for (int k = 0; k < ChannelCount(); ++k)
    if (k != c.index && folded(channels_[static_cast<size_t>(k)]->name) == folded(test->partner))
      c.partner = k;
  if (c.partner < 0)
    messages_.Warning("quality", c.name + ": the difference test's partner \"" + test->partner +
                                     "\" is not a channel: the test gives 2");
}

double StationQc::PartnerValue(const Channel& c, double t) const {
  if (c.partner < 0) return std::nan("");
  const Channel& p = *channels_[static_cast<size_t>(c.partner)];
  // Takes the partner's sample nearest in time, at most kPairSeconds away. On a tie the later
  // entry wins: for t = 105, samples at 100 and 110 are both 5 s off and the one at 110 is used.
  // Missing samples compete as well, so a gap at the very time gives no value instead of borrowing
  // a neighbour's.
  double best = std::nan("");
  double best_off = kPairSeconds;
  for (const auto& [time, value] : p.values) {
    const double off = std::fabs(time - t);
    if (off <= best_off) {
      best_off = off;
      best = value;
    }
  }
  if (std::isnan(best)) return best;
  // The partner's value in this channel's units; none when they do not convert.
  const std::string from = UnitsOf(store_.Channel(c.partner).full_name);
  const std::string to = UnitsOf(store_.Channel(c.index).full_name);
  // Equal texts skip the conversion, so two channels without units can still be compared.
  if (from == to) return best;
  return ConvertUnits(best, from, to).value_or(std::nan(""));
}

void StationQc::SetOldDataPeriod(int64_t old_data_period_ms) {
  if (old_data_period_ms == old_data_period_ms_) return;
  old_data_period_ms_ = old_data_period_ms;
  // Tick raises the alarms that a shorter period calls for; the loop below clears those that a
  // longer one no longer justifies.
  Tick();
  // A station whose silence is now within the period is no longer silent.
  const TDateTime now = clock_.NowUtc();
  for (int s = 1; s <= kStations; ++s) {
    if (!alarms_.IsActive(SilentId(s))) continue;
    const TDateTime last = last_sample_utc_[static_cast<size_t>(s - 1)].value_or(started_utc_);
    if (ToMilliseconds(now) - ToMilliseconds(last) <= old_data_period_ms_)
      alarms_.Clear(SilentId(s),
                    "Old Data Period now " + std::to_string(old_data_period_ms_ / 1000) + " s",
                    now);
  }
}

void StationQc::ChannelUnitsChanged(int channel) {
  if (channel < 0 || channel >= ChannelCount()) return;
  Channel& c = *channels_[static_cast<size_t>(channel)];
  const std::string units = UnitsOf(store_.Channel(channel).full_name);
  if (SameUnits(c.limits_units, units)) return;
  const std::string from = c.limits_units;
  const ChannelQcConfig& config = c.qc.Config();
  // With nothing to convert, the new units are simply adopted, without a reset or a message.
  if (!config.AnyTest() && !config.AnyAlarm()) {
    c.limits_units = units;
    return;
  }
  const std::string from_text = from.empty() ? "no units" : OperatorUnits(from);
  const std::string to_text = units.empty() ? "no units" : OperatorUnits(units);
  if (const auto converted = ConvertLimits(config, from, units)) {
    SetChannelConfig(channel, *converted);
    messages_.Info("quality", c.name + ": values arrive in " + to_text + "; its limits, set in " +
                                  from_text + ", are converted to " + to_text);
  } else {
    // The empty configuration also takes on the new units, so the old limits are not kept here for
    // a later change back.
    SetChannelConfig(channel, ChannelQcConfig{});
    messages_.Error("quality", c.name + ": values arrive in " + to_text +
                                   " but its limits are in " + from_text +
                                   ", which cannot be converted: its tests and "
                                   "alarms are off until its limits are set in " +
                                   to_text);
  }
}

void StationQc::SetChannelConfig(int channel, const ChannelQcConfig& config) {
  if (channel < 0 || channel >= ChannelCount()) return;
  Channel& c = *channels_[static_cast<size_t>(channel)];
  c.limits_units = UnitsOf(store_.Channel(channel).full_name);
  // The newest record still waits in the tests for its successor, and Reset would drop it.
  // Flushing first puts it in the file, where ResumeChannel finds it again.
  Flush();
  c.qc.Reset(config);
  FindPartner(c);
  c.recent.clear();
  // Runs and delays were counted against the old limits, so they start afresh.
  c.high_run = c.low_run = 0;
  c.high_since.reset();
  c.low_since.reset();
  c.qc_fail_since.reset();
  c.skip_next_written = false;
  if (config.AnyTest()) ResumeChannel(c);
  // Alarms the channel no longer has are cleared: their rule is gone.
  const TDateTime now = clock_.NowUtc();
  // Alarms that are still configured keep their state here; the next samples decide whether they
  // clear under the new limits.
  if (!config.high) alarms_.Clear("high:" + c.name, "alarm switched off", now);
  if (!config.low) alarms_.Clear("low:" + c.name, "alarm switched off", now);
  if (!config.qc_fail_alarm) alarms_.Clear("qc-fail:" + c.name, "alarm switched off", now);
}

void StationQc::ResumeChannel(Channel& c) {
  const double now = std::round(ToUnixSeconds(clock_.NowUtc()));
  const std::vector<QcRecord> records = files_.ReadRecent(c.name, now, kResumeSamples);
  // Pushing the old samples only rebuilds the state of the tests. The records that Push returns
  // are ignored, so nothing is written a second time.
  for (const QcRecord& r : records) c.qc.Push(r.time, r.value);
  // A level shift the operator accepted before the restart is found again in the samples read
  // back; their file says it was accepted.
  if (!records.empty() && records.back().Flag(QcTest::kShift) != QcFlag::kSuspect)
    c.qc.AcceptLevel();
  // The tests get all the samples read, while the recent list keeps the last of them with the
  // flags from the file. With 5000 read and 1000 kept, it starts at record 4000.
  const size_t from = records.size() > recent_kept_ ? records.size() - recent_kept_ : 0;
  c.recent.assign(records.begin() + static_cast<std::ptrdiff_t>(from), records.end());
  // The newest one read is in its file already.
  c.skip_next_written = !records.empty();
  // Taking the day from the file lets a restart across midnight still close the earlier day: if
  // the last record is in day 19999 and the next sample in day 20000, SampleLogged writes the line
  // for 19999.
  if (!records.empty()) c.utc_day = static_cast<int64_t>(std::floor(records.back().time / 86400));
}

std::optional<double> StationQc::AcceptLevel(int channel) {
  if (channel < 0 || channel >= ChannelCount()) return std::nullopt;
  Channel& c = *channels_[static_cast<size_t>(channel)];
  const std::optional<double> step = c.qc.AcceptLevel();
  if (!step) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%+.3f", *step);
  messages_.Info("quality", c.name + ": level accepted after a shift of " + text + " at " +
                                FormatIsoUtc(clock_.NowUtc()));
  return step;
}

const DifferenceQc* StationQc::Difference(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return nullptr;
  const Channel& c = *channels_[static_cast<size_t>(channel)];
  // Null also when the partner was not found, as no pair can be formed then. The pointer leads
  // into the Channel object, which Configure destroys, so it must not be kept across that call.
  return c.qc.Config().difference && c.partner >= 0 ? &c.difference : nullptr;
}

int StationQc::DifferencePartner(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return -1;
  return channels_[static_cast<size_t>(channel)]->partner;
}

const ChannelQc* StationQc::Tests(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return nullptr;
  return &channels_[static_cast<size_t>(channel)]->qc;
}

std::string StationQc::ChannelName(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return {};
  return channels_[static_cast<size_t>(channel)]->name;
}

const ChannelQcConfig* StationQc::Config(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return nullptr;
  return &channels_[static_cast<size_t>(channel)]->qc.Config();
}

const QcRecord* StationQc::Latest(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return nullptr;
  const Channel& c = *channels_[static_cast<size_t>(channel)];
  // Without a test SampleLogged never pushes samples into the tests, so there is no record to
  // give.
  return c.qc.Config().AnyTest() ? c.qc.Newest() : nullptr;
}

std::optional<QcRecord> StationQc::FlagsAt(int channel, TDateTime date, TDateTime time) const {
  if (channel < 0 || channel >= ChannelCount()) return std::nullopt;
  const Channel& c = *channels_[static_cast<size_t>(channel)];
  const double t = UnixOf(date, time);
  // Times rise from sample to sample, but for a clock set back now and then: look where they
  // rise, then among the newest.
  const auto at = std::lower_bound(c.recent.begin(), c.recent.end(), t - 0.0005,
                                   [](const QcRecord& r, double v) { return r.time < v; });
  if (at != c.recent.end() && std::fabs(at->time - t) < 0.0005) return *at;
  // After a clock set back the list is no longer sorted and the binary search can miss a record
  // that is there. Going backwards through at most 16 records finds the newest one with that time.
  const size_t newest = std::min<size_t>(c.recent.size(), 16);
  for (auto it = c.recent.rbegin(); it != c.recent.rbegin() + static_cast<std::ptrdiff_t>(newest);
       ++it)
    if (std::fabs(it->time - t) < 0.0005) return *it;
  return std::nullopt;
}

void StationQc::Record(Channel& c, const QcRecord& record, bool replace_newest) {
  // The newest record was added with flags that were not yet final; its finished version takes the
  // same place, so each sample has one entry.
  if (replace_newest && !c.recent.empty())
    c.recent.back() = record;
  else
    c.recent.push_back(record);
  while (c.recent.size() > recent_kept_) c.recent.pop_front();
}

void StationQc::SampleLogged(LoggedSample& sample) {
  const int channel = sample.channel;
  if (channel < 0 || channel >= ChannelCount()) return;
  Channel& c = *channels_[static_cast<size_t>(channel)];
  const int station = sample.station;
  const TDateTime now = clock_.NowUtc();
  // Done before the return for channels without tests or alarms, because a sample from any channel
  // shows that its station is alive.
  if (station >= 1 && station <= kStations) {
    last_sample_utc_[static_cast<size_t>(station - 1)] = now;
    alarms_.Clear(SilentId(station), "a sample arrived", now);
  }
  // A logging alarm loaded from the last run may see no change of state to clear it when logging
  // works from the start; the first logged sample does it instead.
  if (alarms_.IsActive("logging") && logging_.ok())
    alarms_.Clear("logging", "a sample was logged", now);

  const double t = UnixOf(sample.date, sample.time);
  const double v = sample.value.value_or(std::nan(""));
  // Kept for channels without tests too, since another channel may name this one as its partner.
  c.values.emplace_back(t, v);
  while (c.values.size() > kPairedSamples) c.values.pop_front();

  const ChannelQcConfig& config = c.qc.Config();
  if (!config.AnyTest() && !config.AnyAlarm()) return;

  const QcRecord* done = nullptr;
  QcRecord final;
  QcRecord newest;
  newest.time = t;
  newest.value = v;
  if (config.AnyTest()) {
    // Push gives back the sample before this one, or null when there is none. It is copied because
    // the difference flag is added here, after which the aggregate must be worked out again. That
    // verdict reaches the file and the recent list, but not the flags already logged with the
    // sample.
    if (const QcRecord* previous = c.qc.Push(t, v)) {
      // The sample before is final now; by now its partner's sample of the same time is in.
      final = *previous;
      if (config.difference && !final.Missing()) {
        final.flags[static_cast<size_t>(QcTest::kDifference)] =
            c.difference.Push(final.time, final.value, PartnerValue(c, final.time));
        final.aggregate = AggregateFlag(final.flags);
      }
      done = &final;
      // A sample read back or flushed has its line already, so only its entry in the recent list
      // is renewed. The text passed is still the previous sample's, which is why newest_text is
      // replaced only further down.
      if (!c.skip_next_written) files_.Append(c.name, *done, c.newest_text);
      Record(c, *done, true);
    }
    newest = *c.qc.Newest();
    Record(c, newest, false);
    // A tide channel's first sample of a UTC day closes the day before.
    const auto day = static_cast<int64_t>(std::floor(t / 86400));
    // The previous sample's line was written above, so the day's file is whole.
    if (c.prediction && c.utc_day && day > *c.utc_day) WriteDaily(c, *c.utc_day);
    c.utc_day = day;
    c.newest_text = sample.text;
    c.skip_next_written = false;
    SampleFlags& flags = sample.flags.emplace();
    for (size_t i = 0; i < kQcTests; ++i)
      flags.tests[i] = static_cast<uint8_t>(FlagValue(newest.flags[i]));
    flags.aggregate = static_cast<uint8_t>(FlagValue(newest.aggregate));
  }
  // A channel with alarms but no tests gets here with only the time and value set and no finished
  // record.
  CheckAlarms(c, newest, done);
}

void StationQc::CheckAlarms(Channel& c, const QcRecord& newest, const QcRecord* done) {
  const ChannelQcConfig& config = c.qc.Config();
  const TDateTime utc = FromUnixSeconds(newest.time);
  const std::string unit = UnitSuffix(c.limits_units);
  const auto threshold = [&](bool high, const ThresholdAlarm& a, int& run,
                             std::optional<double>& since) {
    const std::string id = (high ? "high:" : "low:") + c.name;
    const bool active = alarms_.IsActive(id);
    if (std::isnan(newest.value)) return;  // a missing sample neither raises nor clears
    const int step =
        ThresholdRule::Step(high, a.threshold, a.clear, a.samples, active, newest.value, run);
    // step asks for a change; 0 keeps the state as it is.
    const bool want = step > 0 ? true : step < 0 ? false : active;
    // A step of 0 counts as agreeing with the present state and restarts the delay. With an
    // on-delay of 60 s, requests at 0 and 30, a 0 at 40 and a new request at 50 raise the alarm at
    // 110 at the earliest.
    const int change = Delayed(want, active, newest.time, config.alarm_delays, since);
    if (change > 0)
      alarms_.Raise(id, high ? AlarmKind::kHigh : AlarmKind::kLow, c.name,
                    c.name + (high ? " above " : " below ") + LimitText(a.threshold) + unit + ": " +
                        ValueText(newest.value) + unit,
                    utc);
    else if (change < 0)
      alarms_.Clear(id,
                    (high ? "below " : "above ") + LimitText(a.clear) + unit + ": " +
                        ValueText(newest.value) + unit,
                    utc);
  };
  if (config.high) threshold(true, *config.high, c.high_run, c.high_since);
  if (config.low) threshold(false, *config.low, c.low_run, c.low_since);

  if (config.qc_fail_alarm && config.AnyTest()) {
    const std::string id = "qc-fail:" + c.name;
    // The sample before the newest fails again only when its spike has just been decided; a
    // failure it had when it was the newest is not one more now (the off-delay would never run).
    const bool done_fails =
        done && done->aggregate == QcFlag::kFail && done->Flag(QcTest::kSpike) == QcFlag::kFail;
    // When both samples fail, the newest gives the alarm its text and time. When only the spike
    // just decided fails, the alarm carries that sample's time, though the delay runs on the
    // newest one's.
    const QcRecord* failing = newest.aggregate == QcFlag::kFail ? &newest
                              : done_fails                      ? done
                                                                : nullptr;
    const bool active = alarms_.IsActive(id);
    // A missing sample that fails no test is no proof of recovery, so it leaves the alarm and its
    // running delay alone.
    if (!failing && newest.Missing()) return;
    const int change =
        Delayed(failing != nullptr, active, newest.time, config.alarm_delays, c.qc_fail_since);
    if (change > 0)
      alarms_.Raise(id, AlarmKind::kQcFail, c.name,
                    c.name + " failed " + FailedTests(*failing) + ": " + ValueText(failing->value) +
                        unit + RateText(c, *failing),
                    FromUnixSeconds(failing->time));
    else if (change < 0)
      alarms_.Clear(id, "passes its tests again: " + ValueText(newest.value) + unit, utc);
  }
}

std::string StationQc::RateText(const Channel& c, const QcRecord& failing) const {
  if (failing.Flag(QcTest::kRate) != QcFlag::kFail) return {};
  // The sample before the failing one, among the recent ones.
  const QcRecord* before = nullptr;
  // The last match in the list wins, and missing samples are passed over, so the rate may span a
  // gap. A value of 2.10 at 100 s and a failing 2.70 at 160 s give 0.60 / 60, shown as +0.01.
  for (const QcRecord& r : c.recent)
    if (r.time < failing.time - 0.0005 && !std::isnan(r.value)) before = &r;
  if (!before || failing.time - before->time <= 0) return {};
  const double rate = (failing.value - before->value) / (failing.time - before->time);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%+.4g", rate);
  const std::string per_second =
      c.limits_units.empty() ? " per second" : " " + OperatorUnits(c.limits_units) + "/s";
  return std::string(", rate ") + buffer + per_second;
}

void StationQc::WriteDaily(Channel& c, int64_t day) {
  const double start = static_cast<double>(day) * 86400;
  std::vector<SeriesSample> samples;
  std::vector<double> values;
  // The day is read back from its file, not from the recent list, which may hold less than a day.
  for (const QcRecord& r : files_.ReadDay(c.name, start)) {
    samples.push_back({r.time, r.value, {}});
    values.push_back(r.value);
  }
  if (values.empty()) return;
  MonthBefore month;
  // The 29 days before this one: for day 20000, days 19971 to 19999. Days without records are not
  // counted, so month.days tells how many really contributed. All these files are read while the
  // first sample of a new day is being logged.
  for (int64_t d = day - 29; d < day; ++d) {
    const std::vector<QcRecord> before = files_.ReadDay(c.name, static_cast<double>(d) * 86400);
    if (before.empty()) continue;
    for (const QcRecord& r : before) month.values.push_back(r.value);
    ++month.days;
  }
  const DailyQcResult result =
      CheckDay(start, values, MedianInterval(samples).value_or(60), month, c.qc.Config().daily);
  files_.AppendLine(DailyQcFileName(c.name, start), kDailyQcHeader, DailyQcLine(result));
}

std::string StationQc::SilentId(int station) const {
  return "silent:Station " + std::to_string(station);
}

void StationQc::Tick() {
  const TDateTime now = clock_.NowUtc();
  std::array<bool, kStations> has_channels{};
  for (int k = 0; k < store_.ChannelCount(); ++k) {
    const int s = store_.Channel(k).station;
    if (s >= 1 && s <= kStations) has_channels[static_cast<size_t>(s - 1)] = true;
  }
  for (int s = 1; s <= kStations; ++s) {
    // A station without channels can deliver no sample and would otherwise be reported silent for
    // good.
    if (!has_channels[static_cast<size_t>(s - 1)]) continue;
    // A station not heard since the start is timed from the start, so it too is reported once the
    // period has passed.
    const TDateTime last = last_sample_utc_[static_cast<size_t>(s - 1)].value_or(started_utc_);
    const int64_t silent_ms = ToMilliseconds(now) - ToMilliseconds(last);
    if (silent_ms > old_data_period_ms_)
      alarms_.Raise(SilentId(s), AlarmKind::kSilent, "Station " + std::to_string(s),
                    "Station " + std::to_string(s) + " silent: no sample for " +
                        std::to_string(silent_ms / 1000) + " s",
                    now);
  }
  alarms_.ExpireShelves(now);
  files_.SyncWritten();
}

void StationQc::Flush() {
  for (auto& c : channels_) {
    if (!c->qc.Config().AnyTest() || c->skip_next_written) continue;
    if (const QcRecord* newest = c->qc.Newest()) {
      files_.Append(c->name, *newest, c->newest_text);
      // Keeps the next sample, or a second Flush, from writing this record again. Its line
      // therefore keeps the flags it had at this moment, without what the next sample would have
      // decided.
      c->skip_next_written = true;
    }
  }
  files_.SyncWritten();
}

}  // namespace hl
