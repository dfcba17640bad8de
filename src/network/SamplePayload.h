#pragma once
// The message of one logged sample of one channel: a small JSON object.
//
//   {"station":1,"station_name":"Pier","slot":2,"channel":"Tide","units":"M",
//    "time":"2026-12-15T14:02:11Z","value":1.234,"spread":0.012,"serial":54321,
//    "qc":{"gross":1,"spike":2,"rate":1,"flat":1,"gap":1,"aggregate":1},"seq":1234}
//
// "seq" numbers each channel's samples (a gap is a sample the consumer missed); a sample sent
// again from the files on a consumer's request carries "backfill":true.
//
// "value" and "spread" are numbers, null for no data; "qc" is present only where the sample has
// quality flags. Consumers drop duplicates by topic and "time".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/DateTime.h"

namespace hl::net {

// Payloads longer than this are refused unread.
inline constexpr size_t kMaxPayloadBytes = 4096;

struct SampleMessage {
  int station = 0;  // 1 to 5, the publishing installation's own number
  std::string station_name;
  int slot = 0;  // the channel's role in the station, 0 to 14
  std::string channel;
  std::string units;
  TDateTime time = 0;  // UTC, whole seconds
  std::optional<double> value;
  std::optional<double> spread;
  int64_t serial = 0;                           // the instrument's serial number
  std::vector<std::pair<std::string, int>> qc;  // test name and flag, in order
  // The channel's sequence number: one more for each sample published, kept across restarts, so
  // a consumer sees a gap. None in messages of installations that do not number them.
  std::optional<uint64_t> seq;
  bool backfill = false;  // republished from the files on a consumer's request
  friend bool operator==(const SampleMessage&, const SampleMessage&) = default;
};

std::string EncodeSample(const SampleMessage& message);
// The message, or why the payload is refused ("not JSON", "\"value\" is not a number", ...).
std::variant<SampleMessage, std::string> DecodeSample(std::string_view payload);

// Text as it may stand inside a JSON string (quotes, backslashes and control characters escaped).
std::string JsonEscape(std::string_view text);

// A value as the store holds it ("1.234", "9999.999" for no data) as a payload number.
std::optional<double> ValueFromText(std::string_view text);

}  // namespace hl::net
