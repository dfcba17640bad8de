#pragma once
// Alert messages in the Common Alerting Protocol 1.2 (XML, namespace
// urn:oasis:names:tc:emergency:cap:1.2), and the same fields as JSON for web hooks that want it.
// Times carry an explicit offset ("2026-03-01T12:00:00+00:00"): the protocol does not take "Z".

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/DateTime.h"

namespace hl::warn {

struct CapMessage {
  std::string identifier;  // no blanks, commas, '<' or '&'
  std::string sender;
  TDateTime sent = 0;
  std::string status = "Actual";   // Actual, Exercise, System, Test, Draft
  std::string msg_type = "Alert";  // Alert, Update, Cancel
  std::string scope = "Public";
  std::string note;
  // "sender,identifier,sent" of the earlier messages this one updates or cancels.
  std::vector<std::string> references;
  // The one info block.
  std::string category = "Geo";  // Geo for sea level, Infra for the station's own faults
  std::string event;
  std::string urgency = "Unknown";
  std::string severity = "Unknown";
  std::string certainty = "Unknown";
  std::optional<TDateTime> onset;
  std::optional<TDateTime> expires;
  std::string sender_name;
  std::string headline;
  std::string description;
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string area_desc;
  std::optional<double> latitude, longitude;  // the station, WGS 84 degrees
  double radius_km = 0;
};

// "2026-03-01T12:00:00+00:00"
std::string CapTime(TDateTime utc);
// An identifier part made safe: blanks, commas, '<', '&' and control bytes become '_'.
std::string CapToken(std::string_view text);
// "sender,identifier,sent": how a later message refers to this one.
std::string CapReference(const CapMessage& m);

std::string CapXml(const CapMessage& m);
std::string CapJson(const CapMessage& m);

}  // namespace hl::warn
