/*
 * Converts a channel's warning settings and the alert settings into editable text and back.
 * FieldsOf writes an unset option as empty text and Collect reads empty text as unset, so a trip
 * through the form keeps "not given" apart from a value. Collect starts from a copy of the base,
 * so what the form does not show, such as the logging interval, survives. A refused field adds a
 * line to problems while the rest are still read, so the caller must look at problems before using
 * the result.
 */
#include "warning/WarningDraft.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace hl::warn {
namespace {

// Six significant digits hide binary noise: the double nearest 0.1 shows as "0.1".
std::string Text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

template <typename T>
std::string Optional(const std::optional<T>& v) {
  if (!v) return {};
  // Integers bypass Text, whose %.6g would turn 1234567 into 1.23457e+06.
  if constexpr (std::is_same_v<T, int>)
    return std::to_string(*v);
  else
    return Text(*v);
}

std::optional<double> Number(const std::string& text, const char* name, double low, double high,
                             std::vector<std::string>& problems) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "3x" leaves end at the x and is refused.
  // The limits themselves are allowed. isfinite is needed because strtod accepts "nan", which
  // would pass both comparisons.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
    problems.push_back(std::string(name) + ": " + text + " is not a number from " + Text(low) +
                       " to " + Text(high));
    return std::nullopt;
  }
  return v;
}

std::optional<int> Whole(const std::string& text, const char* name, int low, int high,
                         std::vector<std::string>& problems) {
  const auto v = Number(text, name, low, high, problems);
  if (!v) return std::nullopt;
  // "1e3" and "12.0" pass as 1000 and 12, "10.5" does not. Number has already kept the value
  // between two int limits, so the cast below cannot overflow.
  if (*v != std::floor(*v)) {
    problems.push_back(std::string(name) + ": " + text + " is not a whole number");
    return std::nullopt;
  }
  return static_cast<int>(*v);
}

// Undoes Join. Spaces around an item and empty items are dropped, so "a, ,b" gives "a" and "b"; an
// item cannot contain a comma.
std::vector<std::string> List(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) {
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ",") + s;
  return out;
}

}  // namespace

ChannelFields FieldsOf(const ChannelWarningConfig& c, bool tide_channel) {
  ChannelFields f;
  f.enabled = c.On(tide_channel);
  f.long_window = Optional(c.long_window);
  f.short_window = Optional(c.short_window);
  f.ratio = Optional(c.ratio);
  f.add = Optional(c.add);
  f.threshold = Optional(c.threshold);
  f.raise_level = Optional(c.raise_level);
  f.datum = c.datum;
  f.datum_height = Optional(c.datum_height);
  for (const SurgeClass& s : c.classes) f.classes += s.name + "," + Text(s.above_datum) + "\n";
  // Zero means no alarm and shows as an empty field, which Collect turns back into 0.
  f.skew_surge = c.skew_surge > 0 ? Text(c.skew_surge) : "";
  return f;
}

AlertFields FieldsOf(const AlertSettings& s) {
  AlertFields f;
  f.hold_off = std::to_string(s.hold_off_s);
  f.area = s.area;
  f.latitude = s.latitude ? Text(*s.latitude) : "";
  f.longitude = s.longitude ? Text(*s.longitude) : "";
  f.mqtt = s.mqtt.enabled;
  f.email = s.email.enabled;
  f.webhook = s.webhook.enabled;
  f.smtp_url = s.smtp_url;
  f.smtp_from = s.smtp_from;
  f.smtp_to = Join(s.smtp_to);
  f.smtp_credentials = s.smtp_credentials;
  f.smtp_starttls = s.smtp_starttls;
  f.webhook_urls = Join(s.webhook_urls);
  f.webhook_json = s.webhook_json;
  return f;
}

ChannelWarningConfig Collect(const ChannelFields& f, const ChannelWarningConfig& base,
                             std::vector<std::string>& problems) {
  ChannelWarningConfig c = base;
  // Set explicitly from the form, so On no longer falls back on the kind of channel.
  c.enabled = f.enabled;
  c.long_window = Whole(f.long_window, "Long window", 6, 100000, problems);
  c.short_window = Whole(f.short_window, "Short window", 3, 100000, problems);
  if (c.long_window && c.short_window && *c.short_window >= *c.long_window) {
    problems.push_back("Short window: must be shorter than the long window");
    c.short_window.reset();
  }
  c.ratio = Number(f.ratio, "Ratio", 0, 1000, problems);
  c.add = Number(f.add, "Add", 0, 100, problems);
  c.threshold = Number(f.threshold, "Threshold", 0, 100, problems);
  c.raise_level = Whole(f.raise_level, "Raise level", 1, 10, problems);
  c.datum = f.datum.empty() ? "MHHW" : f.datum;
  c.datum_height = Number(f.datum_height, "Datum height", -1e4, 1e4, problems);
  c.skew_surge = Number(f.skew_surge, "Skew surge", 0, 100, problems).value_or(0);
  c.classes.clear();
  std::istringstream lines(f.classes);
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(" \r") == std::string::npos) continue;
    const size_t comma = line.rfind(',');
    std::optional<double> height;
    // The last comma splits the line, so "flooding, north,0.5" keeps its first comma in the name.
    // A line whose only comma comes first has no name and is refused.
    if (comma != std::string::npos && comma > 0) {
      std::vector<std::string> ignore;
      // Number's own message is dropped because the one below quotes the whole line. It also
      // covers "minor,", where Number returns nothing and reports nothing.
      height = Number(line.substr(comma + 1), "Surge class", -100, 100, ignore);
    }
    if (!height) {
      problems.push_back("Surge classes: \"" + line + "\" needs NAME,METRES");
      continue;
    }
    c.classes.push_back({line.substr(0, comma), *height});
  }
  if (c.classes.size() > 9) problems.push_back("Surge classes: at most 9");
  return c;
}

AlertSettings Collect(const AlertFields& f, const AlertSettings& base,
                      std::vector<std::string>& problems) {
  AlertSettings s = base;
  // An empty or refused hold-off keeps the base's value.
  s.hold_off_s = Whole(f.hold_off, "Hold-off", 0, 86400, problems).value_or(base.hold_off_s);
  s.area = f.area;
  s.latitude = Number(f.latitude, "Latitude", -90, 90, problems);
  s.longitude = Number(f.longitude, "Longitude", -180, 180, problems);
  // A refused coordinate counts as missing, so latitude 95 with longitude 10 gives two messages.
  if (s.latitude.has_value() != s.longitude.has_value())
    problems.push_back("Latitude and longitude go together");
  s.mqtt.enabled = f.mqtt;
  s.email.enabled = f.email;
  s.webhook.enabled = f.webhook;
  s.smtp_url = f.smtp_url;
  s.smtp_from = f.smtp_from;
  s.smtp_to = List(f.smtp_to);
  s.smtp_credentials = f.smtp_credentials;
  s.smtp_starttls = f.smtp_starttls;
  s.webhook_urls = List(f.webhook_urls);
  s.webhook_json = f.webhook_json;
  if (s.email.enabled && (s.smtp_url.empty() || s.smtp_to.empty() || s.smtp_from.empty()))
    problems.push_back("E-mail: needs the SMTP URL, a sender and at least one recipient");
  if (!s.smtp_url.empty() && !s.smtp_url.starts_with("smtp://") &&
      !s.smtp_url.starts_with("smtps://"))
    problems.push_back("SMTP URL: must begin with smtp:// or smtps://");
  if (s.webhook.enabled && s.webhook_urls.empty())
    problems.push_back("Web hook: needs at least one URL");
  for (const std::string& url : s.webhook_urls)
    if (!url.starts_with("http://") && !url.starts_with("https://"))
      problems.push_back("Web hook URLs: " + url + " is not an http:// or https:// URL");
  return s;
}

}  // namespace hl::warn
