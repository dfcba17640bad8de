#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

// A date and time as the system stores it: days since 30/12/1899, the fraction being the time
// of day. Negative values count backwards by whole days; their time of day is the absolute
// value of the fraction.
using TDateTime = double;

inline constexpr double kMsPerDay = 86400000.0;

struct CivilDateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int msec = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);

// Whole-day value of a calendar date (year 1 to 9999); nullopt for an invalid date.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
TDateTime EncodeDate(int year, int month, int day);  // asserts validity
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(const CivilDateTime& c);
// A date and a time of day as one value; before 30/12/1899 the time counts backwards.
TDateTime JoinDateTime(TDateTime date, TDateTime time);

// Rounds to the nearest millisecond, as the system's decoding does.
CivilDateTime Decode(TDateTime value);

TDateTime DatePart(TDateTime value);      // whole days
TDateTime TimePart(TDateTime value);      // fraction of a day, never negative
int64_t ToMilliseconds(TDateTime value);  // rounded
TDateTime FromMilliseconds(int64_t ms);

int DayOfYear(TDateTime value);     // 1 on 1 January
int HourOfYear(TDateTime value);    // 0 at 00:00 on 1 January
int MinuteOfYear(TDateTime value);  // 0 at 00:00 on 1 January; seconds are truncated
int IsoWeekNumber(TDateTime value, int* iso_year = nullptr);

// Fixed formats, independent of the user's regional settings.
std::string FormatDate(TDateTime value);      // dd/MM/yyyy
std::string FormatTime(TDateTime value);      // HH:mm:ss
std::string FormatDateTime(TDateTime value);  // dd/MM/yyyy HH:mm:ss
std::string FormatLongDate(TDateTime value);  // dd MMMM yyyy (English month names)

// ISO 8601 in UTC with whole seconds, "2026-12-15T14:02:11Z" (the value is taken as UTC).
std::string FormatIsoUtc(TDateTime value);
// "YYYY-MM-DDThh:mm:ss[.fff][Z|+hh:mm|-hh:mm]", also with a blank for "T" and without seconds;
// an offset is applied so that the result is UTC. A value without zone is taken as UTC.
std::optional<TDateTime> ParseIsoUtc(std::string_view text);
// Seconds since 1970-01-01 00:00:00 (the value taken as UTC), and back.
double ToUnixSeconds(TDateTime value);
TDateTime FromUnixSeconds(double seconds);
inline constexpr double kUnixEpochDays = 25569.0;  // 01/01/1970 as days since 30/12/1899

// A two-digit year lies within 50 years before to 49 years after the current year.
int ExpandTwoDigitYear(int two_digit_year, int current_year);

// "d/m/y": day and month of one or two digits, a year of one to four digits; years of one or two
// digits go through the two-digit window. Blanks around the text are allowed.
std::optional<TDateTime> ParseDate(std::string_view text, int current_year);
// "h:m:s", each of one or two digits. Blanks around the text are allowed.
std::optional<TDateTime> ParseTime(std::string_view text);
// "dd/MM/yyyy HH:mm:ss" (the date part alone is accepted too).
std::optional<TDateTime> ParseDateTime(std::string_view text, int current_year);

}  // namespace hl
