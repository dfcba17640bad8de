#pragma once
// The serial configuration of the three ports: the main (instrument) port and the radio and GPRS
// data ports.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

enum class LinkType : int { Rs232 = 0, Bluetooth = 1, Radio = 2, Rs485 = 3 };

// The rates the instrument's port can run at, slowest first.
inline constexpr std::array<int, 7> kInstrumentRates = {2400,  4800,  9600,  19200,
                                                        38400, 57600, 115200};

// Rates of the data ports are kept as codes of a rate list; these are the ones offered.
enum class DataPortBaud : int {
  k2400 = 5,
  k4800 = 6,
  k9600 = 7,
  k19200 = 9,
  k38400 = 10,
  k57600 = 12,
  k115200 = 13,
};

struct LinkSettings {
  int MainPort = 1;
  int BaudRate = 115200;
  LinkType Type = LinkType::Rs232;
  int MainPortOpen = 0;
  bool Rs485Mode = false;
  bool RadioMode = true;
  int RadioPort = 2;
  int RadioBaud = static_cast<int>(DataPortBaud::k19200);
  int RadioPortOpen = 0;
  int GprsPort = 3;
  int GprsBaud = static_cast<int>(DataPortBaud::k19200);
  int GprsPortOpen = 0;
  int GprsInput = 0;
};

// Bits per second of a data port rate code; 0 for a code the rate list does not have.
int DataPortBaudRate(int code);
// The label of a link type: "RS232", "Bluetooth", "Radio", "RS485".
const char* LinkTypeLabel(LinkType type);
// A stored ordinal as a link type; out-of-range values read as RS232.
LinkType LinkTypeFromOrdinal(int ordinal);

// A port as the program names it: "COM<n>".
std::string ComPortName(int number);
// The number of a port name: what follows its first three characters ("COM") read whole as a
// whole number; none when nothing follows or it is not a number.
std::optional<int> ComPortNumber(std::string_view name);

}  // namespace hl
