#pragma once

#include <string>
#include <string_view>

namespace hl {

// A decimal picture mask of "#", "0" and at most one ".": "0" is a digit always shown, "#" a
// digit shown only when significant, "." the decimal point (always "."). The value is rounded
// half away from zero, as a person reads it: on its shortest round-trip decimal form, so 2.0005
// gives 2.001 with three places. A value that rounds to zero has no sign; integer digits beyond
// the mask are printed in full. Characters other than "#", "0" and "." are ignored.
class NumberMask {
 public:
  explicit NumberMask(std::string_view mask);
  std::string Format(double value) const;
  void FormatTo(double value, std::string& out) const;

 private:
  int min_int_digits_ = 0;   // "0"s before the point
  int min_frac_digits_ = 0;  // "0"s after the point
  int max_frac_digits_ = 0;  // "0"s and "#"s after the point
};

// Formats with a mask given as text ("###0.000" by default for values, "##0.000" for spreads).
std::string FormatFloat(std::string_view mask, double value);

// The general real format used in instrument commands and the configuration file: at most 15
// significant digits, no trailing zeros or point, "." as separator (1, 1.025, 0.333333333333333).
std::string FormatReal(double value);

// Reads a decimal number with "." as separator, optional sign and exponent and surrounding
// blanks; false for empty or malformed text and for "inf", "nan" or hexadecimal text.
bool ParseReal(std::string_view text, double& value);

}  // namespace hl
