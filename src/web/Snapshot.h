#pragma once
// What the web server shows of the station: a copy taken on the program's own thread about once
// a second and handed to the server's thread whole, so a request never reads the live store.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/SamplePayload.h"

namespace hl::web {

struct ChannelStatus {
  std::string full_name;  // as logged, "Pier Tide;M": the name the data API takes
  net::SampleMessage latest;
  int decimals = 3;  // as the channel's mask prints it
};

struct StationStatus {
  int number = 0;  // 1 to 5
  std::string name;
  std::optional<double> latitude, longitude;
  std::string datum;  // the reference level of the water levels, empty when not known
  std::vector<ChannelStatus> channels;
  // The full names of the station's tide, predicted and surge channels, for the day's chart;
  // empty where the station has none.
  std::string tide_channel, predicted_channel, surge_channel;
};

struct Snapshot {
  std::string site;
  int64_t now = 0;             // seconds since 1970 UTC, when the copy was taken
  int old_data_seconds = 300;  // a value older than this is shown as old
  bool logging_ok = true;
  std::string logging;              // "Logging OK", "Logging failed since …"
  std::vector<std::string> alarms;  // the active alarms' texts
  std::vector<std::pair<std::string, std::string>>
      links;  // port and its state ("Instrument", "3 s")
  std::vector<StationStatus> stations;

  const ChannelStatus* FindChannel(std::string_view name) const;
};

}  // namespace hl::web
