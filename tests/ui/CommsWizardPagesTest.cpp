// The wizard's pages driven by their buttons, from the warning dialog to live data in a display
// window, against the simulated instrument on the virtual clock.

#ifdef HL_WITH_SIM

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/ui/TMDIFont.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument/ui/CommsWizardPages.h"
#include "instrument/ui/TCommunicate5.h"
#include "instrument/ui/TWarning1.h"
#include "instrument/ui/TerminalView.h"
#include "instrument/ui/WizardPage.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"
#include "ui/WizardWindowTest.h"

namespace hl {
namespace {

using test::App;

// Tide from the instrument port in one simple display.
constexpr char kConfig[] =
    "[Display]\nView Points=10\nIndex=1\n"
    "[Station 1]\nName=Pier\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nPort=1\n"
    "[Display 1]\nForm Name=Harbour\nForm Screens=1\n"
    "Form Style 1=MDIFont\nAction Flag 01=1\n";

class CommsWizardPagesTest : public test::WizardWindowTest {
 protected:
  CommsWizardPagesTest() : WizardWindowTest(kConfig) {}

  // From the warning to "Communications Established!" on COM1.
  void ConnectThroughThePages() {
    ToThePortPage();
    Click("Next");
    Click("Next");
  }
};

TEST_F(CommsWizardPagesTest, FromTheWarningToLiveDataInAWindow) {
  ASSERT_EQ(form->DisplayWindows().size(), 1u);
  form->FindAction("CommsWizard")->trigger();
  TWarning1& warning = form->WizardPages().Warning();
  ASSERT_TRUE(warning.isVisible());
  EXPECT_TRUE(warning.isModal());
  warning.findChild<QPushButton*>("Next")->click();

  EXPECT_TRUE(form->DisplayWindows().empty());
  ASSERT_EQ(Page()->objectName(), "TWhatToDo");
  Click("Communicate");
  ASSERT_EQ(Page()->objectName(), "TSetupComPort");
  QComboBox* port = Page()->Choice("ComPort");
  EXPECT_EQ(port->currentIndex(), -1);  // nothing preselected
  port->setCurrentIndex(port->findData("COM1"));
  ASSERT_GE(port->currentIndex(), 0);
  Click("Next");

  ASSERT_EQ(Page()->objectName(), "TCommunicate");
  Click("Next");

  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  EXPECT_EQ(Page()->Label("EstablishedWith")->text(),
            QString::fromStdString(form->station().instrument().FamilyName) + " S/N 54321.");
  EXPECT_EQ(Page()->Label("Link")->text(), "RS232 @ 115200 baud.");
  EXPECT_FALSE(Page()->Button("ChangeSetup")->isHidden());
  EXPECT_FALSE(Page()->Button("Calibration")->isHidden());
  EXPECT_FALSE(Page()->Button("Run")->isHidden());
  EXPECT_FALSE(form->WizardPages().ErrorDialog().isVisible());
  Click("Run");
  ASSERT_EQ(Page()->objectName(), "TPrepareToRun");
  Click("Next");

  EXPECT_EQ(Page(), nullptr);
  EXPECT_EQ(sim.mode(), sim::SimulatedInstrument::Mode::Logging);
  EXPECT_EQ(form->status().Text(StatusSink::kActivity), "Instrument Running");
  ASSERT_EQ(form->DisplayWindows().size(), 1u);
  auto* tide = dynamic_cast<TMDIFont*>(form->DisplayWindows()[0]);
  ASSERT_NE(tide, nullptr);
  const auto filed = form->station().cycle().counts().accepted;
  scheduler.AdvanceBy(5000);
  EXPECT_GE(form->station().cycle().counts().accepted - filed, 3);
  bool number = false;
  const double shown = tide->LabelText().toDouble(&number);
  EXPECT_TRUE(number && shown < 9999) << tide->LabelText().toStdString();  // not "no data"
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // For the README: the main window with live data.
  if (const char* shot = std::getenv("HL_WALK_SCREENSHOT")) {
    form->resize(1000, 640);
    scheduler.AdvanceBy(3000);
    // Closed pages go at the event loop's deferred deletion, which the virtual clock's pump skips.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form->grab().save(shot)) << shot;
  }
}

TEST_F(CommsWizardPagesTest, CalibrationCheckArrivesInTheMonitorsTerminal) {
  ConnectThroughThePages();
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  form->WizardPages().OpenInstrumentMonitor();
  ASSERT_EQ(Page()->objectName(), "TInstrumentMonitor");
  EXPECT_EQ(Page()->windowTitle(), "Instrument Monitor");
  auto* terminal = Page()->findChild<TerminalView*>("Terminal");
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(form->status().Text(StatusSink::kActivity), "Running Cal Check");
  scheduler.AdvanceBy(2500);
  EXPECT_EQ(terminal->Screen().RowText(1), "CALIBRATION CHECK");
  EXPECT_TRUE(QString::fromStdString(terminal->Screen().RowText(2)).startsWith("P= "))
      << terminal->Screen().RowText(2);

  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  EXPECT_EQ(sim.mode(), sim::SimulatedInstrument::Mode::Command);
  EXPECT_EQ(form->status().Text(StatusSink::kActivity), "Interrupted Instrument");
}

// The monitor echoes what is typed when asked to, and "Save…" keeps what it holds in a file.
TEST_F(CommsWizardPagesTest, TheMonitorEchoesTypingAndSavesItsLines) {
  ConnectThroughThePages();
  Click("PairBluetooth");
  ASSERT_EQ(Page()->objectName(), "TInstrumentMonitor");
  auto* terminal = Page()->findChild<TerminalView*>("Terminal");
  auto* echo = Page()->findChild<QCheckBox*>("LocalEcho");
  ASSERT_TRUE(terminal && echo);
  scheduler.AdvanceBy(1000);
  terminal->Screen().Clear();
  const auto type = [terminal](const QString& text) {
    for (QChar c : text) {
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(terminal, &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(terminal, &enter);
  };
  type("$CODE");
  EXPECT_EQ(terminal->Screen().RowText(0), "");  // off by default: nothing shows until answered
  scheduler.AdvanceBy(1000);
  terminal->Screen().Clear();
  echo->click();
  type("$CODE");
  EXPECT_EQ(terminal->Screen().RowText(0), "$CODE");
  scheduler.AdvanceBy(1000);
  const std::string shown = terminal->Screen().Transcript();
  EXPECT_EQ(shown.rfind("$CODE\n", 0), 0u) << shown;
  EXPECT_NE(shown.find(sim.state().version), std::string::npos) << shown;

  const std::string saved = dir.File("monitor.txt");
  test::WhenModal([&](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    files->selectFile(QString::fromStdString(saved));
    static_cast<QDialog*>(files)->accept();  // as its Save button does
  });
  Page()->Button("SaveMonitor")->click();
  EXPECT_EQ(test::ReadFile(saved), shown);
}

// With the instrument connected (held at its prompt by the wizard, or logging on the instrument
// port in live mode), the operator's Exit asks first and "No" keeps the program running.
// A close without questions (SIGTERM) never asks.
TEST_F(CommsWizardPagesTest, ExitAsksWhileTheInstrumentIsConnected) {
  EXPECT_FALSE(form->InstrumentInUse());
  ConnectThroughThePages();
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  EXPECT_TRUE(form->InstrumentInUse());
  Click("Run");
  Click("Next");
  ASSERT_EQ(Page(), nullptr);
  ASSERT_TRUE(form->station().cycle().Port(PortId::Instrument).IsOpen());
  EXPECT_TRUE(form->InstrumentInUse());

  QString asked;
  test::WhenModal([&](QWidget* dialog) {
    ASSERT_TRUE(dialog);
    asked = dialog->objectName();
    static_cast<QMessageBox*>(dialog)->button(QMessageBox::No)->click();
  });
  form->FindAction("Exit")->trigger();
  EXPECT_EQ(asked, "ConfirmExit");
  EXPECT_TRUE(form->isVisible());

  // A question would hold the close in its own event loop; this answer records and closes it.
  auto seen = std::make_shared<QString>();
  test::WhenModal([seen](QWidget* dialog) {
    if (!dialog) return;
    *seen = dialog->objectName();
    dialog->close();
  });
  form->CloseWithoutQuestions();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(*seen, "");
}

TEST_F(CommsWizardPagesTest, ExitConfirmedEndsTheProgram) {
  ConnectThroughThePages();
  ASSERT_TRUE(form->InstrumentInUse());
  bool closed = false;
  form->on_closed = [&closed] { closed = true; };
  test::ConfirmExitWhenAsked();
  form->FindAction("Exit")->trigger();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(CommsWizardPagesTest, PairBluetoothOpensTheMonitorAndBackReturns) {
  ConnectThroughThePages();
  Click("PairBluetooth");
  ASSERT_EQ(Page()->objectName(), "TInstrumentMonitor");
  EXPECT_EQ(form->status().Text(StatusSink::kActivity), "Instrument in Bluetooth Pair Mode");
  // Typed keys go to the instrument, whose answer shows in the terminal.
  auto* terminal = Page()->findChild<TerminalView*>("Terminal");
  ASSERT_NE(terminal, nullptr);
  scheduler.AdvanceBy(1000);
  terminal->Screen().Clear();
  const int heard = sim.CommandsReceived();
  for (QChar c : QString("$CODE")) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(terminal, &key);
  }
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(terminal, &enter);
  scheduler.AdvanceBy(1000);
  EXPECT_EQ(sim.CommandsReceived(), heard + 1);
  bool answered = false;
  for (int r = 0; r < terminal->Screen().Rows(); ++r)
    answered |= terminal->Screen().RowText(r) == sim.state().version;
  EXPECT_TRUE(answered);

  Click("Back");
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  EXPECT_NE(sim.mode(), sim::SimulatedInstrument::Mode::CalibrationCheck);
}

// The power-source answer shows only its own line, also while a report (here a data file that
// could not be written) holds the status bar's line panel.
TEST_F(CommsWizardPagesTest, ThePowerSourceAnswerShowsItsOneLineWhateverTheStatusBarHolds) {
  sim.faults().power_source_wakeups = 1;
  form->FindAction("CommsWizard")->trigger();
  form->WizardPages().Warning().findChild<QPushButton*>("Next")->click();
  Click("Communicate");
  QComboBox* port = Page()->Choice("ComPort");
  port->setCurrentIndex(port->findData("COM1"));
  Click("Next");
  form->station().status().Report(MessageLevel::kWarning, "port", "Radio port lost");
  Click("Next");

  ASSERT_EQ(Page()->objectName(), "TCommsFailed");
  EXPECT_FALSE(Page()->Label("PowerSource")->isHidden());
  for (const char* line : {"Line1", "Line2", "Line3", "Line4"})
    EXPECT_TRUE(Page()->Label(line)->isHidden()) << line;
}

// After "Communications Failed!" the port is still open, but Exit does not claim an instrument
// is connected.
TEST_F(CommsWizardPagesTest, ExitAfterFailedCommunicationsSaysTheInstrumentDidNotAnswer) {
  sim.faults().silent = true;
  ToThePortPage();
  Click("Next");
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TCommsFailed");
  Click("Close");
  scheduler.AdvanceBy(1500);
  ASSERT_TRUE(form->station().cycle().Port(PortId::Instrument).IsOpen());
  ASSERT_TRUE(form->InstrumentInUse());

  QString question;
  test::WhenModal([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_TRUE(box);
    question = box->text();
    box->button(QMessageBox::No)->click();
  });
  form->FindAction("Exit")->trigger();
  EXPECT_FALSE(question.contains("is connected")) << question.toStdString();
  EXPECT_TRUE(question.contains("did not answer")) << question.toStdString();

  // Called again and answered: connected once more.
  sim.faults().silent = false;
  ConnectThroughThePages();
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  test::WhenModal([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_TRUE(box);
    question = box->text();
    box->button(QMessageBox::No)->click();
  });
  form->FindAction("Exit")->trigger();
  EXPECT_TRUE(question.contains("is connected")) << question.toStdString();
}

TEST_F(CommsWizardPagesTest, FailurePageLeadsBackToThePortPage) {
  sim.faults().power_source_wakeups = 1;
  form->FindAction("CommsWizard")->trigger();
  form->WizardPages().Warning().findChild<QPushButton*>("Next")->click();
  Click("Communicate");
  QComboBox* port = Page()->Choice("ComPort");
  port->setCurrentIndex(port->findData("COM1"));
  Click("Next");
  Click("Next");

  ASSERT_EQ(Page()->objectName(), "TCommsFailed");
  EXPECT_FALSE(Page()->Label("PowerSource")->isHidden());
  EXPECT_TRUE(Page()->Label("Line1")->isHidden());
  Page()->close();
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->objectName(), "TSetupComPort");

  // "Back" on the warning after all that resumes live mode: the preset's window is back.
  Page()->close();
  form->FindAction("CommsWizard")->trigger();
  form->WizardPages().Warning().findChild<QPushButton*>("Back")->click();
  scheduler.AdvanceBy(1000);
  EXPECT_EQ(form->DisplayWindows().size(), 1u);
}

// A silent instrument: the failure page names this program, says what to check, and has its way
// back and its way out. The pages keep their navigation buttons side by side in one place and
// their titles whole. With HL_SCREENSHOTS set the pages are saved at both screen sizes.
TEST_F(CommsWizardPagesTest, PagesLeadOnAndTheFailurePageHasItsWayOut) {
  sim.faults().silent = true;
  for (const QSize size : {QSize(1280, 1024), QSize(1920, 1080)}) {
    SCOPED_TRACE(size.width());
    form->resize(size);
    form->FindAction("CommsWizard")->trigger();
    form->WizardPages().Warning().findChild<QPushButton*>("Next")->click();
    Click("Communicate");
    ASSERT_EQ(Page()->objectName(), "TSetupComPort");
    EXPECT_EQ(Page()->Label("Heading")->text(), "Setup Com Port");
    EXPECT_EQ(Page()->Label("Step")->text(), "Step 1 of 3");

    // "Next" with no port chosen says what to do.
    QString said;
    test::WhenModal([&](QWidget* box) {
      if (!box) return;
      said = static_cast<QMessageBox*>(box)->text();
      static_cast<QMessageBox*>(box)->accept();
    });
    Click("Next");
    EXPECT_EQ(said, "Choose a port");
    ASSERT_EQ(Page()->objectName(), "TSetupComPort");

    // Back and Next side by side, Next on the right, in the same place on the next page.
    const auto place = [&](const char* name) {
      QPushButton* b = Page()->Button(name);
      return QRect(b->mapTo(form.get(), QPoint(0, 0)), b->size());
    };
    const QRect back = place("Back"), next = place("Next");
    EXPECT_EQ(back.top(), next.top());
    EXPECT_LT(back.right(), next.left());
    QComboBox* port = Page()->Choice("ComPort");
    port->setCurrentIndex(port->findData("COM1"));
    test::SaveScreenshot(*form,
                         size.width() == 1280 ? "wizard-port-1280.png" : "wizard-port-1920.png");
    Click("Next");
    ASSERT_EQ(Page()->objectName(), "TCommunicate");
    EXPECT_EQ(place("Next"), next);
    EXPECT_EQ(place("Back"), back);

    Click("Next");
    ASSERT_EQ(Page()->objectName(), "TCommsFailed");
    EXPECT_TRUE(Page()->Label("Line0")->text().startsWith("Harbourline could not"));
    for (const char* line : {"Line0", "Line1", "Line2", "Line3", "Line4"})
      EXPECT_FALSE(Page()->Label(line)->text().contains("manual", Qt::CaseInsensitive)) << line;
    test::SaveScreenshot(
        *form, size.width() == 1280 ? "wizard-failed-1280.png" : "wizard-failed-1920.png");
    ASSERT_NE(Page()->Button("Back"), nullptr);
    ASSERT_NE(Page()->Button("Close"), nullptr);
    Click("Back");
    ASSERT_EQ(Page()->objectName(), "TSetupComPort");
    port = Page()->Choice("ComPort");
    port->setCurrentIndex(port->findData("COM1"));
    Click("Next");
    Click("Next");
    ASSERT_EQ(Page()->objectName(), "TCommsFailed");
    // "Close" leaves the wizard: live mode and the preset's window come back.
    Click("Close");
    scheduler.AdvanceBy(1000);
    EXPECT_EQ(Page(), nullptr);
    EXPECT_EQ(form->DisplayWindows().size(), 1u);
  }
}

}  // namespace
}  // namespace hl

#endif
