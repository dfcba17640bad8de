#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QLineSeries>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableView>
#include <QValueAxis>
#include <filesystem>
#include <memory>

#include "app/ui/TMainForm.h"
#include "base/IniDocument.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/ColumnSizes.h"
#include "displays/DisplayRules.h"
#include "displays/ui/Colors.h"
#include "displays/ui/GridModel.h"
#include "displays/ui/TMDIFont.h"
#include "displays/ui/TMDIGraph.h"
#include "displays/ui/TMDILastSD.h"
#include "displays/ui/TMDIPredict.h"
#include "displays/ui/TMDIRoseGraph.h"
#include "displays/ui/TMDIScroll.h"
#include "displays/ui/TMDISurgeGraph.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

using test::App;

// Pier (station 1) with predicted tide, surge, tide, wind speed and direction: channels 1 to 5.
// Breakwater (station 3) with predicted tide and surge: channels 6 and 7. Several gauges, so
// every numbered display item shows.
constexpr char kConfig[] =
    "[Display]\nView Points=10\nIndex=1\n"
    "[Site]\nMultiGauge=1\n"
    "[Station 1]\nName=Pier\n"
    "[Serial 0]\nFitted=1\nLabel=Predicted\nUnits=M\n"
    "[Serial 1]\nFitted=1\nLabel=Surge\nUnits=M\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nMax=0.05\nMin=0.0\n"
    "[Serial 3]\nFitted=1\nLabel=Wind Speed\nUnits=m/s\nOutput Format=##0.0\n"
    "[Serial 5]\nFitted=1\nLabel=Wind Direction\nUnits=Deg\nOutput Format=##0\n"
    "[Station 3]\nName=Breakwater\n"
    "[Serial 30]\nFitted=1\nLabel=Predicted\nUnits=M\n"
    "[Serial 31]\nFitted=1\nLabel=Surge\nUnits=M\n";

class TableChartWindowsTest : public ::testing::Test {
 protected:
  TableChartWindowsTest()
      : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)), ports(scheduler) {
    App();
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    std::filesystem::create_directories(dir.path() + "/Setup");
    dir.Write("Setup/HARBOURLINE.INI", kConfig);
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    form->resize(1280, 800);
    form->show();
    scheduler.AdvanceBy(1000);
  }
  ~TableChartWindowsTest() override { form.reset(); }

  // Channel n's newest value and spread, sampled at the given minute past ten, handed to the
  // windows as a new sample is.
  void Sample(std::initializer_list<std::tuple<int, const char*, const char*>> values, int minute) {
    Store& store = form->station().store();
    const TDateTime at = EncodeDate(2026, 3, 1) + EncodeTime(10, minute, 0);
    for (const auto& [n, value, spread] : values) {
      store.SetCell(0, 2 * n - 1, value, DatePart(at), TimePart(at));
      store.SetCell(0, 2 * n, spread, DatePart(at), TimePart(at));
    }
    form->station().cycle().Update_Data();
  }
  template <typename W>
  W* Open(const char* action) {
    form->FindAction(action)->trigger();
    return dynamic_cast<W*>(form->DisplayWindows().back());
  }
  static QColor Foreground(TableWindow* w, int row, int column) {
    return w->Model()->data(w->Model()->index(row, column), Qt::ForegroundRole).value<QColor>();
  }
  static QString Text(TableWindow* w, int row, int column) {
    return w->Model()->data(w->Model()->index(row, column), Qt::DisplayRole).toString();
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  std::unique_ptr<TMainForm> form;
};

// With HL_SCREENSHOTS set each window is saved in the working folder, to look at: scroll.png,
// last-data.png, surge-graph.png and wind-rose.png.
TEST_F(TableChartWindowsTest, TheFourKindsOpenFromTheMenuAndFollowTheData) {
  for (const char* action : {"OpenScroll1", "OpenLastData1", "OpenSurgeGraph1", "OpenRoseGraph1"})
    ASSERT_TRUE(form->FindAction(action)->isEnabled()) << action;
  auto* scroll = Open<TMDIScroll>("OpenScroll1");
  auto* last = Open<TMDILastSD>("OpenLastData1");
  auto* surge = Open<TMDISurgeGraph>("OpenSurgeGraph1");
  auto* rose = Open<TMDIRoseGraph>("OpenRoseGraph1");
  auto* rose3 = Open<TMDIRoseGraph>("OpenRoseGraph3");
  ASSERT_TRUE(scroll && last && surge && rose && rose3);
  EXPECT_EQ(scroll->windowTitle(), "Scroll Window");
  EXPECT_EQ(last->windowTitle(), "Last Data Window");
  EXPECT_EQ(surge->windowTitle(), "Surge Graph Window");
  EXPECT_EQ(rose3->windowTitle(), "Wind Rose Window 3");
  EXPECT_EQ(rose3->objectName(), "MDIRoseGraph3");
  EXPECT_EQ(rose3->Station(), 3);
  EXPECT_EQ(form->Table().Count(), 5);
  EXPECT_EQ(scroll->Grid()->model()->headerData(0, Qt::Horizontal).toString(), "Date");

  // Tide and Breakwater's surge in the scroll window, tide and predicted in the last data one.
  scroll->PerformAction(3);
  scroll->PerformAction(7);
  last->PerformAction(3);
  last->PerformAction(1);
  EXPECT_TRUE(last->IsChecked(3));
  EXPECT_EQ(form->Table().Record(1)[0], 4 + 64);
  Sample({{1, "2.400", "0.000"},
          {2, "-0.420", "0.000"},
          {3, "2.500", "0.012"},
          {4, "12.5", "0.4"},
          {5, "90", "3"},
          {6, "1.200", "0.000"},
          {7, "0.150", "0.000"}},
         1);
  Sample({{3, "2.510", "0.080"}}, 2);

  ASSERT_EQ(scroll->Model()->rowCount(), 2);
  EXPECT_EQ(scroll->Model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
            "Pier Tide;M");
  EXPECT_EQ(scroll->Model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
            "Breakwater Surge;M");
  EXPECT_EQ(Text(scroll, 0, 1), "10:02:00");
  EXPECT_EQ(Text(scroll, 0, 2), "2.510");
  EXPECT_EQ(Text(scroll, 0, 4), "");
  EXPECT_EQ(Text(scroll, 1, 4), "0.150");

  ASSERT_EQ(last->Model()->rowCount(), 2);
  EXPECT_EQ(Text(last, 0, 0), "Pier Predicted;M");
  EXPECT_EQ(Text(last, 1, 3), "2.510");
  // Tide's spread 0.080 is above its Max of 0.05: a red block.
  EXPECT_EQ(last->Model()->data(last->Model()->index(1, 5), Qt::BackgroundRole).value<QColor>(),
            ToQColor(kStaleColor));
  // Predicted has no limits (both 0): its QA cell is blank, not judged, rather than red.
  EXPECT_EQ(Text(last, 0, 5), "");
  EXPECT_NE(last->Model()->data(last->Model()->index(0, 5), Qt::BackgroundRole).value<QColor>(),
            ToQColor(kStaleColor));
  // Limits set from the window's menu judge it from then on, and stay in the configuration.
  ASSERT_TRUE(last->ContextMenu()->findChild<QAction*>("QALimits"));
  last->on_limits_dialog = [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("Max")->setText("0.1");
    dialog.findChild<QLineEdit*>("Min")->setText("0");
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog] { dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); },
        Qt::QueuedConnection);
  };
  last->ContextMenu()->findChild<QAction*>("QALimits")->trigger();
  EXPECT_EQ(form->station().store().Channel(0).max, "0.1");
  EXPECT_EQ(last->Model()->data(last->Model()->index(0, 5), Qt::BackgroundRole).value<QColor>(),
            ToQColor(0x008000));
  {
    IniDocument ini;
    ASSERT_EQ(ini.Load(dir.path() + "/Setup/HARBOURLINE.INI"), std::nullopt);
    EXPECT_EQ(ini.Get("Serial 0", "Max"), "0.1");
    EXPECT_EQ(ini.Get("Serial 0", "Min"), "0");
  }

  // Stations 1 and 3 side by side, red and yellow, each bar marked with its value.
  ASSERT_EQ(surge->Bars().size(), 2u);
  ASSERT_EQ(surge->Series()->count(), 2);
  EXPECT_EQ(surge->Series()->barSets()[0]->color(), ToQColor(0x0000FF));
  EXPECT_EQ(surge->Series()->barSets()[1]->color(), ToQColor(0x00FFFF));
  EXPECT_DOUBLE_EQ(surge->Series()->barSets()[0]->at(0), -0.42);
  EXPECT_DOUBLE_EQ(surge->Series()->barSets()[1]->at(1), 0.15);
  EXPECT_EQ(surge->StationAxis()->categoriesLabels(), (QStringList{"1", "3"}));
  EXPECT_EQ(surge->Marks(), (std::vector<QString>{"-0.420", "0.150"}));
  // The value axis fits the bars, never less than half a metre either side of zero.
  EXPECT_TRUE(surge->IsAutomatic(surge->ValueAxis()));
  EXPECT_DOUBLE_EQ(surge->ValueAxis()->min(), -0.5);
  EXPECT_DOUBLE_EQ(surge->ValueAxis()->max(), 0.5);
  EXPECT_EQ(surge->Chart()->title(), "Surge");
  // Every bar has an outline: station 5's white one would vanish on the white chart.
  EXPECT_EQ(surge->Series()->barSets()[0]->pen().color(), QColor(Qt::black));
  EXPECT_GT(surge->Series()->barSets()[0]->pen().widthF(), 0.0);

  EXPECT_EQ(rose->Chart()->title(), "Wind Dir. = 90 Wind Speed = 12.5");
  ASSERT_EQ(rose->Series()->count(), 2);
  EXPECT_EQ(rose->Vector(),
            (WindVector{"Wind Dir. = 90 Wind Speed = 12.5", true, 270, 12.5, false}));
  // The chart's angles grow clockwise, the rose's anticlockwise: the line points east.
  EXPECT_EQ(rose->Series()->at(1), QPointF(90, 12.5));
  EXPECT_EQ(rose->Series()->pen().color(), QColor(255, 0, 0));
  EXPECT_GE(rose->RadialAxis()->max(), 12.5);
  // Breakwater has no wind sensors: no line.
  EXPECT_EQ(rose3->Series()->count(), 0);

  // The context menus: "Sensor List 1" 4th in the scroll window, 3rd in the last data window;
  // the charts have only "Chart".
  const auto captions = [](QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    return texts;
  };
  EXPECT_EQ(captions(scroll->ContextMenu()).mid(0, 4),
            (QStringList{"File", "Background", "Font", "Sensor List 1"}));
  EXPECT_EQ(captions(last->ContextMenu()).mid(0, 3),
            (QStringList{"Background", "Font", "Sensor List 1"}));
  EXPECT_EQ(captions(surge->ContextMenu()), QStringList{"Chart"});
  EXPECT_EQ(captions(rose->ContextMenu()->actions()[0]->menu()),
            (QStringList{"&Copy", "&Edit...", "&Print...", "&Save..."}));

  // Both axes of the surge graph take clicks; a middle-button drag fixes both where they went.
  surge->SetFixed(surge->ValueAxis(), -5, 15);
  surge->grab();
  const QRectF plot = surge->Chart()->plotArea();
  const auto view_point = [&](QPointF in_chart) {
    return surge->View()->mapFromScene(surge->Chart()->mapToScene(in_chart));
  };
  EXPECT_EQ(surge->AxisAt(view_point({plot.center().x(), plot.bottom() + 8})),
            surge->StationAxis());
  EXPECT_EQ(surge->AxisAt(view_point({plot.left() - 8, plot.center().y()})), surge->ValueAxis());
  EXPECT_EQ(surge->AxisAt(view_point(plot.center())), nullptr);
  // A click on the station axis opens "Chart Scale" on the axis's range; "OK" as it stands
  // leaves the axis automatic, an edited maximum fixes it.
  QString offered;
  const auto answer = [&](const char* maximum) {
    test::WhenModal([&, maximum](QWidget* dialog) {
      ASSERT_TRUE(dialog);
      EXPECT_EQ(dialog->windowTitle(), "Chart Scale");
      auto* ok = dialog->findChild<QPushButton*>("OKBtn");
      auto* min_edit = dialog->findChild<QLineEdit*>("MinEdit");
      auto* max_edit = dialog->findChild<QLineEdit*>("MaxEdit");
      if (!ok || !min_edit || !max_edit) {
        ADD_FAILURE() << "no OK button or fields";
        dialog->close();
        return;
      }
      offered = min_edit->text() + " " + max_edit->text();
      if (maximum) max_edit->setText(maximum);
      ok->click();
    });
  };
  answer(nullptr);
  surge->AxisClicked(view_point({plot.center().x(), plot.bottom() + 8}));
  EXPECT_EQ(offered, "-0.50 1.50");
  EXPECT_TRUE(surge->IsAutomatic(surge->StationAxis()));
  answer("2.25");
  surge->AxisClicked(view_point({plot.center().x(), plot.bottom() + 8}));
  EXPECT_FALSE(surge->IsAutomatic(surge->StationAxis()));
  EXPECT_DOUBLE_EQ(surge->StationAxis()->min(), -0.5);
  EXPECT_DOUBLE_EQ(surge->StationAxis()->max(), 2.25);
  surge->SetAutomatic(surge->StationAxis());
  surge->Pan(0, static_cast<int>(plot.height() / 4));  // a quarter of 20 m down: 5 m
  EXPECT_NEAR(surge->ValueAxis()->min(), 0, 0.2);      // the drag is whole pixels
  EXPECT_NEAR(surge->ValueAxis()->max() - surge->ValueAxis()->min(), 20, 1e-9);
  EXPECT_FALSE(surge->IsAutomatic(surge->StationAxis()));
  surge->SetFixed(surge->ValueAxis(), -5, 15);

  // A left click on the wind rose opens its menu.
  QWidget* rose_view = rose->View()->viewport();
  const QPointF centre(rose_view->width() / 2.0, rose_view->height() / 2.0);
  QMouseEvent click(QEvent::MouseButtonPress, centre, rose_view->mapToGlobal(centre),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(rose_view, &click);
  EXPECT_TRUE(rose->ContextMenu()->isVisible());
  rose->ContextMenu()->hide();

  // "&Print..." shows a print preview of the rose.
  QString preview_title;
  test::WhenModal([&](QWidget* dialog) {
    if (!dialog) return;
    preview_title = dialog->windowTitle();
    dialog->close();
  });
  rose->PrintPreview();
  EXPECT_EQ(preview_title, "Print Preview");

  // A wider value than any before: the columns grow to show it whole, in both tables.
  Sample({{3, "14.123456789", "0.0123456"}}, 2);
  for (TableWindow* table : {static_cast<TableWindow*>(scroll), static_cast<TableWindow*>(last)})
    for (int c = 0; c < table->Model()->columnCount(); ++c)
      EXPECT_GE(table->Grid()->columnWidth(c), table->ContentWidth(c)) << c;
  EXPECT_GT(last->ContentWidth(3),
            QFontMetrics(last->Grid()->font()).horizontalAdvance("14.123456789"));

  // Nothing more arrives: the clock tick alone turns the old values red, in both tables, once
  // the newest (10:02:00) is more than five minutes old.
  scheduler.AdvanceBy(6 * 60 * 1000);
  EXPECT_EQ(Foreground(scroll, 0, 2), ToQColor(0));
  scheduler.AdvanceBy(60 * 1000);
  EXPECT_EQ(Foreground(scroll, 0, 2), ToQColor(kStaleColor));
  EXPECT_EQ(Foreground(last, 0, 1), ToQColor(kStaleColor));
  EXPECT_EQ(Foreground(last, 0, 0), ToQColor(0));  // the caption keeps its colour
  // The charts mark the old wind and surge too: grey dashed line, hatched bars, the age in red.
  EXPECT_TRUE(rose->Vector().stale);
  EXPECT_EQ(rose->Chart()->title(), "Wind Dir. = 90 Wind Speed = 12.5 (6 min old)");
  EXPECT_EQ(rose->Series()->pen().style(), Qt::DashLine);
  EXPECT_EQ(surge->Series()->barSets()[0]->brush().style(), Qt::BDiagPattern);
  EXPECT_EQ(surge->Chart()->title(), "Surge (stale: 1 6 min old, 3 6 min old)");

  const QRect area = form->MdiArea()->viewport()->rect();
  const QSize half(area.width() / 2, area.height() / 2);
  const QWidget* windows[] = {scroll, last, surge, rose};
  for (int k = 0; k < 4; ++k)
    const_cast<QWidget*>(windows[k])
        ->parentWidget()
        ->setGeometry(QRect(QPoint(k % 2 * half.width(), k / 2 * half.height()), half));
  rose3->parentWidget()->hide();
  last->SetCellColour(0xE0FFFF);  // light yellow: cells and header
  test::SaveScreenshot(*scroll, "scroll.png");
  test::SaveScreenshot(*last, "last-data.png");
  test::SaveScreenshot(*surge, "surge-graph.png");
  test::SaveScreenshot(*rose, "wind-rose.png");
  test::SaveScreenshot(*form, "table-chart-windows.png");
}

TEST_F(TableChartWindowsTest, APresetOfAllSevenKindsComesBackAsSaved) {
  auto* simple = Open<TMDIFont>("OpenSimple1");
  auto* scroll = Open<TMDIScroll>("OpenScroll1");
  auto* last = Open<TMDILastSD>("OpenLastData1");
  auto* graph = Open<TMDIGraph>("OpenGraph1");
  auto* surge = Open<TMDISurgeGraph>("OpenSurgeGraph1");
  auto* rose = Open<TMDIRoseGraph>("OpenRoseGraph1");
  auto* predict = Open<TMDIPredict>("OpenPrediction2");
  ASSERT_TRUE(simple && scroll && last && graph && surge && rose && predict);
  simple->PerformAction(3);
  scroll->PerformAction(3);
  scroll->PerformAction(2);
  last->PerformAction(7);
  graph->PerformAction(1);
  predict->PerformAction(6);
  scroll->SetGridFont(QFont("Arial", 10), 0x800000);
  scroll->SetCellColour(0xF0F0FF);
  surge->SetFixed(surge->ValueAxis(), -2, 3);
  Sample({{2, "0.250", "0.000"}, {4, "7.0", "0"}, {5, "180", "0"}}, 1);
  for (int k = 0; k < 7; ++k)
    form->DisplayWindows()[static_cast<size_t>(k)]->parentWidget()->setGeometry(10 * k, 20 * k,
                                                                                300 + k, 200 + k);

  struct Saved {
    std::string style;
    QRect geometry;
    ActionFlags record;
  };
  std::vector<Saved> before;
  for (DisplayWindow* w : form->DisplayWindows())
    before.push_back({w->objectName().toStdString(), w->parentWidget()->geometry(),
                      form->Table().Record(w->ScreenNumber())});

  form->FindAction("Save2")->trigger();
  // The bars and the wind line saved come back before the next sample replaces them.
  Sample({{2, "9999.999", "9999.999"}, {4, "9999.999", "0"}, {5, "9999.999", "0"}}, 2);
  form->FindAction("Load2")->trigger();

  const std::vector<DisplayWindow*> after = form->DisplayWindows();
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < after.size(); ++k) {
    EXPECT_EQ(after[k]->objectName().toStdString(), before[k].style) << k;
    EXPECT_EQ(after[k]->parentWidget()->geometry(), before[k].geometry) << k;
    EXPECT_EQ(form->Table().Record(after[k]->ScreenNumber()), before[k].record) << k;
  }
  auto* scroll2 = dynamic_cast<TMDIScroll*>(after[1]);
  auto* surge2 = dynamic_cast<TMDISurgeGraph*>(after[4]);
  auto* rose2 = dynamic_cast<TMDIRoseGraph*>(after[5]);
  ASSERT_TRUE(scroll2 && surge2 && rose2);
  EXPECT_EQ(scroll2->Logic().Channels(), (std::vector<int>{2, 3}));
  EXPECT_EQ(scroll2->FontColour(), 0x800000u);
  EXPECT_EQ(scroll2->CellColour(), 0xF0F0FFu);
  EXPECT_EQ(scroll2->GridFont().pointSize(), 10);
  EXPECT_FALSE(surge2->IsAutomatic(surge2->ValueAxis()));
  EXPECT_EQ(surge2->ValueAxis()->min(), -2);
  EXPECT_EQ(surge2->ValueAxis()->max(), 3);
  ASSERT_EQ(surge2->Bars().size(), 2u);
  EXPECT_EQ(surge2->Bars()[0].text, "0.250");
  EXPECT_EQ(surge2->Marks(), std::vector<QString>{"0.250"});
  EXPECT_EQ(rose2->Chart()->title(), "Wind Dir. = 180 Wind Speed = 7.0");
  EXPECT_EQ(rose2->Series()->count(), 2);
  // The next sample replaces them.
  Sample({{2, "0.300", "0.000"}}, 3);
  EXPECT_EQ(surge2->Marks(), std::vector<QString>{"0.300"});
  EXPECT_EQ(rose2->Series()->count(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("Setup/Chart2_5.txt")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("Setup/Chart2_6.txt")));
}

TEST_F(TableChartWindowsTest, ScrollOpensADataFileAndToggledChannelsBringLiveDataBack) {
  auto* scroll = Open<TMDIScroll>("OpenScroll1");
  ASSERT_TRUE(scroll);
  scroll->PerformAction(3);
  std::filesystem::create_directories(dir.path() + "/Data");
  dir.Write("Data/log.txt",
            "Time\tLevel\tLevel stdev\tTemp\r\n\x03\r\n"
            "01/03/2026 09:00:00\t1.0\t0.1\t7.0\r\n"
            "01/03/2026 09:01:00\t1.1\t0.1\t7.1\r\n");
  scroll->OpenDataFile(QString::fromStdString(dir.File("Data/log.txt")));
  EXPECT_EQ(form->status().Text(StatusSink::kLine).toStdString(), dir.File("Data/log.txt"));
  ASSERT_EQ(scroll->Model()->rowCount(), 2);
  EXPECT_EQ(scroll->Model()->columnCount(), 3);
  EXPECT_EQ(Text(scroll, 0, 0), "01/03/2026 09:01:00");
  EXPECT_EQ(Text(scroll, 0, 2), "7.1");
  // Live samples stay away from the file view.
  Sample({{3, "2.500", "0.010"}}, 1);
  EXPECT_EQ(scroll->Model()->rowCount(), 2);
  // Toggling a channel entry rebuilds the live layout.
  scroll->PerformAction(2);
  EXPECT_EQ(scroll->Model()->columnCount(), 2 + 2 * 2);
  EXPECT_FALSE(scroll->Logic().InFileView());
  EXPECT_EQ(Text(scroll, 0, 4), "2.500");
}

TEST_F(TableChartWindowsTest, ScrollColumnWidthsAreKeptWhenADragEnds) {
  auto* scroll = Open<TMDIScroll>("OpenScroll1");
  ASSERT_TRUE(scroll);
  scroll->PerformAction(3);
  const std::string file = ColumnSizeFile(dir.path());
  QWidget* header = scroll->Grid()->horizontalHeader()->viewport();
  const QPointF at(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, header->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(header, &press);
  // Every pixel of a drag resizes the column; nothing is written until the button is let go.
  for (int w = 100; w <= 140; w += 10) scroll->Grid()->setColumnWidth(2, w);
  EXPECT_FALSE(std::filesystem::exists(file));
  QMouseEvent release(QEvent::MouseButtonRelease, at, header->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(header, &release);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(LoadColumnSizes(file).at(2), 140);

  // The next scroll window takes the width when its columns are built.
  auto* other = Open<TMDIScroll>("OpenScroll1");
  ASSERT_TRUE(other);
  other->PerformAction(1);
  EXPECT_EQ(other->Grid()->columnWidth(2), 140);
}

}  // namespace
}  // namespace hl

namespace hl {
namespace {

// The demo's preset 4 shows one window of each of the four kinds, side by side, and Pier's live
// sentences reach them. With HL_SCREENSHOTS set the window is saved as demo-tables-and-wind.png.
TEST(DemoPresets, TablesAndWindShowsTheFourKindsWithLiveData) {
  App();
  test::TempDir dir;
  test::PrepareDemoRoot(dir);
  if (HasFatalFailure()) return;
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  ports.Add(2, 19200).B().Open();
  TMainForm form(scheduler, ports, dir.path());
  form.resize(1280, 800);
  form.show();
  scheduler.AdvanceBy(1000);

  form.FindAction("Load4")->trigger();
  EXPECT_EQ(form.PresetCaption(4), "Tables and Wind");
  const std::vector<DisplayWindow*> windows = form.DisplayWindows();
  ASSERT_EQ(windows.size(), 4u);
  auto* scroll = dynamic_cast<TMDIScroll*>(windows[0]);
  auto* last = dynamic_cast<TMDILastSD*>(windows[1]);
  auto* surge = dynamic_cast<TMDISurgeGraph*>(windows[2]);
  auto* rose = dynamic_cast<TMDIRoseGraph*>(windows[3]);
  ASSERT_TRUE(scroll && last && surge && rose);
  const QRect workspace = form.MdiArea()->viewport()->rect();
  for (DisplayWindow* w : windows) {
    EXPECT_TRUE(workspace.contains(w->parentWidget()->geometry())) << w->objectName().toStdString();
    for (DisplayWindow* other : windows) {
      if (other == w) continue;
      EXPECT_FALSE(w->parentWidget()->geometry().intersects(other->parentWidget()->geometry()));
    }
  }
  EXPECT_EQ(scroll->Logic().Channels(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(last->Logic().Channels(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 10}));

  form.station().cycle().StartLiveMode();
  scheduler.AdvanceBy(29200);
  for (int k = 1; k <= 3; ++k) {
    ports.Find(2)->B().Write(test::PierSentence(10, k, 0, 1.5 + 0.01 * k, 0.010));
    scheduler.AdvanceBy(60000);
  }
  EXPECT_EQ(scroll->Model()->rowCount(), 3);
  EXPECT_EQ(last->Logic().Cell(2, LastDataDisplay::kReading).text, "1.530");
  EXPECT_EQ(last->Logic().QADataArray()[2], Quality::kGood);  // the demo tide's limits
  // Pier and Breakwater both have a predicted tide slot: two bars.
  EXPECT_EQ(surge->Bars().size(), 2u);
  EXPECT_EQ(rose->Station(), 1);
  test::SaveScreenshot(form, "demo-tables-and-wind.png");
}

}  // namespace
}  // namespace hl
