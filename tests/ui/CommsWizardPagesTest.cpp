// The wizard's pages driven by their buttons, from the warning dialog to live data in a display
// window, against the simulated instrument on the virtual clock.

#ifdef HL_WITH_SIM

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <filesystem>
#include <memory>

#include "app/ui/CommsWizardPages.h"
#include "app/ui/TCommunicate5.h"
#include "app/ui/TMainForm.h"
#include "app/ui/TWarning1.h"
#include "app/ui/WizardPage.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/ui/TMDIFont.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
  return *app;
}

// Tide from the instrument port in one simple display.
constexpr char kConfig[] =
    "[Display]\nView Points=10\nIndex=1\n"
    "[Station 1]\nName=Pier\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nPort=1\n"
    "[Display 1]\nForm Name=Harbour\nForm Screens=1\n"
    "Form Style 1=MDIFont\nAction Flag 01=4\n";

class CommsWizardPagesTest : public ::testing::Test {
 protected:
  CommsWizardPagesTest()
      : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)),
        ports(scheduler),
        pair(ports.Add(1)),
        sim(scheduler, pair.B()) {
    App();
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    std::filesystem::create_directories(dir.path() + "/Setup");
    dir.Write("Setup/HARBOURLINE.INI", kConfig);
    pair.B().Open();
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    form->show();
    scheduler.AdvanceBy(1000);  // the start-up sequence
  }
  ~CommsWizardPagesTest() override { form.reset(); }

  WizardPage* Page() { return form->WizardPages().CurrentPage(); }
  void Click(const char* button) {
    WizardPage* page = Page();
    ASSERT_NE(page, nullptr);
    QPushButton* b = page->Button(button);
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isEnabled()) << button;
    b->click();
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  MemoryLinkPair& pair;
  sim::SimulatedInstrument sim;
  std::unique_ptr<TMainForm> form;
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
            QString::fromStdString(form->station().instrument.FamilyName) + " S/N 54321.");
  EXPECT_EQ(Page()->Label("Link")->text(), "RS232 @ 115200 baud.");
  EXPECT_TRUE(Page()->Button("ChangeSetup")->isHidden());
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
  const auto filed = form->station().cycle->counts().accepted;
  scheduler.AdvanceBy(5000);
  EXPECT_GE(form->station().cycle->counts().accepted - filed, 3);
  bool number = false;
  tide->LabelText().toDouble(&number);
  EXPECT_TRUE(number) << tide->LabelText().toStdString();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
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

}  // namespace
}  // namespace hl

#endif
