#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QLineSeries>
#include <QMenu>
#include <QValueAxis>
#include <filesystem>
#include <memory>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/ui/GridModel.h"
#include "displays/ui/TMDIGraph.h"
#include "displays/ui/TMDIPredict.h"
#include "displays/ui/TMDIScroll.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

using test::App;

using test::kPierConfig;

// Level and Temp, twelve lines a minute apart from 09:00; the eighth cannot be read.
constexpr char kFile[] =
    "Site\tQuay\r\ntime\tLevel\tLevel stdev\tTemp\r\n\x03\r\n"
    "01/03/2026 09:00:00\t1.0\t0.1\t10\r\n"
    "01/03/2026 09:01:00\t1.1\t0.1\t10.5\r\n"
    "01/03/2026 09:02:00\t1.2\t0.1\t11\r\n"
    "01/03/2026 09:03:00\t1.3\t0.1\t11.5\r\n"
    "01/03/2026 09:04:00\t1.4\t0.1\t12\r\n"
    "01/03/2026 09:05:00\t1.5\t0.1\t12.5\r\n"
    "01/03/2026 09:06:00\t1.6\t0.1\t13\r\n"
    "01/03/2026 09:07:00\tdry\t0.1\t13.5\r\n"
    "01/03/2026 09:08:00\t1.8\t0.1\t14\r\n";

class FileViewTest : public ::testing::Test {
 protected:
  FileViewTest() {
    std::filesystem::create_directories(dir.path() + "/Setup");
    std::filesystem::create_directories(dir.path() + "/Data");
    dir.Write("Setup/HARBOURLINE.INI", kPierConfig);
    dir.Write("Data/quay.txt", std::string(kFile, sizeof kFile - 1));
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    ports.Add(4, 19200).B().Open();
    form_ = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    form_->resize(1100, 700);
    form_->show();
    scheduler.AdvanceBy(1000);
  }

  void Sample(int second, double tide) {
    ports.Find(4)->B().Write(test::PierSentence(10, 0, second, tide));
    scheduler.AdvanceBy(1000);
  }

  // The visible top-level items of the window's context menu.
  static QStringList MenuShown(ChartWindow* w) {
    QStringList shown;
    for (QAction* item : w->ContextMenu()->actions())
      if (item->isVisible()) shown << item->text();
    return shown;
  }

  QApplication& app_ = App();
  test::TempDir dir;
  VirtualScheduler scheduler{EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)};
  MemoryLinkProvider ports{scheduler};
  std::unique_ptr<TMainForm> form_;  // made once the root holds its files
  const QString file = QString::fromStdString(dir.File("Data/quay.txt"));
};

TEST_F(FileViewTest, GraphShowsTheFileInsteadOfTheLiveData) {
  form_->FindAction("OpenGraph1")->trigger();
  auto* graph = dynamic_cast<TMDIGraph*>(form_->DisplayWindows().at(0));
  ASSERT_TRUE(graph);
  graph->parentWidget()->setGeometry(0, 0, 1000, 400);
  EXPECT_TRUE(MenuShown(graph).contains("Sensor List 1"));
  // A live channel first, so that there is something for the file to stop (the menu would no
  // longer offer the file then, but the window must stop the samples all the same).
  graph->PerformAction(3);
  form_->station().cycle().StartLiveMode();
  Sample(30, 2.3);
  ASSERT_EQ(graph->ObservedLine(0)->count(), 1);

  graph->OpenDataFile(file);
  EXPECT_EQ(form_->status().Text(1), file);
  EXPECT_EQ(form_->status().Text(0), "Invalid Data Format");
  // "File" went with the live channel; the sensor lists go now.
  EXPECT_EQ(MenuShown(graph), QStringList{"Chart"});
  EXPECT_EQ(graph->Observed().DataUpdateFlag(), 0);
  // The points end before the line that could not be read; View Points 10 would have kept all
  // nine lines.
  const QList<QAbstractSeries*> series = graph->Chart()->series();
  ASSERT_EQ(series.size(), 2);
  EXPECT_EQ(series[0]->name(), "Level");
  EXPECT_EQ(series[1]->name(), "Temp");
  auto* level = graph->ObservedLine(0);
  ASSERT_EQ(level, series[0]);
  ASSERT_EQ(level->count(), 7);
  EXPECT_EQ(level->at(6), QPointF(EncodeDate(2026, 3, 1) + EncodeTime(9, 6, 0), 1.6));
  EXPECT_EQ(graph->ObservedLine(1)->count(), 7);
  EXPECT_EQ(graph->ObservedAxis(0)->labelsColor(), QColor(Qt::black));
  EXPECT_LE(graph->ObservedAxis(0)->min(), 1.0);
  EXPECT_GE(graph->ObservedAxis(0)->max(), 1.6);
  EXPECT_DOUBLE_EQ(graph->TimeAxis()->min(), level->at(0).x());
  EXPECT_DOUBLE_EQ(graph->TimeAxis()->max(), level->at(6).x());

  Sample(31, 2.4);
  EXPECT_EQ(level->count(), 7);
  EXPECT_EQ(graph->Chart()->series().size(), 2);

  // The value read-out reads the file's points.
  graph->grab();
  const QPointF in_chart = graph->Chart()->mapToPosition(level->at(3), level);
  graph->PointerMoved(graph->View()->mapFromScene(graph->Chart()->mapToScene(in_chart)));
  EXPECT_EQ(graph->ReadoutText(), "01/03/2026 09:03:00,1.300");
}

TEST_F(FileViewTest, PredictionKeepsItsCurvesAndFixesTheFileAxes) {
  form_->FindAction("OpenPrediction1")->trigger();
  auto* predict = dynamic_cast<TMDIPredict*>(form_->DisplayWindows().at(0));
  ASSERT_TRUE(predict);
  ASSERT_EQ(predict->DayLine()->count(), 1440);

  predict->OpenDataFile(file);
  EXPECT_EQ(MenuShown(predict), (QStringList{"File", "Chart"}));
  const QList<QAbstractSeries*> series = predict->Chart()->series();
  ASSERT_EQ(series.size(), 4);
  EXPECT_EQ(series[0], predict->DayLine());
  EXPECT_EQ(series[1], predict->TrackingLine());
  EXPECT_EQ(predict->DayLine()->count(), 1440);
  EXPECT_EQ(series[2]->name(), "Level");
  EXPECT_EQ(predict->ObservedLine(0)->count(), 7);
  for (int s : {0, 1}) {
    QValueAxis* axis = predict->ObservedAxis(s);
    EXPECT_FALSE(predict->IsAutomatic(axis));
    EXPECT_EQ(axis->min(), -5);
    EXPECT_EQ(axis->max(), 15);
  }

  // A redraw of the day clears the file's points and puts nothing in their place.
  predict->Redraw(PredictionRedraw::kDay);
  EXPECT_EQ(predict->DayLine()->count(), 1440);
  EXPECT_EQ(predict->ObservedLine(0)->count(), 0);
  EXPECT_EQ(predict->Chart()->series().size(), 4);
}

// The logged sample the demo ships opens whole: tide, air pressure and air temperature, the
// newest "View Points" + 1 of its lines.
// A text file that fits no layout (the message log) is refused and lists nothing; a file that
// does shows under a title that says it is not the live data, until a channel is chosen again.
TEST_F(FileViewTest, ScrollRefusesNonDataAndItsTitleSaysAFileIsShown) {
  form_->FindAction("OpenScroll1")->trigger();
  auto* scroll = dynamic_cast<TMDIScroll*>(form_->DisplayWindows().at(0));
  ASSERT_TRUE(scroll);
  const QString live_title = scroll->windowTitle();
  dir.Write("Data/messages.log",
            "2026-03-01T09:00:00Z warning units: Pier Wind Speed: the instrument sends kn\n"
            "2026-03-01T09:00:01Z info remote: following\n");
  scroll->OpenDataFile(QString::fromStdString(dir.File("Data/messages.log")));
  EXPECT_EQ(form_->status().Text(0), "Invalid Data Format");
  EXPECT_EQ(scroll->Model()->rowCount(), 0);
  EXPECT_EQ(scroll->windowTitle(), "File: messages.log (not live)");

  form_->status().SetPanel(StatusSink::kActivity, "");
  scroll->OpenDataFile(file);
  EXPECT_NE(form_->status().Text(0), "Invalid Data Format");
  EXPECT_GT(scroll->Model()->rowCount(), 0);
  EXPECT_EQ(scroll->windowTitle(), "File: quay.txt (not live)");

  scroll->PerformAction(3);
  EXPECT_EQ(scroll->windowTitle(), live_title);
}

TEST_F(FileViewTest, DemoSampleOpens) {
  form_->FindAction("OpenGraph1")->trigger();
  auto* graph = dynamic_cast<TMDIGraph*>(form_->DisplayWindows().at(0));
  ASSERT_TRUE(graph);
  graph->OpenDataFile(HL_DEMO_DIR "/Data/Pier logged sample.txt");
  EXPECT_NE(form_->status().Text(0), "Invalid Data Format");
  QStringList titles;
  for (QAbstractSeries* s : graph->Chart()->series()) titles << s->name();
  EXPECT_EQ(titles, (QStringList{"Tide", "Air Pressure", "Air Temperature"}));
  ASSERT_EQ(graph->ObservedLine(0)->count(), 11);  // View Points 10
  EXPECT_DOUBLE_EQ(graph->ObservedLine(0)->at(10).x(),
                   EncodeDate(2026, 3, 1) + EncodeTime(23, 50, 0));
}

}  // namespace
}  // namespace hl
