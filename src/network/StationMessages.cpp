/*
 * Turns station records into what gets published: SampleMessageOf fills a message struct, and the
 * other functions assemble JSON text by hand. They keep no state between calls and work from their
 * arguments alone. The texts taken from the arguments pass through JsonEscape before they are
 * quoted, while keys are literals written as they are.
 */
#include "network/StationMessages.h"

#include <charconv>
#include <cmath>

#include "quality/QcFlags.h"

namespace hl::net {
namespace {

// The shortest text that reads back as the same number.
std::string JsonNumber(double v) {
  // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so 32
  // hold any value. to_chars ignores the locale, so the decimal mark is a point, and it writes no
  // terminator, hence the string built from two pointers. An infinity or NaN would come out as
  // "inf" or "nan", which JSON lacks; callers must filter them.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("null");
}

const char* Bool(bool b) {
  return b ? "true" : "false";
}

}  // namespace

SampleMessage SampleMessageOf(const LoggedSample& sample, const SensorChannel& channel,
                              const StationRecord& record, int64_t own_serial) {
  // Precondition: record describes channel.station, and channel.slot is an index into its slots;
  // neither is checked here.
  const SensorSlot& slot = record.slots[static_cast<size_t>(channel.slot)];
  SampleMessage m;
  m.station = channel.station;
  m.station_name = record.name.empty() ? "Station " + std::to_string(channel.station) : record.name;
  m.slot = channel.slot;
  // Without a label, the full name up to its first ';' serves: "Level;x" gives "Level". With no
  // ';', find returns npos and substr keeps the whole name.
  m.channel =
      slot.label.empty() ? channel.full_name.substr(0, channel.full_name.find(';')) : slot.label;
  m.units = slot.units;
  // Row times are the instrument's, which keeps UTC.
  m.time = sample.Instant();
  m.value = sample.value;
  m.spread = sample.spread;
  if (channel.station == 1) {
    m.serial = own_serial;
  } else {
    const std::string& known = record.serial;
    // Digits only and at most 15 of them always fit an int64_t, so stoll cannot throw. "1234"
    // gives 1234; "12A4" or an empty text gives 0.
    m.serial = !known.empty() && known.find_first_not_of("0123456789") == std::string::npos &&
                       known.size() < 16
                   ? std::stoll(known)
                   : 0;
  }
  // The flags the quality tests gave this sample as it was logged (the spike test decides only
  // when the next sample comes, so it is 2 here).
  if (sample.flags) {
    for (size_t t = 0; t < kQcTests; ++t)
      m.qc.emplace_back(std::string(kQcTestNames[t]), static_cast<int>(sample.flags->tests[t]));
    m.qc.emplace_back("aggregate", static_cast<int>(sample.flags->aggregate));
  }
  return m;
}

std::string LoggingStateJson(const LoggingState& logging, TDateTime utc) {
  return std::string("{\"ok\":") + Bool(logging.ok()) + ",\"text\":\"" +
         JsonEscape(logging.Text()) + "\",\"failures\":" + std::to_string(logging.FailureCount()) +
         ",\"time\":\"" + FormatIsoUtc(utc) + "\"}";
}

std::string LinkHealthJson(const std::vector<PortHealthState>& ports) {
  std::string json = "{";
  for (const PortHealthState& p : ports) {
    // More than the opening brace means an entry came before.
    if (json.size() > 1) json += ',';
    json += "\"" + JsonEscape(p.port) + "\":{\"watched\":" + Bool(p.watched) +
            ",\"lost\":" + Bool(p.lost) + ",\"stale\":" + Bool(p.stale) + ",\"since_s\":" +
            (p.since_ms ? std::to_string(*p.since_ms / 1000) : std::string("null")) + "}";
  }
  return json + "}";
}

std::string StationCodesJson(const StationCodes& c) {
  std::string json = "{";
  // The value must already be JSON: callers quote and escape texts themselves.
  const auto add = [&](const char* key, const std::string& value) {
    if (json.size() > 1) json += ',';
    json += std::string("\"") + key + "\":" + value;
  };
  for (const auto& [key, text] :
       {std::pair{"name", &c.name}, std::pair{"platform_id", &c.platform_id},
        std::pair{"ssc_id", &c.ssc_id}, std::pair{"gloss_id", &c.gloss_id},
        std::pair{"wigos_id", &c.wigos_id}})
    if (!text->empty()) add(key, "\"" + JsonEscape(*text) + "\"");
  // The pairs hold pointers to the optionals, so *number tests for presence and **number is the
  // value.
  for (const auto& [key, number] :
       {std::pair{"latitude", &c.latitude}, std::pair{"longitude", &c.longitude}})
    if (*number && std::isfinite(**number)) add(key, JsonNumber(**number));
  if (!c.datum.empty()) add("datum", "\"" + JsonEscape(c.datum) + "\"");
  return json + "}";
}

}  // namespace hl::net
