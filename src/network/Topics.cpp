/*
 * Builds and takes apart the slash-separated topics of the station network. Every site, station
 * and channel name passes through TopicLevel and so fills exactly one level, while TopicPrefix may
 * yield several. The $ levels are appended afterwards as constants, because TopicLevel would turn
 * their $ into an underscore. SplitSampleTopic reverses SampleTopic.
 */
#include "network/Topics.h"

namespace hl::net {

// Works byte by byte, so "Pier 2" gives "Pier_2" and a two-byte UTF-8 character gives two
// underscores.
std::string TopicLevel(std::string_view name) {
  std::string level;
  level.reserve(name.size());
  for (const char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    level += keep ? c : '_';
  }
  if (level.empty()) level = "_";
  return level;
}

std::string TopicPrefix(std::string_view prefix) {
  std::string out;
  size_t start = 0;
  while (start <= prefix.size()) {
    size_t end = prefix.find('/', start);
    if (end == std::string_view::npos) end = prefix.size();
    const std::string_view part = prefix.substr(start, end - start);
    // Skipping empty parts absorbs leading, doubled and trailing slashes: "/ports//south/" gives
    // "ports/south".
    if (!part.empty()) {
      if (!out.empty()) out += '/';
      out += TopicLevel(part);
    }
    start = end + 1;
  }
  return out.empty() ? "harbourline" : out;
}

std::string SampleTopic(std::string_view prefix, std::string_view site, std::string_view station,
                        std::string_view channel) {
  return TopicPrefix(prefix) + '/' + TopicLevel(site) + '/' + TopicLevel(station) + '/' +
         TopicLevel(channel);
}

std::string StatusTopic(std::string_view prefix, std::string_view site) {
  return TopicPrefix(prefix) + '/' + TopicLevel(site) + '/' + kStatusLevel;
}

std::string LoggingTopic(std::string_view prefix, std::string_view site) {
  return StatusTopic(prefix, site) + "/logging";
}

std::string LinkTopic(std::string_view prefix, std::string_view site) {
  return StatusTopic(prefix, site) + "/link";
}

std::string StationTopic(std::string_view prefix, std::string_view site) {
  return StatusTopic(prefix, site) + "/station";
}

std::optional<SampleTopicParts> SplitSampleTopic(std::string_view prefix, std::string_view topic) {
  // The trailing slash makes the prefix match whole levels: prefix "ports" does not accept
  // "ports2/a/b/c".
  const std::string head = TopicPrefix(prefix) + '/';
  if (topic.substr(0, head.size()) != head) return std::nullopt;
  std::string_view rest = topic.substr(head.size());
  SampleTopicParts parts;
  std::string* fields[] = {&parts.site, &parts.station, &parts.channel};
  for (int i = 0; i < 3; ++i) {
    const size_t slash = rest.find('/');
    // The first two levels need a slash after them and the third must have none: "bay/pier" fails
    // at i = 1, "bay/pier/level/x" at i = 2.
    if ((i < 2) == (slash == std::string_view::npos)) return std::nullopt;
    const std::string_view level = i < 2 ? rest.substr(0, slash) : rest;
    // Without the $ test, "bay/$status/link" would pass as a sample, since it has three levels
    // too.
    if (level.empty() || level[0] == '$') return std::nullopt;
    *fields[i] = std::string(level);
    if (i < 2) rest = rest.substr(slash + 1);
  }
  return parts;
}

std::string BackfillTopic(std::string_view prefix, std::string_view site,
                          std::string_view station) {
  return TopicPrefix(prefix) + "/" + TopicLevel(site) + "/" + TopicLevel(station) + "/" +
         kBackfillLevel;
}

std::string AlertTopic(std::string_view prefix, std::string_view site, std::string_view station) {
  return TopicPrefix(prefix) + "/" + TopicLevel(site) + "/" + TopicLevel(station) + "/" +
         kAlertLevel;
}

}  // namespace hl::net
