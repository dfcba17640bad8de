#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineSeries>
#include <QPixmap>
#include <filesystem>
#include <memory>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/ui/TMDIGraph.h"
#include "displays/ui/TMDIPredict.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance()
                                 ? static_cast<QApplication*>(QApplication::instance())
                                 : new QApplication(argc, argv);
  return *app;
}

// Pier with predicted tide, surge and tide (channels 1 to 3) on the radio data port (COM 4).
constexpr char kConfig[] =
    "[Display]\nView Points=10\nIndex=1\n"
    "[Comm Port 2]\nPort Number=4\nOpen=1\n"
    "[Station 1]\nName=Pier\n"
    "[Serial 0]\nFitted=1\nLabel=Predicted\nUnits=M\nPort=2\n"
    "[Serial 1]\nFitted=1\nLabel=Surge\nUnits=M\nPort=2\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nPort=2\n";

// The graph and prediction windows opened from the Display Type menu, fed by sentences on the
// virtual clock. The window is saved as chart-windows.png in the working folder, to look at.
TEST(ChartWindows, MenuOpensThemAndSamplesAndTheClockReachThem) {
  App();
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  dir.Write("Setup/HARBOURLINE.INI", kConfig);
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  ports.Add(4, 19200).B().Open();
  TMainForm form(scheduler, ports, dir.path());
  form.resize(1100, 700);
  form.show();
  scheduler.AdvanceBy(1000);

  ASSERT_TRUE(form.FindAction("OpenGraph1")->isEnabled());
  ASSERT_TRUE(form.FindAction("OpenPrediction1")->isEnabled());
  form.FindAction("OpenGraph1")->trigger();
  form.FindAction("OpenPrediction1")->trigger();
  auto windows = form.DisplayWindows();
  ASSERT_EQ(windows.size(), 2u);
  auto* graph = dynamic_cast<TMDIGraph*>(windows[0]);
  auto* predict = dynamic_cast<TMDIPredict*>(windows[1]);
  ASSERT_TRUE(graph && predict);
  EXPECT_EQ(graph->windowTitle(), "Graph Window");
  EXPECT_EQ(predict->objectName(), "MDIPredict1");
  EXPECT_EQ(predict->windowTitle(), "Prediction Window 1");
  graph->parentWidget()->setGeometry(0, 0, 1000, 300);
  predict->parentWidget()->setGeometry(0, 300, 1000, 320);

  // Mode 1 draws today; the slot has no file, so the curve lies at 0.
  EXPECT_EQ(predict->DayLine()->count(), 1440);
  EXPECT_EQ(predict->TrackingLine()->count(), 601);  // 00:00 to 10:00

  graph->PerformAction(2);
  graph->PerformAction(3);
  predict->PerformAction(3);
  EXPECT_EQ(form.Table().Record(graph->ScreenNumber())[0], 6);
  form.station().cycle->StartLiveMode();
  for (int k = 0; k < 3; ++k) {
    char line[96];
    std::snprintf(line, sizeof line, "$PKRN,1,010326,1000%02d,%.3f,0.012,x,,,,x,,,0*00\r", 30 + k,
                  2.3 + 0.1 * k);
    ports.Find(4)->B().Write(line);
    scheduler.AdvanceBy(1000);
  }
  ASSERT_EQ(graph->Observed().Count(), 2);
  EXPECT_EQ(graph->ObservedLine(1)->count(), 3);  // tide
  EXPECT_DOUBLE_EQ(graph->ObservedLine(1)->at(2).y(), 2.5);
  EXPECT_EQ(predict->ObservedLine(0)->count(), 3);

  // The clock passing midnight redraws the day of the prediction window.
  scheduler.AdvanceBy(14 * 3600 * 1000);
  EXPECT_DOUBLE_EQ(predict->DayLine()->at(0).x(), EncodeDate(2026, 3, 2));
  // The observed points are refilled from the history; yesterday's lie outside the drawn day.
  EXPECT_EQ(predict->ObservedLine(0)->count(), 3);

  form.grab().save("chart-windows.png");
}

}  // namespace
}  // namespace hl
