#include "Receive.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <ostream>

#include "MainPort.h"
#include "base/QtScheduler.h"
#include "instrument/ZmodemFileSink.h"
#include "instrument/ZmodemReceiver.h"

namespace hl::tool {
namespace {

// A signal handler may do very little, so it only sets this flag; the watch timer in Receive acts
// on it.
volatile std::sig_atomic_t g_stop_signal = 0;

void OnStopSignal(int) {
  g_stop_signal = 1;
}

}  // namespace

int Receive(const ReceiveOptions& options, std::ostream& out, std::ostream& err) {
  const auto app = StartApplication();
  const MainPort main = OpenMainPortProvider(options.port, options.root, options.device);
  const std::unique_ptr<Link> link = main.ports->CreateLink(main.com_number);
  const std::string& port_text = main.port_text;
  link->SetBaudRate(options.baud);
  if (!link->Open()) {
    err << "harbourline-tool: cannot open " << port_text << ": " << link->LastError() << "\n";
    return 2;
  }

  // The link type sets the receiver's behaviour before each hex header, as picking it does.
  ZmodemReceiverSettings settings;
  settings.rs485_mode = options.link_type == LinkType::Rs485;
  settings.radio_mode = options.link_type == LinkType::Radio;

  QtScheduler scheduler;
  ZmodemReceiver receiver(
      scheduler, [&link](std::string_view bytes) { return link->Write(bytes); }, settings);
  link->SetOnBytes([&receiver](std::string_view bytes) { receiver.Feed(bytes); });
  // The receiver only takes bytes in: they may reach it the moment they are read.
  link->SetHandlerNeverPauses(true);
  TempFileSink sink(options.output);
  ZmodemLimits limits;
  if (options.size) {
    limits.expected_bytes = *options.size;
    limits.max_bytes = ZmodemSizeLimitFor(*options.size);
  }

  QEventLoop loop;
  ZmodemResult result;
  receiver.SetOnFinished([&](const ZmodemResult& r) {
    result = r;
    loop.quit();
  });
  // SIGTERM and SIGINT end the transfer as a failure, so that what arrived is kept as FILE.part
  // rather than left in a hidden temporary file.
  g_stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction old_term {
  }, old_int{};
  ::sigaction(SIGTERM, &action, &old_term);
  ::sigaction(SIGINT, &action, &old_int);
  const std::unique_ptr<Timer> watch = scheduler.CreateTimer();
  watch->SetInterval(100);
  watch->SetOnTimeout([&receiver] {
    if (g_stop_signal && receiver.Running()) {
      receiver.CancelTransfer();
      receiver.Abort("stopped by a signal");
    }
  });
  watch->Start();

  const auto start = std::chrono::steady_clock::now();
  receiver.StartReceive(sink, limits);
  if (receiver.Running()) loop.exec();
  watch->Stop();
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  link->SetHandlerNeverPauses(false);
  link->SetOnBytes(nullptr);
  // Let the last header leave before the port closes.
  scheduler.PauseWithEvents(50);
  link->Close();

  if (!result.ok) {
    err << "harbourline-tool: " << result.reason << "\n";
    return 1;
  }
  char text[96];
  std::snprintf(text, sizeof text, "received bytes=%lld seconds=%.3f\n",
                static_cast<long long>(result.bytes), seconds);
  out << text;
  return 0;
}

}  // namespace hl::tool
