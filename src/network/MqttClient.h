#pragma once
// The broker client: one MQTT connection made and served by a network thread of its own
// (libmosquitto), so nothing waits for the broker on the logic thread. Everything the connection
// reports (connected, lost, a message acknowledged, a message received) is handed back to the
// logic thread through the scheduler; the calls below are made on the logic thread.
//
// A connection is never made again by the client itself: when it is lost, the owner decides when
// to try again (its own timer) and calls Connect, so what was in flight is known and sent again
// in order from the spool.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/Scheduler.h"

namespace hl::net {

struct BrokerOptions {
  std::string host = "localhost";
  int port = 1883;
  std::string client_id;
  std::string username;
  std::string password;  // never written to a log
  bool tls = false;
  std::string ca_file;
  std::string cert_file;  // the client certificate, optional
  std::string key_file;
  int keepalive_s = 30;
  bool mqtt5 = true;  // else MQTT 3.1.1
  // Above 0 the broker keeps the session (subscriptions and the QoS 1 messages for them) this
  // long while the client is away, and the client id must stay the same from one connection to
  // the next; 0 starts a clean session at every connection.
  int session_expiry_s = 0;
  // The last will, published by the broker when the connection is lost without a goodbye.
  std::string will_topic;
  std::string will_payload;
};

class MqttClient {
 public:
  explicit MqttClient(Scheduler& scheduler);
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Starts connecting; on_connected or on_lost follows.
  void Connect(const BrokerOptions& options);
  // Says goodbye to the broker (no last will then) and ends the connection; waits at most a
  // moment for the network thread.
  void Disconnect();
  bool Connected() const { return connected_; }
  bool Connecting() const { return session_ != nullptr && !connected_; }

  // Hands a message to the connection; its number for on_published, or -1 when it was not
  // taken (no connection).
  int Publish(std::string_view topic, std::string_view payload, int qos, bool retain);
  // With retained_again false (MQTT 5), the broker sends the retained messages of the filter only
  // when the subscription is new to the session, not again at each reconnection.
  bool Subscribe(std::string_view filter, int qos, bool retained_again = true);
  bool Unsubscribe(std::string_view filter);
  // Subscriptions of this connection that the broker has not acknowledged yet (no SUBACK).
  int SubscriptionsPending() const { return subscriptions_pending_; }

  std::function<void()> on_connected;
  // The connection could not be made or was lost: why, in words.
  std::function<void(const std::string& reason)> on_lost;
  std::function<void(int id)> on_published;
  // The broker acknowledged a subscription: messages of its filter now reach this client.
  std::function<void()> on_subscribed;
  std::function<void(const std::string& topic, const std::string& payload, bool retained)>
      on_message;

  struct Session;

 private:
  void Deliver();

  Scheduler& scheduler_;
  std::shared_ptr<Session> session_;
  std::shared_ptr<MqttClient*> self_;
  bool connected_ = false;
  int subscriptions_pending_ = 0;
  bool mqtt5_ = true;
};

}  // namespace hl::net
