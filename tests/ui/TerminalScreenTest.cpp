// The instrument monitor's terminal grid, fed as the instrument would feed it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/TerminalScreen.h"

namespace hl {
namespace {

std::vector<std::string> Rows(const TerminalScreen& t) {
  std::vector<std::string> rows;
  for (int r = 0; r < t.Rows(); ++r) rows.push_back(t.RowText(r));
  return rows;
}

TEST(TerminalScreen, LinesFillTheGridFromTheTop) {
  TerminalScreen t;
  ASSERT_EQ(t.Rows(), 10);
  ASSERT_EQ(t.Columns(), 132);
  t.Feed("\r\nCALIBRATION CHECK\r\nP= 1.234 M");
  t.Feed("  T= 12.50 C\r\n");
  EXPECT_EQ(t.RowText(0), "");
  EXPECT_EQ(t.RowText(1), "CALIBRATION CHECK");
  EXPECT_EQ(t.RowText(2), "P= 1.234 M  T= 12.50 C");
  EXPECT_EQ(t.Cursor().row, 3);
  EXPECT_EQ(t.Cursor().column, 0);
}

TEST(TerminalScreen, CarriageReturnAndLineFeedActAlone) {
  TerminalScreen t;
  t.Feed("abcdef\rXY");  // back to the start of the row, overwriting
  EXPECT_EQ(t.RowText(0), "XYcdef");
  t.Feed("\nZ");  // a line feed keeps the column
  EXPECT_EQ(t.RowText(1), "  Z");
  EXPECT_EQ(t.Cursor().column, 3);
}

TEST(TerminalScreen, LongLinesWrapAtTheLastColumn) {
  TerminalScreen t;
  const std::string full(132, 'a');
  t.Feed(full);
  EXPECT_EQ(t.RowText(0), full);
  EXPECT_EQ(t.RowText(1), "");  // a full row does not move on by itself
  t.Feed("bc");
  EXPECT_EQ(t.RowText(0), full);
  EXPECT_EQ(t.RowText(1), "bc");
}

TEST(TerminalScreen, ScrollsAfterTheTenthRowAndKeepsNothingAbove) {
  TerminalScreen t;
  for (int i = 1; i <= 12; ++i) t.Feed("line " + std::to_string(i) + "\r\n");
  std::vector<std::string> expected;
  for (int i = 4; i <= 12; ++i) expected.push_back("line " + std::to_string(i));
  expected.push_back("");  // the cursor's row
  EXPECT_EQ(Rows(t), expected);
  EXPECT_EQ(t.Cursor().row, 9);

  t.Clear();
  EXPECT_EQ(Rows(t), std::vector<std::string>(10));
}

TEST(TerminalScreen, TypedKeysBecomeTheBytesSentAndAreNotEchoed) {
  TerminalScreen t;
  std::string sent;
  t.on_output = [&](std::string_view b) { sent.append(b); };
  t.TypeCharacter(U'#');
  t.TypeKey(TerminalScreen::Key::kEnter);
  t.TypeKey(TerminalScreen::Key::kBackspace);
  EXPECT_EQ(sent, "#\r\x7f");
  EXPECT_EQ(t.RowText(0), "");
}

}  // namespace
}  // namespace hl
