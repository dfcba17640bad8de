#pragma once
// The station's place in the network: one broker connection through which the station publishes
// its samples (through the spool, so none is lost while the broker is away) and its state, and
// through which it follows other stations. Lives on the logic thread; the connection's network
// I/O runs on the client's own thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/BackgroundJob.h"
#include "base/MessageLog.h"
#include "base/Scheduler.h"
#include "network/MqttClient.h"
#include "network/NetworkSettings.h"
#include "network/SamplePayload.h"
#include "network/Spool.h"

namespace hl::net {

// A topic filter subscribed at every connection. retained_again false: the retained messages
// of the filter are wanted only when the broker's session did not hold the subscription yet.
struct Subscription {
  std::string filter;
  bool retained_again = true;
};

class Network {
 public:
  // Messages handed to the connection and not yet acknowledged, at most.
  static constexpr size_t kInFlight = 1000;
  static constexpr int64_t kRetryFirstMs = 1000;
  static constexpr int64_t kRetryMaxMs = 30000;
  // A connection the broker ends this soon after it was made, this many times in a row, is
  // taken over by another client with the same id each time that one reconnects.
  static constexpr int64_t kShortConnectionMs = 5000;
  static constexpr int kShortConnectionsForClash = 3;

  // The spool lives in <root>/Data/Spool.
  Network(Scheduler& scheduler, MessageLog& log, std::string root);
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Takes new settings: connects, reconnects or stops as they say. With the network off nothing
  // is published or spooled. False (and the reason in the message log) when it cannot start:
  // a spool that cannot be used, a credentials file refused.
  bool Configure(const NetworkSettings& settings);
  // The goodbye at shutdown: "offline" published, the connection ended, the spool made durable.
  void Stop();

  const NetworkSettings& Settings() const { return settings_; }
  bool Running() const { return running_; }
  bool Connected() const { return client_.Connected(); }
  // True while the broker keeps ending the connection soon after it is made.
  bool ClientIdClash() const { return id_clash_; }
  // "Broker off", "Broker connecting", "Broker connected", "Broker away since 14:02:11: ..."
  std::string StateText() const;
  std::optional<TDateTime> AwaySince() const { return away_since_; }
  Spool* spool() { return spool_.get(); }
  MqttClient& client() { return client_; }

  // One logged sample of one channel: spooled and sent in order, with the channel's next
  // sequence number. The numbers are kept in Data/Spool/sequence: exactly at a clean stop, and
  // kSequenceBlock ahead while running, so a program killed on the way never gives a number
  // twice (its channels' numbers jump instead, which a consumer sees as a gap to ask about).
  void PublishSample(const SampleMessage& message);
  static constexpr uint64_t kSequenceBlock = 1000;
  // A sample sent again from the files on a consumer's request: marked as backfill, unnumbered.
  void PublishBackfill(const SampleMessage& message);
  // The last sequence number given on the channel's topic, 0 before the first.
  uint64_t LastSequence(const SampleMessage& message) const;
  // Any other message that must not be lost (a notification, an alert): spooled and sent in
  // order with the samples, even while the station's own samples are not published.
  void PublishMessage(const std::string& topic, const std::string& payload, bool retain);
  // Retained state messages, sent at once when connected and again at every connection.
  void PublishLogging(const std::string& json);
  void PublishLink(const std::string& json);
  void PublishStation(const std::string& json);

  // Topic filters subscribed at every connection; messages arrive through on_message.
  void SetSubscriptions(std::vector<Subscription> subscriptions);
  // Subscriptions the broker has not acknowledged yet on this connection.
  int SubscriptionsPending() const { return client_.SubscriptionsPending(); }
  std::function<void(const std::string& topic, const std::string& payload, bool retained)>
      on_message;
  // Requests to send a period again, "<prefix>/<site>/+/$backfill" of this station's own site:
  // subscribed at every connection while a handler is set, and given to it (station level and
  // payload) instead of on_message.
  void SetBackfillHandler(
      std::function<void(const std::string& station, const std::string& payload)> handler);

  // The connection came or went (for the windows and the followed stations' health).
  std::function<void()> on_state_changed;

  // Sends what the spool holds, up to the in-flight bound and at the drain rate.
  void Pump();
  // Messages the drain may send at once before the rate holds it back.
  static constexpr double kDrainBurstSeconds = 0.25;
  // Makes what the spool was given durable (once a second by its own timer).
  void SyncSpool();

 private:
  void StartConnection();
  void OnConnected();
  void OnLost(const std::string& reason);
  void OnPublished(int id);
  std::string Topic(const SampleMessage& m) const;

  Scheduler& scheduler_;
  MessageLog& log_;
  std::string root_;
  NetworkSettings settings_;
  BrokerOptions options_;
  MqttClient client_;
  std::unique_ptr<Spool> spool_;
  std::unique_ptr<Timer> retry_timer_;
  std::unique_ptr<Timer> sync_timer_;
  int64_t retry_ms_ = kRetryFirstMs;
  bool running_ = false;
  std::optional<TDateTime> away_since_;
  int64_t connected_at_ms_ = -1;
  int short_connections_ = 0;
  bool id_clash_ = false;
  std::string away_reason_;
  std::unordered_map<int, uint64_t> in_flight_;  // message id -> spool number
  std::vector<Subscription> subscriptions_;
  std::function<void(const std::string&, const std::string&)> backfill_handler_;
  std::string BackfillFilter() const;
  std::unique_ptr<Timer> pace_timer_;
  double drain_tokens_ = 0;  // messages the drain may send now
  int64_t drain_refilled_ms_ = 0;
  std::string logging_json_;
  std::string link_json_;
  std::string station_json_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Sequence numbers by topic: the last given, and how far the file on disk vouches for.
  std::map<std::string, uint64_t> sequence_, reserved_;
  bool sequence_loaded_ = false;
  void LoadSequence();
  void SaveSequence(const std::map<std::string, uint64_t>& numbers);
  bool sync_failing_ = false;
  // Declared last, so its thread has ended before anything its finisher uses is destroyed.
  BackgroundJob sync_job_;
};

}  // namespace hl::net
