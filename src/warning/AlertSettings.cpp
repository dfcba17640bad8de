/*
 * Turns the alert keys of the configuration into an AlertSettings and back, and decides which
 * alarms a route takes. ReadAlertKeys falls back to a default or clamps where a value is missing
 * or unusable, and reports a bad status or route severity through the optional problems list
 * instead of failing. WriteAlertKeys uses the same key names, so a key added to one function has
 * to be added to the other. AlertRoute::Takes then weighs an alarm's kind and its AlarmSeverity
 * against what was read for that route.
 */
#include "warning/AlertSettings.h"

#include <cstdio>
#include <cstdlib>

namespace hl::warn {
namespace {

// Indexed by the value of Severity, so the order must match the enum and a new severity needs its
// name at the same position.
constexpr std::string_view kSeverityNames[] = {"Unknown", "Minor", "Moderate", "Severe", "Extreme"};

// Items lose the spaces around them and empty ones are dropped: "a, b,,c" gives a, b and c, and an
// empty text gives an empty list.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    // After the last item end is text.size(), so start becomes size + 1 and the loop stops.
    start = end + 1;
  }
  return out;
}

// Nothing is quoted, so an item must not hold a comma itself if SplitList is to give the same list
// back.
std::string JoinList(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ",") + s;
  return out;
}

std::optional<double> Number(const IniDocument& ini, std::string_view key) {
  const auto text = ini.Get(kAlertsSection, key);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  // The whole text must be a number: "5 km" stops strtod at the blank and yields nullopt, just as
  // a missing key does.
  if (end == text->c_str() || *end != '\0') return std::nullopt;
  return v;
}

std::string Text(double v) {
  char buf[32];
  // Six significant digits, so 50.123456 is written as 50.1235.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

AlertRoute ReadRoute(const IniDocument& ini, const std::string& name, bool on_by_default,
                     std::vector<std::string>* problems) {
  AlertRoute r;
  // Only the text "1" switches the route on; "yes" or "true" leave it off.
  r.enabled = ini.ReadString(kAlertsSection, name, on_by_default ? "1" : "0") == "1";
  const std::string kinds = ini.ReadString(kAlertsSection, name + " Kinds", "*");
  if (kinds != "*")
    for (const std::string& k : SplitList(kinds)) r.kinds.insert(k);
  const std::string least = ini.ReadString(kAlertsSection, name + " Severity", "Minor");
  // Names match by exact case, so "severe" is reported as a problem and least stays at Minor.
  if (auto s = SeverityFromName(least)) {
    r.least = *s;
  } else if (problems) {
    problems->push_back("[Alerts] " + name + " Severity=" + least +
                        ": not Minor, Moderate, Severe or Extreme");
  }
  return r;
}

void WriteRoute(IniDocument& ini, const std::string& name, const AlertRoute& r) {
  ini.WriteString(kAlertsSection, name, r.enabled ? "1" : "0");
  // An empty set goes out as "*", the form that ReadRoute turns back into an empty set.
  ini.WriteString(kAlertsSection, name + " Kinds",
                  r.kinds.empty() ? "*" : JoinList({r.kinds.begin(), r.kinds.end()}));
  ini.WriteString(kAlertsSection, name + " Severity", SeverityName(r.least));
}

}  // namespace

std::string_view SeverityName(Severity s) {
  return kSeverityNames[static_cast<size_t>(s)];
}

std::optional<Severity> SeverityFromName(std::string_view name) {
  for (size_t i = 0; i < std::size(kSeverityNames); ++i)
    if (kSeverityNames[i] == name) return static_cast<Severity>(i);
  return std::nullopt;
}

Severity AlarmSeverity(const Alarm& alarm) {
  switch (alarm.kind) {
    case AlarmKind::kAnomaly:
      return Severity::kSevere;
    // The colon in ":1" matters: class 11 ends in ":11", which does not match, and so is Severe.
    case AlarmKind::kSurge:
      // "surge:<channel>:<class number>" or "...:residual"; the first class and the surge
      // alone are Moderate, higher classes Severe.
      return alarm.id.ends_with(":1") || alarm.id.ends_with(":residual") ? Severity::kModerate
                                                                         : Severity::kSevere;
    case AlarmKind::kHigh:
    case AlarmKind::kLow:
      return Severity::kModerate;
    case AlarmKind::kQcFail:
    case AlarmKind::kSilent:
    case AlarmKind::kLogging:
    case AlarmKind::kDispatch:
      return Severity::kMinor;
  }
  // Reached by a kind with no case above. kUnknown ranks below kMinor, so a route that asks for
  // Minor or more refuses it.
  return Severity::kUnknown;
}

bool AlertRoute::Takes(const Alarm& alarm) const {
  if (!enabled) return false;
  if (!kinds.empty() && !kinds.count(std::string(AlarmKindName(alarm.kind)))) return false;
  // Relies on the enumerators rising with severity: a surge of class 1 (Moderate) passes a least
  // of Minor and fails a least of Severe.
  return AlarmSeverity(alarm) >= least;
}

AlertSettings ReadAlertKeys(const IniDocument& ini, std::vector<std::string>* problems) {
  AlertSettings s;
  s.hold_off_s = ini.ReadInteger(kAlertsSection, "Hold Off", 600);
  if (s.hold_off_s < 0) s.hold_off_s = 0;
  s.status = ini.ReadString(kAlertsSection, "Status", "Actual");
  if (s.status != "Actual" && s.status != "Exercise" && s.status != "Test") {
    if (problems)
      problems->push_back("[Alerts] Status=" + s.status + ": not Actual, Exercise or Test");
    // Replaced only after the message above has quoted the rejected text.
    s.status = "Actual";
  }
  s.area = ini.ReadString(kAlertsSection, "Area", "");
  s.latitude = Number(ini, "Latitude");
  s.longitude = Number(ini, "Longitude");
  // A coordinate out of range is dropped, not clamped, as a clamped one would name another place.
  // The two are tested apart, so one can be set without the other.
  if (s.latitude && (*s.latitude < -90 || *s.latitude > 90)) s.latitude.reset();
  if (s.longitude && (*s.longitude < -180 || *s.longitude > 180)) s.longitude.reset();
  s.radius_km = Number(ini, "Radius").value_or(5);
  s.mqtt = ReadRoute(ini, "MQTT", true, problems);
  s.email = ReadRoute(ini, "Email", false, problems);
  s.webhook = ReadRoute(ini, "Webhook", false, problems);
  s.smtp_url = ini.ReadString(kAlertsSection, "SMTP URL", "");
  s.smtp_from = ini.ReadString(kAlertsSection, "SMTP From", "");
  s.smtp_to = SplitList(ini.ReadString(kAlertsSection, "SMTP To", ""));
  s.smtp_credentials = ini.ReadString(kAlertsSection, "SMTP Credentials", "");
  s.smtp_starttls = ini.ReadString(kAlertsSection, "SMTP STARTTLS", "1") == "1";
  s.smtp_ca_file = ini.ReadString(kAlertsSection, "SMTP CA File", "");
  s.webhook_urls = SplitList(ini.ReadString(kAlertsSection, "Webhook URLs", ""));
  s.webhook_json = ini.ReadString(kAlertsSection, "Webhook Format", "cap") == "json";
  s.queue_limit = ini.ReadInteger(kAlertsSection, "Queue Limit", 500);
  if (s.queue_limit < 1) s.queue_limit = 1;
  return s;
}

void WriteAlertKeys(IniDocument& ini, const AlertSettings& s) {
  ini.WriteInteger(kAlertsSection, "Hold Off", s.hold_off_s);
  ini.WriteString(kAlertsSection, "Status", s.status);
  ini.WriteString(kAlertsSection, "Area", s.area);
  // A missing coordinate is written as an empty value, which Number reads back as missing.
  ini.WriteString(kAlertsSection, "Latitude", s.latitude ? Text(*s.latitude) : "");
  ini.WriteString(kAlertsSection, "Longitude", s.longitude ? Text(*s.longitude) : "");
  ini.WriteString(kAlertsSection, "Radius", Text(s.radius_km));
  WriteRoute(ini, "MQTT", s.mqtt);
  WriteRoute(ini, "Email", s.email);
  WriteRoute(ini, "Webhook", s.webhook);
  ini.WriteString(kAlertsSection, "SMTP URL", s.smtp_url);
  ini.WriteString(kAlertsSection, "SMTP From", s.smtp_from);
  ini.WriteString(kAlertsSection, "SMTP To", JoinList(s.smtp_to));
  ini.WriteString(kAlertsSection, "SMTP Credentials", s.smtp_credentials);
  ini.WriteString(kAlertsSection, "SMTP STARTTLS", s.smtp_starttls ? "1" : "0");
  ini.WriteString(kAlertsSection, "SMTP CA File", s.smtp_ca_file);
  ini.WriteString(kAlertsSection, "Webhook URLs", JoinList(s.webhook_urls));
  ini.WriteString(kAlertsSection, "Webhook Format", s.webhook_json ? "json" : "cap");
  ini.WriteInteger(kAlertsSection, "Queue Limit", s.queue_limit);
}

}  // namespace hl::warn
