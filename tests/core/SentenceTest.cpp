/*
 * Checks how one line of text from an instrument turns into a station, a date, a time and a set of
 * latest values. Parser bundles the settings that choose a layout with the values that outlive a
 * line. The functions LayoutA to LayoutH build one for each layout. A test calls it with a line,
 * checks the returned sample, then compares the whole pairs array with a copy of Filled() in which
 * just the expected entries were changed. Calls on the same Parser share its latest values, so in
 * tests with several lines their order matters.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <system_error>

#include "core/Sentence.h"

namespace hl {

// googletest finds this by argument-dependent lookup in the namespace of ValuePair. It therefore
// stands in hl itself; inside the unnamed namespace below it would not be found, and failures
// would not print the pairs this way.
void PrintTo(const ValuePair& p, std::ostream* os) {
  *os << "{" << p.value << ", " << p.spread << "}";
}

namespace {

using Pairs = std::array<ValuePair, 12>;

// The PC clock at reception: 15/03/2026 10:20:30.456, so two-digit years run 1976 to 2075.
const TDateTime kNow = EncodeDate(2026, 3, 15) + EncodeTime(10, 20, 30, 456);

// Every pair distinct, so a pair that a line should leave alone shows if it was touched.
LatestValues Filled() {
  // Value and spread differ as well as the index: pair 7 starts as {107, 207}. A test can thus
  // tell a pair that was left alone from one set to zero, and a changed value from a changed
  // spread.
  LatestValues latest;
  for (int i = 0; i < 12; ++i) latest.pairs[i] = {100.0 + i, 200.0 + i};
  return latest;
}

// Fields 5 to 16 of a sentence whose first four are identifier, station, date and time. The
// closing comma belongs to field 16, which is not accepted without one, and lets a test append
// field 17 or a star directly.
constexpr char kPkrn1Weather[] = "5.6,0.7,8.9,X,270,15,1013.2,X,21.5,X,19.0,3.3,";

// Pairs 1 to 7 as the weather fields above set them.
void ExpectWeather(Pairs& expected) {
  // Nothing is checked here; the caller compares afterwards. Pairs 1 and 3 take their spread from
  // the field after the value (5.6 with 0.7, 270 with 15). The others have no spread field and get
  // 0. The X fields are units and fill no pair.
  expected[1] = {5.6, 0.7};
  expected[2] = {8.9, 0.0};
  expected[3] = {270, 15};
  expected[4] = {1013.2, 0.0};
  expected[5] = {21.5, 0.0};
  expected[6] = {19.0, 0.0};
  expected[7] = {3.3, 0.0};
}

// An aggregate: the layout functions brace-initialize format, generation and port in this order
// and leave latest to its default, Filled(). Reordering the members would break them.
struct Parser {
  int format = kFormatBrinestaff;
  int generation = 0;
  PortId port = PortId::Instrument;
  LatestValues latest = Filled();

  // ParseSentence writes into latest even when it ends up returning nothing, so tests can look at
  // what a rejected line left behind.
  std::optional<ParsedSample> operator()(std::string_view line, TDateTime now = kNow) {
    return ParseSentence(line, port, format, generation, latest, now);
  }
};

// Generation 0 of this format reads the plain sentence without a number in its identifier;
// generations above 0 read the identified ones of layout B.
Parser LayoutA() {
  return {kFormatBrinestaff, 0, PortId::Instrument};
}
Parser LayoutB(PortId port = PortId::Instrument) {
  return {kFormatBrinestaff, 1, port};
}
Parser LayoutC() {
  return {kFormatSeries4, 0, PortId::Radio};
}
Parser LayoutD() {
  return {kFormatSeries1Tide, 2, PortId::Instrument};
}
Parser LayoutE() {
  return {kFormatSeries1Met, 0, PortId::Gprs};
}
// The port has no default because it decides which marker byte the line may carry.
Parser LayoutF(PortId port) {
  return {kFormatSeries1Led, 0, port};
}
Parser LayoutG() {
  return {kFormatSeries1Led, 1, PortId::Instrument};
}
// Applies to the two data ports. With PortId::Instrument the same format and generation are read
// as layout G.
Parser LayoutH(PortId port = PortId::Radio) {
  return {kFormatSeries1Led, 2, port};
}

// ASSERT_TRUE leaves this helper but not the calling test, so a test that uses the sample itself
// afterwards needs its own assertion. The instant is expected to be the plain sum of date and
// time, which suits the dates passed here; the test for 1850 computes its instant another way.
void ExpectHeader(const std::optional<ParsedSample>& s, int station, TDateTime date,
                  TDateTime time) {
  ASSERT_TRUE(s);
  EXPECT_EQ(s->station, station);
  EXPECT_EQ(s->date, date);
  EXPECT_EQ(s->time, time);
  EXPECT_EQ(s->instant, date + time);
}

// Layouts without a time stamp take the PC clock; the instant drops its milliseconds.
void ExpectClockHeader(const std::optional<ParsedSample>& s) {
  ASSERT_TRUE(s);
  // These layouts carry no station field either, and the sample then reports station 1.
  EXPECT_EQ(s->station, 1);
  EXPECT_EQ(s->date, EncodeDate(2026, 3, 15));
  EXPECT_EQ(s->time, EncodeTime(10, 20, 30, 456));
  EXPECT_EQ(s->instant, EncodeDate(2026, 3, 15) + EncodeTime(10, 20, 30));
}

TEST(TrimLine, RemovesControlCharactersAndBlanksAtBothEndsOnly) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; a plain char pointer would end at the first one and leave
  // an empty string. The \x18 before the dollar sign goes, while the one between 1 and the comma
  // stays, since trimming stops at the first character above 32.
  const std::string raw = "\0\t \x18$PKRN0,1\x18,2\r\n\0"s;
  EXPECT_EQ(TrimLine(raw), "$PKRN0,1\x18,2");
  // The literal is split because a hex escape takes every hex digit that follows, so \xff1 would
  // be read as one escape. Held as a signed char, 0xff is negative and would wrongly count as
  // below 32.
  EXPECT_EQ(TrimLine("\xff"
                     "1.5\x7f"),
            "\xff"
            "1.5\x7f");  // codes above 32, as unsigned bytes
  EXPECT_EQ(TrimLine(" \r\n\x01 "), "");
  EXPECT_EQ(TrimLine(""), "");
}

TEST(LayoutA, PlainSentence) {
  Parser parse = LayoutA();
  // Fields 5 and 6 make pair 0, 8 and 9 pair 1, 10 pair 2, 12 and 13 pair 3, and field 14, up to
  // the star, pair 10. Pairs 4 to 9 and 11 must keep their filled values. The tests accept both
  // *4F and *00 on unrelated lines, so the text after the star does not decide acceptance.
  const auto s = parse("$PKRN,1,010224,235959,1.234,0.012,M,5.6,0.7,8.9,X,270,15,12.5*4F");
  ExpectHeader(s, 1, EncodeDate(2024, 2, 1), EncodeTime(23, 59, 59));
  Pairs expected = Filled().pairs;
  expected[0] = {1.234, 0.012};
  expected[1] = {5.6, 0.7};
  expected[2] = {8.9, 0.0};
  expected[3] = {270, 15};
  expected[10] = {12.5, 0.0};
  EXPECT_EQ(parse.latest.pairs, expected);
}

// Fields 8, 9, 10, 12 and 13 may be empty and then overwrite the old pairs with 0 instead of
// leaving them. Fields 5 and 14 have no such allowance: RejectedLines expects a refusal when
// either is empty.
TEST(LayoutA, EmptyWeatherFieldsGiveZero) {
  Parser parse = LayoutA();
  ASSERT_TRUE(parse("$PKRN,1,010224,120000,1.234,0.012,M,,,,X,,,12.5*00"));
  Pairs expected = Filled().pairs;
  expected[0] = {1.234, 0.012};
  expected[1] = expected[2] = expected[3] = {0.0, 0.0};
  expected[10] = {12.5, 0.0};
  EXPECT_EQ(parse.latest.pairs, expected);
}

// Without a star field 14 has no end, so the line is refused and pair 10 stays {110, 210}. Pairs
// are stored as they are read and are not rolled back.
TEST(LayoutA, FailingLastFieldKeepsThePairsAlreadyRead) {
  Parser parse = LayoutA();
  EXPECT_FALSE(parse("$PKRN,1,010224,120000,1.234,0.012,M,5.6,0.7,8.9,X,270,15,12.5"));
  Pairs expected = Filled().pairs;
  expected[0] = {1.234, 0.012};
  expected[1] = {5.6, 0.7};
  expected[2] = {8.9, 0.0};
  expected[3] = {270, 15};
  EXPECT_EQ(parse.latest.pairs, expected);
}

TEST(LayoutB, Pkrn0TideSentence) {
  Parser parse = LayoutB();
  const auto s = parse("$PKRN0,2,150326,101500,1.234,0.012,M,12.5,3.25*4F");
  ExpectHeader(s, 2, EncodeDate(2026, 3, 15), EncodeTime(10, 15, 0));
  Pairs expected = Filled().pairs;
  expected[0] = {1.234, 0.012};
  expected[10] = {12.5, 0.0};
  expected[11] = {3.25, 0.0};
  EXPECT_EQ(parse.latest.pairs, expected);
}

TEST(LayoutB, EveryGenerationAbove0ReadsTheIdentifiedSentences) {
  // 1000 stands for no particular generation; it shows that the test is "above 0" and not a list
  // of known numbers.
  for (int generation : {2, 3, 9, 1000}) {
    Parser parse = LayoutB();
    parse.generation = generation;
    const auto s = parse("$PKRN0,2,150326,101500,1.234,0.012,M,12.5,3.25*4F");
    ExpectHeader(s, 2, EncodeDate(2026, 3, 15), EncodeTime(10, 15, 0));
    EXPECT_EQ(parse.latest.pairs[0], (ValuePair{1.234, 0.012})) << generation;
    // "Series 1 LED" takes layout G on the instrument port, as for generation 1.
    Parser led = LayoutG();
    led.generation = generation;
    EXPECT_TRUE(led("12.5,LED\x18 1.234")) << generation;
    EXPECT_EQ(led.latest.pairs[10], (ValuePair{12.5, 0.0})) << generation;
  }
}

TEST(LayoutB, Pkrn0WithNothingBeforeTheStarZeroesPair11) {
  Parser parse = LayoutB();
  ASSERT_TRUE(parse("$PKRN0,2,150326,101500,1.234,0.012,M,12.5,*4F"));
  EXPECT_EQ(parse.latest.pairs[11], (ValuePair{0.0, 0.0}));
  EXPECT_EQ(parse.latest.pairs[10], (ValuePair{12.5, 0.0}));
}

// The comma after 12.5 completes field 8, so pair 10 is already stored when the missing star fails
// field 9. Pair 11 keeps {111, 211}.
TEST(LayoutB, Pkrn0WithoutStarIsRejectedAfterFillingTheEarlierPairs) {
  Parser parse = LayoutB();
  EXPECT_FALSE(parse("$PKRN0,2,150326,101500,1.234,0.012,M,12.5,3.25"));
  Pairs expected = Filled().pairs;
  expected[0] = {1.234, 0.012};
  expected[10] = {12.5, 0.0};
  EXPECT_EQ(parse.latest.pairs, expected);
}

TEST(LayoutB, Pkrn1WeatherSentence) {
  Parser parse = LayoutB();
  const auto s = parse(std::string("$PKRN1,3,150326,101500,") + kPkrn1Weather + "*4F");
  ExpectHeader(s, 3, EncodeDate(2026, 3, 15), EncodeTime(10, 15, 0));
  Pairs expected = Filled().pairs;
  ExpectWeather(expected);
  EXPECT_EQ(parse.latest.pairs, expected);
}

TEST(LayoutB, Pkrn1EmptyOptionalFieldsGiveZero) {
  Parser parse = LayoutB();
  // Fields 11, 13, 15 and 16 empty; whatever follows field 16's comma is ignored.
  ASSERT_TRUE(parse("$PKRN1,3,150326,101500,5.6,0.7,8.9,X,270,15,,X,,X,,,anything at all"));
  Pairs expected = Filled().pairs;
  ExpectWeather(expected);
  expected[4] = expected[5] = expected[6] = expected[7] = {0.0, 0.0};
  EXPECT_EQ(parse.latest.pairs, expected);
}

// Field 16 here runs on as "3.3*4F" to the end of the line. Only a comma ends it, so pair 7 keeps
// {107, 207} although pairs 1 to 6 are new.
TEST(LayoutB, Pkrn1WithoutCommaAfterField16KeepsPairs1To6) {
  Parser parse = LayoutB();
  EXPECT_FALSE(parse("$PKRN1,3,150326,101500,5.6,0.7,8.9,X,270,15,1013.2,X,21.5,X,19.0,3.3*4F"));
  Pairs expected = Filled().pairs;
  ExpectWeather(expected);
  expected[7] = Filled().pairs[7];
  EXPECT_EQ(parse.latest.pairs, expected);
}

// Both lines go through the same Parser. The second sets pairs 8 and 9 alone, so pairs 0, 10 and
// 11 must still hold what the first one set.
TEST(LayoutB, Pkrn2LeavesTheTideLevelOfTheLastPkrn0) {
  Parser parse = LayoutB(PortId::Gprs);
  ASSERT_TRUE(parse("$PKRN0,4,150326,101500,1.234,0.012,M,12.5,3.25*4F"));
  const auto s = parse("$PKRN2,4,150326,101500,35.1,X,12.7,*4F");
  ExpectHeader(s, 4, EncodeDate(2026, 3, 15), EncodeTime(10, 15, 0));
  Pairs expected = Filled().pairs;
  expected[0] = {1.234, 0.012};
  expected[8] = {35.1, 0.0};
  expected[9] = {12.7, 0.0};
  expected[10] = {12.5, 0.0};
  expected[11] = {3.25, 0.0};
  EXPECT_EQ(parse.latest.pairs, expected);
}

// An identifier without a reader of its own still gives a sample with station, date and time.
// Other tests use $PKRNX in the same way, to try out the header alone.
TEST(LayoutB, UnknownIdentifierIsFiledWithoutChangingPairs) {
  Parser parse = LayoutB();
  const auto s = parse("$GPRMC,5,150326,101500,whatever follows");
  ExpectHeader(s, 5, EncodeDate(2026, 3, 15), EncodeTime(10, 15, 0));
  EXPECT_EQ(parse.latest.pairs, Filled().pairs);
  // The header must still convert.
  EXPECT_FALSE(parse("$GPRMC,5,150326,xx,whatever follows"));
}

TEST(LayoutC, BlanksAnywhereAreRemoved) {
  Parser parse = LayoutC();
  ExpectClockHeader(parse("1.2 34"));
  Pairs expected = Filled().pairs;
  // This layout clears value and spread of pairs 0 to 7 and of pair 10, then sets the level. Pairs
  // 8, 9 and 11 keep their filled values. Layouts D, E and F clear the same set.
  for (int i = 0; i <= 7; ++i) expected[i] = {0.0, 0.0};
  expected[10] = {0.0, 0.0};
  expected[0].value = 1.234;
  EXPECT_EQ(parse.latest.pairs, expected);

  // A long line, broken up by many blanks.
  ASSERT_TRUE(parse("-" + std::string(300, ' ') + "2.5" + std::string(300, ' ') + "e1"));
  EXPECT_EQ(parse.latest.pairs[0].value, -25.0);
}

TEST(LayoutD, Series1Tide) {
  Parser parse = LayoutD();
  const auto s = parse("STN:3 DATE:01/02/2024 23:59:59 TIDE M -1.234");
  ExpectHeader(s, 3, EncodeDate(2024, 2, 1), EncodeTime(23, 59, 59));
  Pairs expected = Filled().pairs;
  for (int i = 0; i <= 7; ++i) expected[i] = {0.0, 0.0};
  expected[10] = {0.0, 0.0};
  expected[0].value = -1.234;
  EXPECT_EQ(parse.latest.pairs, expected);
}

// Day, month and hour may have a single digit and the year two. The four readings go into the
// values of pairs 0 to 3 in line order, so wind speed lands in pair 0 here and not in pair 1 as in
// the $PKRN sentences.
TEST(LayoutE, Series1Met) {
  Parser parse = LayoutE();
  const auto s = parse("STN:2 DATE:1/2/24 8:05:09 WS: 5.6 WG: 8.9 WD: 270 AT: 21.5 C");
  ExpectHeader(s, 2, EncodeDate(2024, 2, 1), EncodeTime(8, 5, 9));
  Pairs expected = Filled().pairs;
  for (int i = 0; i <= 7; ++i) expected[i] = {0.0, 0.0};
  expected[10] = {0.0, 0.0};
  expected[0].value = 5.6;
  expected[1].value = 8.9;
  expected[2].value = 270;
  expected[3].value = 21.5;
  EXPECT_EQ(parse.latest.pairs, expected);
}

// A value must be followed by a blank, and 21.5 ends the line. The first three are stored by then
// but nothing has been cleared, so pair 0 ends as {5.6, 200} and pair 3 stays {103, 203}.
TEST(LayoutE, LastValueWithoutBlankRejectsAfterTheFirstThree) {
  Parser parse = LayoutE();
  EXPECT_FALSE(parse("STN:2 DATE:1/2/24 8:05:09 WS: 5.6 WG: 8.9 WD: 270 AT: 21.5"));
  Pairs expected = Filled().pairs;  // spreads are only cleared once all four values are in
  expected[0].value = 5.6;
  expected[1].value = 8.9;
  expected[2].value = 270;
  EXPECT_EQ(parse.latest.pairs, expected);
}

TEST(LayoutF, Series1LedGeneration0) {
  Parser parse = LayoutF(PortId::Instrument);
  ExpectClockHeader(parse("L\x18 1.234"));
  Pairs expected = Filled().pairs;
  for (int i = 0; i <= 7; ++i) expected[i] = {0.0, 0.0};
  expected[10] = {0.0, 0.0};
  expected[0].value = 1.234;
  EXPECT_EQ(parse.latest.pairs, expected);
}

TEST(LayoutF, MarkerDependsOnThePort) {
  // The instrument port expects 0x18 and the data ports 0x12. The marker of the other kind is not
  // recognized, so the line cannot be read as a number. Without a marker the whole line is the
  // number.
  struct Case {
    PortId port;
    const char* line;
    bool accepted;
  } cases[] = {
      {PortId::Instrument, "L\x18 1.5", true}, {PortId::Instrument, "L\x12 1.5", false},
      {PortId::Radio, "L\x12 1.5", true},      {PortId::Radio, "L\x18 1.5", false},
      {PortId::Gprs, "L\x12 1.5", true},       {PortId::Gprs, "L\x18 1.5", false},
      {PortId::Instrument, "1.5", true},       {PortId::Gprs, "1.5", true},  // no marker at all
  };
  for (const Case& c : cases) {
    Parser parse = LayoutF(c.port);
    const auto s = parse(c.line);
    EXPECT_EQ(s.has_value(), c.accepted) << static_cast<int>(c.port) << " " << c.line;
    // A refused line must leave the 100.0 that Filled() gave pair 0.
    EXPECT_EQ(parse.latest.pairs[0].value, c.accepted ? 1.5 : 100.0);
  }
}

TEST(LayoutG, Series1LedInstrumentPort) {
  // The three lines below share this Parser, so the 2.5 expected after the failed third line is
  // the level from the second.
  Parser parse = LayoutG();
  ExpectClockHeader(parse("12.5,LED\x18 1.234"));
  Pairs expected = Filled().pairs;
  // Pair 10 is not in this loop because here it receives the auxiliary value in front of the
  // comma; it is cleared only when there is no comma.
  for (int i = 0; i <= 7; ++i) expected[i] = {0.0, 0.0};
  expected[0].value = 1.234;
  expected[10] = {12.5, 0.0};
  EXPECT_EQ(parse.latest.pairs, expected);

  // Without a comma the auxiliary value is 0.
  ASSERT_TRUE(parse("LED\x18 2.5"));
  EXPECT_EQ(parse.latest.pairs[10], (ValuePair{0.0, 0.0}));
  EXPECT_EQ(parse.latest.pairs[0], (ValuePair{2.5, 0.0}));

  // A bad level still leaves the auxiliary value read before it.
  EXPECT_FALSE(parse("7.5,LED\x18 x"));
  EXPECT_EQ(parse.latest.pairs[10], (ValuePair{7.5, 0.0}));
  EXPECT_EQ(parse.latest.pairs[0], (ValuePair{2.5, 0.0}));
}

TEST(LayoutH, Pkrn3OnTheDataPorts) {
  // The level marker is 0x18 on both data ports here, unlike layout F, where they want 0x12. Field
  // 17 becomes pair 10 and the number after the marker pair 0.
  for (PortId port : {PortId::Radio, PortId::Gprs}) {
    Parser parse = LayoutH(port);
    const auto s =
        parse(std::string("$PKRN3,4,010224,120000,") + kPkrn1Weather + "12.5,LED\x18 1.234");
    ExpectHeader(s, 4, EncodeDate(2024, 2, 1), EncodeTime(12, 0, 0));
    Pairs expected = Filled().pairs;
    ExpectWeather(expected);
    expected[0] = {1.234, 0.0};
    expected[10] = {12.5, 0.0};
    EXPECT_EQ(parse.latest.pairs, expected);

    // Other identifiers are filed, but change nothing.
    Parser other = LayoutH(port);
    // Layout B would take a tide level from this same sentence; under layout H just its header is
    // used.
    ExpectHeader(other("$PKRN0,4,010224,120000,1.234,0.012,M,12.5,3.25*4F"), 4,
                 EncodeDate(2024, 2, 1), EncodeTime(12, 0, 0));
    EXPECT_EQ(other.latest.pairs, Filled().pairs);
  }
}

// Layout G wants a number in front of a comma, and this line starts with an identifier, so it
// fails before a pair is touched.
TEST(LayoutH, Pkrn3OnTheInstrumentPortIsReadAsLayoutG) {
  Parser parse = LayoutH(PortId::Instrument);
  EXPECT_FALSE(parse(std::string("$PKRN3,4,010224,120000,") + kPkrn1Weather + "12.5,LED\x18 1.2"));
  EXPECT_EQ(parse.latest.pairs, Filled().pairs);
}

// The units fields say what the values are in; each is kept until a sentence says otherwise,
// and a layout or a field without units leaves what was said before.
TEST(Sentence, UnitsFieldsAreKept) {
  using Units = LatestValues::Units;
  // The four units are, in order, the one beside the level, then for $PKRN1 and $PKRN3 those in
  // fields 8, 12 and 14. Layout A fills the first two from its fields 7 and 11.
  struct Case {
    Parser parser;
    const char* line;
    Units units;
  };
  const Case cases[] = {
      {LayoutA(),
       "$PKRN,1,010224,235959,1.234,0.012,FEET,5.6,0.7,8.9,KN,270,15,12.5*4F",
       {"FEET", "KN", "", ""}},
      {LayoutB(), "$PKRN0,1,010224,120000,1.234,0.012,M,12.5,3.25*4F", {"M", "", "", ""}},
      {LayoutB(),
       "$PKRN1,3,150326,101500,5.6,0.7,8.9,MS,270,15,1013.2,HPA,21.5,C,19.0,3.3,*4F",
       {"", "MS", "HPA", "C"}},
      {LayoutB(), "$PKRN1,3,150326,101500,5.6,0.7,8.9,,270,15,,,,,,,*4F", {}},
      {LayoutD(), "STN:3 DATE:01/02/2024 23:59:59 TIDE FEET -1.234", {"FEET", "", "", ""}},
      {LayoutH(),
       "$PKRN3,4,010224,120000,5.6,0.7,8.9,KN,270,15,,MB,,C,,,12.5,LED\x18 1.234",
       {"", "KN", "MB", "C"}},
  };
  for (const Case& c : cases) {
    // The call changes the Parser's latest values, so it works on a copy of the const case.
    Parser parse = c.parser;
    ASSERT_TRUE(parse(c.line)) << c.line;
    EXPECT_EQ(parse.latest.units, c.units) << c.line;
  }
  // Units once said stay through sentences that say none.
  Parser parse = LayoutB();
  ASSERT_TRUE(parse("$PKRN1,3,150326,101500,5.6,0.7,8.9,KN,270,15,,MB,,C,,,*4F"));
  // All units fields are empty here, yet KN, MB and C must survive: an empty units field says
  // nothing, while an empty value field sets its pair to 0.
  ASSERT_TRUE(parse("$PKRN1,3,150326,101600,5.6,0.7,8.9,,270,15,,,,,,,*4F"));
  EXPECT_EQ(parse.latest.units, (Units{"", "KN", "MB", "C"}));
}

TEST(SentenceDates, DigitFields) {
  // Dates are day, month, then a year of two or four digits. With the clock in 2026, 75 becomes
  // 2075 and 76 becomes 1976.
  struct Case {
    const char* date;
    const char* time;
    TDateTime expected_date;
    TDateTime expected_time;
  } cases[] = {
      {"010224", "235959", EncodeDate(2024, 2, 1), EncodeTime(23, 59, 59)},
      {"01022024", "000000", EncodeDate(2024, 2, 1), 0.0},
      {"311275", "120000", EncodeDate(2075, 12, 31), EncodeTime(12, 0, 0)},  // window's end
      {"010176", "120000", EncodeDate(1976, 1, 1), EncodeTime(12, 0, 0)},    // window's start
      {"290224", "120000", EncodeDate(2024, 2, 29), EncodeTime(12, 0, 0)},
      {"010224  ", "120000 ", EncodeDate(2024, 2, 1), EncodeTime(12, 0, 0)},  // trailing blanks
      // Other shapes are read as the inserted separators fall: " 1/02/24" and "12:00:0".
      {" 10224", "12000", EncodeDate(2024, 2, 1), EncodeTime(12, 0, 0)},
  };
  for (const Case& c : cases) {
    Parser parse = LayoutB();
    const auto s = parse(std::string("$PKRNX,1,") + c.date + "," + c.time + ",");
    ExpectHeader(s, 1, c.expected_date, c.expected_time);
  }
}

TEST(SentenceDates, DatesBefore1899CountBackwards) {
  Parser parse = LayoutD();
  const auto s = parse("STN:1 DATE:01/01/1850 06:00:00 TIDE M 1.0");
  ASSERT_TRUE(s);
  // The expected instant comes from EncodeDateTime and not from adding date and time as
  // ExpectHeader does, since such early day numbers are negative. The four-digit year keeps the
  // two-digit window out of it.
  EXPECT_EQ(s->instant, EncodeDateTime({1850, 1, 1, 6, 0, 0, 0}));
  EXPECT_EQ(FormatDateTime(s->instant), "01/01/1850 06:00:00");
}

TEST(SentenceDates, ClockInstantIsTruncatedToTheSecond) {
  Parser parse = LayoutC();
  // One millisecond before midnight separates dropping from rounding: rounding to the second would
  // move the instant to 00:00:00 on 16 March.
  const TDateTime now = EncodeDate(2026, 3, 15) + EncodeTime(23, 59, 59, 999);
  const auto s = parse("1.5", now);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->date, EncodeDate(2026, 3, 15));
  EXPECT_EQ(s->time, EncodeTime(23, 59, 59, 999));
  EXPECT_EQ(s->instant, EncodeDate(2026, 3, 15) + EncodeTime(23, 59, 59));
  // The window follows the clock's year.
  Parser b = LayoutB();
  // With the clock in 2030 the two-digit year 76 means 2076, while the clock in 2026 made it 1976.
  const auto old = b("$PKRNX,1,010176,120000,", EncodeDate(2030, 1, 1));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->date, EncodeDate(2076, 1, 1));
}

TEST(SentenceNumbers, Conversions) {
  struct Case {
    const char* text;
    double expected;
  } accepted[] = {{"1.5", 1.5},    {"  1.5  ", 1.5}, {"+1.5", 1.5}, {"-1.5e2", -150.0},
                  {"1E-3", 0.001}, {".5", 0.5},      {"5.", 5.0},   {"-0", -0.0},
                  {"007", 7.0},    {"1e+2", 100.0}};
  for (const Case& c : accepted) {
    // On this port layout F hands everything after the marker to the number conversion, which
    // makes it a direct way to test that conversion. A new Parser each time keeps an earlier value
    // from hiding a failure.
    Parser parse = LayoutF(PortId::Instrument);
    ASSERT_TRUE(parse(std::string("L\x18") + c.text)) << c.text;
    EXPECT_EQ(parse.latest.pairs[0].value, c.expected) << c.text;
  }
  // Blanks around a number are allowed, but not inside it, nor after its sign, and tabs are
  // refused anywhere. Words such as inf and nan are refused although std::from_chars would take
  // them, and 1e999 because it exceeds a double.
  for (const char* bad :
       {"",    " ",   "inf", "-inf", "nan", "INF", "infinity", "0x10", "1,5", "1 5",   "++1", "+-1",
        "-+1", "+ 7", "1e",  "e5",   ".",   "-.",  "1.2.3",    "\t1",  "1\t", "1e999", "１"}) {
    Parser parse = LayoutF(PortId::Instrument);
    EXPECT_FALSE(parse(std::string("L\x18") + bad)) << bad;
    EXPECT_EQ(parse.latest.pairs, Filled().pairs) << bad;
  }
  using namespace std::string_literals;
  Parser parse = LayoutF(PortId::Instrument);
  // A zero byte must count as a bad character and not as the end of the text. The s suffix keeps
  // it in the string, and the split literal stops \x18 from swallowing the digit 1.
  EXPECT_FALSE(
      parse("L\x18"
            "1.5\0"s));
  EXPECT_FALSE(
      parse("L\x18"
            "1\0.5"s));
}

// Plain decimals take a shortcut; it must give the very double a full conversion gives.
TEST(SentenceNumbers, AgreeWithFromChars) {
  // The fixed seed, and plain remainders in place of library distributions, give the same texts on
  // each run, so a failure can be repeated.
  std::mt19937_64 random(20260315);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (random() % 3 == 0) text += random() % 2 ? '-' : '+';
    const int digits = 1 + static_cast<int>(random() % 18);
    // Ranges from -1 to digits: 0 puts the point before the first digit, as in ".25", and digits
    // puts it after the last, as in "25.". At least one digit is always present, so each text is a
    // valid number.
    const int point = static_cast<int>(random() % (digits + 2)) - 1;  // -1: no point
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    if (point == digits) text += '.';
    if (random() % 8 == 0) text += "e" + std::to_string(static_cast<int>(random() % 40) - 20);

    // std::from_chars accepts a leading minus but no plus, so the plus is cut off for the
    // reference conversion alone.
    const std::string_view unsigned_text =
        text[0] == '+' ? std::string_view(text).substr(1) : std::string_view(text);
    double expected = 0.0;
    const auto r = std::from_chars(unsigned_text.data(),
                                   unsigned_text.data() + unsigned_text.size(), expected);
    ASSERT_EQ(r.ec, std::errc()) << text;

    Parser parse = LayoutF(PortId::Instrument);
    ASSERT_TRUE(parse("L\x18" + text)) << text;
    ASSERT_EQ(parse.latest.pairs[0].value, expected) << text;
    // -0.0 and 0.0 compare equal, so the line above would not notice a lost sign in a text such as
    // "-0.0".
    ASSERT_EQ(std::signbit(parse.latest.pairs[0].value), std::signbit(expected)) << text;
  }
}

// The number must fit an int and may have a sign and blanks around it: 2147483647 passes and
// 2147483648 does not. Values such as 0, -1 and 99 come back unchanged, so limits on station
// numbers are not applied at this stage.
TEST(SentenceNumbers, StationIsReturnedAsRead) {
  struct Case {
    const char* station;
    std::optional<int> expected;
  } cases[] = {{"3", 3},
               {" 7 ", 7},
               {"+2", 2},
               {"0", 0},
               {"-1", -1},
               {"99", 99},
               {"2147483647", 2147483647},
               {"", {}},
               {"2147483648", {}},
               {"99999999999999999999", {}},
               {"3.0", {}},
               {"0x3", {}},
               {"three", {}},
               {"- 1", {}}};
  for (const Case& c : cases) {
    Parser parse = LayoutB();
    const auto s = parse(std::string("$PKRNX,") + c.station + ",010224,120000,");
    ASSERT_EQ(s.has_value(), c.expected.has_value()) << c.station;
    if (s) {
      EXPECT_EQ(s->station, *c.expected) << c.station;
    }
  }
}

TEST(Sentence, RejectedLines) {
  // Ends with the comma after field 16, so each case that appends to it fails on its own tail.
  const std::string h3 = std::string("$PKRN3,3,010224,120000,") + kPkrn1Weather;
  struct Case {
    Parser parser;
    std::string line;
    const char* why;
  } cases[] = {
      {LayoutA(), "$PKRN,1,010224,120000,1.2,0.1,M,5.6,0.7,8.9,X,270,15,12.5", "A without *"},
      {LayoutA(), "$PKRN,1,010224,120000,,0.1,M,5.6,0.7,8.9,X,270,15,12.5*00", "A field 5 empty"},
      {LayoutA(), "$PKRN,1,010224,120000,1.2,0.1,M,5.6,0.7,8.9,X,270,15,*00", "A field 14 empty"},
      {LayoutA(), "$PKRN,1,320124,120000,1.2,0.1,M,5.6,0.7,8.9,X,270,15,1*00", "A day 32"},
      {LayoutA(), "$PKRN,1,290223,120000,1.2,0.1,M,5.6,0.7,8.9,X,270,15,1*00", "A 29 Feb 2023"},
      {LayoutA(), "$PKRN,1,0102,120000,1.2,0.1,M,5.6,0.7,8.9,X,270,15,1*00", "A short date"},
      {LayoutA(), "$PKRN,1,0102202412,120000,1.2,0.1,M,5.6,0.7,8.9,X,270,15,1*00", "A long date"},
      {LayoutA(), "$PKRN,1,010224,240000,1.2,0.1,M,5.6,0.7,8.9,X,270,15,1*00", "A hour 24"},
      {LayoutA(), "$PKRN,1,010224,1200,1.2,0.1,M,5.6,0.7,8.9,X,270,15,1*00", "A short time"},
      {LayoutA(), "$PKRN,1,01-224,120000,1.2,0.1,M,5.6,0.7,8.9,X,270,15,1*00", "A date sign"},
      {LayoutA(), "1.2", "A one field"},
      {LayoutB(), "$PKRN0,2,010224,120000,1.2,0.1,M,12.5,3.25", "B0 without *"},
      {LayoutB(), "$PKRN0,2,010224,120000,1.2,0.1,M,12.5*4F", "B0 field 8 without comma"},
      {LayoutB(), "$PKRN0,2,010224,120000,1.2,0.1,M,12.5", "B0 ends after field 8"},
      {LayoutB(), "$PKRN1,3,010224,120000,,0.7,8.9,X,270,15,,X,,X,,,*4F", "B1 field 5 empty"},
      {LayoutB(), "$PKRN1,3,010224,120000,5.6,0.7,8.9,X,270,15,,X,,X,,*4F", "B1 16 last"},
      {LayoutB(), "$PKRN1,3,010224,120000,5.6,0.7,8.9,X,270,15,,X,,X,,", "B1 16 empty, end"},
      {LayoutB(), "$PKRN2,4,010224,120000,35.1,X,12.7*4F", "B2 field 7 without comma"},
      {LayoutB(), "$PKRN2,4,010224,120000,,X,12.7,*4F", "B2 field 5 empty"},
      {LayoutB(), "$PKRN0", "B identifier alone"},
      {LayoutB(), "$PKRNX,1,010224,120000", "B time field without comma"},
      {LayoutB(), "$PKRN2,4,010224,120000,35.1,X,12.7", "B2 field 7 ends the line"},
      {LayoutB(), "$PKRN1,3,010224,120000,5.6,0.7,8.9,X,270,15,1,X,2,X,3,4", "B1 16 ends line"},
      {LayoutC(), "", "C empty"},
      {LayoutC(), "1.2.3", "C malformed"},
      {LayoutC(), "1,234", "C thousands separator"},
      {LayoutD(), "STN:3 DATE:01/02/2024 23:59:59 TIDE M", "D no value"},
      {LayoutD(), "STN:3 DATE:01/02/2024 23:59:59 TIDE M 1,234", "D thousands separator"},
      {LayoutD(), "STN:3 DATE:01-02-2024 23:59:59 TIDE M 1.2", "D date separators"},
      {LayoutD(), "STN:3 DATE:01/02/2024 23.59.59 TIDE M 1.2", "D time separators"},
      {LayoutD(), "STN:3", "D station without blank"},
      {LayoutE(), "STN:2 DATE:1/2/24 8:05:09 WS: 5.6 WG: 8.9 WD: 270 AT: 21.5", "E last"},
      {LayoutE(), "STN:2 DATE:1/2/24 8:05:09 WS: 5.6 WG:  WD: 270 AT: 21.5 C", "E empty"},
      {LayoutF(PortId::Radio), "L\x18 1.5", "F CAN on a data port"},
      {LayoutG(), ",LED\x18 1.5", "G empty auxiliary value"},
      {LayoutG(), "LED\x18", "G no level"},
      {LayoutH(), h3 + "12.5", "H field 17 without comma"},
      {LayoutH(), h3 + "12.5,LED\x18", "H no level"},
      {LayoutH(), h3 + ",LED\x18 1.2", "H field 17 empty"},
      {{kFormatBrinestaff, -1, PortId::Instrument}, "$PKRNX,1,010224,120000,", "generation -1"},
      {{5, 0, PortId::Instrument}, "1.5", "format 5"},
      {{-1, 0, PortId::Instrument}, "1.5", "format -1"},
      {{kFormatSeries4, 0, static_cast<PortId>(0)}, "1.5", "port 0"},
      {{kFormatSeries4, 0, static_cast<PortId>(4)}, "1.5", "port 4"},
  };
  // Just the refusal is checked here; what such a line leaves in the pairs is covered by the tests
  // of each layout. In the last cases the text itself is well formed and the format, generation or
  // port is what must be refused.
  for (Case& c : cases) EXPECT_FALSE(c.parser(c.line)) << c.why;
}

TEST(Sentence, ClockOutsideTheCalendarRejects) {
  // TDateTime counts days from the end of 1899, so 3e6 falls after the year 9999 and -7e5 before
  // the year 1. The others are not finite or far too large to convert to a whole day number. The
  // clock must be refused before the level 1.5 is stored.
  for (TDateTime now : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 3e6, -7e5}) {
    Parser parse = LayoutC();
    EXPECT_FALSE(parse("1.5", now)) << now;
    EXPECT_EQ(parse.latest.pairs, Filled().pairs);
  }
}

}  // namespace
}  // namespace hl
