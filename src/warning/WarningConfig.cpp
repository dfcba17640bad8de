/*
 * Converts a channel's warning settings between their ini section and a struct, and works out
 * detector parameters from the logging interval. ReadWarningKeys reports a value it cannot use and
 * carries on, so one mistake leaves the other keys in force. A detector field left empty means the
 * default: ParamsFor lays the set ones over DefaultAnomalyParams, and WriteWarningKeys omits the
 * empty ones, so they are still defaults when read back.
 */
#include "warning/WarningConfig.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace hl::warn {
namespace {

std::optional<double> ReadNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  // from_chars ignores the locale and may stop early, so the end is checked: "0.5 m" and "0,5" are
  // both refused. It also accepts "inf" and "nan", which the finite test turns away.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::string Number(double v) {
  char buf[32];
  // Six significant digits: 0.1 is written as 0.1, and 1234.5678 as 1234.57.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

std::string WarningSectionName(std::string_view channel_name) {
  return std::string(kWarningSectionPrefix) + std::string(channel_name);
}

AnomalyParams DefaultAnomalyParams(double interval_s) {
  AnomalyParams p;
  // Written as a negation so that NaN, like zero and negative values, falls back to one minute.
  if (!(interval_s > 0)) interval_s = 60;
  const bool slow = interval_s >= 30;
  // Slow rates: the long fit spans 2 hours (the tide's curve over it stays within a few
  // centimetres of a parabola), the short one 10 minutes (a third to a half of the shortest
  // tsunami periods of interest, so it follows a wave within a few samples). The 0.1 m threshold
  // sits above the largest signal seiches of 0.05 m give. Fast rates watch local tsunamis: 20 and
  // 2 minutes, with 0.05 m as the fits follow the level more closely.
  const double long_s = slow ? 7200 : 1200;
  const double short_s = slow ? 600 : 90;
  // Windows are counted in samples: 60 s gives 120 and 10, 15 s gives 80 and 6. At 1800 s the
  // counts 4 and 0 are lifted to 6 and 3. The minimum of 6 also keeps the upper bound of the clamp
  // below at 5 or more, as std::clamp needs a low bound no greater than the high one.
  p.long_window = std::max(6, static_cast<int>(std::lround(long_s / interval_s)));
  p.short_window =
      std::clamp(static_cast<int>(std::lround(short_s / interval_s)), 3, p.long_window - 1);
  p.ratio = 3.0;
  p.add = slow ? 0.03 : 0.02;
  p.threshold = slow ? 0.10 : 0.05;
  p.raise_level = 1;
  return p;
}

AnomalyParams ChannelWarningConfig::ParamsFor(double interval) const {
  AnomalyParams p = DefaultAnomalyParams(interval);
  if (long_window) p.long_window = *long_window;
  if (short_window) p.short_window = *short_window;
  if (ratio) p.ratio = *ratio;
  if (add) p.add = *add;
  if (threshold) p.threshold = *threshold;
  if (raise_level) p.raise_level = *raise_level;
  return p;
}

ChannelWarningConfig ReadWarningKeys(const IniDocument& ini, std::string_view channel_name,
                                     std::vector<std::string>* problems) {
  ChannelWarningConfig c;
  const std::string section = WarningSectionName(channel_name);
  if (!ini.SectionExists(section)) return c;
  const auto problem = [&](std::string_view key, const std::string& value, const char* why) {
    if (problems)
      problems->push_back("[" + section + "] " + std::string(key) + "=" + value + ": " + why);
  };
  const auto number = [&](std::string_view key, double low, double high) -> std::optional<double> {
    const auto text = ini.Get(section, key);
    if (!text) return std::nullopt;
    const auto v = ReadNumber(*text);
    // Both limits are allowed values. A missing key returned silently above; only a key that is
    // present but unusable is reported.
    if (!v || *v < low || *v > high) {
      problem(key, *text, "not a number in range");
      return std::nullopt;
    }
    return v;
  };
  const auto whole = [&](std::string_view key, int low, int high) -> std::optional<int> {
    const auto v = number(key, low, high);
    if (!v) return std::nullopt;
    if (*v != std::floor(*v)) {
      problem(key, Number(*v), "not a whole number");
      return std::nullopt;
    }
    // The range test in number has already kept the value within int limits, so the cast cannot
    // overflow.
    return static_cast<int>(*v);
  };
  // Only "1" switches on; other text switches off, while a missing key leaves the choice unset.
  if (const auto on = ini.Get(section, "Enabled")) c.enabled = *on == "1";
  c.interval_s = number("Interval", 0, 86400).value_or(0);
  c.long_window = whole("Long Window", 6, 100000);
  c.short_window = whole("Short Window", 3, 100000);
  // Equal lengths are refused too. Only the short window is dropped, so 120 and 120 leaves a long
  // window of 120 and the default short one.
  if (c.long_window && c.short_window && *c.short_window >= *c.long_window) {
    problem("Short Window", std::to_string(*c.short_window), "must be shorter than Long Window");
    c.short_window.reset();
  }
  c.ratio = number("Ratio", 0, 1000);
  c.add = number("Add", 0, 100);
  c.threshold = number("Threshold", 0, 100);
  c.raise_level = whole("Raise Level", 1, 10);
  c.datum = ini.ReadString(section, "Datum", "MHHW");
  c.datum_height = number("Datum Height", -1e4, 1e4);
  c.skew_surge = number("Skew Surge", 0, 100).value_or(0);
  for (int i = 1; i <= 9; ++i) {
    const std::string key = "Surge Class" + std::to_string(i);
    const auto text = ini.Get(section, key);
    if (!text) continue;
    // Splits at the last comma, so a name may contain commas: "Minor, harbour,0.5" gives "Minor,
    // harbour" and 0.5. A comma in first place would mean an empty name, which is refused.
    const size_t comma = text->rfind(',');
    const auto height = comma == std::string::npos
                            ? std::nullopt
                            : ReadNumber(std::string_view(*text).substr(comma + 1));
    if (!height || comma == 0) {
      problem(key, *text, "needs NAME,METRES");
      continue;
    }
    // Gaps close up: with only Surge Class1 and Surge Class3 present, the latter becomes the
    // second class and is written back as Surge Class2.
    c.classes.push_back({text->substr(0, comma), *height});
  }
  return c;
}

void WriteWarningKeys(IniDocument& ini, std::string_view channel_name,
                      const ChannelWarningConfig& c) {
  const std::string section = WarningSectionName(channel_name);
  // Starting from an empty section makes sure that a setting which is now unset does not survive
  // as an old key.
  ini.EraseSection(section);
  if (c.enabled) ini.WriteString(section, "Enabled", *c.enabled ? "1" : "0");
  if (c.interval_s > 0) ini.WriteString(section, "Interval", Number(c.interval_s));
  if (c.long_window) ini.WriteInteger(section, "Long Window", *c.long_window);
  if (c.short_window) ini.WriteInteger(section, "Short Window", *c.short_window);
  if (c.ratio) ini.WriteString(section, "Ratio", Number(*c.ratio));
  if (c.add) ini.WriteString(section, "Add", Number(*c.add));
  if (c.threshold) ini.WriteString(section, "Threshold", Number(*c.threshold));
  if (c.raise_level) ini.WriteInteger(section, "Raise Level", *c.raise_level);
  ini.WriteString(section, "Datum", c.datum);
  if (c.datum_height) ini.WriteString(section, "Datum Height", Number(*c.datum_height));
  // Stops at nine because the reader looks for Surge Class1 to Surge Class9 only.
  for (size_t i = 0; i < c.classes.size() && i < 9; ++i)
    ini.WriteString(section, "Surge Class" + std::to_string(i + 1),
                    c.classes[i].name + "," + Number(c.classes[i].above_datum));
  if (c.skew_surge > 0) ini.WriteString(section, "Skew Surge", Number(c.skew_surge));
}

}  // namespace hl::warn
