/*
 * Pins down the date arithmetic around TDateTime, a count of days whose fraction is the time of
 * day. EncodeDate and EncodeTime build the values that decoding, formatting, parsing and calendar
 * positions are checked against, so a break in them shows far beyond their own tests. Parsers
 * answer malformed or impossible input with an empty result and do not shift it to a nearby date.
 */
#include <gtest/gtest.h>

#include "base/DateTime.h"

namespace hl {
namespace {

TEST(DateTime, EpochAndKnownDays) {
  // Day 0 is 30 December 1899, so 1 January 1900 is day 2 and earlier dates are negative. Whole
  // days are exact in a double, hence the plain equality.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
  EXPECT_EQ(EncodeDate(2024, 2, 29), 45351.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1));
}

TEST(DateTime, DecodeRoundTripsEveryDayOfFourCenturies) {
  // 146097 days are 400 Gregorian years: 400 * 365 plus 97 leap days. Starting at -1000 also
  // covers dates before day 0.
  for (int day = -1000; day < 146097 + 1000; day += 1) {
    const CivilDateTime c = Decode(day);
    ASSERT_EQ(EncodeDate(c.year, c.month, c.day), day);
  }
}

TEST(DateTime, DecodeRoundsToTheMillisecond) {
  const TDateTime v = EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 999);
  CivilDateTime c = Decode(v);
  EXPECT_EQ(c.year, 2024);
  EXPECT_EQ(c.msec, 999);
  // Just below midnight by less than half a millisecond rounds into the next day.
  c = Decode(EncodeDate(2024, 12, 31) + 1.0 - 1e-10);
  // 1e-10 of a day is 8.64 microseconds. The rounding has to carry through hour, day, month and
  // year; cutting off would leave 31 December 2024.
  EXPECT_EQ(c.year, 2025);
  EXPECT_EQ(c.month, 1);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.hour, 0);
}

TEST(DateTime, FixedFormats) {
  const TDateTime v = EncodeDate(2024, 2, 1) + EncodeTime(3, 4, 5, 600);
  EXPECT_EQ(FormatDate(v), "01/02/2024");
  EXPECT_EQ(FormatTime(v), "03:04:05");
  EXPECT_EQ(FormatDateTime(v), "01/02/2024 03:04:05");
  EXPECT_EQ(FormatLongDate(v), "01 February 2024");
}

TEST(DateTime, TwoDigitYearWindow) {
  struct Case {
    // The window spans 50 years back to 49 ahead. For 2026 that is 1976 to 2075, so 75 gives 2075
    // but 76 gives 1976.
    int yy, current, expected;
  } cases[] = {{24, 2026, 2024}, {75, 2026, 2075}, {76, 2026, 1976}, {0, 2026, 2000},
               {99, 2026, 1999}, {50, 2000, 1950}, {49, 2000, 2049}};
  for (const auto& c : cases) EXPECT_EQ(ExpandTwoDigitYear(c.yy, c.current), c.expected) << c.yy;
}

TEST(DateTime, ParseDateAndTime) {
  EXPECT_EQ(ParseDate("01/02/24", 2026), EncodeDate(2024, 2, 1));
  EXPECT_EQ(ParseDate(" 1/2/2024 ", 2026), EncodeDate(2024, 2, 1));
  EXPECT_EQ(ParseTime("23:59:59"), EncodeTime(23, 59, 59));
  for (const char* bad : {"", "01/02", "32/01/24", "29/02/23", "01/02/24x", "a1/02/24", "1//24"})
    EXPECT_FALSE(ParseDate(bad, 2026)) << bad;
  for (const char* bad : {"", "12:34", "24:00:00", "12:60:00", "12:00:60", "1:2:3:4", "-1:00:00"})
    EXPECT_FALSE(ParseTime(bad)) << bad;
  EXPECT_EQ(ParseDateTime("31/12/2024 23:30:00", 2026),
            EncodeDate(2024, 12, 31) + EncodeTime(23, 30, 0));
}

TEST(DateTime, CalendarPositions) {
  const TDateTime new_year = EncodeDate(2024, 1, 1);
  EXPECT_EQ(DayOfYear(new_year), 1);
  EXPECT_EQ(MinuteOfYear(new_year + EncodeTime(0, 0, 59, 999)), 0);
  const TDateTime last = EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 999);
  EXPECT_EQ(DayOfYear(last), 366);
  EXPECT_EQ(HourOfYear(last), 8783);
  EXPECT_EQ(MinuteOfYear(last), 366 * 1440 - 1);
  // Positions count from 0 and drop the unfinished unit: 365 * 24 - 1 = 8759 here, and 8783 in a
  // leap year.
  EXPECT_EQ(HourOfYear(EncodeDate(2023, 12, 31) + EncodeTime(23, 59, 59, 999)), 8759);
  EXPECT_EQ(MinuteOfYear(EncodeDate(2024, 3, 1) + EncodeTime(12, 34, 59)),
            (31 + 29) * 1440 + 12 * 60 + 34);
}

TEST(DateTime, IsoWeekAcrossYearEnds) {
  struct Case {
    int y, m, d, week, iso_year;
  } cases[] = {{2024, 1, 1, 1, 2024},    {2024, 12, 30, 1, 2025},  {2021, 1, 3, 53, 2020},
               {2020, 12, 31, 53, 2020}, {2026, 12, 14, 51, 2026}, {2027, 1, 1, 53, 2026},
               {2022, 1, 2, 52, 2021}};
  for (const auto& c : cases) {
    int iso_year = 0;
    EXPECT_EQ(IsoWeekNumber(EncodeDate(c.y, c.m, c.d), &iso_year), c.week) << c.y << c.m << c.d;
    EXPECT_EQ(iso_year, c.iso_year);
  }
}

}  // namespace
}  // namespace hl

namespace hl {
namespace {

TEST(DateTime, Iso8601InUtcRoundTripsAndAppliesOffsets) {
  const TDateTime t = EncodeDate(2026, 12, 15) + EncodeTime(14, 2, 11);
  EXPECT_EQ(FormatIsoUtc(t), "2026-12-15T14:02:11Z");
  EXPECT_EQ(ParseIsoUtc("2026-12-15T14:02:11Z"), t);
  EXPECT_EQ(ParseIsoUtc("2026-12-15 14:02:11"), t);
  // The offset is subtracted to reach UTC: 16:02 at +02:00 and 13:02 at -0100 are both 14:02. Text
  // without a zone is taken as UTC.
  EXPECT_EQ(ParseIsoUtc("2026-12-15T16:02:11+02:00"), t);
  EXPECT_EQ(ParseIsoUtc("2026-12-15T13:02:11-0100"), t);
  EXPECT_EQ(ParseIsoUtc("2026-12-15T14:02Z"), EncodeDate(2026, 12, 15) + EncodeTime(14, 2, 0));
  EXPECT_EQ(ParseIsoUtc("2026-12-15"), EncodeDate(2026, 12, 15));
  EXPECT_EQ(ToMilliseconds(*ParseIsoUtc("2026-12-15T14:02:11.250Z")) - ToMilliseconds(t), 250);
  for (const char* bad : {"", "2026-13-01T00:00:00Z", "2026-02-29", "2026-12-15T24:00:00Z",
                          "2026-12-15T14:02:11Q", "15/12/2026 14:02:11", "2026-12-15T14:02:11+2"}) {
    EXPECT_FALSE(ParseIsoUtc(bad)) << bad;
  }
  EXPECT_EQ(ToUnixSeconds(EncodeDate(1970, 1, 2)), 86400.0);
  EXPECT_EQ(FromUnixSeconds(ToUnixSeconds(t)), t);
}

}  // namespace
}  // namespace hl
