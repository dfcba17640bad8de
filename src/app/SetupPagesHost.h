#pragma once
// The set-up and calibration pages on a station: the pages' models wired to the wizard's
// sequences, the station's records and its configuration file.

#include <memory>
#include <string>
#include <vector>

#include "app/CommsWizard.h"
#include "app/Station.h"
#include "instrument/LinkControl.h"
#include "instrument/SetupPages.h"

namespace hl {

class SetupPagesHost {
 public:
  SetupPagesHost(Station& station, CommsWizard& wizard, LinkControl& link_control);
  SetupPagesHost(const SetupPagesHost&) = delete;
  SetupPagesHost& operator=(const SetupPagesHost&) = delete;

  // The summary page's "Change Setup" and "Calibration": the marks cleared, and the first page.
  PageId ChangeSetup();
  PageId Calibration();
  // A page's model, shown; a page with nothing to show passes on (the data port pages without a
  // free port). nullptr for pages that are not set-up pages (the summary, the monitor).
  std::unique_ptr<SetupPage> Open(PageId id);
  // "Next" and "Back" of a page: where to go. The calibration chosen is where the monitor's
  // "Back" returns.
  PageId Next(SetupPage& page);
  PageId Back(SetupPage& page);

  SetupPagesState& State() { return state_; }
  SetupEnvironment& Environment() { return env_; }

 private:
  Station& station_;
  CommsWizard& wizard_;
  LinkControl& link_control_;
  SetupPagesState state_;
  SetupEnvironment env_;
};

}  // namespace hl
