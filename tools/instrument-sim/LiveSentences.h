#pragma once
// The lines a running instrument prints: every layout of every output format and firmware
// generation, on its own port and on a data port.

#include <string>
#include <vector>

#include "base/DateTime.h"
#include "core/Sentence.h"

namespace hl::sim {

// One measurement, already in the units the instrument is set to report.
struct LiveReading {
  int station = 1;
  TDateTime time = 0;  // the instrument's clock, UTC
  bool tide_fitted = true;
  double tide = 0;
  double tide_sd = 0;
  std::string tide_unit = "M";
  int met_input = 0;  // 0 none, 1 wind only, 2 full met station
  double wind_speed = 0;
  double wind_speed_sd = 0;
  double wind_gust = 0;
  std::string wind_unit = "KN";
  double wind_direction = 0;
  double wind_direction_sd = 0;
  double air_pressure = 0;
  std::string air_pressure_unit = "MB";
  double air_temperature = 0;
  double second_temperature = 0;
  std::string temperature_unit = "C";
  double humidity = 0;  // the seventh weather value
  bool probe_fitted = false;
  double salinity = 0;
  double water_temperature = 0;
  double aux1 = 0;  // tide sensor temperature
  double aux2 = 0;  // tide sensor raw pressure
};

// The lines (without line ends) one measurement gives for an output format (0 to 4) and firmware
// generation (0 to 2) on a port. Identified sentences carry a checksum after "*".
std::vector<std::string> LiveLines(const LiveReading& reading, int output_format, int generation,
                                   PortId port);

// The checksum of an identified sentence: exclusive-or of the bytes between "$" and "*", in two
// upper-case hex digits.
std::string SentenceChecksum(std::string_view body);

}  // namespace hl::sim
