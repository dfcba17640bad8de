// harbourline-sim: the simulated instrument on a pseudo-terminal, for people, demos and
// end-to-end tests of the real serial stack.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/QtScheduler.h"
#include "instrument-sim/PtyLink.h"
#include "instrument-sim/SimOptions.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument-sim/TideCurve.h"

namespace fs = std::filesystem;

namespace {

// The handler writes to [1] and the event loop watches [0]. Global, because a signal handler gets
// no context pointer.
int g_signal_pipe[2] = {-1, -1};

// Limited to write(), which may be called in a signal handler; most of Qt and the C library may
// not.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
}

// Symbolic links made by this run, removed when it ends.
class MadeLinks {
 public:
  // The error_code overload keeps remove from throwing out of the destructor; a link that is
  // already gone is no problem.
  ~MadeLinks() {
    std::error_code ec;
    for (const fs::path& p : links_) fs::remove(p, ec);
  }
  // Points `link` at `target`; an old symbolic link there is replaced, anything else is an error.
  bool Make(const fs::path& link, const std::string& target, std::string* error) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link left by an earlier run is found
    // and replaced. Following it would report that nothing exists, and create_symlink would then
    // fail.
    if (fs::is_symlink(fs::symlink_status(link, ec))) {
      fs::remove(link, ec);
    } else if (fs::exists(fs::symlink_status(link, ec))) {
      *error = link.string() + " exists and is not a symbolic link";
      return false;
    }
    fs::create_symlink(target, link, ec);
    if (ec) {
      *error = "cannot make " + link.string() + ": " + ec.message();
      return false;
    }
    // Recorded only once made, so the destructor does not delete a path that this run failed to
    // create.
    links_.push_back(link);
    return true;
  }

 private:
  std::vector<fs::path> links_;
};

// Returns the exit code, so that main can report and leave in one statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "harbourline-sim: %s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  hl::sim::SimOptions options;
  std::string error;
  if (!hl::sim::ParseSimOptions(args, options, &error)) {
    std::fprintf(stderr, "harbourline-sim: %s\n\n%s", error.c_str(), hl::sim::SimUsage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(hl::sim::SimUsage().c_str(), stdout);
    return 0;
  }

  // The scheduler and the pseudo-terminal are declared before the instrument that is built on
  // them, and so are destroyed after it.
  hl::QtScheduler scheduler;
  hl::sim::PtyLink pty;
  if (!pty.Create()) return Fail(pty.LastError());
  pty.SetBaudRate(options.baud);
  pty.Open();
  hl::sim::SimulatedInstrument instrument(scheduler, pty);
  if (!hl::sim::ApplySimOptions(options, instrument, &error)) return Fail(error);

  const std::string prediction =
      options.prediction.empty() ? hl::sim::DemoPredictionFile() : options.prediction;
  // An unreadable prediction file is only a warning, unlike the other setup failures, which end
  // the program.
  if (auto curve = hl::sim::PredictionTideCurve(prediction, scheduler.clock(), &error)) {
    instrument.SetTideCurve(std::move(*curve));
  } else {
    std::fprintf(stderr, "harbourline-sim: %s; the tide follows a plain curve\n", error.c_str());
  }

  std::unique_ptr<hl::sim::PtyLink> data_pty;
  // The pointer stays null without the option, so the later tests of data_pty also tell whether a
  // link was asked for. gprs_pty works the same way.
  if (!options.data_link_path.empty()) {
    data_pty = std::make_unique<hl::sim::PtyLink>();
    if (!data_pty->Create()) return Fail(data_pty->LastError());
    data_pty->Open();
    instrument.AttachDataPort(data_pty.get(), hl::PortId::Radio);
  }
  std::unique_ptr<hl::sim::PtyLink> gprs_pty;
  if (!options.gprs_link_path.empty()) {
    gprs_pty = std::make_unique<hl::sim::PtyLink>();
    if (!gprs_pty->Create()) return Fail(gprs_pty->LastError());
    gprs_pty->Open();
    instrument.AttachDataPort(gprs_pty.get(), hl::PortId::Gprs);
  }

  // Declared after the pseudo-terminals, so the links go before the devices they point to. An
  // early return below also removes the links made so far.
  MadeLinks links;
  if (!options.link_path.empty() && !links.Make(options.link_path, pty.SlavePath(), &error))
    return Fail(error);
  if (!options.root.empty()) {
    const fs::path ports = fs::path(options.root) / "Ports";
    std::error_code ec;
    fs::create_directories(ports, ec);
    if (ec) return Fail("cannot make " + ports.string() + ": " + ec.message());
    // With root "/tmp/x" and com 3, the link is /tmp/x/Ports/COM3.
    if (!links.Make(ports / ("COM" + std::to_string(options.com)), pty.SlavePath(), &error))
      return Fail(error);
  }
  if (data_pty && !links.Make(options.data_link_path, data_pty->SlavePath(), &error))
    return Fail(error);
  if (gprs_pty && !links.Make(options.gprs_link_path, gprs_pty->SlavePath(), &error))
    return Fail(error);

  // Signals only write a byte; the event loop reads it and quits, so the links are removed.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_pipe) != 0) return Fail("socketpair failed");
  QSocketNotifier signal_notifier(g_signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(&signal_notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  // Installed only after the socket pair exists, so the handler has a valid descriptor to write
  // to.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);

  // The bare path comes first on standard output, so a script can read one line and open the port.
  std::printf("%s\n", pty.SlavePath().c_str());
  if (data_pty) std::printf("data port: %s\n", data_pty->SlavePath().c_str());
  if (gprs_pty) std::printf("GPRS data port: %s\n", gprs_pty->SlavePath().c_str());
  const hl::sim::InstrumentState& s = instrument.state();
  std::printf("version %s (generation %d), output format %d, station %d, serial %d\n",
              s.version.c_str(), instrument.FirmwareGeneration(), s.output_format, s.station_id,
              s.serial_number);
  // Standard output is fully buffered when it is a pipe, and exec() below blocks; without the
  // flush a waiting script would not see the path.
  std::fflush(stdout);

  if (options.log_commands) {
    instrument.on_command = [](const std::string& line) {
      // Commands go to standard error, which keeps them out of the lines a script reads from
      // standard output.
      std::fprintf(stderr, "command: %s\n", line.c_str());
      std::fflush(stderr);
    };
  }
  // A vanishing device takes its pseudo-terminal with it: the program ends.
  instrument.on_vanished = [] { QCoreApplication::quit(); };
  // Logging starts after both callbacks are set, so they are in place for whatever it sets off.
  if (options.run) instrument.StartLogging();
  // A signal and a vanished device both end the loop through quit(), which gives 0; setup failures
  // return 2.
  const int rc = app.exec();
  ::close(g_signal_pipe[0]);
  ::close(g_signal_pipe[1]);
  return rc;
}
