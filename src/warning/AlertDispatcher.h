#pragma once
// Sends the station's alarms where people are: a CAP 1.2 message on the retained alert topic of
// the alarm's station (through the network's spool, so nothing is lost while the broker is away),
// an e-mail and web hooks (each through a queue on disk and the delivery worker). It watches
// the alarm board and never changes it, apart from its own "dispatch" alarm for a route that
// cannot deliver.
//
// A raised alarm is an Alert; when it clears a Cancel follows, and an acknowledgement is an
// Update. An alarm raised again within the hold-off of its last Alert is not sent at once: at
// the end of the hold-off one Update (or Cancel, when it has cleared by then) says how many
// times it was raised meanwhile. Runs on the logic thread; the board's listener only queues.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/MessageLog.h"
#include "base/Scheduler.h"
#include "network/Network.h"
#include "quality/Alarms.h"
#include "warning/AlertSettings.h"
#include "warning/CapMessage.h"
#include "warning/Delivery.h"
#include "warning/Outbox.h"

namespace hl::warn {

enum class AlertEvent { kRaised, kCleared, kAcknowledged, kRepeated, kTest };

// What an alert says, before it is put in a route's form.
struct AlertNotice {
  AlertEvent event = AlertEvent::kRaised;
  Alarm alarm;
  std::string station;  // the station's name
  int times = 1;        // raised this many times in the hold-off (kRepeated)
  TDateTime since = 0;  // ... since this time
};

// The notice of a test alert through a route.
AlertNotice TestNotice(const std::string& route, TDateTime utc);

class AlertDispatcher {
 public:
  // folder: where the e-mail and web-hook queues live ("<root>/Data/Alerts").
  AlertDispatcher(Scheduler& scheduler, MessageLog& log, std::string folder);
  ~AlertDispatcher();
  AlertDispatcher(const AlertDispatcher&) = delete;
  AlertDispatcher& operator=(const AlertDispatcher&) = delete;

  // Takes new settings; problems (a credentials file refused) go to the message log.
  void Configure(const AlertSettings& settings);
  const AlertSettings& Settings() const { return settings_; }
  // The MQTT route's connection, and the board to watch (and raise "dispatch" alarms on).
  void SetNetwork(net::Network* network) { network_ = network; }
  void Observe(AlarmBoard& board);
  // The station an alarm belongs to, by name (for the topic and the texts).
  std::function<std::string(const Alarm&)> station_of;

  // A test alert through one route ("mqtt", "email", "webhook"), whatever its kinds and
  // severity; false with why when the route is not set up.
  bool SendTest(const std::string& route, std::string* why);

  // The CAP message of a notice, as the routes send it.
  CapMessage Compose(const AlertNotice& notice);
  // The e-mail of a notice: headers, a blank line and the plain-text body (CR LF lines).
  std::string MailOf(const AlertNotice& notice, const CapMessage& cap) const;

  OutboxRoute& email() { return *email_; }
  OutboxRoute& webhook() { return *webhook_; }
  uint64_t MqttSent() const { return mqtt_sent_; }

 private:
  struct Tracked {
    bool active = false;
    bool acknowledged = false;
    std::optional<TDateTime> last_alert;  // when the last Alert or repeat went out (clock UTC)
    int held = 0;
    TDateTime held_since = 0;
    std::optional<Alarm> pending;
    std::vector<std::string> references;  // of the messages sent for this alarm
    bool flush_due = false;
  };
  void OnChange(const Alarm& alarm, bool raised);
  void Flush(const std::string& id);
  void Dispatch(const AlertNotice& notice, const AlertRoute* only = nullptr);
  std::string Sender() const;
  void RouteState(const std::string& route, const std::string& failure);

  Scheduler& scheduler_;
  MessageLog& log_;
  std::string folder_;
  AlertSettings settings_;
  net::Network* network_ = nullptr;
  AlarmBoard* board_ = nullptr;
  int board_listener_ = 0;
  std::unique_ptr<DeliveryWorker> worker_;
  std::unique_ptr<OutboxRoute> email_;
  std::unique_ptr<OutboxRoute> webhook_;
  std::map<std::string, Tracked> tracked_;
  uint64_t sequence_ = 0;
  uint64_t mqtt_sent_ = 0;
  bool mqtt_off_reported_ = false;
  std::optional<std::string> smtp_user_, smtp_password_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hl::warn
