#pragma once
// harbourline-tool publish and follow: the station network from the command line.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "network/MqttClient.h"

namespace hl::tool {

struct BrokerCommandOptions {
  net::BrokerOptions broker;
  std::string credentials_file;
};

struct PublishOptions : BrokerCommandOptions {
  std::string prefix = "harbourline";
  std::string site;  // empty: the host's name
  int station = 1;
  std::string config;  // the station's configuration, for names, labels and units
  int timeout_s = 30;
  std::vector<std::string> files;
};

struct FollowOptions : BrokerCommandOptions {
  std::optional<int> count;
  int timeout_s = 10;
  std::string filter;
};

// Exit statuses: 0 done, 1 the broker could not be reached or did not take everything, 2 a
// file that cannot be read or a credentials file refused.
int Publish(const PublishOptions& options, std::ostream& out, std::ostream& err);
int Follow(const FollowOptions& options, std::ostream& out, std::ostream& err);

}  // namespace hl::tool
