#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBrowser>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/ReportingStatus.h"
#include "app/ui/CommandLine.h"
#include "app/ui/FirstStartDialog.h"
#include "app/ui/LinkHealthFields.h"
#include "app/ui/MessageWindow.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/TDirectorySelect.h"
#include "app/ui/TDisplayNameDlg.h"
#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "core/Sentence.h"
#include "displays/DisplayRules.h"
#include "displays/ui/Colors.h"
#include "displays/ui/TMDIFont.h"
#include "displays/ui/TMDIPredict.h"
#include "instrument/ui/CommsWizardPages.h"
#include "instrument/ui/TWarning1.h"
#include "support/TestSupport.h"
#include "tides/ui/TPredictionFileDlg.h"
#include "tides/ui/TTideDatumsDlg.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

using test::App;

// Pier with predicted tide, surge and tide (channels 1 to 3) on the radio data port (COM 4).
// Preset 1 holds two simple displays: tide at the bottom, surge on top.
constexpr char kConfig[] =
    "[Display]\nView Points=10\nIndex=1\n"
    "[Comm Port 2]\nPort Number=4\nOpen=1\n"
    "[Station 1]\nName=Pier\n"
    "[Serial 0]\nFitted=1\nLabel=Predicted\nUnits=M\nPort=2\n"
    "[Serial 1]\nFitted=1\nLabel=Surge\nUnits=M\nPort=2\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nPort=2\n"
    "[Display 1]\nForm Name=Harbour\nForm Screens=2\n"
    "Form Style 1=MDIFont\nAction Flag 01=4\nForm Top 1=10\nForm Left 1=20\n"
    "Form Width 1=300\nForm Height 1=130\nFont Color 1=8388608\nFont Size 1=20\n"
    "Form Style 2=MDIFont_1\nAction Flag 02=2\nForm Top 2=150\n"
    "[Display 3]\nForm Name=Spare\n";

class MainFormTest : public ::testing::Test {
 protected:
  MainFormTest() : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)), ports(scheduler) {
    App();
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    std::filesystem::create_directories(dir.path() + "/Setup");
    dir.Write("Setup/HARBOURLINE.INI", kConfig);
    ports.Add(4, 19200).B().Open();
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    form->show();
  }
  ~MainFormTest() override { form.reset(); }

  void StartUp() { scheduler.AdvanceBy(1000); }
  TMDIFont* Window(size_t i) {
    auto windows = form->DisplayWindows();
    return i < windows.size() ? dynamic_cast<TMDIFont*>(windows[i]) : nullptr;
  }
  IniDocument Written() {
    IniDocument ini;
    ini.Load(dir.File("Setup/HARBOURLINE.INI"));
    return ini;
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormTest, StartUpReadsTheConfigurationAndOpensThePresetWindows) {
  EXPECT_EQ(form->windowTitle(), "Harbourline");
  EXPECT_FALSE(form->FindAction("CommsWizard")->isEnabled());
  EXPECT_TRUE(form->DisplayWindows().empty());

  StartUp();
  EXPECT_TRUE(form->FindAction("CommsWizard")->isEnabled());
  ASSERT_EQ(form->DisplayWindows().size(), 2u);
  TMDIFont* tide = Window(0);
  TMDIFont* surge = Window(1);
  ASSERT_TRUE(tide && surge);
  EXPECT_EQ(tide->objectName(), "MDIFont");
  EXPECT_EQ(surge->objectName(), "MDIFont_1");
  EXPECT_EQ(tide->windowTitle(), "Pier Tide;M");
  EXPECT_EQ(tide->parentWidget()->geometry(), QRect(20, 10, 300, 130));
  EXPECT_EQ(tide->ScreenNumber(), 1);
  EXPECT_EQ(form->Table().Record(1)[0], 4);
  EXPECT_EQ(tide->Logic().FontColor(), 0x800000u);
  EXPECT_EQ(form->MdiArea()->activeSubWindow()->widget(), surge);  // the last opened is on top

  EXPECT_EQ(form->PresetCaption(1), "Harbour");
  EXPECT_EQ(form->PresetCaption(3), "Spare");
  EXPECT_EQ(form->PresetCaption(4), "User Display 4");
  // Without "MultiGauge" only the first of the numbered items shows.
  EXPECT_TRUE(form->FindAction("OpenPredictionFile1")->isVisible());
  EXPECT_FALSE(form->FindAction("OpenPredictionFile2")->isVisible());
  EXPECT_FALSE(form->FindAction("OpenRoseGraph5")->isVisible());
  EXPECT_TRUE(form->FindAction("WindowCascade")->isEnabled());
}

// "Make Prediction File…" writes the year's file on a worker thread, loads it into the slot and
// the station predicts from it at once.
TEST_F(MainFormTest, MakePredictionFileWritesAndLoadsTheSlot) {
  StartUp();
  std::filesystem::create_directories(dir.path() + "/Prediction");
  form->FindAction("MakePredictionFile")->trigger();
  auto* dlg = form->findChild<TPredictionFileDlg*>("MakePredictionFileDialog");
  ASSERT_TRUE(dlg);
  dlg->ConstantsEdit()->setText(HL_TIDES_FIXTURES "/eastport.csv");
  dlg->YearBox()->setValue(2026);
  dlg->OffsetBox()->setValue(1.5);  // Eastport's springs fall below its chart datum
  const std::string path = dir.File("Prediction/Slot1_2026.kp04");
  EXPECT_EQ(dlg->OutputEdit()->text().toStdString(), path);
  dlg->MakeButton()->click();
  // The work is real and runs on its own thread: wait for its result, at most half a minute.
  for (int i = 0; i < 3000 && dlg->Busy(); ++i) {
    scheduler.ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(dlg->Busy());
  EXPECT_NE(dlg->Report()->toPlainText().indexOf("Wrote"), -1)
      << dlg->Report()->toPlainText().toStdString();
  EXPECT_EQ(form->station().predictions().FileName(1), path);
  const double first = form->station().predictions().PredictedHeightAt(1, EncodeDate(2026, 1, 1));
  EXPECT_GT(first, 0.5);
  EXPECT_EQ(first, form->station().predictions().Series(1).hourly_y[0] / 1000.0);
}

// With its defaults (next year, slot 1) "Make Prediction File" makes next year's file; it never
// goes into the slot that serves this year without a question naming both years, and waits for
// the New Year when the operator says so. The prediction window's title says what the slot runs
// on. With HL_SCREENSHOTS set the window is saved as prediction-title.png.
TEST_F(MainFormTest, NextYearsPredictionFileWaitsForTheNewYearAfterAQuestion) {
  StartUp();
  std::filesystem::create_directories(dir.path() + "/Prediction");
  form->FindAction("OpenPrediction1")->trigger();
  auto* window = dynamic_cast<TMDIPredict*>(form->DisplayWindows().back());
  ASSERT_TRUE(window);
  EXPECT_EQ(window->windowTitle().toStdString(), "Prediction Window 1 - no prediction file");

  form->FindAction("MakePredictionFile")->trigger();
  auto* dlg = form->findChild<TPredictionFileDlg*>("MakePredictionFileDialog");
  ASSERT_TRUE(dlg);
  dlg->ConstantsEdit()->setText(HL_TIDES_FIXTURES "/eastport.csv");
  dlg->OffsetBox()->setValue(1.5);
  ASSERT_EQ(dlg->YearBox()->value(), 2027);
  const std::string path = dir.File("Prediction/Slot1_2027.kp04");
  ASSERT_EQ(dlg->OutputEdit()->text().toStdString(), path);
  QString question;
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    test::WhenModal([&](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      ASSERT_TRUE(box);
      question = box->text();
      box->button(std::string(answer) == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    dlg->MakeButton()->click();
    for (int i = 0; i < 3000 && dlg->Busy(); ++i) {
      scheduler.ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(dlg->Busy());
    EXPECT_TRUE(question.contains("for 2027")) << question.toStdString();
    EXPECT_TRUE(question.contains("serves 2026")) << question.toStdString();
    // Either way the slot still serves this year: nothing predicted from 2027's heights.
    EXPECT_EQ(form->station().predictions().FileName(1), "");
    EXPECT_EQ(form->station().predictions().PredictedHeightAt(1, EncodeDate(2026, 3, 1)), 0.0);
  }
  const auto& next = form->station().predictions().Next(1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path, path);
  EXPECT_EQ(next->year, 2027);
  EXPECT_EQ(window->windowTitle().toStdString(),
            "Prediction Window 1 - no prediction file; from 1 January 2027: Slot1_2027.kp04");
  IniDocument ini;
  ASSERT_FALSE(ini.Load(dir.File("Setup/HARBOURLINE.INI")));
  EXPECT_EQ(ini.Get("File", "Prediction Next File 1"), path);
  EXPECT_EQ(ini.Get("File", "Prediction Next Year 1"), "2027");
  // The file names its year, station and source in its header.
  const std::string header = test::ReadFile(path).substr(0, 60);
  EXPECT_EQ(header.rfind("Predictions for year 2027, station Pier, source ", 0), 0u) << header;
  window->parentWidget()->resize(900, 300);
  test::SaveScreenshot(*window->parentWidget(), "prediction-title.png");
}

// "Analyse Tide Records…" offers the observed tide only, with the files that hold its record,
// and a dialog opened again does not show the last run's full bar.
TEST_F(MainFormTest, AnalyseTideRecordsOffersTheTideAndItsFiles) {
  std::string config = kConfig;
  config.insert(config.find("[Serial 2]\n") + 11, "Local Update=1\n");
  dir.Write("Setup/HARBOURLINE.INI",
            config + "[File]\nDaily Save Flag=1\nData Save Flag=1\nDaily File Directory=" +
                dir.path() + "/Data/\nBackup File Directory=" + dir.path() + "/Data/\n");
  form.reset();
  form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
  form->show();
  StartUp();
  for (int s = 0; s < 3; ++s) ports.Find(4)->B().Write(test::PierSentence(10, 0, 40 + s, 2.5));
  scheduler.AdvanceBy(1000);
  const std::string daily = form->station().files().DailyFileName(2);
  const std::string backup = form->station().files().BackupFileName(1);
  ASSERT_FALSE(daily.empty());
  ASSERT_FALSE(backup.empty());

  form->FindAction("AnalyseTideRecords")->trigger();
  auto* dlg = form->findChild<TPredictionFileDlg*>("MakePredictionFileDialog");
  ASSERT_TRUE(dlg);
  ASSERT_EQ(dlg->ChannelBox()->count(), 1);
  EXPECT_EQ(dlg->ChannelBox()->itemText(0), "Pier Tide;M");
  EXPECT_EQ(dlg->RecordsEdit()->text().toStdString(), daily + ";" + backup);

  dlg->Progress()->setValue(1000);  // as a finished run leaves it
  dlg->hide();
  form->FindAction("AnalyseTideRecords")->trigger();
  EXPECT_EQ(dlg->Progress()->value(), 0);
  // Files the operator chose stay his.
  dlg->RecordsEdit()->setText("/somewhere/else.csv");
  dlg->hide();
  form->FindAction("AnalyseTideRecords")->trigger();
  EXPECT_EQ(dlg->RecordsEdit()->text(), "/somewhere/else.csv");

  // Datums come from the same record.
  form->FindAction("TideDatums")->trigger();
  auto* datums = form->findChild<TTideDatumsDlg*>("TideDatumsDialog");
  ASSERT_TRUE(datums);
  ASSERT_EQ(datums->ChannelBox()->count(), 1);
  EXPECT_EQ(datums->ChannelBox()->itemText(0), "Pier Tide;M");
}

TEST_F(MainFormTest, ASentenceReachesTheSimpleDisplayAndTurnsRedWhenOld) {
  StartUp();
  ASSERT_TRUE(form->station().cycle().Capture(PortId::Radio).IsEnabled());
  // Before any sample the store holds its filling value: shown as no value, in the stale red.
  ASSERT_TRUE(Window(0));
  EXPECT_EQ(Window(0)->LabelText(), QString::fromUtf8("\u2014"));
  EXPECT_EQ(Window(0)->LabelTextColor(), ToQColor(kStaleColor));
  form->station().cycle().StartLiveMode();
  ports.Find(4)->B().Write("$PKRN,1,010326,100000,2.5,0.01,x,,,,x,,,0*00\r");
  scheduler.AdvanceBy(100);

  TMDIFont* tide = Window(0);
  ASSERT_TRUE(tide);
  EXPECT_EQ(tide->LabelText(), "2.500");
  EXPECT_EQ(tide->LabelTextColor(), ToQColor(0x800000));
  EXPECT_EQ(Window(1)->LabelText(), "2.500");  // surge: no prediction loaded

  // Nothing arrives after the sample of 10:00:00: just before 10:05:00 it is fresh, a minute
  // later the clock tick alone has turned the same value red.
  scheduler.AdvanceBy(4 * 60 * 1000 + 28 * 1000);
  EXPECT_EQ(tide->LabelTextColor(), ToQColor(0x800000));
  scheduler.AdvanceBy(60 * 1000);
  EXPECT_EQ(tide->LabelText(), "2.500");
  EXPECT_EQ(tide->LabelTextColor(), ToQColor(kStaleColor));
}

// Slots fitted since the layout was saved renumber the channels; the windows keep their sensors.
TEST_F(MainFormTest, ALayoutKeepsItsSensorsWhenTheFittedSlotsChange) {
  std::string config = kConfig;
  config.insert(config.find("Form Screens=2\n") + 15, "Channel Ids 1=1:2\nChannel Ids 2=1:1\n");
  // Slot 0 no longer fitted: by the words alone the windows would show the wrong channels.
  config.replace(config.find("Fitted=1\nLabel=Predicted"), 8, "Fitted=0");
  dir.Write("Setup/HARBOURLINE.INI", config);
  form.reset();
  form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
  form->show();
  StartUp();
  ASSERT_EQ(form->DisplayWindows().size(), 2u);
  EXPECT_EQ(Window(0)->windowTitle(), "Pier Tide;M");
  EXPECT_EQ(Window(1)->windowTitle(), "Pier Surge;M");
}

// A sensor the layout was saved with that is not fitted now: the window says so, and the words'
// channel (Pier Tide) is not shown in its place. With HL_SCREENSHOTS set the workspace is saved
// as not-fitted.png.
TEST_F(MainFormTest, AWindowWhoseSensorIsNotFittedSaysSoInsteadOfShowingAnother) {
  std::string config = kConfig;
  config.insert(config.find("Form Screens=2\n") + 15, "Channel Ids 1=1:4\nChannel Ids 2=1:1\n");
  dir.Write("Setup/HARBOURLINE.INI", config);
  form.reset();
  form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
  form->show();
  StartUp();
  form->station().cycle().StartLiveMode();
  ports.Find(4)->B().Write("$PKRN,1,010326,100000,2.5,0.01,x,,,,x,,,0*00\r");
  scheduler.AdvanceBy(100);
  ASSERT_EQ(form->DisplayWindows().size(), 2u);
  EXPECT_EQ(Window(0)->windowTitle(), "Pier slot 4: channel not fitted");
  EXPECT_EQ(Window(0)->LabelText(), "channel not fitted");
  EXPECT_EQ(Window(1)->windowTitle(), "Pier Surge;M");
  EXPECT_EQ(Window(1)->LabelText(), "2.500");
  bool said = false;
  for (const LogMessage& m : form->station().messages().Recent())
    said = said || m.text == "\"Harbour\": Pier slot 4 not fitted, not shown";
  EXPECT_TRUE(said);
  test::SaveScreenshot(*form, "not-fitted.png");
  // Saved again, the window keeps its sensor for the day it is fitted again.
  form->FindAction("Save1")->trigger();
  EXPECT_EQ(Written().Get("Display 1", "Channel Ids 1"), "1:4");
}

TEST_F(MainFormTest, SavedLayoutReloadsInItsStackingOrder) {
  StartUp();
  // Bring the bottom window to the top, save preset 2 and load it again.
  form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(Window(0)->parentWidget()));
  ASSERT_EQ(Window(1)->objectName(), "MDIFont");
  form->FindAction("Save2")->trigger();
  IniDocument ini = Written();
  EXPECT_EQ(ini.Get("Display", "Index"), "2");
  EXPECT_EQ(ini.Get("Display 2", "Form Screens"), "2");
  EXPECT_EQ(ini.Get("Display 2", "Form Style 1"), "MDIFont_1");
  EXPECT_EQ(ini.Get("Display 2", "Action Flag 01"), "2");
  EXPECT_EQ(ini.Get("Display 2", "Form Style 2"), "MDIFont");
  EXPECT_EQ(ini.Get("Display 2", "Action Flag 02"), "4");
  EXPECT_EQ(ini.Get("Display 2", "Font Color 2"), "8388608");
  EXPECT_EQ(ini.Get("Display 2", "Form Name"), "User Display 2");

  // Beside the words, the sensors they select: station and slot.
  EXPECT_EQ(ini.Get("Display 2", "Channel Ids 1"), "1:1");
  EXPECT_EQ(ini.Get("Display 2", "Channel Ids 2"), "1:2");

  form->FindAction("Load2")->trigger();
  ASSERT_EQ(form->DisplayWindows().size(), 2u);
  EXPECT_EQ(Window(0)->windowTitle(), "Pier Surge;M");
  EXPECT_EQ(Window(1)->windowTitle(), "Pier Tide;M");
  EXPECT_EQ(Window(1)->ScreenNumber(), 2);  // the table started again
  EXPECT_EQ(Window(1)->parentWidget()->geometry(), QRect(20, 10, 300, 130));
}

TEST_F(MainFormTest, APresetOpensInTheSameProportionsOnAWorkspaceOfAnotherSize) {
  form->resize(1000, 800);
  StartUp();
  QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(Window(1)->parentWidget());
  const QSize saved_area = form->MdiArea()->viewport()->size();
  sub->setGeometry(saved_area.width() / 2, saved_area.height() / 4, saved_area.width() / 4,
                   saved_area.height() / 2);
  form->FindAction("Save2")->trigger();
  EXPECT_EQ(Written().Get("Display 2", "Area Width"), std::to_string(saved_area.width()));

  form->resize(1500, 1000);
  QApplication::processEvents();
  const QSize area = form->MdiArea()->viewport()->size();
  ASSERT_NE(area, saved_area);
  form->FindAction("Load2")->trigger();
  QRect placed;
  for (DisplayWindow* w : form->DisplayWindows())
    if (w->objectName() == Window(1)->objectName() && w->windowTitle() == "Pier Surge;M")
      placed = w->parentWidget()->geometry();
  ASSERT_TRUE(placed.isValid());
  EXPECT_NEAR(placed.left(), area.width() / 2, 2);
  EXPECT_NEAR(placed.top(), area.height() / 4, 2);
  EXPECT_NEAR(placed.width(), area.width() / 4, 2);
  EXPECT_NEAR(placed.height(), area.height() / 2, 2);
}

TEST_F(MainFormTest, TheMainWindowsPlaceIsRememberedUnlessTheOperatorSaysNot) {
  StartUp();
  form->showNormal();
  form->setGeometry(40, 30, 640, 480);
  QApplication::processEvents();
  const QRect saved = form->geometry();
  form->FindAction("Exit")->trigger();
  EXPECT_EQ(Written().Get("Main Window", "Width"), std::to_string(saved.width()));

  form.reset();
  form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
  form->show();
  StartUp();
  EXPECT_EQ(form->geometry(), saved);
  EXPECT_TRUE(form->FindAction("RememberWindowPlace")->isChecked());

  form->FindAction("RememberWindowPlace")->trigger();  // off
  form->setGeometry(10, 10, 500, 400);
  form->FindAction("Exit")->trigger();
  EXPECT_EQ(Written().Get("Main Window", "Remember"), "0");
  form.reset();
  form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
  form->show();
  StartUp();
  EXPECT_FALSE(form->FindAction("RememberWindowPlace")->isChecked());
  EXPECT_NE(form->geometry().size(), QSize(500, 400));
}

// "Rename" of preset 3 while preset 1 is on screen: "OK" writes preset 3's name and nothing else,
// so its layout stays its own and the name survives a load.
TEST_F(MainFormTest, RenameWritesOnlyTheName) {
  StartUp();
  const std::string before = test::ReadFile(dir.File("Setup/HARBOURLINE.INI"));
  form->FindAction("Rename3")->trigger();
  EXPECT_TRUE(form->NameDialog().isVisible());
  EXPECT_EQ(test::ReadFile(dir.File("Setup/HARBOURLINE.INI")), before);
  form->FindAction("Load1")->trigger();  // the dialog is not modal
  form->NameDialog().on_ok("Quay");
  EXPECT_EQ(form->PresetCaption(3), "Quay");
  EXPECT_EQ(form->PresetCaption(1), "Harbour");
  IniDocument expected;
  expected.Parse(before);
  expected.WriteString("Display 3", "Form Name", "Quay");
  EXPECT_EQ(Written().Serialize(), expected.Serialize());

  form->FindAction("Load3")->trigger();
  EXPECT_EQ(form->PresetCaption(3), "Quay");
  EXPECT_TRUE(form->DisplayWindows().empty());
}

// A window of a kind the program does not build is not opened; saving the preset keeps it.
TEST_F(MainFormTest, SaveKeepsTheWindowsItCouldNotOpen) {
  dir.Write("Setup/HARBOURLINE.INI",
            std::string(kConfig) +
                "[Display 2]\nForm Screens=2\nForm Style 1=MDISurgeGraph\nForm Top 1=77\n"
                "Form Style 2=MDIFont\nAction Flag 02=4\n");
  StartUp();
  form->FindAction("Load2")->trigger();
  form->FindAction("Save2")->trigger();
  IniDocument ini = Written();
  ASSERT_EQ(ini.Get("Display 2", "Form Screens"), "2");
  std::vector<std::string> styles;
  for (int i = 1; i <= 2; ++i)
    styles.push_back(*ini.Get("Display 2", "Form Style " + std::to_string(i)));
  EXPECT_NE(std::find(styles.begin(), styles.end(), "MDISurgeGraph"), styles.end());
  EXPECT_NE(std::find(styles.begin(), styles.end(), "MDIFont"), styles.end());
}

TEST_F(MainFormTest, ExitWritesTheConfigurationWithoutTheLayout) {
  StartUp();
  form->FindAction("Weekly")->trigger();
  EXPECT_TRUE(form->FindAction("Weekly")->isChecked());
  EXPECT_FALSE(form->FindAction("Continuous")->isChecked());
  form->DisplayWindows().front()->parentWidget()->move(200, 200);
  form->FindAction("Exit")->trigger();
  EXPECT_FALSE(form->isVisible());
  IniDocument ini = Written();
  EXPECT_EQ(ini.Get("File", "Period"), "2");
  EXPECT_EQ(ini.Get("Display 1", "Form Top 1"), "10");
  EXPECT_EQ(form->status().Text(0), "Closed Packet 4");
  EXPECT_FALSE(form->station().cycle().Capture(PortId::Radio).IsEnabled());
  EXPECT_FALSE(form->station().cycle().GetTimer(AcquisitionCycle::kClockTimer).IsActive());
}

TEST_F(MainFormTest, KeysMenusAndTheWindowList) {
  StartUp();
  // Every menu of the menu bar has a mnemonic, and the usual keys are bound.
  for (QAction* menu : form->menuBar()->actions()) {
    EXPECT_TRUE(menu->text().contains('&')) << menu->text().toStdString();
  }
  EXPECT_EQ(form->FindAction("Exit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(form->FindAction("HelpManual")->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(form->FindAction("PrintActiveChart")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
  EXPECT_EQ(form->FindAction("WindowNext")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab));

  // The Window menu lists the open windows by title; choosing one activates it, and so does
  // "Next Window".
  QMdiArea* mdi = form->MdiArea();
  TMDIFont* tide = Window(0);
  TMDIFont* surge = Window(1);
  ASSERT_TRUE(tide && surge);
  auto* window_menu = form->findChild<QMenu*>("WindowMenu");
  ASSERT_TRUE(window_menu);
  Q_EMIT window_menu->aboutToShow();
  QAction* first = form->FindAction("WindowEntry1");
  ASSERT_TRUE(first && form->FindAction("WindowEntry2"));
  EXPECT_EQ(first->text(), "&1 Pier Tide;M");
  EXPECT_FALSE(first->isChecked());
  first->trigger();
  EXPECT_EQ(mdi->activeSubWindow()->widget(), tide);
  Q_EMIT window_menu->aboutToShow();
  EXPECT_TRUE(form->FindAction("WindowEntry1")->isChecked());
  EXPECT_FALSE(form->FindAction("WindowEntry2")->isChecked());
  form->FindAction("WindowNext")->trigger();
  EXPECT_EQ(mdi->activeSubWindow()->widget(), surge);
}

TEST_F(MainFormTest, NewWindowsCascadeAndTileMakesAGrid) {
  StartUp();
  form->resize(1280, 1024);
  QApplication::processEvents();
  std::vector<QPoint> corners;
  for (int i = 0; i < 3; ++i) {
    form->FindAction("OpenSimple1")->trigger();
    corners.push_back(form->MdiArea()->activeSubWindow()->geometry().topLeft());
  }
  EXPECT_EQ(corners[0], QPoint(0, 0));
  EXPECT_EQ(corners[1], QPoint(24, 24));
  EXPECT_EQ(corners[2], QPoint(48, 48));

  // Five windows: three columns over two rows, the second row's two sharing its width.
  form->FindAction("WindowTile")->trigger();
  const QRect area = form->MdiArea()->viewport()->rect();
  std::vector<QRect> placed;
  for (QMdiSubWindow* sub : form->MdiArea()->subWindowList(QMdiArea::CreationOrder))
    placed.push_back(sub->geometry());
  ASSERT_EQ(placed.size(), 5u);
  EXPECT_EQ(placed[0], QRect(0, 0, area.width() / 3, area.height() / 2));
  EXPECT_EQ(placed[2].right(), area.width() * 3 / 3 - 1);
  EXPECT_EQ(placed[3],
            QRect(0, area.height() / 2, area.width() / 2, area.height() - area.height() / 2));
  EXPECT_EQ(placed[4].left(), area.width() / 2);
}

TEST_F(MainFormTest, DirectoryDialogSetsTheDailyDirectoryWithASeparator) {
  StartUp();
  std::filesystem::create_directories(dir.path() + "/Data");
  form->FindAction("DailyFileLocation")->trigger();
  EXPECT_TRUE(form->DirectoryDialog().isVisible());
  form->DirectoryDialog().SelectFolder(QString::fromStdString(dir.path() + "/Data"));
  form->DirectoryDialog().Accept();
  EXPECT_FALSE(form->DirectoryDialog().isVisible());
  EXPECT_EQ(form->station().app().DailyDirectory, dir.path() + "/Data/");
  EXPECT_EQ(form->station().app().DailySave, 1);

  // Opened again it starts at the folder set now and says what is chosen; Cancel changes
  // nothing.
  std::filesystem::create_directories(dir.path() + "/Other");
  form->FindAction("DailyFileLocation")->trigger();
  TDirectorySelect& dialog = form->DirectoryDialog();
  EXPECT_EQ(dialog.SelectedFolder(), QString::fromStdString(dir.path() + "/Data"));
  EXPECT_TRUE(dialog.windowTitle().contains("Daily File Location"));
  EXPECT_TRUE(dialog.Purpose().contains(QString::fromStdString(dir.path() + "/Data")));
  dialog.SelectFolder(QString::fromStdString(dir.path() + "/Other"));
  dialog.findChild<QPushButton*>("CancelBtn")->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(form->station().app().DailyDirectory, dir.path() + "/Data/");

  form->FindAction("BackupFileLocation")->trigger();
  EXPECT_TRUE(dialog.windowTitle().contains("Backup File Location"));
  EXPECT_TRUE(dialog.Purpose().contains("Backup File Location"));
  dialog.reject();
}

// "Manuals" says so when the root has no manual, and hands the manual to the desktop's viewer
// when it has one (here a text browser takes the place of the viewer).
TEST_F(MainFormTest, ManualsOpensTheManualOrSaysThereIsNone) {
  StartUp();
  form->FindAction("Manual")->trigger();
  auto* message = form->findChild<QMessageBox*>("ManualMessage");
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->isVisible());
  EXPECT_TRUE(message->text().startsWith("No manual is installed"))
      << message->text().toStdString();
  message->close();
  QCoreApplication::processEvents();

  std::filesystem::create_directories(dir.path() + "/Manuals");
  dir.Write("Manuals/Harbourline.pdf", "%PDF-1.4\n");
  QTextBrowser viewer;
  QDesktopServices::setUrlHandler("file", &viewer, "setSource");
  form->FindAction("Manual")->trigger();
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_EQ(viewer.source(),
            QUrl::fromLocalFile(QString::fromStdString(dir.File("Manuals/Harbourline.pdf"))));
  EXPECT_FALSE(form->findChild<QMessageBox*>("ManualMessage"));
}

// F1 opens the HTML manual when a browser is there, the PDF when only a PDF viewer is, and says
// what to install when nothing opens either.
TEST_F(MainFormTest, F1OpensTheManualThatSomeProgramCanShow) {
  StartUp();
  std::filesystem::create_directories(dir.path() + "/Manuals/html");
  dir.Write("Manuals/Harbourline.pdf", "%PDF-1.4\n");
  dir.Write("Manuals/html/index.html", "<html></html>");
  struct Case {
    const char* what;
    bool browser, pdf_viewer;
    const char* opened;  // the file opened, or null for the message
  };
  const Case cases[] = {
      {"a browser and a PDF viewer", true, true, "Manuals/html/index.html"},
      {"a browser, no PDF viewer", true, false, "Manuals/html/index.html"},
      {"a PDF viewer, no browser", false, true, "Manuals/Harbourline.pdf"},
      {"neither", false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<QUrl> tried;
    form->open_url = [&](const QUrl& url) {
      tried.push_back(url);
      return url.path().endsWith(".pdf") ? c.pdf_viewer : c.browser;
    };
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &f1);
    QCoreApplication::processEvents();
    ASSERT_FALSE(tried.empty());
    auto* message = form->findChild<QMessageBox*>("ManualMessage");
    if (c.opened) {
      EXPECT_EQ(tried.back(), QUrl::fromLocalFile(QString::fromStdString(dir.File(c.opened))));
      EXPECT_FALSE(message);
    } else {
      ASSERT_TRUE(message);
      EXPECT_TRUE(message->text().contains("Install a web browser"))
          << message->text().toStdString();
      EXPECT_TRUE(message->text().contains("index.html")) << message->text().toStdString();
      EXPECT_TRUE(message->text().contains("Harbourline.pdf")) << message->text().toStdString();
      message->close();
      QCoreApplication::processEvents();
    }
  }
}

// The manual the build typesets and the start script puts into the demo root: a PDF written for
// this program.
TEST(DemoRoot, ShipsTheOperatorsManual) {
  App();
  test::TempDir dir;
  test::PrepareDemoRoot(dir);
  if (HasFatalFailure()) return;
  const std::string pdf = test::ReadFile(dir.File("Manuals/Harbourline.pdf"));
  ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
  QProcess text;
  text.start("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite", "-sOutputFile=-",
                    QString::fromStdString(dir.File("Manuals/Harbourline.pdf"))});
  ASSERT_TRUE(text.waitForFinished(30000));
  const QString words = QString::fromUtf8(text.readAllStandardOutput()).simplified();
  for (const char* expected :
       {"Harbourline operator's manual", "Comms Wizard", "Preset Display", "Open Prediction File",
        "Invalid Data Format", "Quality Control", "Alarms", "File > Network",
        "Make Prediction File", "Analyse Tide Records", "Tide Datums", "File > Export",
        "Reset Window Layout", "Apply Web Settings"})
    EXPECT_TRUE(words.contains(expected)) << expected;

  // Nothing is cut at the right margin: every page's marks end well inside the printable area
  // (A4 is 595 points wide, the printable area ends 20 mm = 57 points from its edge; only the
  // page number stands in the text's own margin).
  QProcess boxes;
  boxes.start("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox",
                     QString::fromStdString(dir.File("Manuals/Harbourline.pdf"))});
  ASSERT_TRUE(boxes.waitForFinished(30000));
  int pages = 0;
  for (const QString& line : QString::fromUtf8(boxes.readAllStandardError()).split('\n')) {
    if (!line.startsWith("%%HiResBoundingBox:")) continue;
    ++pages;
    const QStringList box = line.split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(box.size(), 5);
    EXPECT_LT(box[3].toDouble(), 595 - 57 - 20) << "page " << pages;
  }
  EXPECT_GT(pages, 5);
}

// The demo root as the start script prepares it, on a 1280 x 800 screen, with its radio port on
// a memory link (the demo leaves every port closed) so that sentences of both gauges come in.
// With HL_SCREENSHOTS set the window is also saved as demo-preset.png in the working folder, to
// look at.
TEST(DemoRoot, PresetTilesTheWorkspaceAndShowsTheFedValues) {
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

  const std::vector<DisplayWindow*> windows = form.DisplayWindows();
  ASSERT_EQ(windows.size(), 6u);
  const QRect workspace = form.MdiArea()->viewport()->rect();
  QRect covered;
  for (size_t i = 0; i < windows.size(); ++i) {
    const QRect r = windows[i]->parentWidget()->geometry();
    EXPECT_TRUE(workspace.contains(r))
        << i << " lies outside " << workspace.width() << "x" << workspace.height();
    for (size_t j = 0; j < i; ++j)
      EXPECT_FALSE(r.intersects(windows[j]->parentWidget()->geometry())) << i << " on " << j;
    covered |= r;
  }
  // Tiled, not huddled in a corner.
  EXPECT_GT(covered.width() * covered.height(), workspace.width() * workspace.height() * 9 / 10);

  form.station().cycle().StartLiveMode();
  ports.Find(2)->B().Write("$PKRN,1,010326,100000,2.347,0.012,x,7.4,0.8,,x,245,6,0*00\r");
  ports.Find(2)->B().Write("$PKRN,2,010326,100000,1.982,0.010,x,,,,x,,,0*00\r");
  scheduler.AdvanceBy(200);

  std::vector<TMDIFont*> simple;
  for (DisplayWindow* w : windows) simple.push_back(dynamic_cast<TMDIFont*>(w));
  ASSERT_TRUE(std::all_of(simple.begin(), simple.end(), [](TMDIFont* w) { return w; }));
  EXPECT_EQ(simple[0]->windowTitle(), "Pier Tide;M");
  EXPECT_EQ(simple[0]->LabelText(), "2.347");
  EXPECT_EQ(simple[3]->windowTitle(), "Breakwater Tide;M");
  EXPECT_EQ(simple[3]->LabelText(), "1.982");
  for (TMDIFont* w : simple) {
    EXPECT_NE(w->LabelText().toStdString(), SimpleDisplay::kNoValueText)
        << w->objectName().toStdString();
    EXPECT_NE(w->LabelTextColor(), ToQColor(kStaleColor));
    // The value is drawn whole, in the chosen size or smaller.
    EXPECT_LE(QFontMetricsF(w->LabelFont()).horizontalAdvance(w->LabelText()), w->width());
    EXPECT_LE(w->LabelFont().pointSizeF(), w->ChosenFont().pointSizeF());
  }
  test::SaveScreenshot(form, "demo-preset.png");
}

TEST_F(MainFormTest, ASmallWindowShrinksItsDigitsButKeepsTheChosenFont) {
  StartUp();
  TMDIFont* tide = Window(0);
  ASSERT_TRUE(tide);
  tide->SetLabelFont(QFont("Arial", 72), 0x800000);
  tide->parentWidget()->resize(200, 90);
  QCoreApplication::processEvents();
  EXPECT_LT(tide->LabelFont().pointSizeF(), 72);
  EXPECT_LE(QFontMetricsF(tide->LabelFont()).horizontalAdvance(tide->LabelText()), tide->width());
  WindowSettings saved;
  tide->FillSettings(saved);
  EXPECT_EQ(saved.FontSize, 72);

  tide->parentWidget()->resize(900, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(tide->LabelFont().pointSizeF(), 72);
}

TEST_F(MainFormTest, TheLoggingStateStaysBesideTheLinkFieldsUntilAWriteSucceeds) {
  StartUp();
  QLabel* field = form->HealthFields().LoggingField();
  EXPECT_TRUE(field->isVisible());
  EXPECT_EQ(field->text(), "Logging off");  // no daily or backup file is set to be saved

  form->station().app().DailySave = 1;
  const TDateTime failed_at = scheduler.clock().NowUtc();
  form->station().logging().Failed(failed_at, "Pier Tide.txt", "No space left on device");
  const QString failed = QString::fromStdString("Logging failed since " + FormatTime(failed_at) +
                                                ": No space left on device");
  EXPECT_EQ(field->text(), failed);
  EXPECT_EQ(field->styleSheet(), "color: red;");
  // Sentences keep coming and the seconds pass: the state stays until a write succeeds.
  for (int i = 0; i < 5; ++i) {
    ports.Find(4)->B().Write(test::PierSentence(10, 0, 31 + i, 2.5));
    scheduler.AdvanceBy(1000);
  }
  EXPECT_EQ(field->text(), failed);
  form->resize(1400, 400);
  QCoreApplication::processEvents();
  EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(failed));
  test::SaveScreenshot(*form, "logging-failed.png");
  form->station().logging().Succeeded();
  EXPECT_EQ(field->text(), "Logging OK");
  EXPECT_EQ(field->styleSheet(), "");
}

TEST_F(MainFormTest, WarningsStayInPanelOneAndGoToTheMessagesWindowAndFile) {
  StartUp();
  scheduler.AdvanceBy(1000);
  MemoryLinkPair& radio = *ports.Find(4);
  // The radio modem is switched off.
  radio.A().Close();
  radio.A().SetOpenError("no such device");
  scheduler.AdvanceBy(1000);
  EXPECT_EQ(form->status().Text(1), "Radio port lost");
  EXPECT_EQ(form->HealthFields().Field(1)->text(), "Radio lost");

  // Listed with its UTC time in "Window" > "Messages", and in the file under the root.
  form->FindAction("Messages")->trigger();
  ASSERT_TRUE(form->Messages().isVisible());
  QTableWidget* table = form->Messages().Table();
  ASSERT_GE(table->rowCount(), 1);
  const int row = table->rowCount() - 1;
  EXPECT_EQ(table->item(row, 1)->text(), "warning");
  EXPECT_EQ(table->item(row, 3)->text(), "Radio port lost");
  const std::string at = table->item(row, 0)->text().toStdString();
  EXPECT_TRUE(ParseIsoUtc(at)) << at;
  EXPECT_NE(
      test::ReadFile(dir.File("Data/messages.log")).find(at + " warning port: Radio port lost\n"),
      std::string::npos);

  // Back on: the live lines that follow wait until the notice has been up a few seconds.
  radio.A().SetOpenError("");
  scheduler.AdvanceBy(2000);
  EXPECT_EQ(form->status().Text(1), "Radio port reopened");
  EXPECT_EQ(table->item(table->rowCount() - 1, 3)->text(), "Radio port reopened");
  const std::string sentence = test::PierSentence(10, 0, 34, 2.5);
  radio.B().Write(sentence);
  scheduler.AdvanceBy(1000);
  EXPECT_EQ(form->status().Text(1), "Radio port reopened");
  scheduler.AdvanceBy(ReportingStatus::kHoldMs);
  EXPECT_EQ(form->status().Text(1).toStdString(), std::string(TrimLine(sentence)));
  test::SaveScreenshot(form->Messages(), "messages-window.png");

  // A long text is shown whole, as far as the window allows.
  form->resize(1800, 600);
  QCoreApplication::processEvents();
  const QString long_text(120, 'x');
  form->status().SetPanel(StatusSink::kLine, long_text.toStdString());
  QCoreApplication::processEvents();
  QLabel* panel = form->status().Panel(1);
  EXPECT_GE(panel->width(), panel->fontMetrics().horizontalAdvance(long_text));
  EXPECT_LE(panel->width(), form->width());
  test::SaveScreenshot(*form, "long-panel.png");
}

TEST_F(MainFormTest, AConfigurationThatCannotBeWrittenAtExitAsksToRetryOrQuit) {
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retry" : "quit without saving");
    if (!retry) {
      dir.Write("Setup/HARBOURLINE.INI", kConfig);
      form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
      form->show();
    }
    StartUp();
    form->FindAction("Weekly")->trigger();
    // Something in the way of the temporary file: the write fails.
    const std::string in_the_way = dir.File("Setup/HARBOURLINE.INI.tmp");
    std::filesystem::create_directories(in_the_way);
    const std::string failure = "Failed to write Ini File: " + in_the_way + ": File exists";
    if (retry) {
      // A preset's Save and Rename that fail say why in the message log too.
      form->FindAction("Save1")->trigger();
      EXPECT_EQ(form->station().messages().Recent().back().text, failure);
      form->station().messages().Info("test", "marker");
      form->RenamePreset(2);
      form->NameDialog().on_ok("Quay");
      EXPECT_EQ(form->station().messages().Recent().back().text, failure);
      EXPECT_EQ(form->status().Text(1), "Failed to write Ini File");
    }
    bool asked = false;
    test::WhenModal([&](QWidget* dialog) {
      ASSERT_TRUE(dialog);
      EXPECT_EQ(dialog->objectName(), "ConfigurationNotWritten");
      asked = true;
      if (retry) {
        std::filesystem::remove(in_the_way);
        auto* box = static_cast<QMessageBox*>(dialog);
        box->button(QMessageBox::Retry)->click();
      } else {
        dialog->findChild<QPushButton*>("QuitWithoutSaving")->click();
      }
    });
    testing::internal::CaptureStderr();
    form->FindAction("Exit")->trigger();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(form->isVisible());
    const auto& said = form->station().messages().Recent();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(Written().Get("File", "Period").value_or("unset"), retry ? "2" : "unset");
    EXPECT_EQ(form->ExitStatus(), retry ? 0 : 1);
    // Either way the failed attempt is in the message log with its reason.
    EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                            [&](const LogMessage& m) { return m.text == failure; }));
    std::filesystem::remove_all(in_the_way);
  }
}

// Typed as the operator types, so that the window checks as it goes.
void TypeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(edit, &erase);
  for (QChar c : text) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &key);
  }
}

// The settings window shows the configuration, refuses a value out of range with the range said,
// and writes what it shows while keys it does not know stay in the file.
TEST_F(MainFormTest, TheSettingsWindowWritesWhatItShows) {
  StartUp();
  dir.Write("Setup/HARBOURLINE.INI",
            test::ReadFile(dir.File("Setup/HARBOURLINE.INI")) + "[Custom]\nNote=kept\n");
  form->FindAction("Settings")->trigger();
  auto* window = form->findChild<SettingsWindow*>("Settings");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());
  auto* view_points = window->findChild<QLineEdit*>("ViewPoints");
  auto* name = window->findChild<QLineEdit*>("StationName");
  auto* channels = window->findChild<QTableWidget*>("Channels");
  auto* ok = window->findChild<QPushButton*>("OK");
  auto* problems = window->findChild<QLabel*>("Problems");
  ASSERT_TRUE(view_points && name && channels && ok && problems);
  EXPECT_EQ(view_points->text(), "10");
  EXPECT_EQ(name->text(), "Pier");
  EXPECT_EQ(channels->item(2, 1)->text(), "Tide");
  EXPECT_EQ(channels->item(2, 0)->checkState(), Qt::Checked);

  TypeInto(view_points, "0");
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_TRUE(problems->text().contains("View Points: a whole number from 1 to 100000"))
      << problems->text().toStdString();
  ok->click();  // refused: nothing is written
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Written().Get("Display", "View Points"), "10");

  TypeInto(view_points, "25");
  TypeInto(name, "North Pier");
  channels->item(2, 1)->setText("Level");
  channels->item(2, 3)->setText("0.05");
  channels->item(2, 4)->setText("-1");
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_TRUE(problems->text().contains("0 to 100000")) << problems->text().toStdString();
  channels->item(2, 4)->setText("0.001");
  ASSERT_TRUE(ok->isEnabled()) << problems->text().toStdString();
  // The prediction slot is shown by its station's name.
  bool by_name = false;
  for (QLabel* label : window->findChildren<QLabel*>()) by_name |= label->text() == "North Pier:";
  EXPECT_TRUE(by_name);

  ok->click();
  EXPECT_FALSE(window->isVisible());
  const IniDocument ini = Written();
  EXPECT_EQ(ini.Get("Display", "View Points"), "25");
  EXPECT_EQ(ini.Get("Station 1", "Name"), "North Pier");
  EXPECT_EQ(ini.Get("Serial 2", "Label"), "Level");
  EXPECT_EQ(ini.Get("Serial 2", "Max"), "0.05");
  EXPECT_EQ(ini.Get("Serial 2", "Min"), "0.001");
  EXPECT_EQ(ini.Get("Custom", "Note"), "kept");
  EXPECT_EQ(form->station().store().Channel(2).full_name, "North Pier Level;M");

  // The network's own window is one click away.
  form->Settings().findChild<QPushButton*>("OpenNetwork")->click();
  QWidget* network = form->findChild<QWidget*>("NetworkWindow");
  ASSERT_NE(network, nullptr);
  EXPECT_TRUE(network->isVisible());
}

TEST_F(MainFormTest, TheWizardIsOpenedOnceAtATimeAndTheDataPortsFileMeanwhile) {
  StartUp();
  QAction* wizard = form->FindAction("CommsWizard");
  wizard->trigger();
  EXPECT_FALSE(wizard->isEnabled());
  // Dismissed: back as it was.
  form->WizardPages().Warning().reject();
  EXPECT_TRUE(wizard->isEnabled());

  wizard->trigger();
  // The warning promises what follows: the data ports go on logging, nothing is cleared.
  const QString warning = form->WizardPages().Warning().findChild<QLabel*>("WarningText")->text();
  EXPECT_FALSE(warning.contains("cleared")) << warning.toStdString();
  EXPECT_TRUE(warning.contains("Logging goes on")) << warning.toStdString();
  form->WizardPages().Warning().findChild<QPushButton*>("Next")->click();
  ASSERT_TRUE(form->WizardPages().CurrentPage());
  EXPECT_FALSE(wizard->isEnabled());
  // The radio station is filed while the wizard is open.
  ports.Find(4)->B().Write(test::PierSentence(10, 0, 40, 2.5));
  scheduler.AdvanceBy(1000);
  const auto last = form->station().cycle().LastAccepted(PortId::Radio);
  ASSERT_TRUE(last);
  EXPECT_NEAR(ToMilliseconds(*last), ToMilliseconds(scheduler.clock().NowUtc()), 1500);
  scheduler.AdvanceBy(10000);
  EXPECT_FALSE(wizard->isEnabled());

  // Left by its close box: live mode resumes through the start-up, which offers it again.
  form->WizardPages().CurrentPage()->close();
  scheduler.AdvanceBy(1500);
  EXPECT_TRUE(wizard->isEnabled());
}

TEST(CommandLine, ArgumentsAndRoot) {
  EXPECT_EQ(ParseCommandLine({"--root", "/x"}).root, "/x");
  EXPECT_EQ(ParseCommandLine({"--root=/y"}).root, "/y");
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).version);
  EXPECT_FALSE(ParseCommandLine({"--root"}).error.empty());
  EXPECT_FALSE(ParseCommandLine({"--bogus"}).error.empty());
  // --run goes with --connect, in either order.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--connect", "3", "--run"}, {"--run", "--connect", "3"}}) {
    const CommandLine cl = ParseCommandLine(args);
    EXPECT_TRUE(cl.error.empty()) << cl.error;
    EXPECT_EQ(cl.connect, 3);
    EXPECT_TRUE(cl.run);
  }
  EXPECT_FALSE(ParseCommandLine({"--connect", "3"}).run);
  EXPECT_EQ(ParseCommandLine({"--run"}).error, "--run needs --connect");
  EXPECT_FALSE(ParseCommandLine({"--connect", "51", "--run"}).error.empty());

  const CommandLine none = ParseCommandLine({});
  EXPECT_EQ(ResolveRoot(ParseCommandLine({"--root", "/a"}), "/env", "/xdg"), "/a");
  EXPECT_EQ(ResolveRoot(none, "/env", "/xdg"), "/env");
  EXPECT_EQ(ResolveRoot(none, "", "/xdg"), "/xdg");
  EXPECT_EQ(ResolveRoot(none, nullptr, "/xdg"), "/xdg");
  EXPECT_TRUE(ParseCommandLine({"--root", "/a", "--create-root"}).create_root);
}

TEST(CommandLine, ANamedRootMustExistUnlessItsCreationIsAskedFor) {
  test::TempDir dir;
  dir.Write("file", "x");
  const std::string missing = dir.File("missing");
  struct Case {
    std::vector<std::string> args;
    const char* env;
    std::string root;
    bool refused;
    bool created;
  };
  const Case cases[] = {
      {{"--root", missing}, nullptr, missing, true, false},
      {{}, missing.c_str(), missing, true, false},
      {{"--root", missing, "--create-root"}, nullptr, missing, false, true},
      {{"--create-root"}, missing.c_str(), missing, false, true},
      // The default location is made on first use.
      {{}, nullptr, missing + "/default", false, true},
      {{"--root", dir.path()}, nullptr, dir.path(), false, false},
      {{"--root", dir.File("file"), "--create-root"}, nullptr, dir.File("file"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + (c.env ? " from the environment" : ""));
    std::filesystem::remove_all(missing);
    const auto refusal = PrepareRoot(ParseCommandLine(c.args), c.env, c.root);
    EXPECT_EQ(refusal.has_value(), c.refused) << refusal.value_or("");
    EXPECT_EQ(std::filesystem::exists(missing), c.created);
  }
}

// The first start offers the demo only for the default root; a named root keeps its own rules.
TEST(FirstStart, OnlyTheMissingDefaultRootIsOffered) {
  test::TempDir dir;
  const std::string missing = dir.path() + "/harbourline";
  EXPECT_TRUE(FirstStart(ParseCommandLine({}), nullptr, missing));
  EXPECT_TRUE(FirstStart(ParseCommandLine({}), "", missing));
  EXPECT_FALSE(FirstStart(ParseCommandLine({}), nullptr, dir.path()));
  EXPECT_FALSE(FirstStart(ParseCommandLine({"--root", missing}), nullptr, missing));
  EXPECT_FALSE(FirstStart(ParseCommandLine({}), missing.c_str(), missing));
}

// The demo is found installed beside the program before the source tree's, and the root made of
// it points at itself and carries the manual.
TEST(FirstStart, TheRootIsMadeFromTheDemo) {
  test::TempDir dir;
  const std::string prefix = dir.path() + "/usr";
  std::filesystem::create_directories(prefix + "/bin");
  EXPECT_EQ(FindDemoRoot(prefix + "/bin", dir.path() + "/nowhere"), "");
  EXPECT_EQ(FindDemoRoot(prefix + "/bin", HL_DEMO_DIR),
            std::filesystem::canonical(HL_DEMO_DIR).string());
  std::filesystem::create_directories(prefix + "/share/harbourline");
  std::filesystem::copy(HL_DEMO_DIR, prefix + "/share/harbourline/demo",
                        std::filesystem::copy_options::recursive);
  const std::string demo = FindDemoRoot(prefix + "/bin", HL_DEMO_DIR);
  EXPECT_EQ(demo, prefix + "/share/harbourline/demo");

  const std::string root = dir.path() + "/home/.local/share/harbourline";
  ASSERT_EQ(CreateRootFromDemo(demo, root, HL_MANUAL_PDF, 2027), std::nullopt);
  // The demo's files are for 2026; the root gets 2027's, made from the stations' constants.
  for (const char* station : {"Pier", "Breakwater"}) {
    const std::string file = test::ReadFile(root + "/Prediction/" + station + ".kp04");
    EXPECT_EQ(file.rfind("Predictions for year 2027, station " + std::string(station) + ",", 0), 0u)
        << file.substr(0, 80);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 731);
  }
  const std::string ini = test::ReadFile(root + "/Setup/HARBOURLINE.INI");
  EXPECT_EQ(ini.find("@ROOT@"), std::string::npos);
  EXPECT_NE(ini.find(root + "/Data"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(root + "/Manuals/Harbourline.pdf"));
  // The HTML copy with its pictures, for F1 without a PDF viewer.
  EXPECT_TRUE(std::filesystem::is_regular_file(root + "/Manuals/html/index.html"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root + "/Manuals/html/main-window.png"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/Data"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root + "/Prediction/Pier.kp04"));
  EXPECT_FALSE(std::filesystem::exists(root + ".new"));

  // A demo that cannot be copied leaves no root behind, so the next start offers again.
  const std::string other = dir.path() + "/other";
  EXPECT_NE(CreateRootFromDemo(dir.path() + "/nowhere", other, ""), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_FALSE(std::filesystem::exists(other + ".new"));
}

TEST(FirstStart, TheQuestionOffersTheDemoWhenItIsThere) {
  test::App();
  struct Case {
    bool demo;
    const char* click;
    FirstStartChoice choice;
  };
  for (const Case& c : {Case{true, "FromDemo", FirstStartChoice::kDemo},
                        Case{true, "Empty", FirstStartChoice::kEmpty},
                        Case{false, "Quit", FirstStartChoice::kQuit}}) {
    bool demo_offered = false;
    test::WhenModal([&](QWidget* dialog) {
      ASSERT_TRUE(dialog);
      EXPECT_EQ(dialog->objectName(), "FirstStart");
      demo_offered = dialog->findChild<QPushButton*>("FromDemo") != nullptr;
      dialog->findChild<QPushButton*>(c.click)->click();
    });
    EXPECT_EQ(AskFirstStart("/home/op/.local/share/harbourline", c.demo), c.choice) << c.click;
    EXPECT_EQ(demo_offered, c.demo);
  }
}

}  // namespace
}  // namespace hl
