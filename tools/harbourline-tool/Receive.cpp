#include "Receive.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "app/QtSerialLink.h"
#include "app/SerialPortMap.h"
#include "base/QtScheduler.h"
#include "instrument/ZmodemFileSink.h"
#include "instrument/ZmodemReceiver.h"

namespace hl::tool {
namespace {

std::string PortRoot(const std::string& root) {
  if (!root.empty()) return root;
  const char* env = std::getenv("HARBOURLINE_ROOT");
  if (env && *env) return env;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
         "/harbourline";
}

}  // namespace

int Receive(const ReceiveOptions& options, std::ostream& out, std::ostream& err) {
  static int argc = 1;
  static char program[] = "harbourline-tool";
  static char* argv[] = {program, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

  std::unique_ptr<Link> link;
  std::string port_text;
  if (options.port) {
    QtSerialLinkProvider provider(PortRoot(options.root));
    const int com_number = *options.port;
    provider.SetMainPortNumber([com_number] { return com_number; });
    port_text =
        "COM" + std::to_string(com_number) + " (" + provider.Map().DevicePath(com_number) + ")";
    link = provider.CreateLink(com_number);
  } else {
    link = std::make_unique<QtSerialLink>(options.device, options.device,
                                          QtSerialLink::ModemLines::kMainPort);
    port_text = options.device;
  }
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
  const auto start = std::chrono::steady_clock::now();
  receiver.StartReceive(sink, limits);
  if (receiver.Running()) loop.exec();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
