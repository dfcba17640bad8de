#pragma once
// What a station publishes about itself, built from its own records: the message of each logged
// sample, and the retained states of its data files and of its serial links.
//
//   logging: {"ok":false,"text":"Logging failed since 14:02:11: ...","failures":3,
//             "time":"2026-12-15T14:02:15Z"}
//   link:    {"Instrument":{"watched":true,"lost":false,"stale":false,"since_s":12},
//             "Radio":{"watched":false,"lost":false,"stale":false,"since_s":null}, ...}
//   station: {"name":"Pier","platform_id":"pier","ssc_id":"PIER1","gloss_id":"999",
//             "wigos_id":"0-20000-0-12345","latitude":50.892,"longitude":-1.395,"datum":"LAT"}
//            (the keys of what is configured only)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "core/LoggedSample.h"
#include "core/LoggingState.h"
#include "core/Store.h"
#include "network/SamplePayload.h"

namespace hl::net {

// The message of a logged sample of channel (the store's) of the station described by record.
// own_serial is the serial number of station 1's instrument, the one the wizard reads; another
// station's samples carry the configuration's last known one (0 when not known).
SampleMessage SampleMessageOf(const LoggedSample& sample, const SensorChannel& channel,
                              const StationRecord& record, int64_t own_serial);

// Whether the data files are being written, as of utc.
std::string LoggingStateJson(const LoggingState& logging, TDateTime utc);

// One serial port's health as the link state message carries it.
struct PortHealthState {
  std::string port;  // "Instrument", "Radio", "GPRS"
  bool watched = false;
  bool lost = false;
  bool stale = false;
  std::optional<int64_t> since_ms;  // since its last accepted sentence; published in seconds
};
std::string LinkHealthJson(const std::vector<PortHealthState>& ports);

// Who the station is for a data centre: its name, position and codes in the catalogues of the
// sea level monitoring facility (SSC), GLOSS and WIGOS. Empty texts and absent numbers are left
// out of the message.
struct StationCodes {
  std::string name, platform_id, ssc_id, gloss_id, wigos_id, datum;
  std::optional<double> latitude, longitude;
};
std::string StationCodesJson(const StationCodes& codes);

}  // namespace hl::net
