#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableView>
#include <QTableWidget>
#include <filesystem>
#include <memory>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/ui/GridModel.h"
#include "displays/ui/QcPaint.h"
#include "displays/ui/TMDIFont.h"
#include "displays/ui/TMDIGraph.h"
#include "displays/ui/TMDILastSD.h"
#include "displays/ui/TMDIScroll.h"
#include "quality/ui/QualityUi.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

using test::App;

// Pier's tide (channel 3) with a gross range, a spike test and a high alarm.
class QualityUiTest : public ::testing::Test {
 protected:
  // The clock starts half a minute before the first sentence, which is stamped 10:01:00. The event
  // pump lets Qt handle its events while virtual time is advanced; no test waits in real time.
  QualityUiTest() : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)), ports(scheduler) {
    App();
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    std::filesystem::create_directories(dir.path() + "/Setup");
    // With these limits 5.5 is suspect (above 5, not above 6) and a jump of more than 0.5 fails as
    // a spike. The high alarm is raised by 2 samples above 4 and clears below 3.5.
    dir.Write("Setup/HARBOURLINE.INI",
              std::string(test::kPierConfig) +
                  "[QC Pier Tide]\nGross Range Fail=-1,6\nGross Range Suspect=0,5\n"
                  "Spike=0.2,0.5\nAlarm High=4,3.5,2\n");
    ports.Add(4, 19200).B().Open();
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    form->resize(1200, 800);
    form->show();
    scheduler.AdvanceBy(1000);
  }
  ~QualityUiTest() override { form.reset(); }

  // Pier's tide at 10:mm:00 through the radio port, as the instrument sends it.
  void Tide(int minute, double value) {
    // The minute comes from the sentence, not from the clock: each call moves the clock on by only
    // 100 ms, enough for the station to read the port.
    ports.Find(4)->B().Write(test::PierSentence(10, minute, 0, value));
    scheduler.AdvanceBy(100);
  }
  // The window just opened is the last in the list. If it is of another kind the result is null
  // and no channel is switched on, so callers assert the pointer before using it.
  template <typename W>
  W* Open(const char* action, int channel) {
    form->FindAction(action)->trigger();
    auto* w = dynamic_cast<W*>(form->DisplayWindows().back());
    if (w) w->PerformAction(channel);
    return w;
  }
  static QVariant Data(TableWindow* w, int row, int column, int role) {
    return w->Model()->data(w->Model()->index(row, column), role);
  }
  AlarmBanner& Banner() { return *form->Quality().Banner(); }

  // Members are destroyed in reverse order. The form uses the scheduler and the ports, and the
  // ports use the scheduler, so this order must be kept.
  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  std::unique_ptr<TMainForm> form;
};

// With HL_SCREENSHOTS set the main window is saved as quality.png.
TEST_F(QualityUiTest, FlagsShowInEveryWindowKindAndInTheQcFile) {
  auto* last = Open<TMDILastSD>("OpenLastData1", 3);
  auto* scroll = Open<TMDIScroll>("OpenScroll1", 3);
  auto* graph = Open<TMDIGraph>("OpenGraph1", 3);
  auto* simple = Open<TMDIFont>("OpenSimple1", 3);
  ASSERT_TRUE(last && scroll && graph && simple);
  EXPECT_EQ(last->Model()->headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), "QC");

  Tide(1, 2.0);
  Tide(2, 5.5);  // above the suspect span
  Tide(3, 2.0);  // logs 10:02: suspect at once
  EXPECT_EQ(Data(last, 0, 6, Qt::DisplayRole).toString(), "3");
  EXPECT_EQ(Data(last, 0, 6, Qt::BackgroundRole).value<QColor>(), QcFlagColour(QcFlag::kSuspect));
  EXPECT_TRUE(Data(last, 0, 6, Qt::ToolTipRole).toString().contains("gross range suspect"));
  EXPECT_EQ(simple->LabelTextColor(), QcFlagColour(QcFlag::kSuspect));

  Tide(4, 2.0);  // logs 10:03, which decides 10:02's spike: it fails now
  // The scroll window lists 10:04 at the top, then 10:03, 10:02 and 10:01.
  ASSERT_GE(scroll->Model()->rowCount(), 3);
  EXPECT_EQ(Data(scroll, 2, 1, Qt::DisplayRole).toString(), "10:02:00");
  EXPECT_EQ(Data(scroll, 2, 2, Qt::BackgroundRole).value<QColor>(), QcFlagColour(QcFlag::kFail));
  EXPECT_TRUE(Data(scroll, 2, 2, Qt::ToolTipRole).toString().contains("spike fail"));
  EXPECT_NE(Data(scroll, 1, 2, Qt::BackgroundRole).value<QColor>(), QcFlagColour(QcFlag::kFail));
  ASSERT_TRUE(graph->Markers());
  ASSERT_EQ(graph->Markers()->Count(), 1);
  ASSERT_NE(graph->Markers()->Fail(0), nullptr);
  ASSERT_EQ(graph->Markers()->Fail(0)->count(), 1);
  EXPECT_EQ(graph->Markers()->Fail(0)->at(0).y(), 5.5);
  const QScatterSeries* suspect = graph->Markers()->Suspect(0);
  EXPECT_TRUE(suspect == nullptr || suspect->count() == 0);
  EXPECT_NE(simple->LabelTextColor(), QcFlagColour(QcFlag::kSuspect));  // 10:03 is good

  const std::string qc = test::ReadFile(dir.File("Data/QC/Pier Tide_20260301.csv"));
  EXPECT_NE(qc.find("2026-03-01T10:02:00Z,5.500,3,4,2,2,2,2,2,2,2,2,4,,2\n"), std::string::npos)
      << qc;
  test::SaveScreenshot(*form, "quality.png");
}

TEST_F(QualityUiTest, NoValueIsNeverShownInAFlagsColour) {
  Tide(1, 2.0);
  Tide(2, 5.6);                           // above the suspect span
  // Shutting down logs the pending minute without a following sentence. It must be finished before
  // the form is replaced, because the new form is built, and reads the files, before the old one
  // is destroyed.
  ASSERT_TRUE(form->ShutdownSequence());  // logs 10:02, suspect
  // After a restart the flags come back from the QC file, but no sample has come yet.
  form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
  form->show();
  scheduler.AdvanceBy(1000);
  auto* simple = Open<TMDIFont>("OpenSimple1", 3);
  ASSERT_TRUE(simple);
  EXPECT_EQ(simple->LabelText(), QString::fromUtf8(SimpleDisplay::kNoValueText));
  EXPECT_NE(simple->LabelTextColor(), QcFlagColour(QcFlag::kSuspect));
  Tide(3, 5.7);  // a sample again: its flag shows
  Tide(4, 2.0);  // logs 10:03, suspect
  // The colour belongs to the last logged minute: 5.7 at 10:03 is above 5, although 2.0 has
  // arrived since.
  EXPECT_EQ(simple->LabelTextColor(), QcFlagColour(QcFlag::kSuspect));
}

TEST_F(QualityUiTest, AnAlarmRaisesTheBannerAndTheBellUntilAcknowledged) {
  EXPECT_TRUE(Banner().isHidden());
  Tide(1, 4.5);
  Tide(2, 4.6);
  Tide(3, 3.0);  // logs 10:02, the second sample above 4
  ASSERT_FALSE(Banner().isHidden());
  EXPECT_TRUE(Banner().Red());
  EXPECT_EQ(Banner().Text().toStdString(),
            "ALARM Pier Tide above 4 m: 4.600 m at 2026-03-01T10:02:00Z");
  EXPECT_EQ(form->Quality().BellsRung(), 1);
  bool logged = false;
  for (const LogMessage& m : form->station().messages().Recent())
    logged = logged || m.text.starts_with("Alarm raised: Pier Tide above 4");
  EXPECT_TRUE(logged);

  Tide(4, 3.0);  // logs 10:03, below the clear value: the off-delay of 60 s begins
  EXPECT_TRUE(Banner().Red());
  Tide(5, 3.0);  // logs 10:04, a minute below it: cleared, still not acknowledged
  ASSERT_FALSE(Banner().isHidden());
  EXPECT_FALSE(Banner().Red());
  EXPECT_TRUE(Banner().Text().endsWith("cleared, not acknowledged"));

  AlarmsWindow* alarms = form->Quality().ShowAlarms();
  ASSERT_EQ(alarms->Table()->rowCount(), 1);
  EXPECT_EQ(alarms->Table()->item(0, 0)->text(), "cleared");
  Banner().AcknowledgeButton()->click();
  EXPECT_TRUE(Banner().isHidden());
  ASSERT_EQ(alarms->Table()->rowCount(), 1);
  EXPECT_EQ(alarms->Table()->item(0, 4)->text(), "yes");
}

// With HL_SCREENSHOTS set the Alarms window's tabs are saved as alarms-current.png and
// alarm-history.png.
TEST_F(QualityUiTest, AcknowledgeAllKeepsTheBannerAwayAndTheHistoryListsEveryStepFiltered) {
  Tide(1, 4.5);
  Tide(2, 4.6);
  Tide(3, 4.7);  // logs 10:02: raised
  ASSERT_TRUE(Banner().Red());
  AlarmsWindow* alarms = form->Quality().ShowAlarms();
  for (QPushButton* b : alarms->findChildren<QPushButton*>())
    if (b->text() == "Acknowledge All") b->click();
  EXPECT_TRUE(Banner().isHidden());
  // Still above the limit, then briefly below it and back: the same alarm, no banner.
  for (int minute = 4; minute <= 8; ++minute) {
    Tide(minute, minute == 5 ? 3.0 : 4.8);
    EXPECT_TRUE(Banner().isHidden()) << minute;
  }
  EXPECT_EQ(form->Quality().BellsRung(), 1);

  // Shelving asks for a reason, then keeps a new raise of the alarm out of the banner.
  alarms->Table()->selectRow(0);
  EXPECT_FALSE(alarms->ShelveSelected(2, "  ").isEmpty());
  EXPECT_TRUE(alarms->ShelveSelected(2, "float stuck, crew on the way").isEmpty());
  EXPECT_TRUE(alarms->Table()->item(0, 5)->text().contains("float stuck"));

  alarms->resize(900, 360);
  test::SaveScreenshot(*alarms, "alarms-current.png");
  alarms->Tabs()->setCurrentIndex(1);
  QTableWidget* history = alarms->History();
  ASSERT_EQ(history->rowCount(), 3);  // newest first
  EXPECT_EQ(history->item(0, 1)->text(), "shelved");
  EXPECT_EQ(history->item(1, 1)->text(), "acknowledged");
  EXPECT_EQ(history->item(2, 1)->text(), "raised");
  EXPECT_EQ(history->item(2, 0)->text(), "2026-03-01T10:02:00Z");
  EXPECT_EQ(history->item(2, 4)->text().toStdString(), "Pier Tide above 4 m: 4.600 m");
  alarms->HistoryEvent()->setCurrentIndex(alarms->HistoryEvent()->findText("raised"));
  EXPECT_EQ(history->rowCount(), 1);
  alarms->HistoryEvent()->setCurrentIndex(0);
  alarms->HistoryText()->setText("breakwater");
  EXPECT_EQ(history->rowCount(), 0);
  alarms->HistoryText()->clear();
  EXPECT_EQ(history->rowCount(), 3);
  alarms->resize(900, 360);
  test::SaveScreenshot(*alarms, "alarm-history.png");
}

TEST_F(QualityUiTest, TheQualityControlWindowChecksWhatIsTypedAndWritesTheChannelsSection) {
  form->FindAction("QualityControl")->trigger();
  auto* window = form->findChild<QualityControlWindow*>("QualityControlWindow");
  ASSERT_TRUE(window);
  const int tide = window->Channels()->findText("Pier Tide");
  ASSERT_GE(tide, 0);
  window->Channels()->setCurrentIndex(tide);
  EXPECT_EQ(window->Field(QualityControlWindow::kSpike)->text(), "0.2,0.5");
  EXPECT_EQ(window->Field(QualityControlWindow::kHigh)->text(), "4,3.5,2");
  // Delays at their defaults are shown empty, the defaults greyed in the field.
  EXPECT_EQ(window->Field(QualityControlWindow::kAlarmDelays)->text(), "");
  test::SaveScreenshot(*window, "quality-control.png");

  window->Field(QualityControlWindow::kSpike)->setText("0.5,0.2");
  EXPECT_FALSE(window->Apply());
  EXPECT_TRUE(window->Problems().contains("SUSPECT <= FAIL"));
  window->Field(QualityControlWindow::kSpike)->setText("0.1,0.3");
  window->Field(QualityControlWindow::kGap)->setText("120");
  window->Field(QualityControlWindow::kHigh)->clear();
  window->Field(QualityControlWindow::kShift)->setText("on");
  window->Field(QualityControlWindow::kTiming)->setText("90,300");
  window->Field(QualityControlWindow::kAlarmDelays)->setText("30,120");
  // The daily checks show their thresholds in force, the facility's defaults here.
  EXPECT_EQ(window->Field(QualityControlWindow::kDailyChecks)->text(), "0.3,0.1,3");
  EXPECT_EQ(window->Field(QualityControlWindow::kDailySpike)->text(), "60,6,3,2");
  window->Field(QualityControlWindow::kDailySpike)->setText("30,6,3");
  // Paired with another channel of the station for the difference test.
  const QString partner = window->Channels()->itemText(tide == 0 ? 1 : 0);
  window->Field(QualityControlWindow::kDifference)->setText(partner);
  window->Field(QualityControlWindow::kDifferenceLimit)->setText("0.05");
  ASSERT_TRUE(window->Apply()) << window->Problems().toStdString();
  EXPECT_TRUE(window->ResidualState()->text().contains("Difference from " + partner))
      << window->ResidualState()->text().toStdString();
  // Nothing to accept before a shift has been found.
  EXPECT_FALSE(window->AcceptLevelButton()->isEnabled());
  EXPECT_FALSE(window->ResidualState()->text().isEmpty());

  IniDocument ini;
  ini.Load(dir.File("Setup/HARBOURLINE.INI"));
  EXPECT_EQ(ini.Get("QC Pier Tide", "Spike"), "0.1,0.3");
  EXPECT_EQ(ini.Get("QC Pier Tide", "Gap"), "120");
  EXPECT_FALSE(ini.Get("QC Pier Tide", "Alarm High"));
  EXPECT_EQ(ini.Get("QC Pier Tide", "Level Shift"), "1800,0.05");
  EXPECT_EQ(ini.Get("QC Pier Tide", "Timing"), "90,300,0.3");
  EXPECT_EQ(ini.Get("QC Pier Tide", "Alarm Delays"), "30,120");
  EXPECT_EQ(ini.Get("Station 1", "Name"), "Pier");  // the rest of the file stays
  EXPECT_EQ(ini.Get("QC Pier Tide", "Difference"), partner.toStdString());
  EXPECT_EQ(ini.Get("QC Pier Tide", "Difference Limit"), "0.05");
  EXPECT_EQ(ini.Get("QC Pier Tide", "Difference Window"), "86400");
  EXPECT_EQ(ini.Get("QC Pier Tide", "Daily Spike"), "30,6,3,2");
  EXPECT_FALSE(ini.Get("QC Pier Tide", "Daily Checks"));  // the defaults are not written
  const ChannelQcConfig* config = form->station().quality().Config(tide);
  ASSERT_TRUE(config && config->spike && config->gap);
  EXPECT_EQ(config->spike->fail, 0.3);
  EXPECT_FALSE(config->high);
  EXPECT_EQ(config->alarm_delays, (AlarmDelays{30, 120}));
  EXPECT_EQ(config->daily.spike_window, 30);
  ASSERT_TRUE(config->difference);
  EXPECT_EQ(form->station().quality().DifferencePartner(tide),
            window->Channels()->findText(partner));
}

}  // namespace
}  // namespace hl
