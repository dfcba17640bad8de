// The set-up and calibration pages walked by their buttons in the main window, offscreen, against
// the simulated instrument on the virtual clock.

#ifdef HL_WITH_SIM

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument/ui/CommsWizardPages.h"
#include "instrument/ui/TWarning1.h"
#include "instrument/ui/WizardPage.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"
#include "ui/WizardWindowTest.h"

namespace hl {
namespace {

using test::App;

class SetupPagesUiTest : public test::WizardWindowTest {
 protected:
  SetupPagesUiTest() : WizardWindowTest("[Station 1]\nName=Pier\n", QSize(1000, 700)) {
    ToThePortPage();
    QComboBox* port = Page()->Choice("ComPort");
    // The port page's three choices start at one left edge.
    EXPECT_EQ(Left(port), Left(Page()->Choice("Type")));
    EXPECT_EQ(Left(port), Left(Page()->Choice("BaudRate")));
    Shot();
    Click("Next");
    Click("Next");
  }
  // Stricter than the fixture's: the button must also show.
  void Click(const char* button) override {
    WizardPage* page = Page();
    ASSERT_NE(page, nullptr);
    QPushButton* b = page->Button(button);
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << button;
    b->click();
  }
  // A pick in a choice, as the user makes it.
  void Pick(const char* choice, int index) {
    QComboBox* box = Page()->Choice(choice);
    ASSERT_NE(box, nullptr) << choice;
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
  }
  void TypeInto(QWidget* field, const QString& text) {
    field->setFocus();
    for (QChar c : text) {
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(field, &key);
    }
  }
  // The page as the user sees it, when screenshots are asked for.
  void Shot() {
    const char* folder = std::getenv("HL_SETUP_SCREENSHOTS");
    if (!folder) return;
    QWidget* window = Page()->parentWidget();
    EXPECT_TRUE(window->grab().save(QString(folder) + "/" + Page()->objectName() + ".png"));
  }
  // The whole main window, named after the page and the screen's width, when screenshots are
  // asked for.
  void ScreenShot() {
    const char* folder = std::getenv("HL_SETUP_SCREENSHOTS");
    if (!folder) return;
    // The page before is gone, as the event loop would have it by now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->grab().save(
        QString("%1/%2-%3.png").arg(folder, Page()->objectName()).arg(form->width())));
  }
  // Where a button of the page stands in the main window.
  QRect Place(const char* button) {
    QPushButton* b = Page()->Button(button);
    return b ? QRect(b->mapTo(form.get(), QPoint(0, 0)), b->size()) : QRect();
  }
  // The left edge of a field in the page.
  int Left(QWidget* field) { return field->mapTo(Page(), QPoint(0, 0)).x(); }
};

TEST_F(SetupPagesUiTest, ChangeSetupAndCalibrationByTheirButtons) {
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  Shot();
  Click("ChangeSetup");
  ASSERT_EQ(Page()->objectName(), "TModeSetup");
  EXPECT_EQ(Page()->windowTitle(), "Mode Setup");
  Shot();
  Pick("SamplingMode", 1);
  Click("Next");

  ASSERT_EQ(Page()->objectName(), "TBurstSetup");
  auto* group = Page()->findChild<QGroupBox*>("User Burst Settings");
  ASSERT_NE(group, nullptr);
  EXPECT_FALSE(group->isVisible());
  Pick("BurstSampling", 5);
  EXPECT_TRUE(group->isVisible());
  Page()->Number("Interval")->setValue(2);
  Page()->Number("Period")->setValue(200);  // still being edited when "Next" is pressed
  Shot();
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TBurstSetup");  // only shows the correction
  EXPECT_EQ(Page()->Number("Period")->value(), 113);
  Click("Next");

  ASSERT_EQ(Page()->objectName(), "TTimeSetup");
  const QString before = Page()->Label("Clock")->text();
  EXPECT_TRUE(before.startsWith("Current instrument time : ")) << before.toStdString();
  scheduler.AdvanceBy(2000);
  EXPECT_NE(Page()->Label("Clock")->text(), before);  // it ticks
  Shot();
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "THardwareSetup");
  EXPECT_EQ(Page()->Choice("TideInput")->currentText(), "Pressure");
  Shot();
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TUnitsSetup");
  Pick("TideUnits", 2);
  Shot();
  Click("Next");

  ASSERT_EQ(Page()->objectName(), "TSiteInformation");
  auto* site = Page()->findChild<QLineEdit*>("SiteInformation");
  ASSERT_NE(site, nullptr);
  site->selectAll();
  TypeInto(site, "PIER; NORTH");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(site, &enter);
  // Labels in one column, fields in the next, whatever the length of the labels.
  EXPECT_EQ(Left(site), Left(Page()->Number("StationId")));
  EXPECT_EQ(Left(site), Left(Page()->Number("DisplayPeriod")));
  Shot();
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TOutputFormatSetup");
  Shot();
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TWirelessSetup");
  EXPECT_TRUE(Page()->Check("BluetoothEnabled")->isChecked());
  EXPECT_FALSE(Page()->Number("TransmitDelay")->isEnabled());
  Shot();
  Click("Next");

  // Written, read back, and shown on the summary.
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  EXPECT_TRUE(sim.state().burst_mode);
  EXPECT_EQ(sim.state().burst_preset, 52);
  EXPECT_EQ(sim.state().user_burst_period, 113);
  EXPECT_EQ(sim.state().tide_units, 2);
  EXPECT_EQ(sim.state().site_information, "PIER NORTH");
  EXPECT_EQ(Page()->Label("BurstPeriod")->text(), "Burst Period : 113 seconds");
  EXPECT_EQ(form->station().instrument().SiteInformation, "PIER NORTH");

  // A user calibration in feet, the monitor, and back through the pages.
  Click("Calibration");
  ASSERT_EQ(Page()->objectName(), "TCalibrationSetup");
  Pick("CalibrationType", 1);
  Pick("Units", 1);
  Shot();
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TUserCalSetup");
  Pick("GainChoice", 1);
  EXPECT_DOUBLE_EQ(Page()->Number("Gain")->value(), 3.258);
  EXPECT_FALSE(Page()->Number("Gain")->isEnabled());
  // The gain is a level per decibar, never a bare level.
  EXPECT_EQ(Page()->Label("GainUnit")->text(), "Feet/dbar");
  EXPECT_EQ(Page()->Label("OffsetUnit")->text(), "Feet");
  Shot();
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TInstrumentMonitor");
  EXPECT_NEAR(sim.state().user_cal_gain, 3.258, 1e-9);
  EXPECT_EQ(sim.mode(), sim::SimulatedInstrument::Mode::CalibrationCheck);
  Click("Back");
  ASSERT_EQ(Page()->objectName(), "TUserCalSetup");
  Click("Back");
  ASSERT_EQ(Page()->objectName(), "TCalibrationSetup");
  Pick("CalibrationType", 2);
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TSiteCalSetup");
  EXPECT_EQ(Page()->windowTitle(), "Calibration Setup");
  Shot();
  Click("Back");
  Click("Back");
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
}

// The wording of the set-up and calibration pages as the operator reads it: the summary points at
// settings shown above it, the mode page explains only the mode chosen, numbers carry their units,
// the user calibration's two gain controls have captions of their own, and the site calibration's
// readings and results cannot be typed over. A script walked by the buttons.
TEST_F(SetupPagesUiTest, PagesSayWhatTheyShow) {
  enum class Step { kPage, kClick, kPick, kText, kShown, kHidden, kReadOnly };
  struct Line {
    Step step;
    const char* name;
    const char* value = "";
  };
  const Line script[] = {
      {Step::kPage, "TCommsEstablished"},
      {Step::kText, "ChangeSetupLabel",
       "Change the way the instrument operates\n(The current settings are listed above)"},
      {Step::kClick, "ChangeSetup"},
      {Step::kPage, "TModeSetup"},
      {Step::kText, "Step", "Step 1 of 7"},  // continuous: no burst page
      {Step::kPick, "SamplingMode", "1"},
      {Step::kShown, "BurstText"},
      {Step::kHidden, "ContinuousText"},
      {Step::kPick, "SamplingMode", "0"},
      {Step::kShown, "ContinuousText"},
      {Step::kHidden, "BurstText"},
      {Step::kClick, "Next"},
      {Step::kPage, "TTimeSetup"},
      {Step::kText, "Step", "Step 2 of 7"},
      {Step::kClick, "Next"},
      {Step::kPage, "THardwareSetup"},
      {Step::kClick, "Next"},
      {Step::kPage, "TUnitsSetup"},
      {Step::kClick, "Next"},
      {Step::kPage, "TSiteInformation"},
      {Step::kText, "DisplayPeriodUnit", "seconds"},
      {Step::kClick, "Next"},
      {Step::kPage, "TOutputFormatSetup"},
      {Step::kClick, "Next"},
      {Step::kPage, "TWirelessSetup"},
      {Step::kText, "TransmitDelayUnit", "seconds"},
      {Step::kText, "Step", "Step 7 of 7"},
      {Step::kClick, "Next"},
      {Step::kPage, "TCommsEstablished"},
      {Step::kClick, "Calibration"},
      {Step::kPage, "TCalibrationSetup"},
      {Step::kPick, "CalibrationType", "1"},
      {Step::kClick, "Next"},
      {Step::kPage, "TUserCalSetup"},
      {Step::kText, "GainChoiceCaption", "Water"},
      {Step::kText, "GainCaption", "Gain"},
      {Step::kText, "OffsetCaption", "Offset"},
      {Step::kClick, "Back"},
      {Step::kPage, "TCalibrationSetup"},
      {Step::kPick, "CalibrationType", "2"},
      {Step::kClick, "Next"},
      {Step::kPage, "TSiteCalSetup"},
      {Step::kText, "Step", ""},  // a walk whose length its first page decides
      {Step::kText, "LowReadingUnit", "dbar"},
      {Step::kText, "GainUnit", "M/dbar"},
      {Step::kReadOnly, "LowReading"},
      {Step::kReadOnly, "HighReading"},
      {Step::kReadOnly, "Gain"},
      {Step::kReadOnly, "Offset"},
  };
  for (const Line& line : script) {
    SCOPED_TRACE(std::string(line.name) + " " + line.value);
    WizardPage* page = Page();
    ASSERT_NE(page, nullptr);
    switch (line.step) {
      case Step::kPage:
        ASSERT_EQ(page->objectName(), line.name);
        break;
      case Step::kClick:
        Click(line.name);
        break;
      case Step::kPick:
        Pick(line.name, std::atoi(line.value));
        break;
      case Step::kText: {
        QLabel* label = page->Label(line.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), line.value);
        EXPECT_TRUE(label->isVisible());
        break;
      }
      case Step::kShown:
      case Step::kHidden: {
        QLabel* label = page->Label(line.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->isVisible(), line.step == Step::kShown);
        break;
      }
      case Step::kReadOnly: {
        QDoubleSpinBox* number = page->Number(line.name);
        ASSERT_NE(number, nullptr);
        EXPECT_TRUE(number->isReadOnly());
        const double before = number->value();
        number->selectAll();
        TypeInto(number, "42");
        EXPECT_EQ(number->value(), before);
        break;
      }
    }
  }
}

// Through the set-up and calibration walks, at both screen sizes, "Back" and "Next" stand side by
// side in one place, also when a page grows as a group is shown, and every page's title shows
// whole. With HL_SETUP_SCREENSHOTS set the main window is saved at each page and size.
TEST_F(SetupPagesUiTest, BackAndNextStayInOnePlaceThroughTheWalks) {
  for (const QSize size : {QSize(1280, 1024), QSize(1920, 1080)}) {
    SCOPED_TRACE(size.width());
    form->resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
    ScreenShot();
    QRect back, next;
    const auto same_place = [&] {
      SCOPED_TRACE(Page()->objectName().toStdString());
      const QString title = Page()->windowTitle();
      QLabel* heading = Page()->Label("Heading");
      EXPECT_EQ(heading->text(), title);
      EXPECT_LE(heading->fontMetrics().horizontalAdvance(title), heading->contentsRect().width());
      EXPECT_GE(Page()->parentWidget()->width(),
                Page()->parentWidget()->fontMetrics().horizontalAdvance(title));
      if (back.isNull()) {
        back = Place("Back");
        next = Place("Next");
        EXPECT_EQ(back.top(), next.top());
        EXPECT_LT(back.right(), next.left());
      }
      EXPECT_EQ(Place("Back"), back);
      EXPECT_EQ(Place("Next"), next);
      ScreenShot();
    };
    Click("ChangeSetup");
    ASSERT_EQ(Page()->objectName(), "TModeSetup");
    same_place();
    Pick("SamplingMode", 1);
    Click("Next");
    ASSERT_EQ(Page()->objectName(), "TBurstSetup");
    same_place();
    Pick("BurstSampling", 5);  // the user's group shows: the page grows
    QCoreApplication::processEvents();
    same_place();
    Pick("BurstSampling", 0);
    Click("Next");
    for (const char* page : {"TTimeSetup", "THardwareSetup", "TUnitsSetup", "TSiteInformation",
                             "TOutputFormatSetup", "TWirelessSetup"}) {
      ASSERT_EQ(Page()->objectName(), page);
      same_place();
      Click("Next");
    }
    ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
    Click("Calibration");
    ASSERT_EQ(Page()->objectName(), "TCalibrationSetup");
    same_place();
    Pick("CalibrationType", 2);
    Click("Next");
    ASSERT_EQ(Page()->objectName(), "TSiteCalSetup");
    same_place();
    Click("Back");
    same_place();
    Click("Back");
    ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  }
}

TEST_F(SetupPagesUiTest, StationGridOfAMultiGaugeStation) {
  form->station().app().MultiGauge = 1;
  Click("ChangeSetup");
  // Several gauges: the walk goes on to the station grid, and counts it.
  const QString first = Page()->Label("Step")->text();
  ASSERT_TRUE(first.startsWith("Step 1 of ")) << first.toStdString();
  const QString steps = first.mid(QString("Step 1 of ").size());
  EXPECT_GE(steps.toInt(), 8);
  for (const char* page : {"TModeSetup", "TTimeSetup", "THardwareSetup", "TUnitsSetup",
                           "TSiteInformation", "TOutputFormatSetup", "TWirelessSetup"}) {
    ASSERT_EQ(Page()->objectName(), page);
    Click("Next");
  }
  // The data port pages, when there is a free port to offer.
  for (const char* page : {"TRadioDataPort", "TGprsDataPort"})
    if (Page()->objectName() == page) Click("Next");
  ASSERT_EQ(Page()->objectName(), "TStationSetup");
  EXPECT_EQ(Page()->Label("Step")->text(), "Step " + steps + " of " + steps);
  auto* table = Page()->findChild<QTableWidget*>("Stations");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->verticalHeaderItem(1)->text(), "Station 2");
  auto* name = Page()->findChild<QLineEdit*>("Name1");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Pier");
  QGuiApplication::clipboard()->setText("Inner Pier");
  Page()->findChild<QToolButton*>("Paste1")->click();
  EXPECT_EQ(name->text(), "Inner Pier");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Inner Pier");  // the clipboard keeps it
  // With nothing on the clipboard the button never erases the name.
  QGuiApplication::clipboard()->clear();
  Page()->findChild<QToolButton*>("Paste1")->click();
  EXPECT_EQ(name->text(), "Inner Pier");
  table->item(1, 0)->setCheckState(Qt::Checked);
  // Taken over when the branch ends, not before.
  EXPECT_EQ(form->station().stations()[0].name, "Pier");
  Shot();
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  EXPECT_EQ(form->station().stations()[1].slots[12].fitted, "1");
  EXPECT_EQ(form->station().stations()[0].name, "Inner Pier");
  const std::string ini = test::ReadFile(dir.File("Setup/HARBOURLINE.INI"));
  EXPECT_NE(ini.find("Name=Inner Pier"), std::string::npos);
}

}  // namespace
}  // namespace hl

#endif
