/*
 * Fetches logged files from an instrument in one blocking call. Upload() builds a ToolStation on a
 * throwaway folder, interrupts the instrument, reads its file table, picks the wanted rows, hands
 * them to LoggedUpload and ends by sending the instrument back to logging. Signals travel through
 * one shared flag: the handler sets it, a timer of StopOnSignal turns it into a stop request on
 * the scheduler, and Upload() reads it for its messages and exit status.
 */
#include "Upload.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <memory>
#include <ostream>

#include "MainPort.h"
#include "ToolStation.h"
#include "app/Station.h"
#include "base/QtScheduler.h"
#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkControl.h"
#include "instrument/LoggedUpload.h"

namespace hl::tool {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

// A signal handler may do very little, so it just stores to a sig_atomic_t; RequestStop() is
// called from the timer instead, in ordinary code.
void OnStopSignal(int) {
  g_stop_signal = 1;
}

// SIGTERM and SIGINT, for the command's life, become the station's stop request: the sequence
// under way ends at its next pause (a transfer keeps what arrived as NAME.part) and the
// instrument is still set logging before the command exits.
class StopOnSignal {
 public:
  explicit StopOnSignal(Scheduler& scheduler) : watch_(scheduler.CreateTimer()) {
    // Cleared before the handlers go in, so a signal that lands right after sigaction() is not
    // wiped out.
    g_stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, &old_term_);
    ::sigaction(SIGINT, &action, &old_int_);
    watch_->SetInterval(50);
    watch_->SetOnTimeout([&scheduler] {
      if (g_stop_signal) scheduler.RequestStop();
    });
    watch_->Start();
  }
  ~StopOnSignal() {
    watch_->Stop();
    ::sigaction(SIGTERM, &old_term_, nullptr);
    ::sigaction(SIGINT, &old_int_, nullptr);
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
  bool Signalled() const { return g_stop_signal != 0; }

 private:
  std::unique_ptr<Timer> watch_;
  struct sigaction old_term_ {};
  struct sigaction old_int_ {};
};

// Back to logging, as "Run" does, whatever a stop request says.
void SetLogging(ToolStation& tool) {
  // The order matters: the cycle's timers are stopped before the command goes out, and the 200 ms
  // pause comes before Close(), giving the command time to leave the port.
  tool.station.cycle().StopAllTimers();
  tool.link_control.WriteCommandText(command::kRun, LinkControl::Stop::kNever);
  tool.link_control.PauseWithEvents(200);
  tool.ctx.MainPort().Close();
}

class QuietSink final : public StatusSink {
 public:
  void SetPanel(int, std::string_view) override {}
};

// Scripts cannot answer questions: an existing file is always kept as NAME.BAK.
class KeepBackups final : public UploadPrompter {
 public:
  OverwriteAnswer AskOverwrite(const std::string&) override { return OverwriteAnswer::kYes; }
  bool AskAppend(const std::string&) override { return false; }
};

}  // namespace

int Upload(const UploadOptions& options, std::ostream& out, std::ostream& err) {
  const auto app = StartApplication();
  MainPort main = OpenMainPortProvider(options.port, options.root, options.device);
  const std::string& port_text = main.port_text;

  const QTemporaryDir station_root;
  if (!station_root.isValid()) {
    err << "harbourline-tool: cannot make a temporary folder\n";
    return 2;
  }
  QuietSink status;
  // Built after main, station_root and status, so it is destroyed before them; the station is
  // given main's ports and that folder to work with.
  ToolStation tool(station_root, status, main, options.baud, options.link_type);
  Station& station = tool.station;
  InstrumentContext& ctx = tool.ctx;
  LinkControl& link_control = tool.link_control;
  InterrogationControls& controls = tool.controls;
  Interrogation& interrogation = tool.interrogation;
  // Declared after tool, so its destructor stops the timer and puts the old handlers back while
  // the scheduler still exists.
  const StopOnSignal stop(tool.scheduler);
  if (!link_control.OpenMainPort()) {
    err << "harbourline-tool: cannot open " << port_text << ": " << ctx.MainPort().LastError()
        << "\n";
    return 2;
  }
  station.link_state().LinkStep = LinkStep::kFirstQuestion;
  link_control.InterruptInstrument();
  if (!station.link_state().InterruptAnswered) {
    err << "harbourline-tool: "
        << (stop.Signalled() ? "stopped by a signal"
                             : "the instrument on " + port_text + " did not answer")
        << "\n";
    ctx.MainPort().Close();
    return 1;
  }
  const int64_t settle = link_control.FirstInterruptExtraPauseMs();
  if (settle > 0) link_control.PauseWithEvents(settle);
  controls.ReadVersion = 1;
  controls.QuestionScope = 0;
  controls.ReadFileTable = 1;
  interrogation.Interrogate();
  // The instrument has answered the interrupt by now, so both returns below go through
  // SetLogging() first; a new early return needs it too.
  if (!interrogation.FileTableRead()) {
    err << "harbourline-tool: "
        << (stop.Signalled() ? "stopped by a signal"
                             : "the instrument on " + port_text + " did not give its file table")
        << "\n";
    SetLogging(tool);
    return 1;
  }

  std::vector<FileLogEntry> entries;
  std::vector<std::string> missing;
  // Named as the upload screen names them: several unnamed files must not share one name.
  const std::vector<FileLogEntry> table = UploadScreenRows(station.instrument().FileTable);
  if (options.names.empty()) {
    entries = table;
  } else {
    for (const std::string& name : options.names) {
      // Names must match those from UploadScreenRows() exactly, case included. An unknown name
      // does not stop the rest: with A and X asked for and only A in the table, A is still
      // requested, X gets a failed line and the exit status is 1.
      const auto it = std::find_if(table.begin(), table.end(),
                                   [&](const FileLogEntry& e) { return e.Name == name; });
      if (it == table.end())
        missing.push_back(name);
      else
        entries.push_back(*it);
    }
  }

  KeepBackups prompter;
  LoggedUpload upload(ctx, link_control, prompter);
  const UploadReport report = upload.Upload(entries, options.output_dir);
  std::string text;
  for (const UploadOutcome& f : report.files) {
    text += f.name +
            (f.ok ? " bytes=" + std::to_string(f.bytes) + " ok\n" : " failed: " + f.reason + "\n");
  }
  for (const std::string& name : missing) text += name + " failed: not in the file table\n";
  // An empty file is never requested; it still gets its line.
  for (const FileLogEntry& e : entries)
    if (e.Size == "0") text += ShownName(e.Name) + " bytes=0 empty, not requested\n";
  out << text;
  if (!report.error.empty()) err << "harbourline-tool: " << report.error << "\n";
  if (stop.Signalled()) err << "harbourline-tool: stopped by a signal\n";

  SetLogging(tool);
  // A signal gives 1 even when every file arrived. The value is worked out before the destructor
  // of stop puts the old handlers back.
  return report.AllArrived() && missing.empty() && !stop.Signalled() ? 0 : 1;
}

}  // namespace hl::tool
