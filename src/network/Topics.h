#pragma once
// Topic names of the station network: "<prefix>/<site>/<station>/<channel>" for samples and
// "<prefix>/<site>/$status" (with "/logging" and "/link" below it) for the installation's state.

#include <optional>
#include <string>
#include <string_view>

namespace hl::net {

// One topic level from a name: letters, digits, '-', '_' and '.' are kept, every other byte
// (blanks, '/', '+', '#', '$', control and non-ASCII bytes) becomes '_', and an empty name is "_".
// A level so made never holds a wildcard or a separator and never starts with '$'.
std::string TopicLevel(std::string_view name);
// A prefix of one or more levels ("harbourline", "ports/south"), each level made safe; empty
// levels are dropped and an empty prefix becomes "harbourline".
std::string TopicPrefix(std::string_view prefix);

std::string SampleTopic(std::string_view prefix, std::string_view site, std::string_view station,
                        std::string_view channel);
// The level under a site that holds its state; no station level can be named so.
inline constexpr char kStatusLevel[] = "$status";
std::string StatusTopic(std::string_view prefix, std::string_view site);
std::string LoggingTopic(std::string_view prefix, std::string_view site);
std::string LinkTopic(std::string_view prefix, std::string_view site);
// The station's name, position and codes in the sea-level catalogues: "$status/station".
std::string StationTopic(std::string_view prefix, std::string_view site);

// The retained alert topic of a station: "<prefix>/<site>/<station>/$alert".
inline constexpr char kAlertLevel[] = "$alert";
std::string AlertTopic(std::string_view prefix, std::string_view site, std::string_view station);

// A consumer asks a station to send a period again on "<prefix>/<site>/<station>/$backfill";
// the station says it is done on ".../$backfill/done".
inline constexpr char kBackfillLevel[] = "$backfill";
std::string BackfillTopic(std::string_view prefix, std::string_view site, std::string_view station);

// The parts of a sample topic under a prefix; nullopt for any other topic.
struct SampleTopicParts {
  std::string site, station, channel;
};
std::optional<SampleTopicParts> SplitSampleTopic(std::string_view prefix, std::string_view topic);

}  // namespace hl::net
