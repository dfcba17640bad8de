/*
 * Drives the communications wizard by pressing its own buttons, so an automatic start goes through
 * the same pages as an operator's. A 200 ms poll waits until the wizard command is enabled; one
 * walk then goes page by page and stops at the first page without the expected, enabled button.
 */
#include "app/ui/StartupConnect.h"

#include <QAction>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <cstdio>

#include "app/ui/TMainForm.h"
#include "instrument/ui/CommsWizardPages.h"
#include "instrument/ui/TWarning1.h"
#include "instrument/ui/WizardPage.h"

namespace hl {
namespace {

// click() does nothing on a disabled button, so the test before it is what makes false mean that
// nothing was pressed.
bool Click(WizardPage* page, const char* button) {
  QPushButton* b = page ? page->Button(button) : nullptr;
  if (!b || !b->isEnabled()) return false;
  b->click();
  return true;
}

void Walk(TMainForm& form, int com, bool run) {
  CommsWizardPages& pages = form.WizardPages();
  pages.StartWizard();
  auto* next = pages.Warning().findChild<QPushButton*>("Next");
  if (!next) return;
  next->click();
  if (!Click(pages.CurrentPage(), "Communicate")) return;
  WizardPage* port_page = pages.CurrentPage();
  QComboBox* ports = port_page ? port_page->Choice("ComPort") : nullptr;
  // findData searches the items' data, not their visible text; -1 stands for a missing list as
  // well as a missing port.
  const int index = ports ? ports->findData(QString("COM%1").arg(com)) : -1;
  if (index < 0) {
    std::fprintf(stderr, "harbourline: COM%d is not offered; connect by hand\n", com);
    return;
  }
  ports->setCurrentIndex(index);
  if (!Click(port_page, "Next")) return;
  if (!Click(pages.CurrentPage(), "Next")) return;  // the connection runs inside this click
  if (!run) return;
  WizardPage* summary = pages.CurrentPage();
  if (!summary || summary->objectName() != "TCommsEstablished") {
    std::fprintf(stderr, "harbourline: no connection to COM%d; not running\n", com);
    return;
  }
  if (!Click(summary, "Run")) return;
  WizardPage* prepare = pages.CurrentPage();
  if (prepare && prepare->objectName() == "TPrepareToRun") Click(prepare, "Next");
}

}  // namespace

void ConnectAtStart(TMainForm& form, int com, bool run) {
  // The wizard is offered once the start-up read has run; until then look again every 200 ms.
  QPointer<TMainForm> self(&form);
  // The guarded pointer turns null if the form is destroyed during the wait, which ends the
  // polling.
  form.station().scheduler().CallAfter(200, [self, com, run] {
    if (!self) return;
    QAction* wizard = self->FindAction("CommsWizard");
    if (wizard && wizard->isEnabled())
      Walk(*self, com, run);
    else
      ConnectAtStart(*self, com, run);
  });
}

}  // namespace hl
