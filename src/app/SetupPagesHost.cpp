/*
 * Joins the set-up pages to the station through the callbacks in env_. The pages work on drafts:
 * write_setup hands them to the wizard, interrogate reads the instrument back and refreshes them,
 * and write_configuration moves the grid's fields into the station's records and saves.
 * ChangeSetup or Calibration begins a branch with fresh drafts; after that Open makes each page,
 * and Next and Back say where to go.
 */
#include "app/SetupPagesHost.h"

#include <algorithm>

namespace hl {

// Members are built in the order the class declares them, and env_ is given both drafts, so these
// must stay declared ahead of it. The callbacks capture this, so in a copied host they would still
// act on the first one.
SetupPagesHost::SetupPagesHost(Station& station, CommsWizard& wizard, LinkControl& link_control)
    : station_(station),
      wizard_(wizard),
      link_control_(link_control),
      draft_instrument_(station.instrument()),
      draft_stations_(station.stations()),
      env_(draft_instrument_, draft_stations_, wizard.Marks(), station.links()) {
  env_.write_setup = [this] { return wizard_.WriteSetup(&draft_instrument_, &draft_stations_); };
  env_.interrogate = [this](int scope) {
    const bool answered = wizard_.ReadBack(scope);
    // The pages show what the instrument now reports, also after a read-back cut short: what
    // it did read is the instrument's.
    draft_instrument_ = station_.instrument();
    // Only units and fitted flags are taken over, and only for station 1. Names, ports and the
    // other stations keep what was entered on the pages.
    for (size_t i = 0; i < draft_stations_[0].slots.size(); ++i) {
      draft_stations_[0].slots[i].units = station_.stations()[0].slots[i].units;
      draft_stations_[0].slots[i].fitted = station_.stations()[0].slots[i].fitted;
    }
    return answered;
  };
  env_.read_back_port_closed = [this] { return wizard_.ReadBackPortClosed(); };
  env_.write_configuration = [this] {
    // The grid's names, ports and fitted flags are the configuration's own; station 1's fitted
    // flags and units are the instrument's, as read back.
    for (int k = 0; k < kStations; ++k) {
      StationRecord& to = station_.stations()[size_t(k)];
      const StationRecord& from = draft_stations_[size_t(k)];
      to.name = from.name;
      to.slots[0].port_code = from.slots[0].port_code;
      if (k > 0)
        for (size_t i = 0; i < to.slots.size(); ++i) to.slots[i].fitted = from.slots[i].fitted;
    }
    if (auto failure = station_.WriteIniFile()) station_.ReportWriteFailure(*failure);
  };
  env_.list_ports = [this] {
    std::vector<std::string> ports;
    link_control_.ListSerialPorts(ports);
    return ports;
  };
  env_.open_data_port = [this](PortId port) { station_.OpenDataPort(port); };
  // The clock the station keeps running, not the copy's.
  env_.instrument_clock = [this] { return station_.instrument().InstrumentClock; };
}

void SetupPagesHost::TakeDrafts() {
  // Assigned into the same objects env_ was built with, not replaced by new ones.
  draft_instrument_ = station_.instrument();
  draft_stations_ = station_.stations();
}

PageId SetupPagesHost::ChangeSetup() {
  wizard_.ClearSetupMarks();
  TakeDrafts();
  return PageId::kModeSetup;
}

PageId SetupPagesHost::Calibration() {
  wizard_.ClearSetupMarks();
  TakeDrafts();
  // state_ outlives a branch, so what an earlier calibration left active is cleared here.
  state_.CalibrationUnits.active = false;
  return PageId::kCalibrationType;
}

std::unique_ptr<SetupPage> SetupPagesHost::Open(PageId id) {
  env_.multi_gauge = station_.app().MultiGauge;
  // At most four pages are tried, so pages that pass on to each other cannot loop for ever; after
  // the fourth the result is nullptr.
  for (int hops = 0; hops < 4; ++hops) {
    std::unique_ptr<SetupPage> page = MakeSetupPage(id, env_, state_);
    if (!page) return nullptr;
    page->Show();
    if (page->Redirect() == PageId::kStay) return page;
    id = page->Redirect();
  }
  return nullptr;
}

PageId SetupPagesHost::Next(SetupPage& page) {
  const PageId next = page.Next();
  // Copied after page.Next(), which may have changed the kind.
  wizard_.CalibrationKind = state_.CalibrationKind;
  return next;
}

// The walk is built afresh on each call. For one gauge outside burst mode it has 7 pages, and
// kHardwareSetup is {3, 7}; in burst mode the same page is {4, 8}. Several gauges with a port to
// offer add 3 pages.
std::pair<int, int> SetupPagesHost::StepOf(PageId id) const {
  std::vector<PageId> walk = {PageId::kModeSetup};
  // Read from the draft, so the count follows the mode before the instrument has been given it.
  if (draft_instrument_.RunMode == "BURST") walk.push_back(PageId::kBurstSetup);
  for (PageId p : {PageId::kTimeSetup, PageId::kHardwareSetup, PageId::kUnitsSetup,
                   PageId::kSiteInformation, PageId::kOutputFormat, PageId::kWireless})
    walk.push_back(p);
  if (station_.app().MultiGauge == 1) {
    // The data port pages pass on when no port is free, as Open does.
    if (env_.list_ports && !env_.list_ports().empty()) {
      walk.push_back(PageId::kRadioDataPort);
      walk.push_back(PageId::kGprsDataPort);
    }
    walk.push_back(PageId::kStationSetup);
  }
  const auto at = std::find(walk.begin(), walk.end(), id);
  if (at == walk.end()) return {0, 0};
  return {static_cast<int>(at - walk.begin()) + 1, static_cast<int>(walk.size())};
}

PageId SetupPagesHost::Back(SetupPage& page) {
  const PageId back = page.Back();
  wizard_.CalibrationKind = state_.CalibrationKind;
  return back;
}

}  // namespace hl
