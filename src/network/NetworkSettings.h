#pragma once
// The network settings, section "Network" of the configuration file: the broker, its security,
// the names messages are published under, the spool's bound, and which remote stations the
// local station slots follow. Off by default: without them the program publishes nothing.

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "base/IniDocument.h"

namespace hl::net {

inline constexpr char kNetworkSection[] = "Network";

struct FollowSetting {
  std::string site;  // remote site and station as their topic levels; empty: not followed
  std::string station;
  bool files = false;  // the followed samples go to the slot's daily and backup files too
  bool Active() const { return !site.empty() && !station.empty(); }
};

struct NetworkSettings {
  bool enabled = false;
  std::string host = "localhost";
  int port = 1883;
  bool tls = false;
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
  std::string
      credentials_file;   // "username=..." and "password=..." lines, readable by its owner only
  std::string client_id;  // empty: made from the site
  std::string prefix = "harbourline";
  std::string site;  // empty: the host's name
  int spool_limit_mb = 64;
  bool mqtt5 = true;
  bool publish = true;  // with the network on, the station's own samples are published
  std::array<FollowSetting, 5> follow;  // per local station 1 to 5
};

NetworkSettings ReadNetworkKeys(const IniDocument& ini);
void WriteNetworkKeys(IniDocument& ini, const NetworkSettings& settings);

// The site name in use: the setting, else the host's name.
std::string SiteName(const NetworkSettings& settings);

struct Credentials {
  std::string username;
  std::string password;
};
// Reads a credentials file; refused, with the reason, when it is not a regular file or when
// anyone but its owner may read or write it.
std::variant<Credentials, std::string> ReadCredentials(const std::string& path);

}  // namespace hl::net
