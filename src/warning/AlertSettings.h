#pragma once
// Where alarms are sent, section "[Alerts]" of the configuration:
//   Hold Off=600                   seconds: an alarm that flaps is sent at most once per hold-off
//   Status=Actual                  the alert messages' status (Actual, Exercise, Test)
//   Area=Harbour entrance          the area the alerts speak of (default: the station's name)
//   Latitude=50.1 Longitude=-5.0   the station's position, degrees; Radius=5 km around it
//   MQTT=1                         the retained alert topic of each station
//   MQTT Kinds=*                   kinds sent on a route ("*" or "anomaly,surge,high,...")
//   MQTT Severity=Minor            the least severity sent on a route (Minor..Extreme)
//   Email=0, Email Kinds, Email Severity
//   SMTP URL=smtp://mail.example.org:587   SMTP From=...   SMTP To=a@b,c@d
//   SMTP Credentials=FILE           "username=" and "password=" lines, readable by its owner only
//   SMTP STARTTLS=1                 1: refuse to send unless the server takes STARTTLS
//   SMTP CA File=FILE
//   Webhook=0, Webhook Kinds, Webhook Severity
//   Webhook URLs=https://a/hook,https://b/hook    Webhook Format=cap|json
//   Queue Limit=500                 messages kept on disk per route while it cannot deliver

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/IniDocument.h"
#include "quality/Alarms.h"

namespace hl::warn {

inline constexpr char kAlertsSection[] = "Alerts";

// CAP severities in rising order.
enum class Severity { kUnknown, kMinor, kModerate, kSevere, kExtreme };
std::string_view SeverityName(Severity s);  // "Minor", ...
std::optional<Severity> SeverityFromName(std::string_view name);

// How severe an alarm is: anomaly Severe, surge Moderate (Severe from its second class on), high
// and low Moderate, the station's own faults Minor.
Severity AlarmSeverity(const Alarm& alarm);

struct AlertRoute {
  bool enabled = false;
  std::set<std::string> kinds;  // empty: every kind
  Severity least = Severity::kMinor;
  bool Takes(const Alarm& alarm) const;
};

struct AlertSettings {
  int hold_off_s = 600;
  std::string status = "Actual";
  std::string area;
  std::optional<double> latitude, longitude;
  double radius_km = 5;
  AlertRoute mqtt{true, {}, Severity::kMinor};
  AlertRoute email;
  AlertRoute webhook;
  std::string smtp_url;
  std::string smtp_from;
  std::vector<std::string> smtp_to;
  std::string smtp_credentials;
  bool smtp_starttls = true;
  std::string smtp_ca_file;
  std::vector<std::string> webhook_urls;
  bool webhook_json = false;
  int queue_limit = 500;
};

AlertSettings ReadAlertKeys(const IniDocument& ini, std::vector<std::string>* problems = nullptr);
void WriteAlertKeys(IniDocument& ini, const AlertSettings& settings);

}  // namespace hl::warn
