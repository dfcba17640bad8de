#pragma once
// The Warning tab's fields as texts, and back: one channel's detector and surge settings and the
// alert routes. Every field is checked; a field left empty takes the default (shown beside it).

#include <string>
#include <vector>

#include "warning/AlertSettings.h"
#include "warning/WarningConfig.h"

namespace hl::warn {

struct ChannelFields {
  bool enabled = true;
  std::string long_window, short_window, ratio, add, threshold, raise_level;
  std::string datum, datum_height, classes;  // classes: "NAME,METRES" per line
  std::string skew_surge;
};

struct AlertFields {
  std::string hold_off, area, latitude, longitude;
  bool mqtt = true, email = false, webhook = false;
  std::string smtp_url, smtp_from, smtp_to, smtp_credentials;
  bool smtp_starttls = true;
  std::string webhook_urls;
  bool webhook_json = false;
};

ChannelFields FieldsOf(const ChannelWarningConfig& config, bool tide_channel);
AlertFields FieldsOf(const AlertSettings& settings);

// The settings the fields stand for; each problem names its field ("Ratio: not a number").
ChannelWarningConfig Collect(const ChannelFields& fields, const ChannelWarningConfig& base,
                             std::vector<std::string>& problems);
AlertSettings Collect(const AlertFields& fields, const AlertSettings& base,
                      std::vector<std::string>& problems);

}  // namespace hl::warn
