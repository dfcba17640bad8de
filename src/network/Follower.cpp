/*
 * Files samples received from other sites as samples of local stations. The settings become
 * subscriptions; a message is then either a site's status, kept for the health texts, or a sample
 * that has to pass checks on topic, time, range and repetition. An accepted sample goes into the
 * store, which reports back to this class as its listener, so that logging can be held back per
 * station. A sample sent again for an older time bypasses the store and goes to the files. Jumps
 * in the sequence numbers lead to requests to the publisher for what is missing.
 */
#include "network/Follower.h"

#include <algorithm>
#include <cmath>

#include "base/NumberFormat.h"
#include "network/Network.h"
#include "network/SamplePayload.h"
#include "network/Topics.h"

namespace hl::net {
namespace {

// No value and a spread of 0: a channel that has not come for the current time reads as missing
// instead of keeping an older value.
void ClearPairs(LatestValues& latest) {
  for (ValuePair& p : latest.pairs) p = {kNoDataValue, 0.0};
}

}  // namespace

Follower::Follower(Network& network, Store& store, StoreListener& forward, MessageLog& log,
                   const Clock& clock)
    : network_(network), store_(store), forward_(forward), log_(log), clock_(clock) {
  for (LatestValues& l : latest_) ClearPairs(l);
}

Follower::~Follower() = default;

// Stations count from 1 and the arrays from 0, hence n - 1 here and below. The settings are stored
// before Subscribe, which builds its filters from them.
void Follower::Apply(const NetworkSettings& settings) {
  settings_ = settings;
  for (int n = 1; n <= kStations; ++n) {
    const FollowSetting& f = settings_.follow[static_cast<size_t>(n - 1)];
    if (f.Active())
      log_.Info("network", "Station " + std::to_string(n) + " follows " + f.station + " at " +
                               f.site + (f.files ? ", logged to its files" : ""));
  }
  Subscribe();
}

// Builds the full list anew from the settings and browsing_. With prefix "p", station "A" at
// "north" gives the filter "p/north/A/+", where + stands for one level, the channel. The set of
// sites keeps two stations of one site from asking for its status twice.
void Follower::Subscribe() {
  std::vector<Subscription> filters;
  const std::string prefix = TopicPrefix(settings_.prefix);
  std::set<std::string> sites;
  for (const FollowSetting& f : settings_.follow) {
    if (!f.Active()) continue;
    // The newest sample of each channel is retained: wanted once, not again at every
    // reconnection of a kept session, where it would be a duplicate of what was filed.
    filters.push_back({prefix + "/" + f.site + "/" + f.station + "/+", false});
    sites.insert(f.site);
  }
  // A site's status is wanted at every connection: it tells the followed slots' health.
  for (const std::string& site : sites) filters.push_back({StatusTopic(prefix, site), true});
  // Matches any site, station and channel under the prefix, so that OnMessage can collect the
  // names in known_.
  if (browsing_) filters.push_back({prefix + "/+/+/+", true});
  network_.SetSubscriptions(std::move(filters));
}

void Follower::Browse(bool on) {
  if (browsing_ == on) return;
  browsing_ = on;
  Subscribe();
}

// The range check makes this the guard for code that goes on to index the arrays with station - 1.
bool Follower::Follows(int station) const {
  return station >= 1 && station <= kStations &&
         settings_.follow[static_cast<size_t>(station - 1)].Active();
}

Follower::Health Follower::HealthOf(int station) const {
  if (!Follows(station)) return Health::kNotFollowed;
  // Tested before the stored status, which may be out of date while the connection is down.
  if (!network_.Connected()) return Health::kBrokerAway;
  const auto it = site_status_.find(settings_.follow[static_cast<size_t>(station - 1)].site);
  return it == site_status_.end() ? Health::kUnknown : it->second;
}

std::string Follower::HealthText(int station) const {
  if (!Follows(station)) return {};
  const FollowSetting& f = settings_.follow[static_cast<size_t>(station - 1)];
  std::string text = f.station + " at " + f.site + ": ";
  switch (HealthOf(station)) {
    case Health::kOnline:
      text += "online";
      break;
    case Health::kOffline: {
      text += "lost (offline";
      const auto since = site_status_since_.find(f.site);
      if (since != site_status_since_.end()) text += " since " + FormatTime(since->second);
      text += ")";
      break;
    }
    case Health::kBrokerAway:
      text += "lost (broker away)";
      break;
    // An unfollowed station has returned above, so what is left is a site that has sent no status.
    default:
      text += "no status yet";
  }
  if (const auto& t = last_time_[static_cast<size_t>(station - 1)])
    text += ", last sample " + FormatDateTime(*t);
  return text;
}

// Counts each refusal but limits the notes: of five in quick succession the first is logged and
// four are counted, and the next one after the interval says "and 4 more".
void Follower::Ignore(const std::string& topic, const std::string& why) {
  ++ignored_;
  const int64_t now = ToMilliseconds(clock_.NowUtc());
  // A broker that floods bad messages cannot flood the log: one note per topic a minute, and a
  // bounded table of topics.
  if (reported_.size() > 1000) reported_.clear();
  auto [it, fresh] = reported_.try_emplace(topic, now, 0);
  if (!fresh && now - it->second.first < kReportEveryMs) {
    ++it->second.second;
    return;
  }
  const int held = fresh ? 0 : it->second.second;
  it->second = {now, 0};
  std::string shown = topic.size() > 200 ? topic.substr(0, 200) + "..." : topic;
  log_.Warning(
      "network",
      "Ignored a message on " + shown + ": " + why +
          (held > 0 ? " (and " + std::to_string(held) + " more since the last note)" : ""));
}

// Stops at the first check that fails. Refusals come before the sample is marked as filed, so a
// corrected copy with the same time can still be taken.
void Follower::OnMessage(const std::string& topic, const std::string& payload) {
  const std::string prefix = TopicPrefix(settings_.prefix);
  // The status of a followed site: "online", or "offline" (the last will, or a goodbye).
  const std::string status_tail = std::string("/") + kStatusLevel;
  if (topic.ends_with(status_tail) && topic.starts_with(prefix + "/")) {
    const std::string site =
        topic.substr(prefix.size() + 1, topic.size() - prefix.size() - 1 - status_tail.size());
    Health h;
    if (payload == "online") {
      h = Health::kOnline;
    } else if (payload == "offline") {
      h = Health::kOffline;
    } else {
      Ignore(topic, "a status is \"online\" or \"offline\"");
      return;
    }
    // Acts on a change alone: an "offline" delivered again after a reconnection neither moves the
    // since time nor repeats the log note.
    auto it = site_status_.find(site);
    if (it == site_status_.end() || it->second != h) {
      site_status_[site] = h;
      site_status_since_[site] = clock_.NowUtc();
      for (int n = 1; n <= kStations; ++n) {
        if (!Follows(n) || settings_.follow[static_cast<size_t>(n - 1)].site != site) continue;
        if (h == Health::kOffline)
          log_.Warning("network",
                       "Followed station " + std::to_string(n) + " lost: " + site + " is offline");
        else
          log_.Info("network", "Followed station " + std::to_string(n) + ": " + site + " online");
      }
    }
    return;
  }

  const auto parts = SplitSampleTopic(prefix, topic);
  if (!parts) return;  // another kind of topic under the prefix: not ours to read
  // Recorded before the search for a local follower, so that browsing also learns of stations not
  // followed here.
  known_.insert(parts->site + "/" + parts->station);
  int station = 0;
  for (int n = 1; n <= kStations; ++n) {
    const FollowSetting& f = settings_.follow[static_cast<size_t>(n - 1)];
    if (f.Active() && f.site == parts->site && f.station == parts->station) station = n;
  }
  if (station == 0) {
    // While browsing, such messages are expected and do not count as ignored.
    if (!browsing_)
      Ignore(topic, "no local station follows " + parts->station + " at " + parts->site);
    return;
  }

  auto decoded = DecodeSample(payload);
  if (auto* why = std::get_if<std::string>(&decoded)) return Ignore(topic, *why);
  const SampleMessage& m = std::get<SampleMessage>(decoded);
  if (TopicLevel(m.channel) != parts->channel)
    return Ignore(topic, "its channel \"" + m.channel + "\" is not the topic's");
  // Predicted tide and surge are computed here from the local prediction file; slot 14 is
  // never filed.
  if (m.slot < kSlotTide || m.slot > 13) return;
  if (store_.ColumnOf(station, m.slot) == 0)
    return Ignore(topic, "local station " + std::to_string(station) + " has no channel in slot " +
                             std::to_string(m.slot));
  const TDateTime now = clock_.NowUtc();
  const int64_t now_ms = ToMilliseconds(now);
  const int64_t t_ms = ToMilliseconds(m.time);
  if (t_ms - now_ms > kFutureLimitMs)
    return Ignore(topic, "its time " + FormatIsoUtc(m.time) + " lies in the future");
  // Widened before multiplying: 720 hours are 2,592,000,000 ms, more than a 32-bit int holds.
  const int64_t past_ms = int64_t{settings_.follow_past_limit_h} * 3600 * 1000;
  if (now_ms - t_ms > past_ms)
    return Ignore(topic, "its time " + FormatIsoUtc(m.time) + " lies more than " +
                             std::to_string(settings_.follow_past_limit_h) + " hours in the past");
  // A sample without a value passes and is filed as no data. The isfinite test refuses NaN and
  // infinity whatever the range.
  const ValueRange& range = settings_.follow_ranges[static_cast<size_t>(m.slot)];
  if (m.value && (!std::isfinite(*m.value) || !range.Holds(*m.value)))
    return Ignore(topic, "its value " + FormatReal(*m.value) + " is out of range for " +
                             SlotKindName(m.slot) + " (" + FormatReal(range.min) + " to " +
                             FormatReal(range.max) + ")");
  if (m.spread && (!std::isfinite(*m.spread) || *m.spread < 0 || *m.spread > 1e6))
    return Ignore(topic, "its spread " + FormatReal(*m.spread) + " is out of range");

  const size_t index = static_cast<size_t>(station - 1);
  // Repeats are recognised by whole second and slot: filed_times_ maps a second to a mask with one
  // bit per slot, 512 for slot 9. The slot check above keeps the shift within the mask.
  const int64_t t_s = t_ms / 1000;
  Prune(station, now_ms / 1000);
  auto& filed = filed_times_[index];
  const uint32_t bit = 1u << m.slot;
  // Comes before the duplicate test, so even a repeated message can set off a request that was
  // waiting for its interval. Samples sent again on request are left out, as they are not part of
  // the live run of numbers.
  if (!m.backfill) CheckSequence(station, m, now_ms);
  if (const auto it = filed.find(t_s); it != filed.end() && (it->second & bit) != 0) {
    ++duplicates_;
    return;
  }
  auto& last = last_time_[index];
  if (m.backfill && last && t_ms < ToMilliseconds(*last)) {
    // Sent again on request, for a time the follower has no sample of: it fills the gap in the
    // files and leaves the store's rows (the newest sample first) as they are.
    if (!Asked(station, m.slot, t_s)) return;
    filed[t_s] |= bit;
    FileIntoGap(station, m);
    return;
  }
  if (last && t_ms < ToMilliseconds(*last)) {
    // One sample far ahead of the clock must not block the station until the clock catches up. If
    // the last one filed is for 12:30 and it is now 12:00, a sample for 12:00 is refused when the
    // allowed skew covers the 30 minutes, and taken with a warning when it does not.
    if (ToMilliseconds(*last) - now_ms <= kClockSkewMs)
      return Ignore(topic, "its time " + FormatIsoUtc(m.time) +
                               " is older than the sample being filed (" + FormatIsoUtc(*last) +
                               "); it came too late for its row");
    log_.Warning("network", "Followed station " + std::to_string(station) + ": the sample at " +
                                FormatIsoUtc(*last) +
                                " was ahead of the clock; following goes on from " +
                                FormatIsoUtc(m.time));
  }
  filed[t_s] |= bit;
  LatestValues& latest = latest_[static_cast<size_t>(station - 1)];
  // Channels of one time arrive as separate messages and build up in `latest`: the second channel
  // for 12:00:00 is stored together with the first, while the first one for 12:00:10 starts from
  // an empty set.
  if (!last || ToMilliseconds(m.time) != ToMilliseconds(*last)) ClearPairs(latest);
  last = m.time;
  latest.pairs[static_cast<size_t>(m.slot - kSlotTide)] = {m.value.value_or(kNoDataValue),
                                                           m.spread.value_or(0.0)};
  ParsedSample sample;
  sample.station = station;
  sample.instant = m.time;
  sample.date = DatePart(m.time);
  sample.time = TimePart(m.time);
  // The listener methods below need to know whose files setting applies. This object therefore
  // listens for the length of the call, with the station noted, and then forward_ takes over
  // again.
  filing_station_ = station;
  store_.SetListener(this);
  store_.StoreSample(sample, latest);
  store_.SetListener(&forward_);
  filing_station_ = 0;
  ++filed_;
}

// A stored number of 0 means none seen yet. If number 10 came at second 600 and 14 comes at 840,
// three samples are missing and the gap runs from 601 to 840. The end is the new sample's own
// second, whose repeat falls to the duplicate test.
void Follower::CheckSequence(int station, const SampleMessage& m, int64_t now_ms) {
  if (!m.seq || m.slot < 0 || m.slot >= kSlotsPerStation) return;
  Sequence& s = sequences_[static_cast<size_t>(station - 1)][static_cast<size_t>(m.slot)];
  const int64_t t_s = ToMilliseconds(m.time) / 1000;
  // Numbers between the last one and this never came: their samples lie between the two times.
  if (s.seq != 0 && *m.seq > s.seq + 1 && t_s > s.time_s + 1) {
    // A gap still waiting to be asked for is widened, so that one request covers both.
    s.gap_from_s = s.gap_from_s != 0 ? std::min(s.gap_from_s, s.time_s + 1) : s.time_s + 1;
    s.gap_to_s = std::max(s.gap_to_s, t_s);
    log_.Warning("network", "Followed station " + std::to_string(station) + ": " +
                                std::to_string(*m.seq - s.seq - 1) + " samples of " + m.channel +
                                " between " + FormatIsoUtc(FromMilliseconds(s.time_s * 1000)) +
                                " and " + FormatIsoUtc(m.time) + " did not come");
  }
  // A number no newer is a message delivered again: it says nothing of what is missing.
  if (*m.seq > s.seq) {
    s.seq = *m.seq;
    s.time_s = t_s;
    s.channel = m.channel;
  }
  // A gap found too soon after the last request stays noted and is asked for at a later message of
  // the same slot.
  if (s.gap_from_s != 0 && now_ms - s.asked_ms >= kBackfillEveryMs)
    RequestBackfill(station, m.slot, now_ms);
}

void Follower::RequestBackfill(int station, int slot, int64_t now_ms) {
  Sequence& s = sequences_[static_cast<size_t>(station - 1)][static_cast<size_t>(slot)];
  const FollowSetting& f = settings_.follow[static_cast<size_t>(station - 1)];
  const int64_t to = s.gap_to_s;
  // What lies further back than the past limit would be refused when it came, and the
  // publisher sends a day at most.
  const int64_t oldest = now_ms / 1000 - int64_t{settings_.follow_past_limit_h} * 3600;
  // The latest of the three starts wins, which cuts off the older part. With a limit of 24 hours
  // and a gap that ended 30 hours ago, the start lies after the end and nothing is asked.
  const int64_t from = std::max({s.gap_from_s, oldest, to - kBackfillMaxSeconds});
  // Cleared before the early return, so a gap too old to fetch is given up instead of being tried
  // again.
  s.gap_from_s = s.gap_to_s = 0;
  s.asked_ms = now_ms;
  if (from >= to) return;
  const std::string from_text = FormatIsoUtc(FromMilliseconds(from * 1000));
  const std::string to_text = FormatIsoUtc(FromMilliseconds(to * 1000));
  network_.PublishMessage(BackfillTopic(settings_.prefix, f.site, f.station),
                          "{\"channel\":\"" + JsonEscape(s.channel) + "\",\"from\":\"" + from_text +
                              "\",\"to\":\"" + to_text + "\"}",
                          false);
  ++backfill_requests_;
  // Asked checks samples against these periods; once the oldest drops out, late answers for it are
  // no longer taken.
  if (s.asked.size() >= kAskedKept) s.asked.pop_front();
  s.asked.emplace_back(from, to);
  log_.Info("network", "Followed station " + std::to_string(station) + ": asked " + f.station +
                           " at " + f.site + " to send " + s.channel + " from " + from_text +
                           " to " + to_text + " again");
}

// Both ends belong to the period, and one matching period is enough.
bool Follower::Asked(int station, int slot, int64_t t_s) const {
  if (slot < 0 || slot >= kSlotsPerStation) return false;
  const Sequence& s = sequences_[static_cast<size_t>(station - 1)][static_cast<size_t>(slot)];
  return std::any_of(s.asked.begin(), s.asked.end(), [t_s](const auto& period) {
    return t_s >= period.first && t_s <= period.second;
  });
}

// The sample is counted even when the station's files are off or file_gap_sample is not set.
void Follower::FileIntoGap(int station, const SampleMessage& m) {
  ++gaps_filled_;
  if (!settings_.follow[static_cast<size_t>(station - 1)].files || !file_gap_sample) return;
  for (int k = 0; k < store_.ChannelCount(); ++k) {
    const SensorChannel& ch = store_.Channel(k);
    if (ch.station != station || ch.slot != m.slot) continue;
    LoggedSample sample;
    sample.station = station;
    sample.channel = k;
    sample.date = DatePart(m.time);
    sample.time = TimePart(m.time);
    // The text is made first, through the column's mask, and the number is then taken from the
    // text, so that the two agree after rounding.
    sample.text =
        NumberMask(store_.ColumnMask(ch.value_column)).Format(m.value.value_or(kNoDataValue));
    sample.spread_text =
        NumberMask(store_.ColumnMask(ch.spread_column)).Format(m.spread.value_or(0.0));
    sample.value = LoggedValueOf(sample.text);
    sample.spread = LoggedValueOf(sample.spread_text);
    file_gap_sample(sample);
    return;
  }
}

void Follower::Prune(int station, int64_t now_s) {
  const size_t index = static_cast<size_t>(station - 1);
  // Once a minute is enough: the bound is hours.
  if (now_s - pruned_at_[index] < 60) return;
  pruned_at_[index] = now_s;
  auto& filed = filed_times_[index];
  // Forgets times that OnMessage would refuse as too old anyway, with a second to spare: at second
  // 100000 and a limit of 24 hours, entries before 13599 go.
  const int64_t oldest = now_s - int64_t{settings_.follow_past_limit_h} * 3600 - 1;
  filed.erase(filed.begin(), filed.lower_bound(oldest));
}

// Needs filing_station_ to be set, as it is while OnMessage stores a sample; 0 would index outside
// the array.
void Follower::SampleLogged(LoggedSample& sample) {
  if (settings_.follow[static_cast<size_t>(filing_station_ - 1)].files)
    forward_.SampleLogged(sample);
}

void Follower::SaveBackupData(int channel) {
  if (settings_.follow[static_cast<size_t>(filing_station_ - 1)].files)
    forward_.SaveBackupData(channel);
}

// Passed on whatever the files setting says, unlike the two above.
void Follower::Update_Data() {
  forward_.Update_Data();
}

}  // namespace hl::net
