#include "app/CommsWizard.h"

#include <algorithm>
#include <cstdio>

#include "core/LinkState.h"
#include "instrument/BurstPresets.h"

namespace hl {
// Marks a sequence as running for its whole length.
class CommsWizard::Guard {
 public:
  explicit Guard(bool& flag) : flag_(flag), acquired_(!flag) { flag_ = true; }
  // A sequence that starts clears the operator's cancel of the one before.
  Guard(bool& flag, LinkState& link) : Guard(flag) {
    if (acquired_) link.CancelRequested = false;
  }
  ~Guard() {
    if (acquired_) flag_ = false;
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  bool Acquired() const { return acquired_; }

 private:
  bool& flag_;
  bool acquired_;
};

CommsWizard::CommsWizard(Station& station, InstrumentContext& ctx, LinkControl& link_control,
                         std::vector<std::string>& available_ports)
    : station_(station),
      ctx_(ctx),
      link_control_(link_control),
      available_ports_(available_ports),
      commands_(ctx, link_control),
      interrogation_(ctx, link_control, commands_, controls_) {}

bool CommsWizard::LeaveLiveMode() {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) return false;
  ctx_.link.LinkStep = LinkStep::kLeavingLive;
  ctx_.scheduler.ProcessEvents();
  // A read that reads nothing: it only closes the windows and stops every collector.
  station_.ReadIniFile(Station::kNoRead, true);
  ctx_.link.LinkStep = LinkStep::kFirstQuestion;
  controls_.ReadVersion = 1;
  return true;
}

void CommsWizard::Interrupt() {
  link_control_.InterruptInstrument();
  if (ctx_.link.InterruptAnswered) {
    held_ = true;
    connect_failed_ = false;
  }
}

bool CommsWizard::ReleaseInstrument() {
  if (!held_) return true;
  ctx_.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Stop();
  ctx_.cycle.LineCollector().Disable();
  ctx_.cycle.PromptCollector().Disable();
  // A command cut short (a write that failed half way) is cancelled first, so that it cannot
  // run into this one.
  const bool written = ctx_.MainPort().IsOpen() &&
                       link_control_.WriteRaw(std::string(command::kLineCancel) + "\r\n") &&
                       link_control_.WriteCommandText(command::kRun, LinkControl::Stop::kNever);
  held_ = false;
  if (written) {
    ctx_.status.SetPanel(StatusSink::kActivity, "Instrument Running");
    return true;
  }
  ctx_.status.Report(MessageLevel::kWarning, "instrument",
                     "Instrument not logging: set it running in the wizard");
  return false;
}

bool CommsWizard::ResumeLiveMode() {
  if (running_) return false;
  {
    Guard guard(running_, ctx_.link);
    // Left after a write cut short: settled as "Run" settles it, before the instrument logs.
    if (held_ && !unconfirmed_.empty()) {
      Interrupt();
      SettleCutWrite();
    }
    ReleaseInstrument();
  }
  // The main window's start-up sequence runs on the start-up timer's tick.
  station_.cycle().GetTimer(AcquisitionCycle::kStartUpTimer).Start();
  return true;
}

CommsWizard::PortPage CommsWizard::ShowPortPage() {
  PortPage page;
  available_ports_.clear();
  link_control_.ListSerialPorts(available_ports_);
  // The main port, open since an earlier connection, cannot be opened again to be listed.
  const std::string main = ComPortName(ctx_.links.MainPort);
  if (ctx_.MainPort().IsOpen() &&
      std::find(available_ports_.begin(), available_ports_.end(), main) == available_ports_.end()) {
    auto at = available_ports_.begin();
    while (at != available_ports_.end() && ComPortNumber(*at).value_or(0) < ctx_.links.MainPort)
      ++at;
    available_ports_.insert(at, main);
  }
  page.ports = available_ports_;
  page.type = ctx_.links.Type;
  // RS232 offers every rate and sets no mode, so only another stored type is applied.
  LinkControl::LinkTypeChoice choice;
  if (page.type == LinkType::Rs232)
    choice.rates.assign(kInstrumentRates.begin(), kInstrumentRates.end());
  else
    choice = link_control_.ApplyLinkType(page.type);
  page.rates = choice.rates;
  page.rate = page.rates.empty() ? 0 : page.rates.front();
  for (int r : page.rates)
    if (r == ctx_.links.BaudRate) page.rate = r;
  return page;
}

std::optional<std::string> CommsWizard::ChooseMainPort(const std::string& port_name, LinkType type,
                                                       int rate) {
  FramedPort& port = ctx_.MainPort();
  port.Close();
  ctx_.cycle.LineCollector().Disable();
  ctx_.cycle.PromptCollector().Disable();

  // Nothing chosen yet: the page says what to do rather than how a conversion failed.
  if (port_name.empty()) return std::string("Choose a port");
  const std::optional<int> com = ComPortNumber(port_name);
  if (!com)
    return "'" + (port_name.size() > 3 ? port_name.substr(3) : std::string()) +
           "' is not a valid integer value";

  ctx_.links.MainPort = *com;
  ctx_.links.Type = type;
  ctx_.links.BaudRate = rate;
  port.SetBaudRate(rate);
  if (auto failure = station_.WriteIniFile()) station_.ReportWriteFailure(*failure);
  return std::nullopt;
}

CommsWizard::ConnectResult CommsWizard::Connect() {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) return ConnectResult::kBusy;
  ctx_.link.LinkStep = LinkStep::kFirstQuestion;
  // Opening the port disarms the reply framer and frames it for commands.
  link_control_.OpenMainPort();
  link_control_.waking = waking;
  Interrupt();
  link_control_.waking = nullptr;
  if (ctx_.Stopping()) return ConnectResult::kCancelled;
  if (!ctx_.link.InterruptAnswered) {
    connect_failed_ = true;
    return ConnectResult::kFailed;
  }

  ctx_.scheduler.PauseWithEvents(link_control_.FirstInterruptExtraPauseMs());
  if (ctx_.Stopping()) return ConnectResult::kCancelled;
  controls_.ReadVersion = 1;
  controls_.QuestionScope = 0;
  controls_.ReadFileTable = 1;
  interrogation_.progress = progress;
  const InterrogationResult result = interrogation_.Interrogate();
  if (result.Answered()) station_.MarkUnitsInterrogated();
  interrogation_.progress = nullptr;
  ctx_.scheduler.ProcessEvents();
  controls_.QuestionScope = 1;
  controls_.ReadFileTable = 0;
  if (result.stopped) return ConnectResult::kCancelled;
  // Settings nobody answered are not the instrument's: the summary is not shown.
  connect_failed_ = !result.Answered();
  return result.Answered() ? ConnectResult::kEstablished : ConnectResult::kFailed;
}

bool CommsWizard::PowerSourceReported(const std::string& line_panel) {
  return line_panel.find(kPowerSourceMessage) != std::string::npos;
}

WizardSummary CommsWizard::Summary(const InstrumentSettings& in, const LinkSettings& links) {
  WizardSummary s;
  s.established_with = in.FamilyName + " S/N " + std::to_string(in.SerialNumber) + ".";
  s.link =
      std::string(LinkTypeLabel(links.Type)) + " @ " + std::to_string(links.BaudRate) + " baud.";
  s.mode = "Sampling Mode : " + in.RunMode;
  s.sampling_rate = std::string("Sampling Rate : ") + (in.RadarFitted == 1 ? "0.1 Hz" : "0.5 Hz");
  s.burst_lines_visible = in.RunMode == "BURST";
  const BurstWords burst = DescribeBurst(in.BurstPreset, in.UserBurstPeriod, in.UserBurstInterval);
  if (!burst.period.empty()) {
    s.burst_period = "Burst Period : " + burst.period;
    s.burst_interval = "Burst Interval : " + burst.interval;
  }
  s.volts = "Battery Volts : " + in.PsuVolts + " V";
  if (in.MemoryUsed <= 0) {
    s.memory = "Memory Free : 100%";
  } else {
    // More used than fitted leaves no whole share of the memory free: shown as 0.
    const int64_t shares = in.MemoryFitted / in.MemoryUsed;
    const int64_t free = shares == 0 ? 0 : 100 - 100 / shares;
    char field[32];
    std::snprintf(field, sizeof field, "%8lld", static_cast<long long>(free));
    s.memory = std::string("Memory Free : ") + field + " %";
  }
  if (in.RadarFitted == 1)
    s.sensor1 = "Radar Enabled";
  else if (in.PressureFitted == 1)
    s.sensor1 = "Pressure Transducer Enabled";
  if (in.CtProbeFitted == 1)
    s.sensor2 = "Kelpie Enabled";
  else if (in.MetInput == 1)
    s.sensor2 = "Met Input Enabled";
  s.change_baud_visible = links.Type != LinkType::Bluetooth;
  s.instrument_error = in.InstrumentErrors > 0;
  return s;
}

std::string CommsWizard::InstrumentErrorText(int errors) {
  std::string text;
  if (errors & Interrogation::kTimeIncorrect) text += " Instrument Time Incorrect";
  return text;
}

bool CommsWizard::Run() {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) return false;
  ctx_.link.LinkStep = LinkStep::kLive;
  if (append_window_entry) append_window_entry();
  station_.ReadIniFile(Station::kLayoutRead);
  Interrupt();
  SettleCutWrite();
  // A failed interrupt does not stop the run: the command goes out anyway.
  StartRun();
  return true;
}

namespace {

// Settings whose earlier value can be given back: not the calibration heights (each takes a fresh
// reading), the calibration itself, the clock or the erase.
bool Restorable(Setting s) {
  return s != Setting::SiteCalLow && s != Setting::SiteCalHigh && s != Setting::SiteCal &&
         s != Setting::RtcTime && s != Setting::EraseMemory;
}

}  // namespace

void CommsWizard::SettleCutWrite() {
  if (unconfirmed_.empty() || !ctx_.link.InterruptAnswered || ctx_.Stopping()) return;
  SetupMarks marks;
  for (Setting s : unconfirmed_)
    if (Restorable(s)) marks.Mark(s);
  const std::string question =
      "The last set-up write was cut short or not read back" +
      (cut_short_.empty() ? "" : " (" + cut_short_ + ")") +
      ".\n\nRestore the earlier settings in the instrument? Otherwise the configuration and the "
      "labels take what the instrument holds now.";
  if (restore_earlier && restore_earlier(question)) {
    // Written from the settings the configuration held before the cut (a connection since may
    // have read the instrument's into it).
    const int erase = controls_.ReadFileTable;
    controls_.ReadFileTable = 0;
    SetupWriter writer(ctx_, link_control_, commands_, controls_, marks);
    writer.SetSource(&earlier_instrument_, &earlier_stations_);
    const SetupResult restored = writer.WriteSetup();
    controls_.ReadFileTable = erase;
    if (!restored.Ended()) return;  // cut again: still to be settled
    std::string said = "Earlier settings restored in the instrument";
    if (!restored.Complete()) said += ", except: " + restored.Problem();
    ctx_.status.Report(restored.Complete() ? MessageLevel::kInfo : MessageLevel::kWarning,
                       "instrument", said);
  }
  // What the instrument uses now, restored or not, becomes the configuration's before the first
  // sample is logged.
  controls_.QuestionScope = 0;
  if (interrogation_.Interrogate().Answered()) {
    unconfirmed_.clear();
    cut_short_.clear();
    station_.MarkUnitsInterrogated();
    if (auto failure = station_.WriteIniFile()) station_.ReportWriteFailure(*failure);
  }
  controls_.QuestionScope = 1;
}

void CommsWizard::StartRun() {
  ctx_.Busy(true);
  ctx_.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Stop();
  ctx_.cycle.StartLiveMode();
  ctx_.status.SetPanel(StatusSink::kActivity, "Run Instrument");
  ctx_.status.SetPanel(StatusSink::kLine, command::kRun);
  link_control_.WriteCommandText(command::kRun, LinkControl::Stop::kNever);
  held_ = false;
  ctx_.status.SetPanel(StatusSink::kActivity, "Instrument Running");
  ctx_.status.SetPanel(StatusSink::kLine, "");
  ctx_.Busy(false);
}

bool CommsWizard::ChangeBaudRate(int rate) {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) return false;
  ctx_.Busy(true);
  const int old_rate = ctx_.links.BaudRate;
  ctx_.links.BaudRate = rate;
  ctx_.link.LinkStep = LinkStep::kLive;
  Interrupt();
  // Cancelled before the command went out: the port and the instrument keep the old rate.
  if (!ctx_.Stopping()) link_control_.ChangeInstrumentBaud(rate);
  if (ctx_.MainPort().BaudRate() != rate) ctx_.links.BaudRate = old_rate;
  if (ctx_.link.InterruptAnswered) {
    held_ = true;
    connect_failed_ = false;
  }
  // Back to the summary, not to live mode: no reply is awaited and no live line is filed, and
  // the instrument, at its prompt, is held there until the wizard is left.
  ctx_.link.LinkStep = LinkStep::kInterrogated;
  ctx_.cycle.LineCollector().Disable();
  if (held_ && !ctx_.scheduler.StopRequested())
    ctx_.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Start();
  ctx_.Busy(false);
  return true;
}

bool CommsWizard::PairBluetooth() {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) return false;
  ctx_.Busy(true);
  PairingRequested = 1;
  Interrupt();
  RequestPairing();
  ctx_.Busy(false);
  return true;
}

std::optional<UploadReport> CommsWizard::UploadFiles(
    const std::vector<FileLogEntry>& entries, UploadPrompter& prompter,
    std::function<void(int64_t, int64_t)> progress) {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) return std::nullopt;
  ctx_.Busy(true);
  LoggedUpload upload(ctx_, link_control_, prompter);
  upload.SetOnProgress(std::move(progress));
  UploadReport report = upload.Upload(entries, station_.Root() + "/Data/Logged");
  ctx_.Busy(false);
  return report;
}

bool CommsWizard::EraseInstrumentMemory(const std::function<bool(const std::string&)>& confirm,
                                        const std::function<void(int)>& progress) {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) return false;
  not_erased_.clear();
  bool asked = false;
  bool erased = false;
  bool port_closed = false;
  std::string erase_problem;
  if (confirm("This will erase all data from instrument, Do you wish to continue ?") &&
      confirm("Memory erase final confirmation")) {
    const int64_t used = ctx_.instrument.MemoryUsed;
    std::unique_ptr<Timer> ticker = ctx_.scheduler.CreateTimer();
    int steps = 0;
    ticker->SetInterval(used < 1 ? 40 : used / 18300 + 40);
    ticker->SetOnTimeout([&] {
      if (steps < 100) progress(++steps);
    });
    ticker->Start();
    controls_.QuestionScope = 1;
    controls_.ReadFileTable = 1;
    marks_.Clear(Setting::StationId, Setting::AirTemperatureUnits);
    marks_.Unmark(Setting::RtcTime);
    SetupWriter writer(ctx_, link_control_, commands_, controls_, marks_);
    erasing_ = true;
    const SetupResult erase = writer.WriteSetup();
    erasing_ = false;
    ticker->Stop();
    progress(100);
    erased = erase.Complete();
    port_closed = erase.port_closed;
    erase_problem = erase.Problem();
    asked = true;
  }
  const InterrogationResult read = interrogation_.Interrogate();
  if (read.Answered()) station_.MarkUnitsInterrogated();
  controls_.ReadFileTable = 0;
  if (asked) {
    // Only the file table read afterwards tells whether the memory was erased: an instrument
    // busy with something else ignores "$CLR" without a word.
    const bool emptied = read.Answered() && ctx_.instrument.FileCount == 0;
    port_closed = port_closed || read.port_closed;
    if (erased && emptied) {
      ctx_.status.SetPanel(StatusSink::kActivity, "Memory Erased");
    } else if (port_closed) {
      // The device went before the file table said what became of the erase: the memory may or
      // may not be empty, and the next connection's file table will tell.
      const std::string why = "the instrument port closed before the file table was read again";
      ctx_.status.SetPanel(StatusSink::kActivity, "Memory erase not confirmed");
      ctx_.status.SetPanel(StatusSink::kLine, why);
      not_erased_ = "Memory erase not confirmed: " + why;
      ctx_.status.Report(MessageLevel::kWarning, "instrument", not_erased_);
    } else {
      const std::string why = !read.Answered()         ? "The file table could not be read again"
                              : !erase_problem.empty() ? erase_problem
                              : ctx_.instrument.FileCount > 0
                                  ? std::to_string(ctx_.instrument.FileCount) + " files remain"
                                  : "The erase was not acknowledged";
      ctx_.status.SetPanel(StatusSink::kActivity, "Memory not erased");
      ctx_.status.SetPanel(StatusSink::kLine, why);
      // Said where it stays: the screen shows it too, and the status bar is soon overwritten.
      not_erased_ = "Memory not erased: " + why;
      ctx_.status.Report(MessageLevel::kWarning, "instrument", not_erased_);
    }
  }
  return true;
}

void CommsWizard::RequestPairing() {
  ctx_.Busy(true);
  ctx_.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Stop();
  PacketFramer& replies = ctx_.cycle.LineCollector();
  replies.SetFraming(kReplyFraming);
  ctx_.status.SetPanel(StatusSink::kActivity, "Pair Bluetooth");
  ctx_.status.SetPanel(StatusSink::kLine, command::kBluetoothPairing);
  replies.Enable();
  link_control_.WriteCommandText(command::kBluetoothPairing);
  ctx_.status.SetPanel(StatusSink::kActivity, "Instrument in Bluetooth Pair Mode");
  ctx_.status.SetPanel(StatusSink::kLine, "");
  ctx_.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Start();
  ctx_.Busy(false);
}

bool CommsWizard::ShowMonitor(std::function<void(std::string_view)> terminal) {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) return false;
  ctx_.MainPort().SetDiverter(std::move(terminal));
  if (PairingRequested != 1) StartCalibrationCheck();
  return true;
}

void CommsWizard::StartCalibrationCheck() {
  ctx_.Busy(true);
  // The keep-alive's "#" would end the check: it stays off while the check runs.
  ctx_.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Stop();
  checking_ = true;
  // Armed as for live lines, although the terminal takes the bytes while the page is shown.
  PacketFramer& replies = ctx_.cycle.LineCollector();
  replies.SetFraming(kLiveLineFraming);
  replies.Enable();
  ctx_.status.SetPanel(StatusSink::kLine, command::kCalibrationCheck);
  link_control_.WriteCommandText(command::kCalibrationCheck);
  ctx_.status.SetPanel(StatusSink::kActivity, "Running Cal Check");
  ctx_.status.SetPanel(StatusSink::kLine, "");
  ctx_.Busy(false);
}

void CommsWizard::MonitorKeys(std::string_view keys) {
  link_control_.WriteRaw(keys);
}

void CommsWizard::StopMonitor() {
  ctx_.MainPort().SetDiverter(nullptr);
  // A check still running would make the instrument deaf to the next upload or erase: it is
  // ended, and the keep-alive holds the instrument at its prompt again.
  if (checking_ && !running_) {
    Guard guard(running_, ctx_.link);
    EndCalibrationCheck();
  }
}

void CommsWizard::EndCalibrationCheck() {
  checking_ = false;
  ctx_.cycle.LineCollector().Disable();
  Interrupt();
  if (held_ && !ctx_.scheduler.StopRequested())
    ctx_.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Start();
}

bool CommsWizard::MonitorNext() {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) return false;
  ctx_.Busy(true);
  ctx_.MainPort().SetDiverter(nullptr);
  // Pairing is over once the page is left, whichever way.
  PairingRequested = 0;
  EndCalibrationCheck();
  ctx_.Busy(false);
  return true;
}

void CommsWizard::ClearSetupMarks() {
  controls_.ReadFileTable = 0;
  marks_.Clear(Setting::StationId, Setting::BluetoothOnPeriod);
  marks_.Unmark(Setting::RtcTime);
}

SetupResult CommsWizard::WriteSetup(const InstrumentSettings* source,
                                    const std::array<StationRecord, kStations>* source_stations) {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) {
    SetupResult busy;
    busy.stopped = true;
    return busy;
  }
  SetupWriter writer(ctx_, link_control_, commands_, controls_, marks_);
  writer.SetSource(source, source_stations);
  SetupResult result = writer.WriteSetup();
  // Settings that reached the instrument are its own now, but not the configuration's until a
  // read-back: after a cut, or when the read-back that follows cannot be made (the device gone),
  // the operator chooses what to keep before it is set running.
  std::vector<Setting> changed = result.written;
  // The one in progress may have been taken before the cut reached it.
  if (!result.Ended() && !result.not_written.empty()) changed.push_back(result.not_written.front());
  if (!result.written.empty()) {
    if (unconfirmed_.empty()) {
      // What the configuration holds before any of them is read back: the earlier settings.
      earlier_instrument_ = ctx_.instrument;
      earlier_stations_ = ctx_.stations;
    }
    for (Setting s : changed)
      if (std::find(unconfirmed_.begin(), unconfirmed_.end(), s) == unconfirmed_.end())
        unconfirmed_.push_back(s);
    cut_short_ = result.CutShort();
  }
  return result;
}

bool CommsWizard::ReadBack(int scope) {
  Guard guard(running_, ctx_.link);
  if (!guard.Acquired()) return false;
  controls_.QuestionScope = scope;
  const InterrogationResult result = interrogation_.Interrogate();
  read_back_port_closed_ = result.port_closed;
  if (result.Answered()) {
    station_.MarkUnitsInterrogated();
    // Read back: what was written is the configuration's now. The calibration pages' questions
    // cover the calibration pages' settings only.
    std::erase_if(unconfirmed_, [scope](Setting s) {
      return scope == 0 || s == Setting::PressureUnits || s == Setting::UserPressureCalibration ||
             s == Setting::SiteCalLow || s == Setting::SiteCalHigh || s == Setting::SiteCal ||
             s == Setting::RadarDatum || s == Setting::RadarRange;
    });
    if (unconfirmed_.empty()) cut_short_.clear();
  }
  ctx_.scheduler.ProcessEvents();
  if (scope != 0) controls_.QuestionScope = 0;
  return result.Answered();
}

std::optional<CommsWizard::MonitorReturn> CommsWizard::MonitorBack() {
  if (running_) return std::nullopt;
  StopMonitor();  // the check ends here too
  if (PairingRequested == 1) {
    PairingRequested = 0;
    return MonitorReturn::kSummary;
  }
  if (CalibrationKind == 1) return MonitorReturn::kUserCalibration;
  if (CalibrationKind == 2) return MonitorReturn::kSiteCalibration;
  // Only the user and site calibrations lead here; anything else goes back to the summary.
  return MonitorReturn::kSummary;
}

}  // namespace hl
