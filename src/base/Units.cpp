/*
 * Turns free-form units texts into entries of a constant table and converts numbers between them.
 * FindUnit() folds the text and scans kSpellings for an exact match, and the other public
 * functions start from that lookup. A conversion goes through the base unit of its quantity, which
 * the scales here make the metre, the pascal, the metre per second, the degree or the degree
 * Celsius. Nothing is kept between calls, so they need no order.
 */
#include "base/Units.h"

#include <array>
#include <cctype>

namespace hl {
namespace {

struct Spelling {
  std::string_view folded;  // lower case, blanks removed
  // Held by value in each row, so "m" and "metre" lead to different UnitDef addresses. Units are
  // therefore compared by their udunits text, not by pointer.
  UnitDef unit;
};

constexpr UnitDef kMetre{"m", "m", UnitQuantity::kLength, 1.0, 0.0};
constexpr UnitDef kCentimetre{"cm", "cm", UnitQuantity::kLength, 0.01, 0.0};
constexpr UnitDef kMillimetre{"mm", "mm", UnitQuantity::kLength, 0.001, 0.0};
constexpr UnitDef kFoot{"ft", "ft", UnitQuantity::kLength, 0.3048, 0.0};
constexpr UnitDef kDecibar{"dbar", "dbar", UnitQuantity::kPressure, 10000.0, 0.0};
constexpr UnitDef kMillibar{"mbar", "mbar", UnitQuantity::kPressure, 100.0, 0.0};
constexpr UnitDef kHectopascal{"hPa", "hPa", UnitQuantity::kPressure, 100.0, 0.0};
constexpr UnitDef kKilopascal{"kPa", "kPa", UnitQuantity::kPressure, 1000.0, 0.0};
constexpr UnitDef kBar{"bar", "bar", UnitQuantity::kPressure, 100000.0, 0.0};
constexpr UnitDef kMetrePerSecond{"m/s", "m s-1", UnitQuantity::kSpeed, 1.0, 0.0};
// 1852 m in 3600 s, about 0.5144 m/s.
constexpr UnitDef kKnot{"kn", "knot", UnitQuantity::kSpeed, 1852.0 / 3600.0, 0.0};
constexpr UnitDef kMilePerHour{"mph", "mile hour-1", UnitQuantity::kSpeed, 0.44704, 0.0};
constexpr UnitDef kKilometrePerHour{"km/h", "km hour-1", UnitQuantity::kSpeed, 1.0 / 3.6, 0.0};
constexpr UnitDef kDegree{"\xc2\xb0", "degree", UnitQuantity::kAngle, 1.0, 0.0};
constexpr UnitDef kCelsius{
    "\xc2\xb0"
    "C",
    "degC", UnitQuantity::kTemperature, 1.0, 0.0};
// The offset is added after scaling: 50 °F gives 27.78 - 17.78 = 10 °C.
constexpr UnitDef kFahrenheit{
    "\xc2\xb0"
    "F",
    "degF", UnitQuantity::kTemperature, 5.0 / 9.0, -32.0 * 5.0 / 9.0};
// Units of kOther share no base unit, so their scales never take part in a conversion.
constexpr UnitDef kVolt{"V", "V", UnitQuantity::kOther, 1.0, 0.0};
constexpr UnitDef kConductivity{"mS/cm", "mS cm-1", UnitQuantity::kOther, 1.0, 0.0};

// The instrument writes "KN", "MS" and "FEET", its interrogation "KNOTS" and "M/SEC", the
// configuration whatever an operator typed.
constexpr std::array<Spelling, 45> kSpellings{{
    {"m", kMetre},
    {"metre", kMetre},
    {"metres", kMetre},
    {"meter", kMetre},
    {"meters", kMetre},
    {"cm", kCentimetre},
    {"mm", kMillimetre},
    {"ft", kFoot},
    {"feet", kFoot},
    {"foot", kFoot},
    {"dbar", kDecibar},
    {"mb", kMillibar},
    {"mbar", kMillibar},
    {"millibar", kMillibar},
    {"hpa", kHectopascal},
    {"kpa", kKilopascal},
    {"bar", kBar},
    {"m/s", kMetrePerSecond},
    {"m/sec", kMetrePerSecond},
    {"ms-1", kMetrePerSecond},
    {"ms", kMetrePerSecond},
    {"mps", kMetrePerSecond},
    {"kn", kKnot},
    {"knot", kKnot},
    {"knots", kKnot},
    {"kt", kKnot},
    {"kts", kKnot},
    {"mph", kMilePerHour},
    {"km/h", kKilometrePerHour},
    {"deg", kDegree},
    {"degree", kDegree},
    {"degrees", kDegree},
    {"\xc2\xb0", kDegree},
    {"c", kCelsius},
    {"degc", kCelsius},
    {"\xc2\xb0"
     "c",
     kCelsius},
    {"f", kFahrenheit},
    {"degf", kFahrenheit},
    {"\xc2\xb0"
     "f",
     kFahrenheit},
    {"v", kVolt},
    {"volt", kVolt},
    {"volts", kVolt},
    {"ms/cm", kConductivity},
    {"msiemens/cm", kConductivity},
    {"degreesc", kCelsius},
}};

// "Deg C" becomes "degc". Only spaces and tabs go; other white space stays and prevents a match.
// The cast to unsigned char matters because the bytes of "°" are negative where char is signed,
// and std::tolower is undefined for such values.
std::string Folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (c != ' ' && c != '\t')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The result points into the static table, so it stays valid for the whole run and is not the
// caller's to free.
const UnitDef* FindUnit(std::string_view text) {
  const std::string folded = Folded(text);
  if (folded.empty()) return nullptr;
  for (const Spelling& s : kSpellings)
    if (s.folded == folded) return &s.unit;
  return nullptr;
}

std::string OperatorUnits(std::string_view text) {
  const UnitDef* u = FindUnit(text);
  return u ? std::string(u->operator_form) : std::string(text);
}

bool SameUnits(std::string_view a, std::string_view b) {
  const UnitDef* ua = FindUnit(a);
  const UnitDef* ub = FindUnit(b);
  // "mbar" and "hPa" count as different here, although both scale by 100.
  if (ua && ub) return ua->udunits == ub->udunits;
  if (ua || ub) return false;
  return Folded(a) == Folded(b);
}

std::optional<double> ConvertUnits(double value, std::string_view from, std::string_view to) {
  const UnitDef* f = FindUnit(from);
  const UnitDef* t = FindUnit(to);
  if (!f || !t || f->quantity != t->quantity) return std::nullopt;
  // The same unit gives the value back without rounding, and lets "V" to "volts" through before
  // the next test refuses kOther.
  if (f->udunits == t->udunits) return value;
  if (f->quantity == UnitQuantity::kOther) return std::nullopt;
  return (value * f->scale + f->offset - t->offset) / t->scale;
}

std::optional<double> ConvertUnitSpan(double span, std::string_view from, std::string_view to) {
  const UnitDef* f = FindUnit(from);
  const UnitDef* t = FindUnit(to);
  if (!f || !t || f->quantity != t->quantity) return std::nullopt;
  if (f->udunits == t->udunits) return span;
  if (f->quantity == UnitQuantity::kOther) return std::nullopt;
  // A span of 18 °F is 10 °C; ConvertUnits() would make it -7.78.
  return span * f->scale / t->scale;
}

}  // namespace hl
