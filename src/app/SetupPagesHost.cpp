#include "app/SetupPagesHost.h"

namespace hl {

SetupPagesHost::SetupPagesHost(Station& station, CommsWizard& wizard, LinkControl& link_control)
    : station_(station),
      wizard_(wizard),
      link_control_(link_control),
      env_(station.instrument, station.stations, wizard.Marks(), station.links) {
  env_.write_setup = [this] { wizard_.WriteSetup(); };
  env_.interrogate = [this](int scope) { wizard_.ReadBack(scope); };
  env_.write_configuration = [this] {
    if (auto failure = station_.WriteIniFile()) station_.ReportWriteFailure(*failure);
  };
  env_.list_ports = [this] {
    std::vector<std::string> ports;
    link_control_.ListSerialPorts(ports);
    return ports;
  };
  env_.open_data_port = [this](PortId port) { station_.OpenDataPort(port); };
}

PageId SetupPagesHost::ChangeSetup() {
  wizard_.ClearSetupMarks();
  return PageId::kModeSetup;
}

PageId SetupPagesHost::Calibration() {
  wizard_.ClearSetupMarks();
  state_.CalibrationUnits.active = false;
  return PageId::kCalibrationType;
}

std::unique_ptr<SetupPage> SetupPagesHost::Open(PageId id) {
  env_.multi_gauge = station_.app.MultiGauge;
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
  wizard_.CalibrationKind = state_.CalibrationKind;
  return next;
}

PageId SetupPagesHost::Back(SetupPage& page) {
  const PageId back = page.Back();
  wizard_.CalibrationKind = state_.CalibrationKind;
  return back;
}

}  // namespace hl
