#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QChart>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QLineSeries>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QValueAxis>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/ui/TChartScaleDlg.h"
#include "displays/ui/TChartTimeDlg.h"
#include "displays/ui/TMDIGraph.h"
#include "displays/ui/TMDIPredict.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

using test::App;
using test::WhenModal;

using test::kPierConfig;

// A main window with a graph (surge and tide) and a prediction window (tide) fed three samples.
class ChartInteractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    std::filesystem::create_directories(dir.path() + "/Setup");
    dir.Write("Setup/HARBOURLINE.INI", kPierConfig);
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    ports.Add(4, 19200).B().Open();
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    form->resize(1100, 700);
    form->show();
    scheduler.AdvanceBy(1000);
    form->FindAction("OpenGraph1")->trigger();
    form->FindAction("OpenPrediction1")->trigger();
    graph = dynamic_cast<TMDIGraph*>(form->DisplayWindows()[0]);
    predict = dynamic_cast<TMDIPredict*>(form->DisplayWindows()[1]);
    ASSERT_TRUE(graph && predict);
    graph->parentWidget()->setGeometry(0, 0, 1000, 300);
    predict->parentWidget()->setGeometry(0, 300, 1000, 320);
    graph->PerformAction(2);
    graph->PerformAction(3);
    predict->PerformAction(3);
    form->station().cycle().StartLiveMode();
    for (int k = 0; k < 3; ++k) {
      ports.Find(4)->B().Write(test::PierSentence(10, 0, 30 + k, 2.3 + 0.1 * k));
      scheduler.AdvanceBy(1000);
    }
    QCoreApplication::processEvents();
  }

  // A point of the chart, in the coordinates of the window's chart view.
  static QPoint ViewPoint(ChartWindow* w, QPointF in_chart) {
    return w->View()->mapFromScene(w->Chart()->mapToScene(in_chart));
  }
  // The axes met going left from the plot's edge at half its height, each once, nearest first.
  static std::vector<QAbstractAxis*> AxesLeftOfPlot(ChartWindow* w) {
    w->grab();
    const QRectF plot = w->Chart()->plotArea();
    std::vector<QAbstractAxis*> met;
    for (double x = plot.left() - 1; x >= 0; x -= 1) {
      QAbstractAxis* axis = w->AxisAt(ViewPoint(w, {x, plot.center().y()}));
      if (axis && (met.empty() || met.back() != axis)) met.push_back(axis);
    }
    return met;
  }
  static QPoint TimeAxisPoint(ChartWindow* w) {
    const QRectF plot = w->Chart()->plotArea();
    return ViewPoint(w, {plot.center().x(), plot.bottom() + 8});
  }

  test::TempDir dir;
  VirtualScheduler scheduler{EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)};
  MemoryLinkProvider ports{scheduler};
  std::unique_ptr<TMainForm> form;
  TMDIGraph* graph = nullptr;
  TMDIPredict* predict = nullptr;
};

TEST_F(ChartInteractionTest, ClicksFindTheAxisUnderThePointer) {
  // Nearest first: the axes read from the left in legend order, so the first line's is outermost.
  EXPECT_EQ(AxesLeftOfPlot(graph),
            (std::vector<QAbstractAxis*>{graph->ObservedAxis(1), graph->ObservedAxis(0)}));
  // The prediction window draws the observed tide, in metres, against the prediction's own axis.
  EXPECT_EQ(AxesLeftOfPlot(predict), (std::vector<QAbstractAxis*>{predict->PredictedAxis()}));
  EXPECT_TRUE(predict->ObservedLine(0)->attachedAxes().contains(predict->PredictedAxis()));
  // That axis is fitted to both the prediction (0 without a file) and the observed 2.3 to 2.5.
  EXPECT_TRUE(predict->IsAutomatic(predict->PredictedAxis()));
  EXPECT_LE(predict->PredictedAxis()->min(), 0.0);
  EXPECT_GE(predict->PredictedAxis()->max(), 2.5);
  EXPECT_LT(predict->PredictedAxis()->max(), 5.0);
  EXPECT_EQ(graph->AxisAt(TimeAxisPoint(graph)), graph->TimeAxis());
  EXPECT_EQ(predict->AxisAt(TimeAxisPoint(predict)), predict->TimeAxis());
  // Inside the plot there is no axis.
  EXPECT_EQ(graph->AxisAt(ViewPoint(graph, graph->Chart()->plotArea().center())), nullptr);
}

TEST_F(ChartInteractionTest, ScaleDialogFixesAndFreesAValueAxis) {
  QValueAxis* tide = graph->ObservedAxis(1);
  const QPoint on_tide = [&] {
    graph->grab();
    const QRectF plot = graph->Chart()->plotArea();
    for (double x = plot.left() - 1; x >= 0; x -= 1)
      if (graph->AxisAt(ViewPoint(graph, {x, plot.center().y()})) == tide)
        return ViewPoint(graph, {x, plot.center().y()});
    return QPoint();
  }();
  auto* dialogs_scale = form->findChild<TChartScaleDlg*>("ChartScaleDlg");
  ASSERT_NE(dialogs_scale, nullptr);

  // The dialog shows the axis's own range at its precision; decimals are taken.
  const QString range_min = QString::number(tide->min(), 'f', 2);
  const QString range_max = QString::number(tide->max(), 'f', 2);
  QString shown_min, shown_max, caption;
  WhenModal([&](QWidget* dialog) {
    ASSERT_EQ(dialog, dialogs_scale);
    caption = dialog->windowTitle();
    shown_min = dialogs_scale->MinimumEdit()->text();
    shown_max = dialogs_scale->MaximumEdit()->text();
    dialogs_scale->MinimumEdit()->setText("-0.5");
    dialogs_scale->MaximumEdit()->setText("2.01");
    dialogs_scale->OkButton()->click();
  });
  graph->AxisClicked(on_tide);
  EXPECT_EQ(caption, "Chart Scale");
  EXPECT_EQ(shown_min, range_min);
  EXPECT_EQ(shown_max, range_max);
  EXPECT_DOUBLE_EQ(tide->min(), -0.5);
  EXPECT_DOUBLE_EQ(tide->max(), 2.01);
  EXPECT_FALSE(graph->IsAutomatic(tide));
  // A new sample leaves the fixed axis alone and still fits the automatic ones, the prediction's
  // among them.
  ports.Find(4)->B().Write("$PKRN,1,010326,100040,9.000,0.500,x,,,,x,,,0*00\r");
  scheduler.AdvanceBy(1000);
  EXPECT_DOUBLE_EQ(tide->max(), 2.01);
  EXPECT_GE(graph->ObservedAxis(0)->max(), 0.5);
  EXPECT_GE(predict->PredictedAxis()->max(), 9.0);

  // The prediction window's dialog offers its axis's range; Escape frees the axis.
  QValueAxis* predicted = predict->PredictedAxis();
  const QRectF plot = predict->Chart()->plotArea();
  predict->grab();
  const QString predicted_max = QString::number(predicted->max(), 'f', 2);
  QString offered;
  WhenModal([&](QWidget* dialog) {
    offered = dialogs_scale->MaximumEdit()->text();
    dialogs_scale->MinimumEdit()->setText("1");
    dialogs_scale->MaximumEdit()->setText("2");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
  });
  predict->AxisClicked(ViewPoint(predict, {plot.left() - 20, plot.center().y()}));
  EXPECT_EQ(offered, predicted_max);
  EXPECT_TRUE(predict->IsAutomatic(predicted));

  // The close box runs neither button: the outcome of the last use applies again, here a fixed
  // range (Escape would have made it automatic).
  WhenModal([&](QWidget*) {
    dialogs_scale->MinimumEdit()->setText("-5");
    dialogs_scale->MaximumEdit()->setText("15");
    dialogs_scale->OkButton()->click();
  });
  graph->AxisClicked(on_tide);
  ASSERT_FALSE(graph->IsAutomatic(tide));
  WhenModal([&](QWidget* dialog) {
    dialogs_scale->MinimumEdit()->setText("3");
    dialog->close();
  });
  graph->SetAutomatic(tide);
  graph->AxisClicked(on_tide);
  EXPECT_FALSE(graph->IsAutomatic(tide));
  EXPECT_EQ(tide->min(), -5);
  EXPECT_EQ(tide->max(), 15);
  graph->SetAutomatic(tide);

  // Text that is no number makes "OK" fail with the conversion message; the last outcome stays.
  QString message;
  WhenModal([&](QWidget*) {
    dialogs_scale->MinimumEdit()->setText("1,5");
    WhenModal([&](QWidget* box) {
      message = static_cast<QMessageBox*>(box)->text();
      static_cast<QMessageBox*>(box)->accept();
    });
    dialogs_scale->OkButton()->click();
  });
  graph->AxisClicked(on_tide);
  EXPECT_EQ(message, "'1,5' is not a valid number");
  EXPECT_FALSE(graph->IsAutomatic(tide));  // the fixed range of the last use
  EXPECT_EQ(tide->min(), -5);
  EXPECT_EQ(tide->max(), 15);
}

// The PC's zone plays no part: the pickers and the labels show the station's times as they are.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* was = std::getenv("TZ")) was_ = was;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (was_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", was_.c_str(), 1);
    tzset();
  }

 private:
  std::string was_;
};

TEST_F(ChartInteractionTest, TimeDialogFixesTheTimeAxis) {
  ZoneGuard zone("Pacific/Chatham");  // 13 hours 45 minutes from UTC in March
  auto* dialog = form->findChild<TChartTimeDlg*>("ChartTimeDlg");
  ASSERT_NE(dialog, nullptr);
  scheduler.SetLocalTime(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 45));
  // The pickers show the axis's range; "OK" without an edit leaves the live axis following the
  // data.
  QDateTime shown;
  const double axis_min = graph->TimeAxis()->min();
  WhenModal([&](QWidget* up) {
    ASSERT_EQ(up, dialog);
    shown = dialog->MinimumPicker()->dateTime();
    dialog->OkButton()->click();
  });
  graph->AxisClicked(TimeAxisPoint(graph));
  EXPECT_EQ(dialog->windowTitle(), "Chart Time");
  EXPECT_EQ(ToMilliseconds(FromQDateTime(shown)) / 1000, ToMilliseconds(axis_min) / 1000);
  EXPECT_TRUE(graph->IsAutomatic(graph->TimeAxis()));

  // Earliest and latest chosen: the axis spans them and later samples do not move it.
  WhenModal([&](QWidget*) {
    dialog->MinimumPicker()->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    dialog->MaximumPicker()->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC));
    dialog->OkButton()->click();
  });
  graph->AxisClicked(TimeAxisPoint(graph));
  graph->grab();
  QStringList labels = graph->TimeAxis()->categoriesLabels();
  EXPECT_TRUE(labels.contains("01/03 09:00")) << labels.join(" | ").toStdString();
  EXPECT_TRUE(labels.contains("10:00")) << labels.join(" | ").toStdString();
  ports.Find(4)->B().Write("$PKRN,1,010326,100050,2.800,0.012,x,,,,x,,,0*00\r");
  scheduler.AdvanceBy(1000);
  EXPECT_DOUBLE_EQ(graph->TimeAxis()->min(), EncodeDate(2026, 3, 1) + EncodeTime(9, 0, 0));
  EXPECT_DOUBLE_EQ(graph->TimeAxis()->max(), EncodeDate(2026, 3, 1) + EncodeTime(11, 0, 0));

  // "Auto": the axis follows the points again.
  WhenModal([&](QWidget*) { dialog->AutoButton()->click(); });
  graph->AxisClicked(TimeAxisPoint(graph));
  EXPECT_TRUE(graph->IsAutomatic(graph->TimeAxis()));
  EXPECT_LE(graph->TimeAxis()->max(), EncodeDate(2026, 3, 1) + EncodeTime(10, 1, 30));
}

// The pointer on a point shows its time and value beside it; off the line the read-out goes.
TEST_F(ChartInteractionTest, ReadoutFollowsThePointer) {
  graph->grab();
  QLineSeries* tide = graph->ObservedLine(1);
  ASSERT_EQ(tide->count(), 3);
  const QPointF on = graph->Chart()->mapToPosition(tide->at(2), tide);
  graph->PointerMoved(ViewPoint(graph, on + QPointF(1, -1)));
  EXPECT_EQ(graph->OnSeriesPoint(), 1);
  EXPECT_EQ(graph->ReadoutText().toStdString(), "01/03/2026 10:00:32,2.500");
  graph->PointerMoved(ViewPoint(graph, graph->Chart()->plotArea().topLeft() + QPointF(5, 5)));
  EXPECT_EQ(graph->OnSeriesPoint(), 0);
  EXPECT_TRUE(graph->ReadoutText().isEmpty());
  // The predicted curve reads out too.
  predict->grab();
  QLineSeries* day = predict->DayLine();
  const QPointF noon = predict->Chart()->mapToPosition(day->at(720), day);
  predict->PointerMoved(ViewPoint(predict, noon));
  // A pixel spans more than a minute of the day: the point is the one nearest the pixel.
  const QStringList near = {"01/03/2026 11:59:00,0.000", "01/03/2026 12:00:00,0.000",
                            "01/03/2026 12:01:00,0.000"};
  EXPECT_TRUE(near.contains(predict->ReadoutText())) << predict->ReadoutText().toStdString();
}

// A restored window fills from the history once per channel and again at its first fill; the
// lines hold each sample once all the same.
TEST_F(ChartInteractionTest, FillingAgainAddsNothing) {
  ASSERT_EQ(graph->ObservedLine(1)->count(), 3);
  graph->FirstFill();
  EXPECT_EQ(graph->ObservedLine(1)->count(), 3);
  EXPECT_EQ(graph->Observed().Points(1).size(), 3u);
  EXPECT_DOUBLE_EQ(graph->ObservedLine(1)->at(2).y(), 2.5);
}

// Dragging with the middle button moves the view: the time axis goes back when the pointer moves
// right, and the axes keep the place they were moved to.
TEST_F(ChartInteractionTest, MiddleButtonDragPans) {
  graph->grab();
  const double first = graph->TimeAxis()->min(), last = graph->TimeAxis()->max();
  const double low = graph->ObservedAxis(1)->min();
  graph->Pan(100, 40);
  EXPECT_LT(graph->TimeAxis()->min(), first);
  EXPECT_NEAR(graph->TimeAxis()->max() - graph->TimeAxis()->min(), last - first, 1e-9);
  EXPECT_GT(graph->ObservedAxis(1)->min(), low);
  EXPECT_FALSE(graph->IsAutomatic(graph->TimeAxis()));
  EXPECT_FALSE(graph->IsAutomatic(graph->ObservedAxis(1)));
}

// "&Copy" puts a picture on the clipboard; "&Save..." writes PNG, SVG or PDF by the suffix.
TEST_F(ChartInteractionTest, CopyAndSaveThePicture) {
  QApplication::clipboard()->clear();
  graph->CopyChart();
  EXPECT_FALSE(QApplication::clipboard()->pixmap().isNull());
  const auto head = [](const std::string& file, size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    return bytes;
  };
  ASSERT_TRUE(graph->SaveChart(QString::fromStdString(dir.File("chart.png"))));
  EXPECT_EQ(head(dir.File("chart.png"), 8), "\x89PNG\r\n\x1a\n");
  ASSERT_TRUE(graph->SaveChart(QString::fromStdString(dir.File("chart.svg"))));
  const std::string svg = test::ReadFile(dir.File("chart.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("Pier Tide;M"), std::string::npos);  // text stays text
  ASSERT_TRUE(predict->SaveChart(QString::fromStdString(dir.File("chart.pdf"))));
  EXPECT_EQ(head(dir.File("chart.pdf"), 5), "%PDF-");
  EXPECT_GT(std::filesystem::file_size(dir.File("chart.pdf")), 1000u);
  EXPECT_FALSE(graph->SaveChart(QString::fromStdString(dir.File("missing/chart.svg"))));
}

}  // namespace
}  // namespace hl
