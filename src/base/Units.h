#pragma once
// Units of measurement as the instrument, the configuration and the operator write them: one
// table that says what a units text means, how an operator writes it ("kn", "m/s", "°C"), how
// files for data centres write it (UDUNITS: "knot", "m s-1", "degC"), and how values convert.

#include <optional>
#include <string>
#include <string_view>

namespace hl {

enum class UnitQuantity { kLength, kPressure, kSpeed, kAngle, kTemperature, kOther };

struct UnitDef {
  std::string_view operator_form;  // "kn"
  std::string_view udunits;        // "knot"
  UnitQuantity quantity;
  double scale;   // value in the quantity's base unit = value * scale + offset
  double offset;  // non-zero for the temperature scales only
};

// What a units text means, whatever its case and blanks ("KNOTS", "KN", "kt", "M/SEC", "MS",
// "Deg C", "°C"); null when it is not one this program knows.
const UnitDef* FindUnit(std::string_view text);

// The operator's spelling of a units text ("KNOTS" gives "kn"); the text itself when unknown.
std::string OperatorUnits(std::string_view text);

// True when both texts name the same unit ("KNOTS" and "kn"), or are the same unknown text.
bool SameUnits(std::string_view a, std::string_view b);

// A value (an absolute reading, such as a threshold) in `from` expressed in `to`; nullopt when
// either is unknown or they measure different quantities.
std::optional<double> ConvertUnits(double value, std::string_view from, std::string_view to);
// A difference of two values (a spike height, a rate, a tolerance): the offset of a temperature
// scale does not apply.
std::optional<double> ConvertUnitSpan(double span, std::string_view from, std::string_view to);

}  // namespace hl
