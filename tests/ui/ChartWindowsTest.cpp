#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QMdiArea>
#include <QPixmap>
#include <QValueAxis>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/DisplayRules.h"
#include "displays/ui/Colors.h"
#include "displays/ui/TMDIGraph.h"
#include "displays/ui/TMDIPredict.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

using test::App;

// The texts drawn on the chart (labels, titles, legend), with where they lie.
std::vector<std::pair<QString, QRectF>> DrawnTexts(ChartWindow* w) {
  w->grab();
  std::vector<std::pair<QString, QRectF>> texts;
  for (QGraphicsItem* item : w->View()->scene()->items())
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
      texts.emplace_back(text->toPlainText(), text->sceneBoundingRect());
  return texts;
}

int CountDrawn(ChartWindow* w, const QString& text) {
  int n = 0;
  for (const auto& [drawn, at] : DrawnTexts(w)) n += drawn == text;
  return n;
}

using test::kPierConfig;

// The graph and prediction windows opened from the Display Type menu, fed by sentences on the
// virtual clock. With HL_SCREENSHOTS set the window is saved as chart-windows.png in the working
// folder, to look at.
TEST(ChartWindows, MenuOpensThemAndSamplesAndTheClockReachThem) {
  App();
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  dir.Write("Setup/HARBOURLINE.INI", kPierConfig);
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
  // The title says what the slot runs on; this station has no prediction file.
  EXPECT_EQ(predict->windowTitle(), "Prediction Window 1 - no prediction file");
  graph->parentWidget()->setGeometry(0, 0, 1000, 300);
  predict->parentWidget()->setGeometry(0, 300, 1000, 320);

  // Mode 1 draws today; the slot has no file, so the curve lies at 0.
  EXPECT_EQ(predict->DayLine()->count(), 1440);
  EXPECT_EQ(predict->TrackingLine()->count(), 601);  // 00:00 to 10:00

  graph->PerformAction(2);
  graph->PerformAction(3);
  predict->PerformAction(3);
  EXPECT_EQ(form.Table().Record(graph->ScreenNumber())[0], 6);
  // Before any sample the graph is laid out as it will be with points: a time axis with labels
  // (the minute up to now) under a plot across the window.
  graph->grab();
  EXPECT_FALSE(graph->TimeAxis()->categoriesLabels().isEmpty());
  EXPECT_GT(graph->Chart()->plotArea().width(), 600);
  form.station().cycle().StartLiveMode();
  for (int k = 0; k < 3; ++k) {
    ports.Find(4)->B().Write(test::PierSentence(10, 0, 30 + k, 2.3 + 0.1 * k));
    scheduler.AdvanceBy(1000);
  }
  ASSERT_EQ(graph->Observed().Count(), 2);
  EXPECT_EQ(graph->ObservedLine(1)->count(), 3);  // tide
  EXPECT_DOUBLE_EQ(graph->ObservedLine(1)->at(2).y(), 2.5);
  EXPECT_EQ(predict->ObservedLine(0)->count(), 3);

  // One value axis per channel, side by side: each title once on an axis (and once in the
  // legend), the two titles apart.
  EXPECT_EQ(CountDrawn(graph, "Pier Surge;M"), 2);
  EXPECT_EQ(CountDrawn(graph, "Pier Tide;M"), 2);
  std::vector<QRectF> titles;
  for (const auto& [text, at] : DrawnTexts(graph))
    if (text.endsWith(";M") && at.height() > at.width()) titles.push_back(at);
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_FALSE(titles[0].intersects(titles[1]));
  // The time labels are drawn; the samples are seconds apart.
  EXPECT_GE(CountDrawn(graph, "10:00:40") + CountDrawn(graph, "10:00:30"), 1);

  // The clock passing midnight redraws the day of the prediction window.
  scheduler.AdvanceBy(14 * 3600 * 1000);
  EXPECT_DOUBLE_EQ(predict->DayLine()->at(0).x(), EncodeDate(2026, 3, 2));
  // The observed points are refilled from the history; yesterday's lie outside the drawn day.
  EXPECT_EQ(predict->ObservedLine(0)->count(), 3);
  // The drawn day is labelled in hours of the day, as the values read, whatever the PC's zone.
  EXPECT_EQ(CountDrawn(predict, "06:00"), 1);
  EXPECT_EQ(CountDrawn(predict, "12:00"), 1);

  test::SaveScreenshot(form, "chart-windows.png");
}

// Channels of one unit are read against one value axis in the graph window, fitted to all their
// lines; a surge keeps a scale of its own, as does another unit; the axes read from left to right
// in the order of the legend.
TEST(ChartWindows, GraphLinesOfOneUnitShareAnAxisAndAxesStandInLegendOrder) {
  App();
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  dir.Write("Setup/HARBOURLINE.INI",
            std::string(kPierConfig) +
                "[Serial 4]\nFitted=1\nLabel=Air Temperature\nUnits=C\nPort=2\n"
                "[Station 2]\nName=Quay\n"
                "[Serial 17]\nFitted=1\nLabel=Tide\nUnits=M\nPort=2\n");
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  ports.Add(4, 19200).B().Open();
  TMainForm form(scheduler, ports, dir.path());
  form.resize(1280, 800);
  form.show();
  scheduler.AdvanceBy(1000);
  form.FindAction("OpenGraph1")->trigger();
  auto* graph = dynamic_cast<TMDIGraph*>(form.DisplayWindows().at(0));
  ASSERT_NE(graph, nullptr);
  graph->parentWidget()->setGeometry(0, 0, 1200, 500);
  for (int n = 1; n <= 5; ++n) graph->PerformAction(n);
  form.station().cycle().StartLiveMode();
  for (int k = 0; k < 3; ++k) {
    ports.Find(4)->B().Write(test::PierSentence(10, 0, 30 + k, 2.3 + 0.1 * k));
    scheduler.AdvanceBy(1000);
  }
  ASSERT_EQ(graph->Observed().Count(), 5);
  const QString names[] = {"Pier Predicted;M", "Pier Surge;M", "Pier Tide;M",
                           "Pier Air Temperature;C", "Quay Tide;M"};
  for (int s = 0; s < 5; ++s) ASSERT_EQ(graph->ObservedLine(s)->name(), names[s]);

  // Levels in metres on one axis, titled with all their names; the surge and the temperature
  // each on an axis of their own.
  QValueAxis* levels = graph->DrawnAxis(0);
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(graph->DrawnAxis(2), levels);
  EXPECT_EQ(graph->DrawnAxis(4), levels);
  EXPECT_NE(graph->DrawnAxis(1), levels);
  EXPECT_NE(graph->DrawnAxis(3), levels);
  EXPECT_NE(graph->DrawnAxis(3), graph->DrawnAxis(1));
  EXPECT_EQ(levels->titleText(), "Pier Predicted, Pier Tide, Quay Tide;M");
  // Fitted to both the predicted level (0, no prediction file) and the observed tide.
  EXPECT_LE(levels->min(), 0.0);
  EXPECT_GE(levels->max(), 2.5);
  EXPECT_FALSE(graph->ObservedAxis(2)->isVisible());
  EXPECT_FALSE(graph->ObservedAxis(4)->isVisible());

  // The shown axes' titles from left to right: the legend's order.
  std::vector<std::pair<double, QString>> titles;
  for (const auto& [text, at] : DrawnTexts(graph))
    if (text.contains(';') && at.height() > at.width()) titles.emplace_back(at.left(), text);
  std::sort(titles.begin(), titles.end());
  std::vector<QString> order;
  for (const auto& [x, text] : titles) order.push_back(text);
  EXPECT_EQ(order, (std::vector<QString>{"Pier Predicted, Pier Tide, Quay Tide;M", "Pier Surge;M",
                                         "Pier Air Temperature;C"}));
  test::SaveScreenshot(form, "graph-shared-axes.png");
}

// The surge fed with the tide of the Tide Charts test: a tenth of a metre and a little more.
double Surge(int minute) {
  return 0.10 + 0.04 * std::sin(minute / 9.0);
}

// The demo's "Tide Charts" on a 1280 x 800 screen after an hour of Pier sentences, one a minute,
// the tide following the demo prediction plus a surge. Predicted tide, observed tide and surge
// must be told apart at a glance: lines of different colours, the surge on a scale of its own.
// With HL_SCREENSHOTS set the window is saved as tide-charts.png in the working folder, to look at.
TEST(ChartWindows, DemoTideChartsPresetShowsPredictionTideAndSurgeApart) {
  App();
  test::TempDir dir;
  test::PrepareDemoRoot(dir);
  if (HasFatalFailure()) return;
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  ports.Add(2, 19200).B().Open();  // rate code 9
  TMainForm form(scheduler, ports, dir.path());
  form.resize(1280, 800);
  form.show();
  scheduler.AdvanceBy(1000);

  form.FindAction("Load3")->trigger();
  const std::vector<DisplayWindow*> windows = form.DisplayWindows();
  ASSERT_EQ(windows.size(), 2u);
  auto* graph = dynamic_cast<TMDIGraph*>(windows[0]);
  auto* predict = dynamic_cast<TMDIPredict*>(windows[1]);
  ASSERT_TRUE(graph && predict);
  EXPECT_EQ(predict->Slot(), 1);
  const QRect workspace = form.MdiArea()->viewport()->rect();
  EXPECT_TRUE(workspace.contains(graph->parentWidget()->geometry()));
  EXPECT_TRUE(workspace.contains(predict->parentWidget()->geometry()));
  EXPECT_FALSE(graph->parentWidget()->geometry().intersects(predict->parentWidget()->geometry()));

  form.station().cycle().StartLiveMode();
  const Predictions& predictions = form.station().predictions();
  scheduler.AdvanceBy(29200);  // 10:01:00.2
  for (int k = 1; k <= 60; ++k) {
    const TDateTime at = EncodeDate(2026, 3, 1) + EncodeTime(10 + k / 60, k % 60, 0);
    const double tide = predictions.PredictedHeightAt(1, at) + Surge(k);
    ports.Find(2)->B().Write(test::PierSentence(10 + k / 60, k % 60, 0, tide, 0.010));
    scheduler.AdvanceBy(60000);
  }

  // The graph: Pier Predicted, Surge and Tide, an hour of each.
  ASSERT_EQ(graph->Observed().Count(), 3);
  const QString names[] = {"Pier Predicted;M", "Pier Surge;M", "Pier Tide;M"};
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(graph->ObservedLine(s)->name(), names[s]);
    EXPECT_EQ(graph->ObservedLine(s)->count(), 60) << s;
  }
  const QList<QPointF> surge = graph->ObservedLine(1)->points();
  ASSERT_FALSE(surge.isEmpty());
  EXPECT_NEAR(surge.back().y(), Surge(60), 0.0015);
  // Three colours, and each line on an axis that spans its values without squashing them.
  std::set<QRgb> colours;
  for (int s = 0; s < 3; ++s) colours.insert(graph->ObservedLine(s)->pen().color().rgb());
  EXPECT_EQ(colours.size(), 3u);
  for (int s = 0; s < 3; ++s) {
    double low = 1e9, high = -1e9;
    for (const QPointF& p : graph->ObservedLine(s)->points()) {
      low = std::min(low, p.y());
      high = std::max(high, p.y());
    }
    const QValueAxis* axis = graph->DrawnAxis(s);
    EXPECT_LE(axis->min(), low) << s;
    EXPECT_GE(axis->max(), high) << s;
    EXPECT_LE(axis->max() - axis->min(), std::max(3 * (high - low), 0.2)) << s;
  }

  // The prediction window: today's predicted curve in red with the observed tide over it, in a
  // colour of its own.
  EXPECT_EQ(predict->DayLine()->count(), 1440);
  EXPECT_GT(predict->DayLine()->at(600).y(), 0.1);  // the demo prediction, not an empty slot
  ASSERT_EQ(predict->Observed().Count(), 1);
  EXPECT_EQ(predict->ObservedLine(0)->name(), "Pier Tide;M");
  EXPECT_EQ(predict->ObservedLine(0)->count(), 60);
  EXPECT_EQ(predict->DayLine()->pen().color(), QColor(Qt::red));
  EXPECT_NE(predict->ObservedLine(0)->pen().color(), predict->DayLine()->pen().color());
  // The palette goes on after the predicted line, which takes its first colour.
  EXPECT_EQ(predict->ObservedLine(0)->pen().color(), ToQColor(SeriesColor(1)));
  // Observed and predicted on one axis, fitted to both: the observed tide lies on the curve
  // (the surge is centimetres), not metres above it.
  ASSERT_TRUE(predict->ObservedLine(0)->attachedAxes().contains(predict->PredictedAxis()));
  EXPECT_FALSE(predict->ObservedAxis(0)->isVisible());
  const QPointF last_observed = predict->ObservedLine(0)->points().back();
  EXPECT_GE(predict->PredictedAxis()->max(), last_observed.y());
  EXPECT_LE(predict->PredictedAxis()->min(), predict->DayLine()->at(600).y());
  EXPECT_LT(predict->PredictedAxis()->max(), 15.0);

  test::SaveScreenshot(form, "tide-charts.png");
}

// At one sample a second the history holds a minute, but the prediction window shows a day: the
// day's observed tide before the history comes from the daily file, and stays as samples come.
TEST(ChartWindows, PredictionWindowDrawsTheDayFromTheDailyFile) {
  App();
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  std::filesystem::create_directories(dir.path() + "/Data");
  std::string config = kPierConfig;
  config.insert(config.find("[Serial 2]\n") + 11, "Local Update=1\n");
  dir.Write("Setup/HARBOURLINE.INI",
            config + "[File]\nDaily Save Flag=1\nDaily File Directory=" + dir.path() +
                "/Data/\n[Display 1]\nForm Screens=1\nForm Style 1=MDIPredict1\n"
                "Action Flag 01=4\n");
  // The early morning, one line a minute (the file holds what an earlier run logged).
  std::string daily = "Date\tTime\tPier Tide;M\tSD\r\n";
  for (int m = 0; m < 600; ++m) {
    char line[64];
    std::snprintf(line, sizeof line, "01/03/2026\t%02d:%02d:00\t%.3f\t0.010\r\n", m / 60, m % 60,
                  1.5 + m / 1000.0);
    daily += line;
  }
  dir.Write("Data/Pier Tide.txt", daily);
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  ports.Add(4, 19200).B().Open();
  TMainForm form(scheduler, ports, dir.path());
  form.show();
  scheduler.AdvanceBy(1000);
  ASSERT_EQ(form.DisplayWindows().size(), 1u);
  auto* predict = dynamic_cast<TMDIPredict*>(form.DisplayWindows()[0]);
  ASSERT_TRUE(predict);
  // The files are read on a thread of their own: wait for the points, at most ten seconds.
  for (int i = 0; i < 1000 && predict->Observed().Points(0).size() < 600; ++i) {
    scheduler.ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(predict->Observed().Count(), 1);
  ASSERT_EQ(predict->Observed().Points(0).size(), 600u);
  EXPECT_EQ(predict->Observed().Points(0).front(), (ChartPoint{EncodeDate(2026, 3, 1), 1.5}));
  EXPECT_EQ(predict->ObservedLine(0)->count(), 600);

  // Live samples, more than View Points (10) of them, follow; the morning stays.
  form.station().cycle().StartLiveMode();
  for (int k = 0; k < 15; ++k) {
    ports.Find(4)->B().Write(test::PierSentence(10, 1, k, 2.3));
    scheduler.AdvanceBy(1000);
  }
  const auto& points = predict->Observed().Points(0);
  EXPECT_GE(points.size(), 600u + 14u);
  EXPECT_EQ(points.front().x, EncodeDate(2026, 3, 1));
  EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                             [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; }));
  EXPECT_EQ(predict->ObservedLine(0)->count(), static_cast<int>(points.size()));
}

// A prediction window restored with tracking on, fed three samples of the tide: choosing another
// channel fills both lines from the history, and a prediction file opened from the menu is drawn
// at once.
TEST(ChartWindows, PredictionWindowFollowsItsFileItsChannelsAndItsTracking) {
  App();
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  dir.Write("Setup/HARBOURLINE.INI",
            std::string(kPierConfig) +
                "[File]\nPrediction Track Flag 1=1\n"
                "[Display 1]\nForm Screens=1\nForm Style 1=MDIPredict1\nAction Flag 01=4\n");
  std::string flat = "Heights\n";
  for (int line = 0; line < 730; ++line) {
    for (int k = 0; k < 12; ++k) flat += " 2000";
    flat += "\n";
  }
  dir.Write("flat.kp04", flat);
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  ports.Add(4, 19200).B().Open();
  TMainForm form(scheduler, ports, dir.path());
  form.show();
  scheduler.AdvanceBy(1000);

  ASSERT_EQ(form.DisplayWindows().size(), 1u);
  auto* predict = dynamic_cast<TMDIPredict*>(form.DisplayWindows()[0]);
  ASSERT_TRUE(predict);
  EXPECT_TRUE(predict->TrackingLine()->isVisible());
  EXPECT_FALSE(predict->DayLine()->isVisible());
  form.station().cycle().StartLiveMode();
  for (int k = 0; k < 3; ++k) {
    ports.Find(4)->B().Write(test::PierSentence(10, 0, 31 + k, 2.3 + 0.1 * k));
    scheduler.AdvanceBy(1000);
  }
  ASSERT_EQ(predict->ObservedLine(0)->count(), 3);

  predict->PerformAction(2);
  ASSERT_EQ(predict->Observed().Count(), 2);
  EXPECT_EQ(predict->ObservedLine(0)->name(), "Pier Surge;M");
  EXPECT_EQ(predict->ObservedLine(0)->count(), 3);
  EXPECT_EQ(predict->ObservedLine(1)->count(), 3);

  EXPECT_EQ(predict->TrackingLine()->at(600).y(), 0.0);
  test::WhenModal([&](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_TRUE(files);
    files->selectFile(QString::fromStdString(dir.File("flat.kp04")));
    QMetaObject::invokeMethod(files, "accept");
  });
  form.FindAction("OpenPredictionFile1")->trigger();
  EXPECT_DOUBLE_EQ(predict->TrackingLine()->at(600).y(), 2.0);
  EXPECT_DOUBLE_EQ(predict->DayLine()->at(1439).y(), 2.0);
  EXPECT_EQ(predict->ObservedLine(1)->count(), 3);
}

// The value labels drawn left of the plot, top to bottom.
std::vector<QString> ValueLabels(ChartWindow* w) {
  std::vector<std::pair<double, QString>> found;
  const QRectF plot = w->Chart()->mapToScene(w->Chart()->plotArea()).boundingRect();
  for (const auto& [text, at] : DrawnTexts(w)) {
    bool number = false;
    text.toDouble(&number);
    if (number && at.right() <= plot.left() + 1) found.emplace_back(at.center().y(), text);
  }
  std::sort(found.begin(), found.end());
  std::vector<QString> labels;
  for (const auto& [y, text] : found) labels.push_back(text);
  return labels;
}

// A tide steady to a few millimetres on a graph: the value axis's labels, drawn with two decimals,
// read differently from one another, also once the axis has been dragged to an odd range; the
// appearance keeps the label format the axis was given.
TEST(ChartWindows, ValueAxisLabelsAreDistinct) {
  App();
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  dir.Write("Setup/HARBOURLINE.INI", kPierConfig);
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  ports.Add(4, 19200).B().Open();
  TMainForm form(scheduler, ports, dir.path());
  form.show();
  scheduler.AdvanceBy(1000);
  form.FindAction("OpenGraph1")->trigger();
  auto* graph = dynamic_cast<TMDIGraph*>(form.DisplayWindows().at(0));
  ASSERT_TRUE(graph);
  graph->parentWidget()->setGeometry(0, 0, 700, 400);
  graph->PerformAction(3);
  form.station().cycle().StartLiveMode();
  for (int k = 0; k < 3; ++k) {
    ports.Find(4)->B().Write(test::PierSentence(10, 0, 31 + k, 3.104 + 0.002 * k));
    scheduler.AdvanceBy(1000);
  }
  ASSERT_EQ(graph->ObservedLine(0)->count(), 3);

  std::vector<QString> labels = ValueLabels(graph);
  EXPECT_GE(labels.size(), 3u);
  EXPECT_EQ(std::set<QString>(labels.begin(), labels.end()).size(), labels.size())
      << ::testing::PrintToString(labels);
  for (const QString& label : labels) EXPECT_EQ(label.size(), 4) << label.toStdString();

  graph->Pan(0, 7);
  labels = ValueLabels(graph);
  EXPECT_GE(labels.size(), 3u);
  EXPECT_EQ(std::set<QString>(labels.begin(), labels.end()).size(), labels.size())
      << ::testing::PrintToString(labels);
  EXPECT_EQ(graph->CaptureAppearance().value_axes.at(0).label_format, "%.2f");
}

}  // namespace
}  // namespace hl
