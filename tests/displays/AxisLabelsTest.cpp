#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "displays/AxisLabels.h"

namespace hl {
namespace {

std::vector<std::string> Labels(const std::string& format, const AxisTicks& ticks) {
  std::vector<std::string> labels;
  for (double v : TickValues(ticks)) labels.push_back(FormatAxisLabel(format, v));
  return labels;
}

bool AllDistinct(const std::vector<std::string>& labels) {
  return std::set<std::string>(labels.begin(), labels.end()).size() == labels.size();
}

TEST(AxisLabels, TicksFormatsAndDecimals) {
  EXPECT_EQ(TickValues({0, 15, 5}), (std::vector<double>{0, 3.75, 7.5, 11.25, 15}));
  EXPECT_EQ(TickValues({0.05, 0.95, 5, 0.25, 0}), (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_TRUE(TickValues({2, 1, 5}).empty());
  EXPECT_EQ(FormatAxisLabel("%.2f", 3.105), "3.10");  // printf rounds the binary value
  EXPECT_EQ(FormatAxisLabel("%d m", 3.9), "3 m");
  EXPECT_EQ(FormatAxisLabel("%.2f%n", 1), "");  // not a format the chart may print with
  EXPECT_EQ(LabelDecimals("%.2f"), 2);
  EXPECT_EQ(LabelDecimals("level %8.3f m"), 3);
  EXPECT_EQ(LabelDecimals("%f"), 6);
  EXPECT_EQ(LabelDecimals("%i"), 0);
  EXPECT_EQ(LabelDecimals("%g"), -1);
}

// Values a few millimetres apart, as a live tide gives them, printed with two decimals: the range
// of an automatic axis puts each of its ticks on a number the labels print exactly.
TEST(AxisLabels, AutomaticRangesGiveDistinctExactLabels) {
  struct Case {
    double low, high;
    int ticks;
    const char* format;
  };
  const Case cases[] = {
      {3.104, 3.108, 5, "%.2f"}, {3.1, 3.11, 5, "%.2f"},      {3.1, 3.1, 5, "%.2f"},
      {-0.21, 0.13, 5, "%.2f"},  {1012.3, 1013.1, 5, "%.2f"}, {0.004, 0.006, 7, "%.3f"},
      {2.31, 2.58, 4, "%.2f"},   {1, 5000, 5, "%d"},          {0.12, 0.2, 5, "%g"},
      {-1e6, 3e6, 11, "%.1f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high) + " " + c.format);
    const AxisSpan span = NiceTickRange(c.low, c.high, c.ticks, LabelDecimals(c.format));
    EXPECT_LT(span.min, c.low);
    EXPECT_GT(span.max, c.high);
    const AxisTicks ticks{span.min, span.max, c.ticks};
    const std::vector<std::string> labels = Labels(c.format, ticks);
    EXPECT_TRUE(AllDistinct(labels)) << ::testing::PrintToString(labels);
    const int decimals = LabelDecimals(c.format);
    if (decimals >= 0) {
      for (double v : TickValues(ticks))
        EXPECT_NEAR(v * std::pow(10, decimals), std::round(v * std::pow(10, decimals)), 1e-6) << v;
    }
    // The ticks are as far apart as needed, not further: the range is at most a few steps
    // wider than the padded points.
    EXPECT_LE(span.max - span.min,
              std::max((c.high - c.low) * 4, 0.5 * std::pow(10, 2 - decimals)));
  }
  EXPECT_EQ(NiceTickRange(3.104, 3.108, 5, 2), (AxisSpan{3.09, 3.13}));
}

// A range the user fixed or dragged to, or a label every so often, can still put two ticks on
// one label: then the labels take the fewest more decimals that tell them apart.
TEST(AxisLabels, RepeatingLabelsTakeMoreDecimals) {
  struct Case {
    const char* format;
    AxisTicks ticks;
    const char* shown;
  };
  const Case cases[] = {
      {"%.2f", {0, 15, 5}, "%.2f"},      {"%.2f", {3.0913, 3.1213, 5}, "%.3f"},
      {"%.2f", {3.1, 3.101, 5}, "%.4f"}, {"level %6.1f m", {0, 0.2, 5}, "level %6.2f m"},
      {"%f", {0, 1e-7, 3}, "%.8f"},      {"%.2f", {3.1, 3.2, 5, 0.005, 0}, "%.3f"},
      {"%.2f", {3.1, 3.1, 5}, "%.2f"},  // no precision tells equal ticks apart
      {"%g", {3.1, 3.101, 5}, "%g"},    // not a fixed-point format
      {"%d", {0, 1, 5}, "%d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(DistinctLabelFormat(c.format, c.ticks), c.shown);
  }
}

}  // namespace
}  // namespace hl
