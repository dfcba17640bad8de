/*
 * Translates stored codes, ordinals and port names into usable values; the functions share no
 * state and signal unusable input through what they return.
 */
#include "instrument/LinkSettings.h"

#include <charconv>

namespace hl {

int DataPortBaudRate(int code) {
  // The full rate list, of which the pages only ever offer codes 5 to 7, 9, 10, 12 and 13.
  static constexpr int kRates[] = {110,   300,   600,   1200,  2400,  4800,  9600,
                                   14400, 19200, 38400, 56000, 57600, 115200};
  // Code 0 stands before 110 in the list.
  if (code < 1 || code > 13) return 0;
  // Codes count from 1, the array from 0: code 9 reads index 8, 19200.
  return kRates[code - 1];
}

const char* LinkTypeLabel(LinkType type) {
  switch (type) {
    case LinkType::Rs232:
      return "RS232";
    case LinkType::Bluetooth:
      return "Bluetooth";
    case LinkType::Radio:
      return "Radio";
    case LinkType::Rs485:
      return "RS485";
  }
  // Reached only by a value outside the four enumerators.
  return "RS232";
}

LinkType LinkTypeFromOrdinal(int ordinal) {
  // The upper bound must grow with the enum, or a new type's ordinal would read back as RS232.
  return ordinal >= 0 && ordinal <= 3 ? static_cast<LinkType>(ordinal) : LinkType::Rs232;
}

std::string ComPortName(int number) {
  return "COM" + std::to_string(number);
}

std::optional<int> ComPortNumber(std::string_view name) {
  // Also keeps substr from throwing on names under three characters.
  if (name.size() <= 3) return std::nullopt;
  const std::string_view digits = name.substr(3);
  int number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Parsing stops quietly at the first non-digit, so the end check is what rejects "COM5x";
  // overflow sets ec.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace hl
