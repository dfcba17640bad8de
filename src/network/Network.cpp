#include "network/Network.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "base/DurableReplace.h"
#include "base/LineReader.h"
#include "base/RegularFile.h"
#include "network/Topics.h"

namespace hl::net {

Network::Network(Scheduler& scheduler, MessageLog& log, std::string root)
    : scheduler_(scheduler),
      log_(log),
      root_(std::move(root)),
      client_(scheduler),
      sync_job_(scheduler) {
  retry_timer_ = scheduler_.CreateTimer();
  retry_timer_->SetOnTimeout([this] {
    retry_timer_->Stop();
    if (running_ && !client_.Connected() && !client_.Connecting()) StartConnection();
  });
  pace_timer_ = scheduler_.CreateTimer();
  pace_timer_->SetOnTimeout([this] {
    pace_timer_->Stop();
    Pump();
  });
  sync_timer_ = scheduler_.CreateTimer();
  sync_timer_->SetInterval(1000);
  sync_timer_->SetOnTimeout([this] { SyncSpool(); });
  client_.on_connected = [this] { OnConnected(); };
  client_.on_lost = [this](const std::string& reason) { OnLost(reason); };
  client_.on_published = [this](int id) { OnPublished(id); };
  client_.on_message = [this](const std::string& t, const std::string& p, bool r) {
    if (backfill_handler_ && !r) {
      // "<prefix>/<site>/<station>/$backfill" of this station's own site.
      const std::string filter = BackfillFilter();
      const std::string head = filter.substr(0, filter.size() - std::string("+/$backfill").size());
      const std::string tail = std::string("/") + kBackfillLevel;
      if (t.size() > head.size() + tail.size() && t.rfind(head, 0) == 0 && t.ends_with(tail)) {
        const std::string station = t.substr(head.size(), t.size() - head.size() - tail.size());
        if (station.find('/') == std::string::npos) backfill_handler_(station, p);
        return;
      }
    }
    if (on_message) on_message(t, p, r);
  };
}

Network::~Network() {
  *alive_ = false;
  retry_timer_->Stop();
  sync_timer_->Stop();
  pace_timer_->Stop();
}

bool Network::Configure(const NetworkSettings& settings) {
  const bool was_running = running_;
  if (was_running) Stop();
  settings_ = settings;
  if (!settings_.enabled) {
    if (was_running) log_.Info("network", "Network off");
    return true;
  }

  BrokerOptions o;
  o.host = settings_.host;
  o.port = settings_.port;
  const std::string site = SiteName(settings_);
  o.client_id =
      settings_.client_id.empty() ? "harbourline-" + TopicLevel(site) : settings_.client_id;
  o.tls = settings_.tls;
  o.ca_file = settings_.ca_file;
  o.cert_file = settings_.cert_file;
  o.key_file = settings_.key_file;
  o.mqtt5 = settings_.mqtt5;
  // A kept session lets the broker queue what followed stations publish while this one is away.
  o.session_expiry_s = settings_.session_expiry_s;
  o.will_topic = StatusTopic(settings_.prefix, site);
  o.will_payload = "offline";
  if (!settings_.credentials_file.empty()) {
    auto c = ReadCredentials(settings_.credentials_file);
    if (auto* why = std::get_if<std::string>(&c)) {
      log_.Error("network", "Network not started: " + *why);
      return false;
    }
    o.username = std::get<Credentials>(c).username;
    o.password = std::get<Credentials>(c).password;
  }
  options_ = o;

  if (!spool_) {
    spool_ = std::make_unique<Spool>(root_ + "/Data/Spool",
                                     static_cast<uint64_t>(settings_.spool_limit_mb) << 20, &log_);
    if (auto why = spool_->Open()) {
      log_.Error("network", "Network not started: " + *why);
      spool_.reset();
      return false;
    }
  }
  running_ = true;
  retry_ms_ = kRetryFirstMs;
  connected_at_ms_ = -1;
  short_connections_ = 0;
  id_clash_ = false;
  // Credentials are named by user only: the password never reaches a log.
  log_.Info("network", "Network on: broker " + o.host + ":" + std::to_string(o.port) +
                           (o.tls ? " with TLS" : "") +
                           (o.username.empty() ? "" : " as user " + o.username) + ", site " + site);
  sync_timer_->Start();
  StartConnection();
  return true;
}

void Network::Stop() {
  if (!running_) return;
  running_ = false;
  retry_timer_->Stop();
  if (client_.Connected())
    client_.Publish(StatusTopic(settings_.prefix, SiteName(settings_)), "offline", 1, true);
  client_.Disconnect();
  in_flight_.clear();
  sync_timer_->Stop();
  sync_job_.Finish();
  if (spool_) {
    // At shutdown the last lines are made durable here: nothing runs after.
    if (auto job = spool_->Sync()) job();
  }
  // A clean stop keeps the exact numbers: the next start goes on without a gap.
  if (sequence_loaded_ && !sequence_.empty()) SaveSequence(sequence_);
  away_since_.reset();
  if (on_state_changed) on_state_changed();
}

void Network::StartConnection() {
  client_.Connect(options_);
  if (on_state_changed) on_state_changed();
}

std::string Network::StateText() const {
  if (!running_) return "Broker off";
  if (id_clash_) return "Broker: another client uses the id " + options_.client_id;
  if (client_.Connected()) return "Broker connected";
  if (away_since_) return "Broker away since " + FormatTime(*away_since_) + ": " + away_reason_;
  return "Broker connecting";
}

void Network::OnConnected() {
  connected_at_ms_ = ToMilliseconds(scheduler_.clock().NowUtc());
  // While another client takes the id over, the waits grow (each connection knocks it off) and
  // the comings and goings are not noted one by one: the clash was.
  if (id_clash_) {
  } else if (away_since_) {
    retry_ms_ = kRetryFirstMs;
    log_.Info("network", "Broker back after being away since " + FormatIsoUtc(*away_since_));
    away_since_.reset();
  } else {
    retry_ms_ = kRetryFirstMs;
    log_.Info("network",
              "Broker connected: " + options_.host + ":" + std::to_string(options_.port));
  }
  const std::string site = SiteName(settings_);
  client_.Publish(StatusTopic(settings_.prefix, site), "online", 1, true);
  if (!logging_json_.empty())
    client_.Publish(LoggingTopic(settings_.prefix, site), logging_json_, 1, true);
  if (!link_json_.empty()) client_.Publish(LinkTopic(settings_.prefix, site), link_json_, 1, true);
  if (!station_json_.empty())
    client_.Publish(StationTopic(settings_.prefix, site), station_json_, 1, true);
  for (const Subscription& s : subscriptions_) client_.Subscribe(s.filter, 1, s.retained_again);
  if (backfill_handler_) client_.Subscribe(BackfillFilter(), 1, false);
  // What was in flight on the last connection goes again, in order.
  in_flight_.clear();
  if (spool_) spool_->Rewind();
  Pump();
  if (on_state_changed) on_state_changed();
}

void Network::OnLost(const std::string& reason) {
  in_flight_.clear();
  if (!running_) return;
  if (connected_at_ms_ >= 0) {
    const int64_t held = ToMilliseconds(scheduler_.clock().NowUtc()) - connected_at_ms_;
    // Once the clash is known the other client comes back at most kRetryMaxMs apart, so only a
    // connection that held longer than that says it is over.
    const int64_t short_ms = id_clash_ ? 2 * kRetryMaxMs : kShortConnectionMs;
    short_connections_ = held < short_ms ? short_connections_ + 1 : 0;
    if (short_connections_ >= kShortConnectionsForClash && !id_clash_) {
      id_clash_ = true;
      log_.Error("network",
                 "Broker ends the connection each time it is made: another client uses "
                 "the id " +
                     options_.client_id +
                     "; give each installation its own Client Id (tries go on, "
                     "further apart)");
    } else if (short_connections_ == 0 && id_clash_) {
      id_clash_ = false;
      log_.Info("network", "Broker connection held again with the id " + options_.client_id);
    }
  }
  connected_at_ms_ = -1;
  if (!away_since_ && !id_clash_) {
    away_since_ = scheduler_.clock().NowUtc();
    away_reason_ = reason;
    log_.Warning("network", "Broker away: " + reason + "; samples are kept in the spool");
  }
  retry_timer_->SetInterval(retry_ms_);
  retry_timer_->Start();
  retry_ms_ = std::min(retry_ms_ * 2, kRetryMaxMs);
  if (on_state_changed) on_state_changed();
}

void Network::OnPublished(int id) {
  const auto it = in_flight_.find(id);
  // Status, logging and link messages are acknowledged too, but have no spool record and so no
  // entry here.
  if (it == in_flight_.end()) return;
  if (spool_) spool_->Acknowledge(it->second);
  in_flight_.erase(it);
  Pump();
}

std::string Network::Topic(const SampleMessage& m) const {
  return SampleTopic(settings_.prefix, SiteName(settings_), m.station_name, m.channel);
}

void Network::PublishSample(const SampleMessage& message) {
  if (!running_ || !spool_ || !settings_.publish) return;
  if (!sequence_loaded_) LoadSequence();
  SampleMessage numbered = message;
  numbered.backfill = false;
  const std::string topic = Topic(message);
  uint64_t& last = sequence_[topic];
  numbered.seq = ++last;
  uint64_t& reserved = reserved_[topic];
  if (last > reserved) {
    reserved = last + kSequenceBlock;
    SaveSequence(reserved_);
  }
  spool_->Append(topic, EncodeSample(numbered), true);
  Pump();
}

void Network::PublishBackfill(const SampleMessage& message) {
  if (!running_ || !spool_) return;
  SampleMessage marked = message;
  marked.seq.reset();
  marked.backfill = true;
  // Not retained: the channel's retained message stays its newest sample.
  spool_->Append(Topic(marked), EncodeSample(marked), false);
  Pump();
}

uint64_t Network::LastSequence(const SampleMessage& message) const {
  const auto it = sequence_.find(Topic(message));
  return it == sequence_.end() ? 0 : it->second;
}

void Network::LoadSequence() {
  sequence_loaded_ = true;
  sequence_.clear();
  reserved_.clear();
  // Only a regular file is read: a pipe in its place would hold the first publication for good.
  const std::string path = root_ + "/Data/Spool/sequence";
  LineReader in(path, 64 * 1024);
  if (!in.IsOpen() && errno != ENOENT)
    log_.Error("network",
               "Sequence numbers cannot be read, they start again: " + path + ": " +
                   (errno == EINVAL ? std::string("not a regular file") : ErrorText(errno)));
  std::string line;
  bool too_long = false;
  while (in.IsOpen() && in.Next(line, too_long) == LineReader::Status::kLine) {
    if (too_long) continue;
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    try {
      const uint64_t n = std::stoull(line.substr(tab + 1));
      sequence_[line.substr(0, tab)] = n;
      reserved_[line.substr(0, tab)] = n;
    } catch (const std::exception&) {
      log_.Warning("network",
                   "A line of Data/Spool/sequence does not read: " + line.substr(0, 200));
    }
  }
}

void Network::SaveSequence(const std::map<std::string, uint64_t>& numbers) {
  const std::string path = root_ + "/Data/Spool/sequence";
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [topic, n] : numbers) out << topic << '\t' << n << '\n';
    if (!out.flush()) {
      log_.Error("network", "Sequence numbers cannot be kept: " + temporary + " cannot be written");
      return;
    }
  }
  if (auto failure = ReplaceDurably(temporary, path))
    log_.Error("network", "Sequence numbers cannot be kept: " + *failure);
}

void Network::PublishMessage(const std::string& topic, const std::string& payload, bool retain) {
  if (!running_ || !spool_) return;
  spool_->Append(topic, payload, retain);
  Pump();
}

// The text is remembered even while the network is off or away; OnConnected sends the latest one.
void Network::PublishLogging(const std::string& json) {
  logging_json_ = json;
  if (running_ && client_.Connected())
    client_.Publish(LoggingTopic(settings_.prefix, SiteName(settings_)), json, 1, true);
}

void Network::PublishLink(const std::string& json) {
  if (json == link_json_) return;
  link_json_ = json;
  if (running_ && client_.Connected())
    client_.Publish(LinkTopic(settings_.prefix, SiteName(settings_)), json, 1, true);
}

void Network::PublishStation(const std::string& json) {
  if (json == station_json_) return;
  station_json_ = json;
  if (running_ && client_.Connected())
    client_.Publish(StationTopic(settings_.prefix, SiteName(settings_)), json, 1, true);
}

std::string Network::BackfillFilter() const {
  return TopicPrefix(settings_.prefix) + "/" + TopicLevel(SiteName(settings_)) + "/+/" +
         kBackfillLevel;
}

void Network::SetBackfillHandler(
    std::function<void(const std::string&, const std::string&)> handler) {
  const bool was = static_cast<bool>(backfill_handler_);
  backfill_handler_ = std::move(handler);
  if (client_.Connected() && backfill_handler_ && !was)
    client_.Subscribe(BackfillFilter(), 1, false);
}

void Network::SetSubscriptions(std::vector<Subscription> subscriptions) {
  if (client_.Connected()) {
    for (const Subscription& old : subscriptions_) {
      const bool kept = std::any_of(subscriptions.begin(), subscriptions.end(),
                                    [&](const Subscription& s) { return s.filter == old.filter; });
      if (!kept) client_.Unsubscribe(old.filter);
    }
    for (const Subscription& s : subscriptions) client_.Subscribe(s.filter, 1, s.retained_again);
  }
  subscriptions_ = std::move(subscriptions);
}

void Network::Pump() {
  if (!spool_ || !client_.Connected()) return;
  const double rate = settings_.drain_rate;
  const double burst = std::max(1.0, rate * kDrainBurstSeconds);
  if (rate > 0) {
    const int64_t now_ms = ToMilliseconds(scheduler_.clock().NowUtc());
    drain_tokens_ = std::min(burst, drain_tokens_ + (now_ms - drain_refilled_ms_) * rate / 1000.0);
    drain_refilled_ms_ = now_ms;
  }
  while (in_flight_.size() < kInFlight) {
    if (rate > 0 && drain_tokens_ < 1.0) {
      // Held back by the rate: the next message may go when a whole one has been earned.
      if (spool_->Unsent() > 0 && !pace_timer_->IsActive()) {
        pace_timer_->SetInterval(
            std::max<int64_t>(1, static_cast<int64_t>((1.0 - drain_tokens_) * 1000.0 / rate) + 1));
        pace_timer_->Start();
      }
      break;
    }
    const SpoolRecord* r = spool_->Next();
    if (!r) break;
    const int id = client_.Publish(r->topic, r->payload, 1, r->retain);
    if (id < 0) {
      // Not taken: the connection is going; everything goes again at the next one.
      spool_->Rewind();
      break;
    }
    in_flight_[id] = r->number;
    if (rate > 0) drain_tokens_ -= 1.0;
  }
}

void Network::SyncSpool() {
  if (!spool_ || sync_job_.Running()) return;
  auto job = spool_->Sync();
  if (!job) return;
  sync_job_.Start([this, job = std::move(job)](BackgroundJob::Control&) -> std::function<void()> {
    std::string failure = job();
    return [this, failure = std::move(failure)] {
      if (!failure.empty() && !sync_failing_) {
        sync_failing_ = true;
        log_.Error("network", "Spool cannot be made durable: " + failure);
      } else if (failure.empty() && sync_failing_) {
        sync_failing_ = false;
        log_.Info("network", "Spool made durable again");
      }
    };
  });
}

}  // namespace hl::net
