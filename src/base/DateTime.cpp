/*
 * Converts between calendar fields, text and the day-count value. Encoding turns a checked date
 * into whole days through DaysFromCivilStart and a time into a fraction, and JoinDateTime combines
 * them with the sign the date needs. Decoding runs the other way: Split rounds to the millisecond,
 * then CivilFromDays finds the date. The formatters and the day, hour and week figures take their
 * fields from Decode, so they round alike. The parsers return nullopt for malformed text and leave
 * the ranges of date and time to the TryEncode functions.
 */
#include "base/DateTime.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace hl {
namespace {

// Row 1 is for leap years; column 0 is a filler so that months 1 to 12 index directly.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Days from 01/01/0001 (day 1) to the date, proleptic Gregorian.
int64_t DaysFromCivilStart(int year, int month, int day) {
  // Only finished years add leap days here, hence year - 1; the table row covers the current one.
  // For 30/12/1899: 1898 * 365 + 474 - 18 + 4 + 334 + 30 = 693594, which is kEpochDays.
  const int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year)][month] + day;
}

// Day number of 30/12/1899 in the count above.
constexpr int64_t kEpochDays = 693594;

void CivilFromDays(int64_t days_since_epoch, int& year, int& month, int& day) {
  // Howard Hinnant's civil_from_days, shifted from 01/01/1970 to 30/12/1899.
  int64_t z = days_since_epoch - 25569 + 719468;
  // Division truncates towards zero, so a negative z is lowered first to get the floor; an era is
  // 400 years, or 146097 days.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years begin in March here, which puts the leap day last; mp 10 and 11 are January and February
  // of the next calendar year. Value 0 gives era 4, yoe 299, doy 304 and mp 9, so 30/12/1899.
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Splits a value into whole days and milliseconds of the day, rounding to the millisecond.
void Split(TDateTime value, int64_t& days, int64_t& ms_of_day) {
  // NaN and the infinities have no day to convert; they decode as 30/12/1899 00:00.
  if (!std::isfinite(value)) {
    days = 0;
    ms_of_day = 0;
    return;
  }
  double whole = std::trunc(value);
  int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  // Rounding can fill the whole day: 1.9999999999 gives 86400000 ms, which becomes day 2 at 0 ms,
  // so the hour never reads 24.
  if (ms >= static_cast<int64_t>(kMsPerDay)) {
    ms -= static_cast<int64_t>(kMsPerDay);
    whole += value < 0 ? -1 : 1;
  }
  days = static_cast<int64_t>(whole);
  ms_of_day = ms;
}

const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

// Takes off blanks only; a tab stays and makes the digit reading fail.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Reads 1 to max_digits decimal digits; the whole text must be used.
std::optional<int> ReadDigits(std::string_view s, size_t max_digits) {
  // The length limit also keeps the sum within an int; callers pass 2 or 4.
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table unchecked; IsValidDate tests it before
// calling.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) return std::nullopt;
  // 01/01/1900 gives 2 and 29/12/1899 gives -1.
  return static_cast<double>(DaysFromCivilStart(year, month, day) - kEpochDays);
}

// With NDEBUG the assert is gone and an invalid date yields 0.0, which is 30/12/1899;
// TryEncodeDate is the one for input that may be wrong.
TDateTime EncodeDate(int year, int month, int day) {
  auto v = TryEncodeDate(year, month, day);
  assert(v);
  return v.value_or(0.0);
}

// Refuses 24:00:00 and a leap second of 60. 06:00 gives 21600000 / 86400000 = 0.25.
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return std::nullopt;
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMsPerDay;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  auto v = TryEncodeTime(hour, minute, second, msec);
  assert(v);
  return v.value_or(0.0);
}

TDateTime EncodeDateTime(const CivilDateTime& c) {
  const TDateTime d = EncodeDate(c.year, c.month, c.day);
  return JoinDateTime(d, EncodeTime(c.hour, c.minute, c.second, c.msec));
}

// 29/12/1899 is -1, so 06:00 on it must be -1.25; a plain sum of -0.75 would decode as 30/12/1899
// 18:00.
TDateTime JoinDateTime(TDateTime date, TDateTime time) {
  return date >= 0 ? date + time : date - time;
}

CivilDateTime Decode(TDateTime value) {
  int64_t days = 0, ms = 0;
  Split(value, days, ms);
  CivilDateTime c;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(ms / 3600000);
  c.minute = static_cast<int>(ms / 60000 % 60);
  c.second = static_cast<int>(ms / 1000 % 60);
  c.msec = static_cast<int>(ms % 1000);
  return c;
}

TDateTime DatePart(TDateTime value) {
  return std::trunc(value);
}

TDateTime TimePart(TDateTime value) {
  return std::fabs(value - std::trunc(value));
}

// Scales the signed value as one number, unlike Split: -1.25 becomes -108000000.
int64_t ToMilliseconds(TDateTime value) {
  return std::llround(value * kMsPerDay);
}

TDateTime FromMilliseconds(int64_t ms) {
  return static_cast<double>(ms) / kMsPerDay;
}

int DayOfYear(TDateTime value) {
  const CivilDateTime c = Decode(value);
  // For 1 March of a leap year this is 60 + 1 = 61.
  return kDaysBeforeMonth[IsLeapYear(c.year)][c.month] + c.day;
}

// Runs from 0 to 8759, or to 8783 in a leap year.
int HourOfYear(TDateTime value) {
  return (DayOfYear(value) - 1) * 24 + Decode(value).hour;
}

int MinuteOfYear(TDateTime value) {
  const CivilDateTime c = Decode(value);
  return (kDaysBeforeMonth[IsLeapYear(c.year)][c.month] + c.day - 1) * 1440 + c.hour * 60 +
         c.minute;
}

// 31/12/2024 is a Tuesday and the Thursday of its week is 02/01/2025, so the result is week 1 with
// iso_year 2025, although the date lies in 2024.
int IsoWeekNumber(TDateTime value, int* iso_year) {
  const CivilDateTime c = Decode(value);
  const int64_t days = DaysFromCivilStart(c.year, c.month, c.day);
  // 01/01/0001 was a Monday: day 1 of the count has weekday 1.
  const int weekday = static_cast<int>((days - 1) % 7) + 1;  // 1 Monday .. 7 Sunday
  // The ISO week belongs to the year of its Thursday.
  const int64_t thursday = days - weekday + 4;
  int ty = 0, tm = 0, td = 0;
  CivilFromDays(thursday - kEpochDays, ty, tm, td);
  if (iso_year) *iso_year = ty;
  const int64_t first = DaysFromCivilStart(ty, 1, 1);
  // The first Thursday falls 0 to 6 days after 1 January, so the whole weeks since then count the
  // Thursdays that came before.
  return static_cast<int>((thursday - first) / 7) + 1;
}

std::string FormatDate(TDateTime value) {
  const CivilDateTime c = Decode(value);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", c.day, c.month, c.year);
  return buf;
}

std::string FormatTime(TDateTime value) {
  const CivilDateTime c = Decode(value);
  char buf[16];
  // Milliseconds are cut off, after Decode has rounded to them: 12:00:00.999 shows as 12:00:00.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return buf;
}

// Both halves decode the same value, so a time rounded up over midnight moves the date as well.
std::string FormatDateTime(TDateTime value) {
  return FormatDate(value) + " " + FormatTime(value);
}

std::string FormatIsoUtc(TDateTime value) {
  const CivilDateTime c = Decode(value);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

namespace {

// Reads exactly `count` digits at pos and leaves what follows to the caller; on failure pos and
// out stay as they were.
bool ReadDigits(std::string_view text, size_t& pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char ch = text[pos + i];
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  pos += count;
  out = value;
  return true;
}

bool Expect(std::string_view text, size_t& pos, char ch) {
  if (pos >= text.size() || text[pos] != ch) return false;
  ++pos;
  return true;
}

}  // namespace

// Walks the text with one cursor, each part moving pos past what it took. Parts left out keep
// their zeros, so a date alone means midnight.
std::optional<TDateTime> ParseIsoUtc(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  if (!ReadDigits(text, pos, 4, year) || !Expect(text, pos, '-') ||
      !ReadDigits(text, pos, 2, month) || !Expect(text, pos, '-') ||
      !ReadDigits(text, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos < text.size()) {
    // A zone needs a time before it: "2026-12-15Z" is refused here.
    if (text[pos] != 'T' && text[pos] != ' ') return std::nullopt;
    ++pos;
    if (!ReadDigits(text, pos, 2, hour) || !Expect(text, pos, ':') ||
        !ReadDigits(text, pos, 2, minute)) {
      return std::nullopt;
    }
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!ReadDigits(text, pos, 2, second)) return std::nullopt;
      if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        int scale = 100;
        bool any = false;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          // The first digit counts hundreds, so ".5" gives 500. From the fourth digit on scale is
          // 0, so ".1239" gives 123.
          msec += (text[pos] - '0') * scale;
          scale /= 10;
          ++pos;
          any = true;
        }
        if (!any) return std::nullopt;
      }
    }
  }
  int offset_minutes = 0;
  if (pos < text.size()) {
    if (text[pos] == 'Z' || text[pos] == 'z') {
      ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
      const int sign = text[pos] == '-' ? -1 : 1;
      ++pos;
      int oh = 0, om = 0;
      if (!ReadDigits(text, pos, 2, oh)) return std::nullopt;
      // Colon and minutes are optional: "+02:00", "+0200" and "+02" mean the same.
      if (pos < text.size() && text[pos] == ':') ++pos;
      if (pos < text.size() && !ReadDigits(text, pos, 2, om)) return std::nullopt;
      if (oh > 23 || om > 59) return std::nullopt;
      offset_minutes = sign * (oh * 60 + om);
    }
  }
  // Anything left over makes the whole text invalid.
  if (pos != text.size()) return std::nullopt;
  const auto date = TryEncodeDate(year, month, day);
  const auto time = TryEncodeTime(hour, minute, second, msec);
  if (!date || !time) return std::nullopt;
  // A positive offset is ahead of UTC and is therefore taken off: 00:30+01:00 becomes 23:30 of the
  // day before.
  return JoinDateTime(*date, *time) - offset_minutes / 1440.0;
}

double ToUnixSeconds(TDateTime value) {
  // Rounding to the millisecond takes out the noise of the day fraction: 25569.5 gives 43200.
  return static_cast<double>(ToMilliseconds(value - kUnixEpochDays)) / 1000.0;
}

TDateTime FromUnixSeconds(double seconds) {
  return kUnixEpochDays + seconds / 86400.0;
}

std::string FormatLongDate(TDateTime value) {
  const CivilDateTime c = Decode(value);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d %s %04d", c.day, kMonthNames[c.month - 1], c.year);
  return buf;
}

int ExpandTwoDigitYear(int two_digit_year, int current_year) {
  // The window runs from current_year - 50 to current_year + 49.
  const int start = current_year - 50;
  // With current_year 2026 the start is 1976: 76 gives 1976, while 75 gives 1975, which is too
  // early and becomes 2075. The double remainder keeps the last two digits positive for a negative
  // start.
  int year = start - ((start % 100) + 100) % 100 + two_digit_year;
  if (year < start) year += 100;
  return year;
}

std::optional<TDateTime> ParseDate(std::string_view text, int current_year) {
  text = TrimBlanks(text);
  const size_t s1 = text.find('/');
  if (s1 == std::string_view::npos) return std::nullopt;
  const size_t s2 = text.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return std::nullopt;
  const auto day = ReadDigits(text.substr(0, s1), 2);
  const auto month = ReadDigits(text.substr(s1 + 1, s2 - s1 - 1), 2);
  // A third slash ends up in this piece and fails there as a non-digit.
  const std::string_view year_text = text.substr(s2 + 1);
  auto year = ReadDigits(year_text, 4);
  if (!day || !month || !year) return std::nullopt;
  // The number of digits decides, not the value: "26" goes through the window, "0026" stays year
  // 26.
  if (year_text.size() <= 2) year = ExpandTwoDigitYear(*year, current_year);
  return TryEncodeDate(*year, *month, *day);
}

std::optional<TDateTime> ParseTime(std::string_view text) {
  text = TrimBlanks(text);
  const size_t c1 = text.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  const size_t c2 = text.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  const auto h = ReadDigits(text.substr(0, c1), 2);
  const auto m = ReadDigits(text.substr(c1 + 1, c2 - c1 - 1), 2);
  const auto s = ReadDigits(text.substr(c2 + 1), 2);
  if (!h || !m || !s) return std::nullopt;
  return TryEncodeTime(*h, *m, *s, 0);
}

std::optional<TDateTime> ParseDateTime(std::string_view text, int current_year) {
  text = TrimBlanks(text);
  // Splits at the first blank; further blanks before the time are trimmed by ParseTime.
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return ParseDate(text, current_year);
  const auto d = ParseDate(text.substr(0, blank), current_year);
  const auto t = ParseTime(text.substr(blank + 1));
  if (!d || !t) return std::nullopt;
  return JoinDateTime(*d, *t);
}

}  // namespace hl
