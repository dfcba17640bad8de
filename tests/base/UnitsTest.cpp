#include <gtest/gtest.h>

#include <cmath>

#include "base/Units.h"

namespace hl {
namespace {

// The spellings of the instrument ("KN", "MS", "FEET"), its interrogation ("KNOTS", "M/SEC")
// and of people ("kt", "Deg C") each name one unit, written one way by operators and another
// by data centres.
TEST(UnitsTest, EverySpellingOfAUnitGivesItsOperatorAndUdunitsForms) {
  struct Case {
    const char* text;
    const char* operator_form;
    const char* udunits;
  };
  for (const Case& c :
       {Case{"KN", "kn", "knot"}, Case{"KNOTS", "kn", "knot"}, Case{"kt", "kn", "knot"},
        Case{"M/SEC", "m/s", "m s-1"}, Case{"MS", "m/s", "m s-1"}, Case{"M", "m", "m"},
        Case{"FEET", "ft", "ft"}, Case{"DBAR", "dbar", "dbar"}, Case{"MBAR", "mbar", "mbar"},
        Case{"HPA", "hPa", "hPa"},
        Case{"Deg C",
             "\xc2\xb0"
             "C",
             "degC"},
        Case{"F",
             "\xc2\xb0"
             "F",
             "degF"},
        Case{"Deg", "\xc2\xb0", "degree"}}) {
    const UnitDef* u = FindUnit(c.text);
    ASSERT_NE(u, nullptr) << c.text;
    EXPECT_EQ(u->operator_form, c.operator_form) << c.text;
    EXPECT_EQ(u->udunits, c.udunits) << c.text;
  }
  EXPECT_EQ(FindUnit("furlongs"), nullptr);
  EXPECT_EQ(FindUnit(""), nullptr);
  EXPECT_EQ(OperatorUnits("furlongs"), "furlongs");
  EXPECT_TRUE(SameUnits("KNOTS", "kn"));
  EXPECT_FALSE(SameUnits("kn", "m/s"));
  EXPECT_FALSE(SameUnits("kn", "furlongs"));
}

TEST(UnitsTest, ValuesAndSpansConvertWithinAQuantityOnly) {
  EXPECT_NEAR(*ConvertUnits(16, "m/s", "KN"), 31.101511879, 1e-8);
  EXPECT_NEAR(*ConvertUnits(10, "KNOTS", "mph"), 11.507794, 1e-6);
  EXPECT_NEAR(*ConvertUnits(2, "FEET", "M"), 0.6096, 1e-12);
  EXPECT_NEAR(*ConvertUnits(1013.2, "MB", "hPa"), 1013.2, 1e-9);
  // A temperature moves by the scale's offset; a difference of temperatures does not.
  EXPECT_NEAR(*ConvertUnits(100, "C", "F"), 212, 1e-9);
  EXPECT_NEAR(*ConvertUnits(32, "F", "C"), 0, 1e-9);
  EXPECT_NEAR(*ConvertUnitSpan(10, "C", "F"), 18, 1e-9);
  EXPECT_FALSE(ConvertUnits(1, "kn", "hPa"));
  EXPECT_FALSE(ConvertUnits(1, "kn", "furlongs"));
  EXPECT_FALSE(ConvertUnitSpan(1, "M", "C"));
  EXPECT_EQ(*ConvertUnits(0.123, "M", "metres"), 0.123);
}

}  // namespace
}  // namespace hl
