/*
 * Drives the program's main window on a virtual clock and checks the sea-level warning from
 * arriving tide sentences to drawn chart, raised alarms and saved settings. The fixture writes a
 * configuration into a temporary folder, opens a memory link in place of the radio port and starts
 * the form on both. Tide readings go in at the link's far end, and advancing the scheduler lets
 * the form take them up. The settings tests work on the same form's settings window and need no
 * readings.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <memory>

#include "app/Station.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"
#include "warning/ui/WarningUi.h"

namespace hl {
namespace {

using test::App;

// Pier's tide (channel 2) watched with short windows, from the program's own window.
class WarningUiTest : public ::testing::Test {
 protected:
  // The order matters: widgets need the application object, and the form is given a folder and
  // ports that must already hold the configuration and COM 4, the port kPierConfig marks as open.
  WarningUiTest() : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)), ports(scheduler) {
    App();
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    std::filesystem::create_directories(dir.path() + "/Setup");
    dir.Write("Setup/HARBOURLINE.INI",
              std::string(test::kPierConfig) +
                  "[Warning Pier Tide]\nLong Window=20\nShort Window=5\nRatio=0\nAdd=0\n"
                  "Threshold=0.05\nDatum Height=2.2\nSurge Class1=minor flooding,0.5\n");
    ports.Add(4, 19200).B().Open();
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    form->show();
    scheduler.AdvanceBy(1000);
  }
  ~WarningUiTest() override { form.reset(); }
  // Minutes count from 10:00, so 75 is sent as 11:15. Only the sentence's own time moves by
  // minutes; the virtual clock advances 100 ms for each reading.
  void Tide(int minute, double value) {
    ports.Find(4)->B().Write(test::PierSentence(10 + minute / 60, minute % 60, 0, value));
    scheduler.AdvanceBy(100);
  }

  // Declaration order is construction order: ports takes the scheduler, and form, which is given
  // both, comes last.
  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  std::unique_ptr<TMainForm> form;
};

TEST_F(WarningUiTest, TheAnomalyWindowDrawsTheLevelSignalAndOutlookAsSamplesArrive) {
  form->FindAction("SeaLevelAnomaly")->trigger();
  AnomalyWindow* w = form->Warning().ShowAnomaly();
  ASSERT_NE(w, nullptr);
  // Channels count from zero here: 2 is [Serial 2], labelled Tide.
  EXPECT_EQ(w->Channel(), 2);
  int minute = 1;
  // Minutes 1 to 29 give 29 level readings, more than the long window of 20, before the 0.8 m jump
  // at minute 30.
  for (; minute < 30; ++minute) Tide(minute, 2.0);
  EXPECT_GE(w->Level()->count(), 25);
  EXPECT_GT(w->Signal()->count(), 0);
  EXPECT_FALSE(w->StateText().contains("ANOMALY")) << w->StateText().toStdString();
  for (int k = 0; k < 3; ++k, ++minute) Tide(minute, 2.8);
  EXPECT_TRUE(w->StateText().contains("ANOMALY")) << w->StateText().toStdString();
  EXPECT_TRUE(form->station().quality().alarms().IsActive("anomaly:Pier Tide"));
  // 2.8 m is above the class at 2.2 + 0.5 m: reached now.
  EXPECT_TRUE(w->OutlookText().contains("minor flooding (2.700 m): reached at"))
      << w->OutlookText().toStdString();
  EXPECT_TRUE(form->station().quality().alarms().IsActive("surge:Pier Tide:1"));
}

TEST_F(WarningUiTest, EverySettingsLabelWithAShortcutHasItsField) {
  // A label draws its shortcut mark as an underline only when it has a field to move to; without
  // one the "&" is printed as it is.
  int marked = 0;
  for (const QLabel* label : form->Settings().findChildren<QLabel*>()) {
    // In Qt "&&" prints a plain ampersand and marks no shortcut, so such labels are skipped.
    if (!label->text().contains('&') || label->text().contains("&&")) continue;
    ++marked;
    EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
  }
  // Without this count the test would pass even if the search found no labels.
  EXPECT_GT(marked, 6);
}

TEST_F(WarningUiTest, TheWarningTabChecksItsFieldsAndWritesTheChannelAndAlertSettings) {
  // No meta-object of its own: found by its name.
  auto* page =
      dynamic_cast<WarningSettingsPage*>(form->Settings().findChild<QWidget*>("WarningSettings"));
  ASSERT_NE(page, nullptr);
  auto* channel = page->findChild<QComboBox*>("WarningChannel");
  channel->setCurrentIndex(channel->findText("Pier Tide"));
  auto* long_window = page->findChild<QLineEdit*>("LongWindow");
  auto* short_window = page->findChild<QLineEdit*>("ShortWindow");
  EXPECT_EQ(long_window->text(), "20");
  long_window->setText("8");
  short_window->setText("9");
  page->findChild<QCheckBox*>("EmailOn")->setChecked(true);
  // Both faults, 9 against a long window of 8 and e-mail without its URL, must be reported by a
  // single Apply.
  EXPECT_FALSE(page->Apply());
  EXPECT_TRUE(page->Problems().contains("Short window: must be shorter"));
  EXPECT_TRUE(page->Problems().contains("E-mail: needs the SMTP URL"));

  short_window->setText("4");
  page->findChild<QCheckBox*>("EmailOn")->setChecked(false);
  page->findChild<QLineEdit*>("HoldOff")->setText("300");
  page->findChild<QLineEdit*>("WebhookUrls")->setText("http://127.0.0.1:9/hook");
  ASSERT_TRUE(page->Apply()) << page->Problems().toStdString();
  // The running station must have the new values at once; the file is then read to show they were
  // saved too.
  EXPECT_EQ(form->station().warning().Detector(2)->Config().long_window, 8);
  EXPECT_EQ(form->station().alerts().Settings().hold_off_s, 300);
  const std::string ini = test::ReadFile(dir.File("Setup/HARBOURLINE.INI"));
  EXPECT_NE(ini.find("[Warning Pier Tide]"), std::string::npos);
  EXPECT_NE(ini.find("Long Window=8"), std::string::npos);
  EXPECT_NE(ini.find("Hold Off=300"), std::string::npos);
  EXPECT_NE(ini.find("Webhook URLs=http://127.0.0.1:9/hook"), std::string::npos);
}

}  // namespace
}  // namespace hl
