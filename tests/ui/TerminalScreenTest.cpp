// The instrument monitor's terminal grid, fed as the instrument would feed it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <deque>
#include <string>
#include <vector>

#include "instrument/ui/TerminalScreen.h"
#include "instrument/ui/TerminalView.h"
#include "ui/UiSupport.h"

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

TEST(TerminalScreen, ScrollsAfterTheTenthRow) {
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

// Lines scrolled off the top are kept, the oldest dropped beyond the bound; the transcript holds
// them and the grid, without the blank rows below the last line.
TEST(TerminalScreen, ScrolledLinesAreKeptUpToTheBound) {
  TerminalScreen t;
  EXPECT_GE(TerminalScreen::kScrollbackLines, 10000u);
  for (int i = 1; i <= 12; ++i) t.Feed("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(t.Scrollback(), (std::deque<std::string>{"line 1", "line 2", "line 3"}));
  EXPECT_EQ(t.LineCount(), 13);
  EXPECT_EQ(t.Line(0), "line 1");
  EXPECT_EQ(t.Line(3), "line 4");
  EXPECT_EQ(t.Line(13), "");
  std::string all;
  for (int i = 1; i <= 12; ++i) all += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(t.Transcript(), all);

  TerminalScreen small(3, 20, 5);
  for (int i = 1; i <= 20; ++i) small.Feed(std::to_string(i) + "\r\n");
  // "19", "20" and the cursor's empty row are on the grid; 1 to 18 scrolled off.
  EXPECT_EQ(small.Scrollback(), (std::deque<std::string>{"14", "15", "16", "17", "18"}));
  EXPECT_EQ(small.Transcript(), "14\n15\n16\n17\n18\n19\n20\n");
}

// Looking back, the view stays on the lines it shows while output goes on, never beyond the
// oldest line kept; typing brings it back to the newest.
TEST(TerminalView, ScrollingBackHoldsItsPlaceUntilTyping) {
  test::App();
  TerminalView view;
  for (int i = 1; i <= 30; ++i) view.Feed("line " + std::to_string(i) + "\r\n");
  const int kept = static_cast<int>(view.Screen().Scrollback().size());
  ASSERT_EQ(kept, 21);
  view.ScrollBack(5);
  EXPECT_EQ(view.ScrolledBack(), 5);
  view.Feed("line 31\r\nline 32\r\n");
  EXPECT_EQ(view.ScrolledBack(), 7);
  view.ScrollBack(1000);
  EXPECT_EQ(view.ScrolledBack(), static_cast<int>(view.Screen().Scrollback().size()));
  view.ScrollBack(-1000);
  EXPECT_EQ(view.ScrolledBack(), 0);
  view.ScrollBack(3);
  QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, "a");
  QApplication::sendEvent(&view, &key);
  EXPECT_EQ(view.ScrolledBack(), 0);
}

TEST(TerminalScreen, LocalEchoShowsWhatIsTypedAsWellAsSendingIt) {
  TerminalScreen t;
  std::string sent;
  t.on_output = [&](std::string_view b) { sent.append(b); };
  t.SetLocalEcho(true);
  for (char32_t c : std::u32string(U"#01x")) t.TypeCharacter(c);
  t.TypeKey(TerminalScreen::Key::kBackspace);
  t.TypeKey(TerminalScreen::Key::kEnter);
  t.TypeKey(TerminalScreen::Key::kUp);  // a sequence for the instrument, not text
  t.TypeCharacter(U'y');
  EXPECT_EQ(sent, "#01x\x7f\r\x1b[Ay");
  EXPECT_EQ(t.RowText(0), "#01");
  EXPECT_EQ(t.RowText(1), "y");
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
