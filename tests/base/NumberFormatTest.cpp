/*
 * Checks number output through digit masks and in general form, and the parsing of decimal text.
 * Expected texts follow the decimal value a person would read, not the binary value stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/NumberFormat.h"

namespace hl {
namespace {

TEST(NumberMask, FormatsAsAPersonReadsTheValue) {
  struct Case {
    const char* mask;
    double value;
    const char* expected;
  } cases[] = {
      {"###0.000", 1.2345, "1.235"},
      {"###0.000", -1.2345, "-1.235"},
      {"###0.000", 2.0005, "2.001"},
      {"###0.000", 0.0, "0.000"},
      {"###0.000", -0.0004, "0.000"},
      {"###0.000", -0.0005, "-0.001"},
      {"###0.000", 12345.6789, "12345.679"},  // more integer digits than the mask: in full
      {"###0.000", 9999.9996, "10000.000"},
      {"###0.000", 0.5, "0.500"},
      {"###0.000", -3.0, "-3.000"},
      {"##0.000", 0.1234, "0.123"},
      {"###0.00", 1.23456, "1.23"},
      {"###0.00", 1.005, "1.01"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.4, "0"},
      {"#", 0.4, ""},
      {"#.##", 0.5, ".5"},
      {"0.##", 1.0, "1"},
      {"0.#0", 1.0, "1.00"},
      {"000.0", 1.25, "001.3"},
      {"###0.000", 1e-300, "0.000"},
      {"###0.000", 1e20, "100000000000000000000.000"},
      {"###0.000", 9999.999, "9999.999"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.mask, c.value), c.expected) << c.mask << " " << c.value;
}

TEST(NumberMask, NonFiniteValuesDoNotBreakTheText) {
  EXPECT_EQ(FormatFloat("###0.000", std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FormatFloat("###0.000", -std::numeric_limits<double>::infinity()), "-INF");
  EXPECT_EQ(FormatFloat("###0.000", std::nan("")), "NAN");
}

TEST(RealFormat, FifteenSignificantDigits) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {{1.0, "1"},         {1.025, "1.025"},
               {0.5, "0.5"},       {1.0 / 3.0, "0.333333333333333"},
               {-2.75, "-2.75"},   {0.0, "0"},
               {-0.0, "0"},        {123456789012345.0, "123456789012345"},
               {1e20, "1E20"},     {1e-5, "1E-5"},
               {0.0001, "0.0001"}, {0.1 + 0.2, "0.3"}};
  for (const auto& c : cases) EXPECT_EQ(FormatReal(c.value), c.expected) << c.value;
}

TEST(RealFormat, ParseAcceptsDecimalTextOnly) {
  double v = 0;
  EXPECT_TRUE(ParseReal(" -1.5e2 ", v));
  EXPECT_EQ(v, -150.0);
  EXPECT_TRUE(ParseReal("+.5", v));
  EXPECT_EQ(v, 0.5);
  EXPECT_TRUE(ParseReal("7.", v));
  EXPECT_EQ(v, 7.0);
  for (const char* bad :
       {"", " ", "-", "1,5", "1.2.3", "inf", "nan", "0x10", "1e", "1 2", "--1", "1e400"})
    EXPECT_FALSE(ParseReal(bad, v)) << bad;
}

}  // namespace
}  // namespace hl
