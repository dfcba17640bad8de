// Windows that fit the screen: a remembered place from a larger screen, the Settings window on a
// small one, "Reset Window Layout", and the demo's presets on a full-HD workspace. The offscreen
// screen is smaller than the places saved here, whatever size it is configured with.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <filesystem>
#include <memory>

#include "app/ui/SettingsWindow.h"
#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "base/ui/ScreenFit.h"
#include "displays/ui/DisplayWindow.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

using test::App;

QRect Available() {
  return QGuiApplication::primaryScreen()->availableGeometry();
}

// The place a screen twice as large as this one would have left in the configuration.
std::string PlaceConfig(int maximised) {
  const QRect big(0, 0, Available().width() * 2, Available().height() * 2);
  return std::string(test::kPierConfig) +
         "[Main Window]\nRemember=1\nLeft=0\nTop=0\nWidth=" + std::to_string(big.width()) +
         "\nHeight=" + std::to_string(big.height()) + "\nMaximised=" + std::to_string(maximised) +
         "\n";
}

class WindowFitTest : public ::testing::Test {
 protected:
  WindowFitTest() : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)), ports(scheduler) {
    App();
    qApp->installEventFilter(&fit);
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    std::filesystem::create_directories(dir.path() + "/Setup");
  }
  ~WindowFitTest() override {
    form.reset();
    qApp->removeEventFilter(&fit);
  }
  void Start(const std::string& config, bool place_first) {
    dir.Write("Setup/HARBOURLINE.INI", config);
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    // As the program starts (place, then show), or as a window shown before the start-up reads
    // its place.
    if (place_first && form->PlaceOnScreen())
      form->showMaximized();
    else
      form->show();
    scheduler.AdvanceBy(1000);
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  ScreenFit fit;
  std::unique_ptr<TMainForm> form;
};

TEST_F(WindowFitTest, APlaceRememberedOnALargerScreenKeepsTheStatusBarOnThisOne) {
  for (const bool place_first : {true, false}) {
    for (const int maximised : {0, 1}) {
      SCOPED_TRACE(testing::Message()
                   << "placed first " << place_first << ", maximised " << maximised);
      Start(PlaceConfig(maximised), place_first);
      EXPECT_TRUE(Available().contains(form->frameGeometry()))
          << form->frameGeometry().width() << "x" << form->frameGeometry().height();
      QStatusBar* bar = form->statusBar();
      const QRect on_screen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
      EXPECT_TRUE(bar->isVisible());
      EXPECT_TRUE(Available().contains(on_screen));
      EXPECT_EQ(form->isMaximized(), maximised == 1);
      form.reset();
    }
  }
}

// Every page of the Settings window scrolls, so that the window with its buttons fits a screen
// smaller than its pages' natural size.
TEST_F(WindowFitTest, TheSettingsWindowFitsTheScreenWithItsButtons) {
  Start(test::kPierConfig, true);
  form->FindAction("Settings")->trigger();
  SettingsWindow& settings = form->Settings();
  ASSERT_TRUE(settings.isVisible());
  auto* tabs = settings.findChild<QTabWidget*>("SettingsTabs");
  ASSERT_TRUE(tabs);
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QApplication::processEvents();
    EXPECT_LE(settings.minimumSizeHint().height(), Available().height() / 2)
        << tabs->tabText(i).toStdString();
    EXPECT_TRUE(Available().contains(settings.frameGeometry())) << tabs->tabText(i).toStdString();
    QPushButton* ok = settings.findChild<QPushButton*>("OK");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_TRUE(settings.rect().contains(QRect(ok->mapTo(&settings, QPoint(0, 0)), ok->size())));
  }
}

// The long windows fit a full-HD screen at a display scale of 2 with their buttons: their
// fields scroll, or their lists shrink.
TEST_F(WindowFitTest, LongWindowsFitTheScreenWithTheirButtons) {
  Start(test::kPierConfig, true);
  // A full-HD screen at a display scale of 2 is 960 x 540 of the program's pixels; a window
  // manager's frame and a panel take some 40 rows of it.
  constexpr int kScale2Rows = 1080 / 2 - 40;
  constexpr int kScale2Columns = 1920 / 2;
  const struct {
    const char* action;
    const char* window;
  } windows[] = {{"QualityControl", "QualityControlWindow"},
                 {"Network", "NetworkWindow"},
                 {"TideDatums", "TideDatumsDialog"},
                 {"MakePredictionFile", "MakePredictionFileDialog"},
                 {"Export", "ExportDialog"},
                 {"Alarms", "AlarmsWindow"}};
  for (const auto& w : windows) {
    SCOPED_TRACE(w.window);
    form->FindAction(w.action)->trigger();
    QApplication::processEvents();
    QWidget* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == w.window && top->isVisible()) shown = top;
    ASSERT_TRUE(shown);
    EXPECT_LE(shown->minimumSizeHint().height(), kScale2Rows);
    EXPECT_LE(shown->minimumSizeHint().width(), kScale2Columns);
    EXPECT_TRUE(Available().contains(shown->frameGeometry()));
    bool close_seen = false;
    for (QPushButton* button : shown->findChildren<QPushButton*>()) {
      if (button->text().remove('&') != "Close") continue;
      close_seen = true;
      EXPECT_TRUE(
          shown->rect().contains(QRect(button->mapTo(shown, QPoint(0, 0)), button->size())));
    }
    EXPECT_TRUE(close_seen);
    shown->hide();
  }
}

// Windows dragged off the workspace and a main window shrunk to a corner: "Reset Window Layout"
// brings them back.
TEST_F(WindowFitTest, ResetWindowLayoutBringsEveryWindowBack) {
  Start(std::string(test::kPierConfig) +
            "[Display 1]\nForm Name=Harbour\nForm Screens=2\nForm Style 1=MDIFont\n"
            "Action Flag 01=4\nForm Style 2=MDIFont_1\nAction Flag 02=2\n",
        true);
  form->showNormal();
  form->setGeometry(Available().left() + 10, Available().top() + 10, 500, 400);
  QApplication::processEvents();
  const std::vector<DisplayWindow*> windows = form->DisplayWindows();
  ASSERT_EQ(windows.size(), 2u);
  windows[0]->parentWidget()->setGeometry(-200, 50, 300, 150);
  windows[1]->parentWidget()->setGeometry(400, 300, 300, 150);
  form->FindAction("ResetWindowLayout")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(form->isMaximized());
  EXPECT_TRUE(Available().contains(form->frameGeometry()));
  const QRect workspace = form->MdiArea()->viewport()->rect();
  for (DisplayWindow* w : windows)
    EXPECT_TRUE(workspace.contains(w->parentWidget()->geometry())) << w->objectName().toStdString();
  EXPECT_EQ(windows[0]->parentWidget()->size(), QSize(300, 150));
}

// The demo's presets were laid out on a workspace of 1280 x 690: on a full-HD screen each fills
// the workspace as it filled that one.
TEST(DemoRootLayout, EveryPresetFillsAFullHdWorkspace) {
  App();
  test::TempDir dir;
  test::PrepareDemoRoot(dir);
  if (HasFatalFailure()) return;
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  ports.Add(2, 19200).B().Open();
  TMainForm form(scheduler, ports, dir.path());
  form.resize(1920, 1080);
  form.show();
  scheduler.AdvanceBy(1000);
  const QRect workspace = form.MdiArea()->viewport()->rect();
  ASSERT_GT(workspace.width(), 1600);
  for (int p = 1; p <= 4; ++p) {
    form.LoadPreset(p);
    const std::vector<DisplayWindow*> windows = form.DisplayWindows();
    ASSERT_FALSE(windows.empty()) << p;
    QRect covered;
    for (DisplayWindow* w : windows) {
      const QRect r = w->parentWidget()->geometry();
      EXPECT_TRUE(workspace.adjusted(-2, -2, 2, 2).contains(r)) << p;
      covered |= r;
    }
    EXPECT_GT(covered.width(), workspace.width() * 97 / 100) << "preset " << p;
    EXPECT_GT(covered.height(), workspace.height() * 97 / 100) << "preset " << p;
  }
}

}  // namespace
}  // namespace hl
