#include "network/Follower.h"

#include <cmath>

#include "base/NumberFormat.h"
#include "network/Network.h"
#include "network/SamplePayload.h"
#include "network/Topics.h"

namespace hl::net {
namespace {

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
  if (browsing_) filters.push_back({prefix + "/+/+/+", true});
  network_.SetSubscriptions(std::move(filters));
}

void Follower::Browse(bool on) {
  if (browsing_ == on) return;
  browsing_ = on;
  Subscribe();
}

bool Follower::Follows(int station) const {
  return station >= 1 && station <= kStations &&
         settings_.follow[static_cast<size_t>(station - 1)].Active();
}

Follower::Health Follower::HealthOf(int station) const {
  if (!Follows(station)) return Health::kNotFollowed;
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
    default:
      text += "no status yet";
  }
  if (const auto& t = last_time_[static_cast<size_t>(station - 1)])
    text += ", last sample " + FormatDateTime(*t);
  return text;
}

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
  known_.insert(parts->site + "/" + parts->station);
  int station = 0;
  for (int n = 1; n <= kStations; ++n) {
    const FollowSetting& f = settings_.follow[static_cast<size_t>(n - 1)];
    if (f.Active() && f.site == parts->site && f.station == parts->station) station = n;
  }
  if (station == 0) {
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
  const int64_t past_ms = int64_t{settings_.follow_past_limit_h} * 3600 * 1000;
  if (now_ms - t_ms > past_ms)
    return Ignore(topic, "its time " + FormatIsoUtc(m.time) + " lies more than " +
                             std::to_string(settings_.follow_past_limit_h) + " hours in the past");
  const ValueRange& range = settings_.follow_ranges[static_cast<size_t>(m.slot)];
  if (m.value && (!std::isfinite(*m.value) || !range.Holds(*m.value)))
    return Ignore(topic, "its value " + FormatReal(*m.value) + " is out of range for " +
                             SlotKindName(m.slot) + " (" + FormatReal(range.min) + " to " +
                             FormatReal(range.max) + ")");
  if (m.spread && (!std::isfinite(*m.spread) || *m.spread < 0 || *m.spread > 1e6))
    return Ignore(topic, "its spread " + FormatReal(*m.spread) + " is out of range");

  const size_t index = static_cast<size_t>(station - 1);
  const int64_t t_s = t_ms / 1000;
  Prune(station, now_ms / 1000);
  auto& filed = filed_times_[index];
  const uint32_t bit = 1u << m.slot;
  if (const auto it = filed.find(t_s); it != filed.end() && (it->second & bit) != 0) {
    ++duplicates_;
    return;
  }
  auto& last = last_time_[index];
  if (last && t_ms < ToMilliseconds(*last)) {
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
  if (!last || ToMilliseconds(m.time) != ToMilliseconds(*last)) ClearPairs(latest);
  last = m.time;
  latest.pairs[static_cast<size_t>(m.slot - kSlotTide)] = {m.value.value_or(kNoDataValue),
                                                           m.spread.value_or(0.0)};
  ParsedSample sample;
  sample.station = station;
  sample.instant = m.time;
  sample.date = DatePart(m.time);
  sample.time = TimePart(m.time);
  filing_station_ = station;
  store_.SetListener(this);
  store_.StoreSample(sample, latest);
  store_.SetListener(&forward_);
  filing_station_ = 0;
  ++filed_;
}

void Follower::Prune(int station, int64_t now_s) {
  const size_t index = static_cast<size_t>(station - 1);
  // Once a minute is enough: the bound is hours.
  if (now_s - pruned_at_[index] < 60) return;
  pruned_at_[index] = now_s;
  auto& filed = filed_times_[index];
  const int64_t oldest = now_s - int64_t{settings_.follow_past_limit_h} * 3600 - 1;
  filed.erase(filed.begin(), filed.lower_bound(oldest));
}

void Follower::SampleLogged(LoggedSample& sample) {
  if (settings_.follow[static_cast<size_t>(filing_station_ - 1)].files)
    forward_.SampleLogged(sample);
}

void Follower::SaveBackupData(int channel) {
  if (settings_.follow[static_cast<size_t>(filing_station_ - 1)].files)
    forward_.SaveBackupData(channel);
}

void Follower::Update_Data() {
  forward_.Update_Data();
}

}  // namespace hl::net
