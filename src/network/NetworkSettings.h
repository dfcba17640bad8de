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

struct ValueRange {
  double min = -1e6;
  double max = 1e6;
  bool Holds(double v) const { return v >= min && v <= max; }
  friend bool operator==(const ValueRange&, const ValueRange&) = default;
};
// Per slot, the widest values each kind of sensor gives in any of its usual units (levels in
// metres or feet, wind in m/s or knots, pressure in hPa, temperatures in degrees C or F).
std::array<ValueRange, 15> DefaultFollowRanges();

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
  std::string client_id;  // empty: made from the site (see DefaultClientId)
  std::string prefix = "harbourline";
  std::string site;  // empty: the host's name
  int spool_limit_mb = 64;
  bool mqtt5 = true;
  bool publish = true;  // with the network on, the station's own samples are published
  // The spool drains at most this many messages a second after an outage, so that a consumer's
  // queue at the broker (1000 messages by default in mosquitto) is not overrun; 0: unpaced.
  int drain_rate = kDefaultDrainRate;
  // The broker keeps the follower's session (subscriptions, queued messages) this long while it
  // is away; 0 asks for a clean session at every connection.
  int session_expiry_s = kDefaultSessionExpiryS;
  std::array<FollowSetting, 5> follow;  // per local station 1 to 5
  // A followed sample older than this is refused: it cannot belong in the files being written.
  int follow_past_limit_h = 24;
  // What a followed channel of each slot may hold; outside it a sample is refused.
  std::array<ValueRange, 15> follow_ranges = DefaultFollowRanges();

  static constexpr int kDefaultDrainRate = 200;
  static constexpr int kDefaultSessionExpiryS = 24 * 3600;
};

NetworkSettings ReadNetworkKeys(const IniDocument& ini);
void WriteNetworkKeys(IniDocument& ini, const NetworkSettings& settings);

// The site name in use: the setting, else the host's name.
std::string SiteName(const NetworkSettings& settings);
// A client id for a new installation: the site and a random part, so that two installations
// set up alike never share one. The caller keeps it in the configuration: a kept session at the
// broker is found again only under the same id.
std::string MakeClientId(const NetworkSettings& settings);

struct Credentials {
  std::string username;
  std::string password;
};
// Reads a credentials file; refused, with the reason, when it is not a regular file or when
// anyone but its owner may read or write it.
std::variant<Credentials, std::string> ReadCredentials(const std::string& path);

}  // namespace hl::net
