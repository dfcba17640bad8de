#include "base/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace hl {
namespace {

// Decimal digits of |value| as the shortest round-trip form: digits "d1d2...dn" with the
// decimal point after `point` digits (point may be negative or beyond n).
struct Decimal {
  char digits[40];
  int count = 0;
  int point = 0;
};

Decimal ShortestDecimal(double magnitude) {
  Decimal d;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  // buf holds "d[.ddd]e[+-]xx"
  const char* p = buf;
  const char* end = res.ptr;
  int exponent = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') d.digits[d.count++] = *p;
    ++p;
  }
  if (p < end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  d.point = exponent + 1;
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

}  // namespace

NumberMask::NumberMask(std::string_view mask) {
  // Behind the point every place up to the last "0" is always shown.
  bool after_point = false;
  for (char c : mask) {
    if (c == '.') {
      if (after_point) break;
      after_point = true;
    } else if (c == '0' || c == '#') {
      if (!after_point) {
        min_int_digits_ += c == '0';
      } else {
        ++max_frac_digits_;
        if (c == '0') min_frac_digits_ = max_frac_digits_;
      }
    }
  }
}

void NumberMask::FormatTo(double value, std::string& out) const {
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }
  const bool negative = std::signbit(value);
  Decimal d = ShortestDecimal(std::fabs(value));
  // Keep digits up to max_frac_digits_ after the point, rounding half away from zero.
  int keep = d.point + max_frac_digits_;
  char digits[48];
  int count = 0;
  int point = d.point;
  if (value == 0.0 || keep < 0) {
    count = 0;
  } else if (keep >= d.count) {
    std::memcpy(digits, d.digits, d.count);
    count = d.count;
  } else {
    const bool round_up = d.digits[keep] >= '5';
    std::memcpy(digits, d.digits, keep);
    count = keep;
    if (round_up) {
      int i = count - 1;
      while (i >= 0 && digits[i] == '9') {
        digits[i] = '0';
        --i;
      }
      if (i >= 0) {
        ++digits[i];
      } else {
        // All nines: carry into a new leading digit.
        std::memmove(digits + 1, digits, count);
        digits[0] = '1';
        ++count;
        ++point;
      }
    }
  }
  while (count > 0 && digits[count - 1] == '0' && count > point) --count;
  bool all_zero = true;
  for (int i = 0; i < count; ++i) all_zero = all_zero && digits[i] == '0';
  if (count == 0 || all_zero) {
    count = 0;
  }
  if (negative && count > 0) out += '-';
  // Integer part.
  const int int_digits = point > 0 ? point : 0;
  for (int i = int_digits; i < min_int_digits_; ++i) out += '0';
  for (int i = 0; i < int_digits; ++i) out += i < count ? digits[i] : '0';
  // Fraction part: digits after the point, trimmed of zeros beyond the required places.
  char frac[48];
  int frac_count = 0;
  for (int place = 0; place < max_frac_digits_; ++place) {
    const int index = point + place;  // index into digits of this place
    frac[frac_count++] = (index >= 0 && index < count) ? digits[index] : '0';
  }
  while (frac_count > min_frac_digits_ && frac[frac_count - 1] == '0') --frac_count;
  if (frac_count > 0) {
    out += '.';
    out.append(frac, frac_count);
  }
}

std::string NumberMask::Format(double value) const {
  std::string out;
  FormatTo(value, out);
  return out;
}

std::string FormatFloat(std::string_view mask, double value) {
  return NumberMask(mask).Format(value);
}

std::string FormatReal(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  const size_t e = s.find('E');
  if (e == std::string::npos) return s == "-0" ? "0" : s;
  // Exponent without "+" and without leading zeros: 1E20, 1E-5.
  std::string mantissa = s.substr(0, e);
  int exponent = std::atoi(s.c_str() + e + 1);
  return mantissa + "E" + std::to_string(exponent);
}

bool ParseReal(std::string_view text, double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.'))
    return false;
  double v = 0;
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, v, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != end) return false;
  value = negative ? -v : v;
  return true;
}

}  // namespace hl
