#include <gtest/gtest.h>

#include "displays/AxisDialogOutcome.h"

namespace hl {
namespace {

TEST(AxisDialogOutcome, NumbersAsTheEditsHoldThem) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"0", 0},     {" 25 ", 25},   {"+7", 7},      {"-9999", -9999}, {"", {}},
               {"-", {}},    {"2.01", 2.01}, {"-0.5", -0.5}, {".25", 0.25},    {"12a", {}},
               {"0x10", {}}, {"1e3", {}},    {"1.2.3", {}},  {"- 3", {}},      {"inf", {}}};
  for (const Case& c : cases) EXPECT_EQ(ReadAxisNumber(c.text), c.value) << c.text;
  EXPECT_EQ(NotANumberMessage("x"), "'x' is not a valid number");
}

TEST(AxisDialogOutcome, OffersTheAxisRangeAndOkUntouchedKeepsAnAutomaticAxisFollowing) {
  AxisDialogOutcome outcome;
  // The value dialog shows the clicked axis's range at its precision.
  ScaleTexts texts = outcome.OfferScale({true, -0.25, 2.5}, 2);
  EXPECT_EQ(texts.minimum, "-0.25");
  EXPECT_EQ(texts.maximum, "2.50");
  EXPECT_EQ(outcome.AcceptScale(texts.minimum, texts.maximum), std::nullopt);
  EXPECT_TRUE(outcome.ValueRange().automatic);
  // Edited, it fixes the axis with decimals.
  outcome.OfferScale({true, -0.25, 2.5}, 2);
  EXPECT_EQ(outcome.AcceptScale("-0.25", "2.01"), std::nullopt);
  EXPECT_EQ(outcome.ValueRange(), (AxisRange{false, -0.25, 2.01}));
  // A fixed axis offered and accepted as it is stays fixed.
  texts = outcome.OfferScale({false, -0.25, 2.01}, 2);
  EXPECT_EQ(outcome.AcceptScale(texts.minimum, texts.maximum), std::nullopt);
  EXPECT_EQ(outcome.ValueRange(), (AxisRange{false, -0.25, 2.01}));

  // The time dialog: a live axis offered and accepted untouched keeps following the data.
  const TDateTime at = EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0);
  const TDateTime later = at + EncodeTime(1, 0, 0);
  auto [from, to] = outcome.OfferTime({true, at + 0.3 / 86400, later}, at);
  EXPECT_EQ(ToMilliseconds(from), ToMilliseconds(at));  // whole seconds, as the pickers show
  EXPECT_EQ(ToMilliseconds(to), ToMilliseconds(later));
  outcome.AcceptTime(from, to);
  EXPECT_TRUE(outcome.TimeRange().automatic);
  outcome.OfferTime({true, at, later}, at);
  outcome.AcceptTime(at, later + EncodeTime(1, 0, 0));
  EXPECT_EQ(outcome.TimeRange(), (AxisRange{false, at, later + EncodeTime(1, 0, 0)}));
  // An axis without a range yet offers now.
  std::tie(from, to) = outcome.OfferTime({true, 0, 0}, later);
  EXPECT_EQ(ToMilliseconds(from), ToMilliseconds(later));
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

  // A minimum that is no number: nothing read, the automatic outcome applies again.
  EXPECT_EQ(outcome.AcceptScale("1,5", "20"), "'1,5' is not a valid number");
  EXPECT_TRUE(outcome.ValueRange().automatic);
  EXPECT_EQ(outcome.ValueMinimum(), -5);
  // A bad maximum: the minimum read before it is kept.
  EXPECT_EQ(outcome.AcceptScale("3", "x"), "'x' is not a valid number");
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
