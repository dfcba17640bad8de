// The wizard's pages and the main window when the link needs the operator: cancelling a
// connection, leaving the wizard by a close box, closing the program during a connection, and
// the link health fields. Against the simulated instrument on the virtual clock.

#ifdef HL_WITH_SIM

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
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

constexpr char kConfig[] =
    "[Instrument]\nVersion=2\n"
    "[Display]\nView Points=10\nIndex=1\n"
    "[Station 1]\nName=Pier\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nPort=1\n"
    "[Display 1]\nForm Name=Harbour\nForm Screens=1\n"
    "Form Style 1=MDIFont\nAction Flag 01=1\n";

class WizardLinkUiTest : public test::WizardWindowTest {
 protected:
  WizardLinkUiTest() : WizardWindowTest(kConfig) {}

  // From the warning to "Communicate" with COM1 chosen.
  void ToTheCommunicatePage() {
    ToThePortPage();
    Click("Next");
    ASSERT_EQ(Page()->objectName(), "TCommunicate");
  }
};

TEST_F(WizardLinkUiTest, TheCommunicatePageShowsProgressAndCanBeCancelled) {
  ToTheCommunicatePage();
  EXPECT_FALSE(Page()->Button("Cancel")->isEnabled());
  QString seen;
  bool cancel_enabled = false;
  scheduler.CallAfter(6000, [&] {
    seen = Page()->Label("Progress")->text();
    cancel_enabled = Page()->Button("Cancel")->isEnabled();
    Page()->Button("Cancel")->click();
  });
  Click("Next");
  EXPECT_TRUE(seen.startsWith("Question ")) << seen.toStdString();
  EXPECT_TRUE(cancel_enabled);
  ASSERT_EQ(Page()->objectName(), "TSetupComPort");
  EXPECT_EQ(form->status().Text(StatusSink::kActivity), "Interrogation Cancelled");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WizardLinkUiTest, APagesCloseBoxCancelsTheSequenceItRuns) {
  ToTheCommunicatePage();
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  Click("ChangeBaudRate");
  ASSERT_EQ(Page()->objectName(), "TChangeBaudRate");
  // An instrument that no longer answers would hold the page for the two-minute interrupt.
  sim.faults().silent = true;
  scheduler.CallAfter(5000, [this] { Page()->close(); });
  const int64_t start = scheduler.ElapsedMs();
  Click("Next");
  EXPECT_LE(scheduler.ElapsedMs() - start, 7000);
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->objectName(), "TCommsEstablished");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Cancelled before the rate command went out: both ends keep the old rate.
  EXPECT_EQ(form->station().links().BaudRate, 115200);
  EXPECT_EQ(sim.state().baud_rate, 115200);
}

TEST_F(WizardLinkUiTest, ClosingThePagesLeavesTheWizardWithTheInstrumentLogging) {
  ToTheCommunicatePage();
  Click("Next");
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  EXPECT_EQ(sim.mode(), sim::SimulatedInstrument::Mode::Command);
  // The summary's close box acts as its "Cancel", the first page's as leaving the wizard.
  Page()->close();
  ASSERT_EQ(Page()->objectName(), "TWhatToDo");
  Page()->close();
  scheduler.AdvanceBy(2000);
  EXPECT_EQ(sim.mode(), sim::SimulatedInstrument::Mode::Logging);
  EXPECT_EQ(form->DisplayWindows().size(), 1u);  // live mode resumed with the preset's window
  scheduler.AdvanceBy(3000);
  EXPECT_EQ(form->station().link_state().LinkStep, LinkStep::kLive);
  auto* health = form->findChild<QLabel*>("LinkHealth1");
  ASSERT_NE(health, nullptr);
  EXPECT_TRUE(health->isVisibleTo(form.get()));
  EXPECT_EQ(health->text(), "Instrument 0 s");
}

TEST_F(WizardLinkUiTest, ClosingTheProgramDuringAConnectionEndsItAndThenShutsDown) {
  ToTheCommunicatePage();
  bool closed = false;
  form->on_closed = [&closed] { closed = true; };
  scheduler.CallAfter(8000, [this] {
    test::ConfirmExitWhenAsked();
    form->close();
  });
  const int64_t start = scheduler.ElapsedMs();
  Click("Next");
  // The connection ended at its next pause; the window waits for that, then shuts down.
  EXPECT_LE(scheduler.ElapsedMs() - start, 9500);
  EXPECT_FALSE(closed);
  scheduler.AdvanceBy(100);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form->isVisible());
  // The instrument, woken into its prompt, was set logging again on the way out.
  scheduler.AdvanceBy(100);
  EXPECT_EQ(sim.mode(), sim::SimulatedInstrument::Mode::Logging);
}

}  // namespace
}  // namespace hl

#endif
