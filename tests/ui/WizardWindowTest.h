// A main window on the virtual clock with the simulated instrument on COM1, past its start-up
// sequence: the ground of the wizard's window tests.

#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSize>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument/ui/CommsWizardPages.h"
#include "instrument/ui/TWarning1.h"
#include "instrument/ui/WizardPage.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace hl::test {

class WizardWindowTest : public ::testing::Test {
 protected:
  explicit WizardWindowTest(const std::string& config, QSize size = {})
      : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)),
        ports(scheduler),
        pair(ports.Add(1)),
        sim(scheduler, pair.B()) {
    App();
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    std::filesystem::create_directories(dir.path() + "/Setup");
    dir.Write("Setup/HARBOURLINE.INI", config);
    pair.B().Open();
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    if (size.isValid()) form->resize(size);
    form->show();
    scheduler.AdvanceBy(1000);  // the start-up sequence
  }
  ~WizardWindowTest() override { form.reset(); }

  WizardPage* Page() { return form->WizardPages().CurrentPage(); }
  virtual void Click(const char* button) {
    WizardPage* page = Page();
    ASSERT_NE(page, nullptr);
    QPushButton* b = page->Button(button);
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isEnabled()) << button;
    b->click();
  }
  // From the menu past the warning to "Setup Com Port" with COM1 chosen.
  void ToThePortPage() {
    form->FindAction("CommsWizard")->trigger();
    form->WizardPages().Warning().findChild<QPushButton*>("Next")->click();
    Click("Communicate");
    QComboBox* port = Page()->Choice("ComPort");
    ASSERT_NE(port, nullptr);
    port->setCurrentIndex(port->findData("COM1"));
  }

  TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  MemoryLinkPair& pair;
  sim::SimulatedInstrument sim;
  std::unique_ptr<TMainForm> form;
};

}  // namespace hl::test
