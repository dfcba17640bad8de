/*
 * Drives the chart windows of a complete main form through their appearance: editing in a dialog,
 * saving to and loading from a file, and keeping it in a preset. A fixture builds the form on a
 * virtual clock and an in-memory serial port, and the helpers open windows, find dialog widgets
 * and feed tide sentences. The first test works through the edit dialog and a file it names
 * itself. The preset tests start from a derived fixture that has already changed two windows and
 * saved them, then load the preset with its files intact or damaged.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QValueAxis>
#include <filesystem>
#include <memory>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/DisplayRules.h"
#include "displays/ui/Colors.h"
#include "displays/ui/TChartEditDlg.h"
#include "displays/ui/TMDIGraph.h"
#include "displays/ui/TMDIPredict.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

using test::App;

using test::kPierConfig;

// Has to differ from the palette's second colour, or the checks before and after loading a file
// could not tell the two apart.
const QColor kTeal(0, 128, 128);

class ChartAppearanceUi : public ::testing::Test {
 protected:
  // Builds a running form. The setup file is written before the form is given its folder, and the
  // clock ends at 10:00:31, one second after its start.
  ChartAppearanceUi()
      : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)), ports(scheduler) {
    App();
    // No Qt event loop runs in these tests, so Qt's queued events are handled from the scheduler's
    // pump.
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    std::filesystem::create_directories(dir.path() + "/Setup");
    dir.Write("Setup/HARBOURLINE.INI", kPierConfig);
    // B() is the far end of the link, the one Sample() writes to; the port number must match the
    // one used there.
    ports.Add(4, 19200).B().Open();
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    form->resize(1000, 700);
    form->show();
    scheduler.AdvanceBy(1000);
  }
  // The form goes first, while the scheduler, ports and folder it was built with still exist.
  ~ChartAppearanceUi() override { form.reset(); }

  // Takes the last entry of DisplayWindows() as the one just opened, so the action must leave at
  // least one window. Returns null if that window is of another type; otherwise the channels are
  // selected in the order given.
  template <typename W>
  W* Open(const char* action, std::initializer_list<int> channels) {
    form->FindAction(action)->trigger();
    auto* window = dynamic_cast<W*>(form->DisplayWindows().back());
    if (window)
      for (int n : channels) window->PerformAction(n);
    return window;
  }
  // Null for a position past the end as well as for a window of another type, so one assertion in
  // the caller covers both.
  template <typename W>
  W* Shown(size_t i) {
    const auto windows = form->DisplayWindows();
    return i < windows.size() ? dynamic_cast<W*>(windows[i]) : nullptr;
  }
  // Sends a sentence stamped 10:00 and the given second, then lets a second pass so that the form
  // can take it in. Second 31 matches the clock as the constructor leaves it.
  void Sample(int second, double tide) {
    ports.Find(4)->B().Write(test::PierSentence(10, 0, second, tide));
    scheduler.AdvanceBy(1000);
  }

  // The order of these members matters: ports is built from scheduler, and the form uses all
  // three.
  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  std::unique_ptr<TMainForm> form;
};

QAction* EditAction(ChartWindow* window) {
  for (QAction* action : window->ContextMenu()->findChildren<QAction*>())
    if (action->text() == "&Edit...") return action;
  return nullptr;
}

// Looks the widget up by object name among all descendants. Callers use the result unchecked, so a
// name or type that doesn't match ends in a null pointer.
template <typename W>
W* Widget(QWidget* dialog, const char* name) {
  return dialog->findChild<W*>(QString::fromLatin1(name));
}

// Clicks the real button, so the dialog's own handling of it runs.
void Press(TChartEditDlg* dialog, QDialogButtonBox::StandardButton button) {
  Widget<QDialogButtonBox>(dialog, "Buttons")->button(button)->click();
}

TEST_F(ChartAppearanceUi, EditDialogChangesTheChartAndANewWindowLoadsItsFile) {
  auto* graph = Open<TMDIGraph>("OpenGraph1", {2, 3});
  ASSERT_TRUE(graph);
  QAction* edit = EditAction(graph);
  ASSERT_TRUE(edit);
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_EQ(edit->toolTip(), "Edit Chart");
  edit->trigger();
  // The dialog doesn't block: trigger() has returned and the test goes on working in the open
  // dialog.
  auto* dialog = graph->findChild<TChartEditDlg*>();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());

  Widget<QLineEdit>(dialog, "ChartTitle")->setText("Harbour levels");
  Widget<QCheckBox>(dialog, "ChartTitleVisible")->setChecked(true);
  auto* axes = Widget<QComboBox>(dialog, "AxisList");
  EXPECT_EQ(axes->itemText(0), "DATE / TIME (UTC)");
  axes->setCurrentIndex(axes->findText("Pier Tide;M"));
  // The time axis is entry 0, so value axis n is entry n + 1: the tide's axis 1 is entry 2. The
  // series list has no such offset, and the tide is entry 1 there.
  ASSERT_EQ(axes->currentIndex(), 2);
  Widget<QLineEdit>(dialog, "AxisTitle")->setText("Tide (m)");
  Widget<QCheckBox>(dialog, "AxisAutomatic")->setChecked(false);
  Widget<QDoubleSpinBox>(dialog, "AxisMinimum")->setValue(-1);
  Widget<QDoubleSpinBox>(dialog, "AxisMaximum")->setValue(4);
  Widget<QLineEdit>(dialog, "AxisLabelFormat")->setText("%.1f");
  auto* series = Widget<QComboBox>(dialog, "SeriesList");
  series->setCurrentIndex(series->findText("Pier Tide;M"));
  ASSERT_EQ(series->currentIndex(), 1);
  EXPECT_TRUE(Widget<QCheckBox>(dialog, "SeriesVisible")->isChecked());
  EXPECT_TRUE(Widget<QCheckBox>(dialog, "SeriesInLegend")->isChecked());
  Widget<QPushButton>(dialog, "SeriesColour")->click();
  auto* picker = dialog->findChild<QColorDialog*>("SeriesColourDialog");
  ASSERT_TRUE(picker);
  picker->setCurrentColor(kTeal);
  picker->accept();
  // The button carries the chosen colour as its text, here "#008080".
  EXPECT_EQ(Widget<QPushButton>(dialog, "SeriesColour")->text(), kTeal.name());
  Widget<QDoubleSpinBox>(dialog, "SeriesWidth")->setValue(4);
  Widget<QComboBox>(dialog, "SeriesStyle")->setCurrentText("Dash");
  // Going to another axis and back keeps what was typed for the first.
  axes->setCurrentIndex(0);
  axes->setCurrentIndex(2);
  EXPECT_EQ(Widget<QDoubleSpinBox>(dialog, "AxisMaximum")->value(), 4);
  Press(dialog, QDialogButtonBox::Ok);

  // Run on the edited window and again on the one that loads its file, so both are held to the
  // same result.
  const auto shows_the_edit = [](TMDIGraph* w) {
    EXPECT_EQ(w->Chart()->title(), "Harbour levels");
    QValueAxis* tide_axis = w->ObservedAxis(1);
    EXPECT_FALSE(w->IsAutomatic(tide_axis));
    EXPECT_EQ(tide_axis->min(), -1);
    EXPECT_EQ(tide_axis->max(), 4);
    EXPECT_EQ(tide_axis->titleText(), "Tide (m)");
    EXPECT_EQ(tide_axis->labelFormat(), "%.1f");
    EXPECT_EQ(w->ObservedLine(1)->pen().color(), kTeal);
    EXPECT_EQ(w->ObservedLine(1)->pen().widthF(), 4);
    EXPECT_EQ(w->ObservedLine(1)->pen().style(), Qt::DashLine);
    // What was not touched keeps its design.
    EXPECT_TRUE(w->IsAutomatic(w->ObservedAxis(0)));
    EXPECT_EQ(w->ObservedLine(0)->pen().color(), ToQColor(SeriesColor(0)));
    EXPECT_EQ(w->ObservedAxis(0)->titleText(), "Pier Surge;M");
  };
  shows_the_edit(graph);
  QCoreApplication::processEvents();
  EXPECT_TRUE(graph->Chart()->legend()->markers(graph->ObservedLine(1)).first()->isVisible());
  // The fixed axis keeps its range while samples arrive.
  form->station().cycle().StartLiveMode();
  // 7.5 lies above the fixed maximum of 4, so an axis fitted to its data would have to grow.
  Sample(31, 7.5);
  // Proves that the sample arrived; without it the unchanged maximum would say nothing.
  ASSERT_EQ(graph->ObservedLine(1)->count(), 1);
  EXPECT_EQ(graph->ObservedAxis(1)->max(), 4);

  const std::string file = dir.File("Setup/Chart9_9.txt");
  graph->SaveChartAppearance(file);
  auto* again = Open<TMDIGraph>("OpenGraph1", {2, 3});
  ASSERT_TRUE(again);
  // Still the palette colour before loading, so the teal found afterwards comes from the file.
  EXPECT_EQ(again->ObservedLine(1)->pen().color(), ToQColor(SeriesColor(1)));
  again->LoadChartAppearance(file);
  shows_the_edit(again);

  // Cancel leaves the chart as it was.
  TChartEditDlg* cancelled = again->EditChart();
  Widget<QLineEdit>(cancelled, "ChartTitle")->setText("Not this");
  Widget<QComboBox>(cancelled, "SeriesList")->setCurrentIndex(0);
  Widget<QComboBox>(cancelled, "SeriesStyle")->setCurrentText("Dot");
  Press(cancelled, QDialogButtonBox::Cancel);
  EXPECT_EQ(again->Chart()->title(), "Harbour levels");
  EXPECT_EQ(again->ObservedLine(0)->pen().style(), Qt::SolidLine);

  // A new channel rebuilds the lines: the tide keeps its look on its new place, the new line takes
  // its design colour.
  again->PerformAction(1);
  ASSERT_EQ(again->Observed().Count(), 3);
  EXPECT_EQ(again->ObservedLine(0)->pen().color(), ToQColor(SeriesColor(0)));
  EXPECT_EQ(again->ObservedLine(2)->pen().color(), kTeal);
  EXPECT_FALSE(again->IsAutomatic(again->ObservedAxis(2)));
  EXPECT_EQ(again->ObservedAxis(2)->max(), 4);
  EXPECT_TRUE(again->IsAutomatic(again->ObservedAxis(0)));
}

// Graph (surge, tide) and prediction window (tide) with their appearance changed, saved in preset
// 1 and loaded again.
class ChartPresetTest : public ChartAppearanceUi {
 protected:
  // Fatal assertions can't be used in a constructor, so if a window is missing it returns early
  // and no preset is saved.
  ChartPresetTest() {
    auto* graph = Open<TMDIGraph>("OpenGraph1", {2, 3});
    auto* predict = Open<TMDIPredict>("OpenPrediction1", {3});
    if (!graph || !predict) return;
    // The captured appearance is a copy; the window changes when it is handed back to
    // ApplyAppearance().
    ChartAppearance g = graph->CaptureAppearance();
    g.title = "Graph A";
    g.title_visible = true;
    g.series[1].colour = kTeal.rgba();
    g.value_axes[0].automatic = false;
    g.value_axes[0].min = 0;
    g.value_axes[0].max = 10;
    graph->ApplyAppearance(g);
    ChartAppearance p = predict->CaptureAppearance();
    EXPECT_EQ(p.value_axes.size(), 2u);  // predicted, tide
    EXPECT_EQ(p.series.size(), 3u);      // day, tracking, tide
    p.value_axes[0].title = "TIDE; M";
    // Which predicted line shows is the slot's tracking setting, not the window's look.
    p.series[1].visible = true;
    p.series[0].pen_width = 4;
    p.series[2].colour = kTeal.rgba();
    p.legend_alignment = LegendAlignment::kBottom;
    // The mode redraw fixes the time axis to the drawn day whatever the file says.
    p.time_axis.automatic = true;
    predict->ApplyAppearance(p);
    form->FindAction("Save1")->trigger();
  }
};

// The windows are fetched again after loading instead of reusing the pointers from before.
TEST_F(ChartPresetTest, PresetBringsTheWindowsBackWithTheirAppearance) {
  EXPECT_TRUE(std::filesystem::exists(dir.File("Setup/Chart1_1.txt")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("Setup/Chart1_2.txt")));
  form->FindAction("Load1")->trigger();
  auto* graph = Shown<TMDIGraph>(0);
  auto* predict = Shown<TMDIPredict>(1);
  ASSERT_TRUE(graph && predict);

  ASSERT_EQ(graph->Observed().Count(), 2);
  EXPECT_EQ(graph->Chart()->title(), "Graph A");
  EXPECT_EQ(graph->ObservedLine(1)->pen().color(), kTeal);
  EXPECT_FALSE(graph->IsAutomatic(graph->ObservedAxis(0)));
  EXPECT_EQ(graph->ObservedAxis(0)->max(), 10);

  ASSERT_EQ(predict->Observed().Count(), 1);
  EXPECT_EQ(predict->PredictedAxis()->titleText(), "TIDE; M");
  // Hidden although the preset was saved with this line set visible.
  EXPECT_FALSE(predict->TrackingLine()->isVisible());
  EXPECT_TRUE(predict->DayLine()->isVisible());
  EXPECT_EQ(predict->DayLine()->pen().widthF(), 4);
  EXPECT_EQ(predict->ObservedLine(0)->pen().color(), kTeal);
  EXPECT_EQ(predict->Chart()->legend()->alignment(), Qt::AlignBottom);
  EXPECT_FALSE(predict->IsAutomatic(predict->TimeAxis()));
  // One point a minute makes 24 * 60 = 1440, so the last index is 1439 and the axis ends at 23:59,
  // not at midnight.
  ASSERT_EQ(predict->DayLine()->count(), 1440);
  EXPECT_DOUBLE_EQ(predict->TimeAxis()->min(), predict->DayLine()->at(0).x());
  EXPECT_DOUBLE_EQ(predict->TimeAxis()->max(), predict->DayLine()->at(1439).x());
}

// One chart file is removed and the other overwritten with other text. The channels must still
// come back, which shows that their selection doesn't depend on these files.
TEST_F(ChartPresetTest, MissingOrForeignFilesLeaveTheDesignWithTheChannelsSelected) {
  std::filesystem::remove(dir.File("Setup/Chart1_1.txt"));
  dir.Write("Setup/Chart1_2.txt", "[Chart]\nTitle=Tides\n");
  form->FindAction("Load1")->trigger();
  auto* graph = Shown<TMDIGraph>(0);
  auto* predict = Shown<TMDIPredict>(1);
  ASSERT_TRUE(graph && predict);

  ASSERT_EQ(graph->Observed().Count(), 2);
  EXPECT_EQ(graph->ObservedLine(1)->name(), "Pier Tide;M");
  EXPECT_TRUE(graph->ContextMenu()->findChild<QAction*>("Action3")->isChecked());
  EXPECT_TRUE(graph->Chart()->title().isEmpty());
  EXPECT_EQ(graph->ObservedLine(1)->pen().color(), ToQColor(SeriesColor(1)));
  EXPECT_TRUE(graph->IsAutomatic(graph->ObservedAxis(0)));

  ASSERT_EQ(predict->Observed().Count(), 1);
  EXPECT_EQ(predict->PredictedAxis()->titleText(), "PREDICTED; M");
  EXPECT_FALSE(predict->TrackingLine()->isVisible());
  // The first observed line here takes the second palette colour, as the predicted line has the
  // first.
  EXPECT_EQ(predict->ObservedLine(0)->pen().color(), ToQColor(SeriesColor(1)));
  EXPECT_EQ(predict->Chart()->legend()->alignment(), Qt::AlignTop);
}

}  // namespace
}  // namespace hl
