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
  // kCancelled: the operator cancelled or the program is stopping; back to "Setup Com Port".
  enum class ConnectResult { kEstablished, kFailed, kBusy, kCancelled };

  // available_ports is the main window's list of ports, built again each time the port page
  // shows.
  CommsWizard(Station& station, InstrumentContext& ctx, LinkControl& link_control,
              std::vector<std::string>& available_ports);
  CommsWizard(const CommsWizard&) = delete;
  CommsWizard& operator=(const CommsWizard&) = delete;

  // The warning dialog. "Next" leaves live mode: every display window closed, the instrument
  // port's collection stopped (the data ports keep filing their stations) and the dialogue reset
  // for a fresh connection. "Back" runs the start-up sequence again, which
  // resumes live mode; an instrument held at its prompt is set logging again first. It is also
  // how the wizard is left by any way other than "Run". False when another sequence is running.
  bool LeaveLiveMode();
  bool ResumeLiveMode();

  // Whether the instrument was woken into its prompt and has not been set running since.
  bool InstrumentHeld() const { return held_; }
  // Whether the last "Communicate" ended without an answer ("Communications Failed!"): the port
  // may still be open, but nothing says an instrument is on it.
  bool LastConnectFailed() const { return connect_failed_; }
  // Sets an instrument held at its prompt logging again ("#028"), whatever a stop request says;
  // true when it is logging as far as we know. Otherwise status panel 1 says plainly that it is
  // not logging.
  bool ReleaseInstrument();

  // The operator's "Cancel" of the sequence that runs now: it ends at its next pause. An erase
  // under way is the exception: the instrument erases whatever the program does, so the program
  // waits for its answer and reads the file table again (only the program stopping ends it).
  void Cancel() {
    if (!erasing_) ctx_.link.CancelRequested = true;
  }
  // Whether the program is stopping (Exit, the close box, SIGTERM).
  bool ProgramStopping() const { return ctx_.scheduler.StopRequested(); }
  // Interrogation progress on the "Communicate" page: steps done and steps in all.
  std::function<void(int done, int total)> progress;
  // While "Communicate" waits for the instrument to wake: the seconds left before it gives up.
  std::function<void(int seconds_left)> waking;

  // "Setup Com Port" on show: the ports to choose from (listed afresh, so that an adapter plugged
  // in since is offered; the main port, held open by us, stays offered), the stored type and the
  // rates it offers, and the rate to preselect.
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
  // everything with the version and the file table. Established only when the instrument
  // answered the interrogation too.
  ConnectResult Connect();
  // "Back" on that page.
  void AbandonConnect() { ctx_.link.AttemptCounter = kAttemptsDone; }

  // Whether the failure page shows the power-source line instead of its advice, from what status
  // panel 1 holds.
  static bool PowerSourceReported(const std::string& line_panel);
  // Whether the instrument answered the last interrupt with the power-source message: the
  // failure page then shows only that it is initialising.
  bool InstrumentInitialising() const { return ctx_.link.PowerSourceReported; }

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
  // After an erase that was asked for and did not empty the memory: "Memory not erased: " and
  // why ("Memory erase not confirmed: " when the port closed on the way); empty
  // otherwise.
  const std::string& NotErased() const { return not_erased_; }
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

  // "Change Setup" and "Calibration" on the summary page: no erase, and the marks of settings 1
  // to 16 and of the clock cleared (the sensor and radar marks stay for the run).
  void ClearSetupMarks();
  // The set-up and calibration pages' sequences: writing the marked settings (from `source`,
  // the pages' copies, when given), and reading back every question (scope 0) or the calibration
  // ones (scope 1). Nothing, a stopped result and false, while another sequence runs; ReadBack is
  // also false when it was stopped or nothing answered.
  SetupResult WriteSetup(const InstrumentSettings* source = nullptr,
                         const std::array<StationRecord, kStations>* source_stations = nullptr);
  bool ReadBack(int scope);
  // The last ReadBack ended because the instrument port closed (the device went away).
  bool ReadBackPortClosed() const { return read_back_port_closed_; }

  bool Running() const { return running_; }
  // After a write cut short or not read back, before the instrument is set running ("Run", or the
  // wizard left): the operator's choice, asked with what was written and what not. True puts the
  // earlier settings (the configuration's) back into the instrument; false, or no one to ask, keeps
  // what the instrument holds. Either way the instrument is then read back, so that the
  // configuration and the labels say what it uses.
  std::function<bool(const std::string& question)> restore_earlier;
  // Whether settings from a write cut short still await that choice and read-back.
  bool CutWriteUnsettled() const { return !unconfirmed_.empty(); }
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
  // InterruptInstrument, remembering an instrument that answered as held at its prompt.
  void Interrupt();
  void StartRun();
  void RequestPairing();
  void StartCalibrationCheck();
  // Interrupts the instrument out of its calibration check (or pairing) and restarts the
  // keep-alive.
  void EndCalibrationCheck();
  // The operator's choice after a write cut short, then the read-back; nothing when no write was
  // cut or the instrument did not answer.
  void SettleCutWrite();

  Station& station_;
  InstrumentContext& ctx_;
  LinkControl& link_control_;
  std::vector<std::string>& available_ports_;
  CommandSet commands_;
  InterrogationControls controls_;
  SetupMarks marks_;
  Interrogation interrogation_;
  bool running_ = false;
  bool held_ = false;
  bool read_back_port_closed_ = false;
  bool connect_failed_ = false;
  bool checking_ = false;  // the calibration check runs on the monitor
  std::string not_erased_;
  bool erasing_ = false;  // "$CLR" is on its way or awaits its answer
  // Settings a write cut short may have changed in the instrument (those it acknowledged and the
  // one in progress), in the order of writing, and what the cut left said.
  std::vector<Setting> unconfirmed_;
  std::string cut_short_;
  // The settings before the first of them reached the instrument: what "restore" writes.
  InstrumentSettings earlier_instrument_;
  std::array<StationRecord, kStations> earlier_stations_;
};

}  // namespace hl
