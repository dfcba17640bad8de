#include <gtest/gtest.h>

#include "displays/AxisDialogOutcome.h"

namespace hl {
namespace {

TEST(AxisDialogOutcome, WholeNumbersAsTheEditsHoldThem) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},           {" 25 ", 25}, {"+7", 7},   {"-9999", -9999}, {"", {}},
      {"-", {}},          {"1.5", {}},  {"12a", {}}, {"0x10", {}},     {"2147483647", 2147483647},
      {"2147483648", {}}, {"- 3", {}}};
  for (const Case& c : cases) EXPECT_EQ(ReadWholeNumber(c.text), c.value) << c.text;
  EXPECT_EQ(NotAnIntegerMessage("1.5"), "'1.5' is not a valid integer value");
}

TEST(AxisDialogOutcome, ValueDialogKeepsItsLastOutcome) {
  AxisDialogOutcome outcome;
  EXPECT_TRUE(outcome.ValueRange().automatic);  // before any use

  // "OK" with the edits as they first show: 0 to 25.
  EXPECT_EQ(outcome.AcceptScale("0", "25"), std::nullopt);
  EXPECT_EQ(outcome.ValueRange(), (AxisRange{false, 0, 25}));
  EXPECT_EQ(outcome.AcceptScale("-5", "15"), std::nullopt);
  EXPECT_EQ(outcome.ValueRange(), (AxisRange{false, -5, 15}));
  outcome.AutoScale();
  EXPECT_TRUE(outcome.ValueRange().automatic);
  EXPECT_EQ(outcome.ValueMaximum(), 15);  // the range is still known, only not in force

  // A minimum with a decimal point: nothing read, the automatic outcome applies again.
  EXPECT_EQ(outcome.AcceptScale("1.5", "20"), "'1.5' is not a valid integer value");
  EXPECT_TRUE(outcome.ValueRange().automatic);
  EXPECT_EQ(outcome.ValueMinimum(), -5);
  // A bad maximum: the minimum read before it is kept.
  EXPECT_EQ(outcome.AcceptScale("3", "x"), "'x' is not a valid integer value");
  EXPECT_EQ(outcome.ValueMinimum(), 3);
  EXPECT_EQ(outcome.ValueMaximum(), 15);
  EXPECT_TRUE(outcome.ValueRange().automatic);

  // Given upside down the range is turned round; a single value still spans a unit.
  EXPECT_EQ(outcome.AcceptScale("10", "-2"), std::nullopt);
  EXPECT_EQ(outcome.ValueRange(), (AxisRange{false, -2, 10}));
  EXPECT_EQ(outcome.AcceptScale("4", "4"), std::nullopt);
  EXPECT_EQ(outcome.ValueRange(), (AxisRange{false, 4, 5}));
}

TEST(AxisDialogOutcome, TimeDialogRanges) {
  AxisDialogOutcome outcome;
  EXPECT_TRUE(outcome.TimeRange().automatic);
  ASSERT_EQ(outcome.AcceptScale("0", "25"), std::nullopt);
  const TDateTime at = EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0);
  const TDateTime later = at + EncodeTime(2, 0, 0);
  outcome.AcceptTime(at, later);
  EXPECT_EQ(outcome.TimeRange(), (AxisRange{false, at, later}));
  outcome.AcceptTime(later, at);
  EXPECT_EQ(outcome.TimeRange(), (AxisRange{false, at, later}));
  // "OK" without touching the pickers: the moment the dialog showed, widened to a minute.
  outcome.AcceptTime(at, at);
  const AxisRange moment = outcome.TimeRange();
  EXPECT_FALSE(moment.automatic);
  EXPECT_NEAR((moment.max - moment.min) * 86400, 60, 1e-6);
  EXPECT_NEAR((moment.min + moment.max) / 2, at, 1e-9);
  outcome.AutoTime();
  EXPECT_TRUE(outcome.TimeRange().automatic);
  // The value dialog's outcome is its own.
  EXPECT_EQ(outcome.ValueRange(), (AxisRange{false, 0, 25}));
}

}  // namespace
}  // namespace hl
