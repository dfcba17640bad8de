#pragma once
// What the communications wizard decides: leaving live mode, choosing the main port, connecting
// to the instrument, the summary of what it reported, setting it running, changing its rate and
// pairing its Bluetooth module. The pages only show what this returns and forward their buttons.
//
// Every sequence runs to completion inside the click that started it, pausing with events; a
// second click that arrives during one of those pauses starts nothing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Station.h"
#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkControl.h"
#include "instrument/LoggedUpload.h"
#include "instrument/SetupWriter.h"

namespace hl {

// The lines of the "Communications Established!" page.
struct WizardSummary {
  std::string established_with;  // "<family> S/N <serial>."
  std::string link;              // "RS232 @ 115200 baud."
  std::string mode;
  std::string sampling_rate;
  std::string burst_period;
  std::string burst_interval;
  bool burst_lines_visible = false;  // the rate and the two burst lines
  std::string volts;
  std::string memory;
  std::string sensor1;
  std::string sensor2;
  bool change_baud_visible = true;
  bool instrument_error = false;  // the "Instrument Error!" dialog is due
};

class CommsWizard {
 public:
  enum class ConnectResult { kEstablished, kFailed, kBusy };

  // available_ports is the list the main window built at start-up.
  CommsWizard(Station& station, InstrumentContext& ctx, LinkControl& link_control,
              const std::vector<std::string>& available_ports);
  CommsWizard(const CommsWizard&) = delete;
  CommsWizard& operator=(const CommsWizard&) = delete;

  // The warning dialog. "Next" leaves live mode: every display window closed, collection stopped
  // and the dialogue reset for a fresh connection. "Back" runs the start-up sequence again, which
  // resumes live mode. False when another sequence is running.
  bool LeaveLiveMode();
  bool ResumeLiveMode();

  // "Setup Com Port" on show: the ports to choose from, the stored type and the rates it offers,
  // and the rate to preselect.
  struct PortPage {
    std::vector<std::string> ports;
    LinkType type = LinkType::Rs232;
    std::vector<int> rates;
    int rate = 115200;
  };
  PortPage ShowPortPage();
  // Picking a type: the rates it offers and the one preselected; sets the two modes.
  LinkControl::LinkTypeChoice PickLinkType(LinkType type) {
    return link_control_.ApplyLinkType(type);
  }
  // "Next": the main port closed, then the chosen port, type and rate applied and the
  // configuration written. A name that does not read as "COM<n>" gives the conversion error and
  // applies nothing more.
  std::optional<std::string> ChooseMainPort(const std::string& port_name, LinkType type, int rate);

  // "Communicate" > "Next": open the main port, interrupt, and on an answer interrogate
  // everything with the version and the file table.
  ConnectResult Connect();
  // "Back" on that page.
  void AbandonConnect() { ctx_.link.AttemptCounter = kAttemptsDone; }

  // Whether the failure page shows the power-source line instead of its advice, from what status
  // panel 1 holds.
  static bool PowerSourceReported(const std::string& line_panel);

  static WizardSummary Summary(const InstrumentSettings& instrument, const LinkSettings& links);
  // The "Instrument Error!" text for an InstrumentErrors word.
  static std::string InstrumentErrorText(int errors);

  // "Prepare to Run" > "Next": back to live mode with the display layout reopened and the
  // instrument logging. "Change Baud Rate" > "Next". "Pair Bluetooth". False when another
  // sequence is running.
  bool Run();
  bool ChangeBaudRate(int rate);
  bool PairBluetooth();
  // The upload screen's "Upload Files": the entries into <root>/Data/Logged/<serial>/<day>/.
  // Nothing when another sequence runs.
  // The upload screen's "Erase Memory": asks twice through `confirm`; when both are answered
  // Yes, erases with `progress` stepping (one step of 100 per tick of the progress timer), then
  // interrogates again (with the file table after an erase). False when another sequence runs.
  bool EraseInstrumentMemory(const std::function<bool(const std::string&)>& confirm,
                             const std::function<void(int)>& progress);
  std::optional<UploadReport> UploadFiles(const std::vector<FileLogEntry>& entries,
                                          UploadPrompter& prompter,
                                          std::function<void(int64_t, int64_t)> progress);

  // "Instrument Monitor" on show: the terminal takes every byte of the main port (the collectors
  // see none of them) and, unless the page was opened for pairing, the instrument runs its
  // calibration check. False, and no terminal, when another sequence is running.
  bool ShowMonitor(std::function<void(std::string_view)> terminal);
  // What is typed into the terminal goes to the instrument as it is typed.
  void MonitorKeys(std::string_view keys);
  // "Next": the terminal off and the instrument interrupted; the summary page follows whatever
  // the interrupt's outcome. False when another sequence is running.
  bool MonitorNext();
  // "Back": the terminal off, and the page to go back to; nothing while another sequence runs.
  enum class MonitorReturn { kSummary, kUserCalibration, kSiteCalibration };
  std::optional<MonitorReturn> MonitorBack();
  // The terminal off, as when the page is closed by its close box.
  void StopMonitor();

  bool Running() const { return running_; }
  int PairingRequested = 0;
  // 0 none, 1 user, 2 site, 3 radar: the calibration chosen last, where the monitor's "Back" goes.
  int CalibrationKind = 0;

  const InstrumentSettings& Instrument() const { return ctx_.instrument; }
  const LinkSettings& Links() const { return ctx_.links; }
  InterrogationControls& Controls() { return controls_; }
  SetupMarks& Marks() { return marks_; }
  Interrogation& GetInterrogation() { return interrogation_; }

  // The main window's parts: the start-up timer's handler is the main window's; a new entry of
  // its display-window table.
  std::function<void()> append_window_entry;

 private:
  class Guard;
  void StartRun();
  void RequestPairing();
  void StartCalibrationCheck();

  Station& station_;
  InstrumentContext& ctx_;
  LinkControl& link_control_;
  const std::vector<std::string>& available_ports_;
  CommandSet commands_;
  InterrogationControls controls_;
  SetupMarks marks_;
  Interrogation interrogation_;
  bool running_ = false;
};

}  // namespace hl
