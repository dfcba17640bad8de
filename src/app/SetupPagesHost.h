#pragma once
// The set-up and calibration pages on a station: the pages' models wired to the wizard's
// sequences, the station's records and its configuration file.

#include <memory>
#include <string>
#include <utility>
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
  // Where a page of the "Change Setup" walk stands in it, as the walk now goes (the burst page
  // only in burst mode, the data port and station pages only for several gauges, the data port
  // pages only with a port to offer): {n, total}, or {0, 0} for a page of no walk with a fixed
  // length (the calibration pages, whose length follows the kind chosen on their first page).
  std::pair<int, int> StepOf(PageId id) const;

  SetupPagesState& State() { return state_; }
  SetupEnvironment& Environment() { return env_; }
  // What the pages edit: copies of the station's settings and records. The station's own change
  // only through the read-back that follows a write (and the station grid through the
  // configuration write at the end of the branch), so that leaving a page, or the program, never
  // keeps a value the instrument was not given.
  const InstrumentSettings& Draft() const { return draft_instrument_; }

 private:
  // The copies taken afresh: at the start of a branch, and after each read-back.
  void TakeDrafts();

  Station& station_;
  CommsWizard& wizard_;
  LinkControl& link_control_;
  SetupPagesState state_;
  InstrumentSettings draft_instrument_;
  std::array<StationRecord, kStations> draft_stations_;
  SetupEnvironment env_;
};

}  // namespace hl
