#pragma once
// Live data sentences: the lines the running instrument prints on its own port and on the radio
// and GPRS data ports, turned into a sample header and the port's latest values.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/DateTime.h"

namespace hl {

enum class PortId { Instrument = 1, Radio = 2, Gprs = 3 };

// One measured quantity: the value and its spread (standard deviation).
struct ValuePair {
  double value = 0.0;
  double spread = 0.0;
  friend bool operator==(const ValuePair&, const ValuePair&) = default;
};

// The pairs last parsed on one port. A line overwrites only the pairs its layout carries, so
// the several sentences of one measurement add up to one complete sample.
//  0 tide level             4 air pressure          8 probe value 1
//  1 wind speed             5 air temperature       9 probe value 2
//  2 second wind speed      6 second temperature   10 tide sensor auxiliary value 1
//  3 wind direction         7 seventh weather value 11 tide sensor auxiliary value 2
struct LatestValues {
  std::array<ValuePair, 12> pairs{};
  // The units texts the port's sentences last carried ("M", "KN", "MB", "C"), each kept until a
  // sentence says otherwise; empty while none has said. Layouts without units leave them.
  struct Units {
    std::string tide;
    std::string wind;
    std::string pressure;
    std::string temperature;
    bool operator==(const Units&) const = default;
  } units;
};

// The header of one accepted line.
struct ParsedSample {
  int station = 0;        // as read; only 1 to 5 are filed
  TDateTime date = 0;     // whole day
  TDateTime time = 0;     // time of day; keeps the milliseconds of the PC clock where used
  TDateTime instant = 0;  // date and time of day, to the whole second
};

// Output format codes of the instrument.
inline constexpr int kFormatBrinestaff = 0;
inline constexpr int kFormatSeries4 = 1;
inline constexpr int kFormatSeries1Tide = 2;
inline constexpr int kFormatSeries1Met = 3;
inline constexpr int kFormatSeries1Led = 4;

// Marker characters in front of the value of "Series 1 LED" lines.
inline constexpr char kCan = '\x18';  // instrument port
inline constexpr char kDc2 = '\x12';  // data ports, generation 0

// Removes leading and trailing characters of code 32 or below (bytes as unsigned).
std::string_view TrimLine(std::string_view raw);

// Parses one trimmed line received on `port` from an instrument with the given output format
// (0 to 4) and firmware generation (0 for the plain sentence, 1 or more for the identified ones).
// Returns the sample header, or nullopt when the line is rejected: a field that does not
// convert, an unknown format or port, a negative generation.
//
// Pairs assigned before a failing field keep their new values; they are filed with the next
// accepted line of the port. `now_utc` is the PC's clock at reception, in UTC like the
// instrument's own time stamps: it gives the sample date and time of the layouts that carry
// none, and the current year of the two-digit year window.
//
// Lines holding "ERROR" are the caller's business and must be diverted before this call: the
// parser does not look for that text, and some layouts would accept such a line.
std::optional<ParsedSample> ParseSentence(std::string_view line, PortId port, int output_format,
                                          int firmware_generation, LatestValues& latest,
                                          TDateTime now_utc);

}  // namespace hl
