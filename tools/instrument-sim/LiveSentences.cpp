/*
 * Turns one LiveReading into the text lines an instrument prints for it. LiveLines chooses the
 * layout by output format, then by generation and port where these matter, and joins fields made
 * by the helpers: Header opens an identified sentence, WeatherFields adds the weather block and
 * WithChecksum closes it. Nothing is remembered between calls apart from the constant number
 * masks, and values are printed in the units they come in.
 */
#include "instrument-sim/LiveSentences.h"

#include <cstdio>

#include "base/NumberFormat.h"

namespace hl::sim {
namespace {

// `places` indexes the mask table directly, so it must be 0 to 3; 2 picks "0.00". The masks are
// built once, on the first call.
std::string Fixed(double value, int places) {
  static const NumberMask kMasks[] = {NumberMask("0"), NumberMask("0.0"), NumberMask("0.00"),
                                      NumberMask("0.000")};
  return kMasks[places].Format(value);
}

// ddmmyy and hhmmss of the identified sentences.
std::string CompactDate(TDateTime t) {
  const CivilDateTime c = Decode(t);
  char buf[16];
  // The century is dropped: 7 March 2024 gives "070324".
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", c.day, c.month, c.year % 100);
  return buf;
}

std::string CompactTime(TDateTime t) {
  const CivilDateTime c = Decode(t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", c.hour, c.minute, c.second);
  return buf;
}

// Ends with a comma, so callers append their first field directly: "$TIDE,1,070324,090503," for
// station 1. The integer division cuts 59,999 ms down to 59,000 ms, which keeps the second at 59.
std::string Header(std::string_view id, const LiveReading& r) {
  // Seconds are truncated the way the instrument's clock reads; rounding could print 60.
  const TDateTime t = FromMilliseconds(ToMilliseconds(r.time) / 1000 * 1000);
  return std::string(id) + "," + std::to_string(r.station) + "," + CompactDate(t) + "," +
         CompactTime(t) + ",";
}

std::string WithChecksum(std::string body) {
  const std::string sum = SentenceChecksum(body);
  return body + "*" + sum;
}

// The weather fields shared by "$PKRN1" and "$PKRN3": wind speed, its spread, gust, unit,
// direction, its spread, then pressure, unit, air temperature, unit, second temperature and the
// seventh value, each followed by ",". Without a full met station the last six are empty.
std::string WeatherFields(const LiveReading& r) {
  std::string s = Fixed(r.wind_speed, 1) + "," + Fixed(r.wind_speed_sd, 1) + "," +
                  Fixed(r.wind_gust, 1) + "," + r.wind_unit + "," + Fixed(r.wind_direction, 0) +
                  "," + Fixed(r.wind_direction_sd, 0) + ",";
  if (r.met_input == 2) {
    s += Fixed(r.air_pressure, 1) + "," + r.air_pressure_unit + "," + Fixed(r.air_temperature, 1) +
         "," + r.temperature_unit + "," + Fixed(r.second_temperature, 1) + "," +
         Fixed(r.humidity, 0) + ",";
  } else {
    // The units stay and the four values are left blank, as in ",MB,,C,,,". That makes six commas,
    // as many as in the full branch, so whatever follows keeps its position.
    s += "," + r.air_pressure_unit + ",," + r.temperature_unit + ",,,";
  }
  return s;
}

std::string SeriesOneTime(const LiveReading& r) {
  return "STN:" + std::to_string(r.station) + " DATE:" + FormatDateTime(r.time);
}

}  // namespace

// Works with or without the leading "$", which is left out of the sum. For "$AB" it is 0x41 xor
// 0x42, printed as "03".
std::string SentenceChecksum(std::string_view body) {
  unsigned sum = 0;
  for (char c : body.substr(body.starts_with('$') ? 1 : 0)) sum ^= static_cast<unsigned char>(c);
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", sum & 0xFF);
  return buf;
}

// An unknown format gives no lines, and so does the first format in later generations when no
// sensor is fitted. Generations 1 and 2 print alike; the port matters just for the LED format.
std::vector<std::string> LiveLines(const LiveReading& r, int output_format, int generation,
                                   PortId port) {
  const std::string tide = Fixed(r.tide, 3);
  const bool data_port = port != PortId::Instrument;
  std::vector<std::string> lines;
  switch (output_format) {
    case kFormatBrinestaff:
      // Generation 0 puts everything into one sentence, while later ones print a separate sentence
      // per fitted sensor group, up to three.
      if (generation == 0) {
        std::string s = Header("$TIDE", r) + tide + "," + Fixed(r.tide_sd, 3) + "," + r.tide_unit;
        if (r.met_input > 0) {
          s += "," + Fixed(r.wind_speed, 1) + "," + Fixed(r.wind_speed_sd, 1) + "," +
               Fixed(r.wind_gust, 1) + "," + r.wind_unit + "," + Fixed(r.wind_direction, 0) + "," +
               Fixed(r.wind_direction_sd, 0);
        } else {
          // Six commas again, matching the branch above, so that the last field stays in the same
          // place without a wind sensor.
          s += ",,,," + r.wind_unit + ",,";
        }
        lines.push_back(WithChecksum(s + "," + Fixed(r.aux1, 2)));
        break;
      }
      if (r.tide_fitted) {
        lines.push_back(WithChecksum(Header("$PKRN0", r) + tide + "," + Fixed(r.tide_sd, 3) + "," +
                                     r.tide_unit + "," + Fixed(r.aux1, 2) + "," +
                                     Fixed(r.aux2, 3)));
      }
      // Wind alone is enough for this sentence; WeatherFields then blanks the values that need the
      // full station.
      if (r.met_input > 0) lines.push_back(WithChecksum(Header("$PKRN1", r) + WeatherFields(r)));
      if (r.probe_fitted) {
        lines.push_back(WithChecksum(Header("$PKRN2", r) + Fixed(r.salinity, 2) + ",PSU," +
                                     Fixed(r.water_temperature, 2) + "," + r.temperature_unit));
      }
      break;
    case kFormatSeries4:
      lines.push_back(tide);
      break;
    case kFormatSeries1Tide:
      lines.push_back(SeriesOneTime(r) + " TIDE " + r.tide_unit + " " + tide);
      break;
    case kFormatSeries1Met:
      lines.push_back(SeriesOneTime(r) + " TIDE: " + tide + " " + r.tide_unit + " WS: " +
                      Fixed(r.wind_speed, 1) + " " + r.wind_unit + " WG: " + Fixed(r.wind_gust, 1) +
                      " " + r.wind_unit + " WD: " + Fixed(r.wind_direction, 0) + " DEG");
      break;
    case kFormatSeries1Led:
      if (generation == 0) {
        // In generation 0 the control character after "LVL" tells a data port from the
        // instrument's own. Later generations use the same character on both and differ in what
        // comes before it.
        lines.push_back(std::string("LVL") + (data_port ? kDc2 : kCan) + tide);
      } else if (!data_port) {
        lines.push_back(Fixed(r.aux1, 2) + ",LVL" + kCan + tide);
      } else {
        lines.push_back(Header("$PKRN3", r) + WeatherFields(r) + Fixed(r.aux1, 2) + ",LVL" + kCan +
                        tide);
      }
      break;
    default:
      break;
  }
  return lines;
}

}  // namespace hl::sim
