#include <gtest/gtest.h>

#include "base/WindowPlace.h"

namespace hl {
namespace {

// A 1280 x 1024 screen whose panel takes the top 24 rows, and a window manager's frame of a
// 30-pixel title bar and 4-pixel borders.
const QRect kArea(0, 24, 1280, 1000);
const QMargins kFrame(4, 30, 4, 4);

TEST(WindowPlaceTest, ARememberedPlaceIsTakenAsFarAsTheScreenAllows) {
  struct Case {
    const char* what;
    QRect wanted;
    QSize minimum;
    QRect expected;
  };
  const Case cases[] = {
      {"a place that fits is kept", QRect(100, 100, 800, 600), {}, QRect(100, 100, 800, 600)},
      {"saved on a larger screen: shrunk to the room, frame included",
       QRect(0, 0, 1920, 1080),
       {},
       QRect(4, 54, 1272, 966)},
      {"the full screen's size: the status bar comes back above the foot",
       QRect(0, 0, 1280, 1024),
       {},
       QRect(4, 54, 1272, 966)},
      {"off the right and the bottom: moved back, size kept",
       QRect(1000, 900, 600, 400),
       {},
       QRect(676, 620, 600, 400)},
      {"above the panel and left of the screen",
       QRect(-300, -50, 400, 300),
       {},
       QRect(4, 54, 400, 300)},
      {"a minimum larger than the screen keeps the title bar on it", QRect(500, 500, 600, 400),
       QSize(1400, 1100), QRect(4, 54, 1400, 1100)},
      {"a minimum that fits is honoured", QRect(10, 60, 200, 100), QSize(300, 150),
       QRect(10, 60, 300, 150)},
  };
  for (const Case& c : cases) {
    const QRect fitted = FitToArea(c.wanted, kArea, kFrame, c.minimum);
    EXPECT_EQ(fitted, c.expected) << c.what;
    if (c.minimum.width() <= kArea.width()) {
      EXPECT_TRUE(InsideArea(fitted, kArea, kFrame)) << c.what;
    }
  }
}

// A screen to the right of the first one (x from 1920): its own area is what counts.
TEST(WindowPlaceTest, TheAreaOfASecondScreenIsItsOwn) {
  const QRect second(1920, 0, 1280, 1024);
  EXPECT_EQ(FitToArea(QRect(0, 0, 800, 600), second), QRect(1920, 0, 800, 600));
  EXPECT_EQ(FitToArea(QRect(2900, 100, 800, 600), second), QRect(2400, 100, 800, 600));
  EXPECT_FALSE(InsideArea(QRect(0, 0, 1280, 1024), kArea, kFrame));
}

}  // namespace
}  // namespace hl
