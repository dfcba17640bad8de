#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "app/CommsWizard.h"
#include "instrument/ui/WizardPage.h"

class QMdiArea;

namespace hl {

class LinkControl;
class SetupPagesHost;
class Station;
enum class PageId;

class StatusPanels;
class TCommunicate5;
class TWarning1;

// The pages of the communications wizard inside the main window's workspace: one page at a time,
// each made when it is opened and gone when it closes. What the buttons do is the wizard's.
class CommsWizardPages final : public QObject {
 public:
  CommsWizardPages(CommsWizard& wizard, QMdiArea* workspace, StatusPanels& status,
                   QWidget* main_window);
  ~CommsWizardPages() override;

  // The set-up and calibration pages on this station; without them the summary page does not
  // offer "Change Setup" and "Calibration".
  void UseSetupPages(Station& station, LinkControl& link_control);
  // A set-up or calibration page, the summary or the monitor.
  void OpenSetupPage(PageId id);

  // The "Comms Wizard" command: the warning dialog.
  void StartWizard();

  TWarning1& Warning() { return *warning_; }
  TCommunicate5& ErrorDialog() { return *error_dialog_; }
  // The page open now, nullptr when none.
  WizardPage* CurrentPage() const { return current_; }
  // Closes the open page, if any, without going anywhere.
  void ClosePage();
  // "Instrument Monitor": where pairing and the user and site calibrations end.
  void OpenInstrumentMonitor();

  // The main window's parts: the about box, closing the program, the device shown beside a port.
  std::function<void()> show_about;
  std::function<void()> exit_program;
  std::function<std::string(const std::string& port)> device_shown_for;
  // The wizard was left without going back to the start-up sequence: its warning dismissed, or
  // "Run". (Leaving by "Back" or a close box resumes live mode through the start-up sequence.)
  std::function<void()> wizard_closed;

 private:
  void Show(WizardPage* page);
  void OpenWhatToDo();
  void OpenSetupComPort();
  void OpenCommunicate();
  void OpenCommsFailed();
  void OpenCommsEstablished();
  void OpenChangeBaudRate();
  void OpenPrepareToRun();
  void OpenUploadScreen();
  void FillRates(WizardPage* page, const std::vector<int>& rates, int preselected);

  CommsWizard& wizard_;
  QMdiArea* workspace_;
  StatusPanels& status_;
  TWarning1* warning_;
  TCommunicate5* error_dialog_;
  QPointer<WizardPage> current_;
  std::unique_ptr<SetupPagesHost> setup_host_;
  Station* station_ = nullptr;
};

}  // namespace hl
