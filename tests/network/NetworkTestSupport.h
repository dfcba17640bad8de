#pragma once
// What the network tests share: waiting in real time for the broker while the logic runs on the
// virtual clock, a subscriber that records what the broker delivers, and whether the message log
// said something.

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/MessageLog.h"
#include "base/VirtualScheduler.h"
#include "network/MqttClient.h"
#include "network/NetworkSettings.h"
#include "support/Broker.h"

namespace hl::net::test {

// Whether a message the log still holds contains the text.
inline bool Logged(const MessageLog& log, const std::string& text) {
  for (const LogMessage& m : log.Recent())
    if (m.text.find(text) != std::string::npos) return true;
  return false;
}

// Lets the broker's answers reach the logic thread until pred() holds; false at the limit.
template <typename Pred>
bool PumpUntil(VirtualScheduler& vs, Pred pred,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    vs.ProcessEvents();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// As PumpUntil, with the virtual clock moving on by step_ms each round, so that what the clock
// paces (the spool's drain) goes on.
template <typename Pred>
bool PumpAdvancingUntil(VirtualScheduler& vs, Pred pred, int64_t step_ms = 20,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    vs.ProcessEvents();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    vs.AdvanceBy(step_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

inline NetworkSettings SettingsFor(const hl::test::Broker& broker, std::string site) {
  NetworkSettings s;
  s.enabled = true;
  s.host = "127.0.0.1";
  s.port = broker.Port();
  s.prefix = "hl";
  s.site = std::move(site);
  return s;
}

// Subscribes to a filter at every connection and keeps what arrives.
class Recorder {
 public:
  Recorder(VirtualScheduler& vs, const hl::test::Broker& broker, std::string filter)
      : vs_(vs), client_(vs), filter_(std::move(filter)) {
    options_.host = "127.0.0.1";
    options_.port = broker.Port();
    options_.client_id = "recorder";
    client_.on_connected = [this] { client_.Subscribe(filter_, 1); };
    client_.on_message = [this](const std::string& t, const std::string& p, bool) {
      messages.emplace_back(t, p);
    };
  }
  // Connects and waits until the broker has acknowledged the subscription.
  bool Connect() {
    client_.Connect(options_);
    return PumpUntil(vs_,
                     [&] { return client_.Connected() && client_.SubscriptionsPending() == 0; });
  }
  MqttClient& client() { return client_; }
  std::vector<std::pair<std::string, std::string>> messages;

 private:
  VirtualScheduler& vs_;
  MqttClient client_;
  BrokerOptions options_;
  std::string filter_;
};

}  // namespace hl::net::test
