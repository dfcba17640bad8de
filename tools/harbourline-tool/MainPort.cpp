/*
 * Turns the command line's choice of port into a LinkProvider and the text that messages use for
 * it. A COM number is looked up in the port map under the root folder, while a device path gets a
 * provider that ignores the number asked for. The caller passes com_number to CreateLink in both
 * cases.
 */
#include "MainPort.h"

#include <QStandardPaths>
#include <cstdlib>

#include "app/QtSerialLink.h"
#include "app/SerialPortMap.h"

namespace hl::tool {
namespace {

// The one device given on the command line, whatever COM number asks for it.
class DeviceProvider final : public LinkProvider {
 public:
  explicit DeviceProvider(std::string device) : device_(std::move(device)) {}
  std::unique_ptr<Link> CreateLink(int) override {
    return std::make_unique<QtSerialLink>(device_, device_, QtSerialLink::ModemLines::kMainPort);
  }

 private:
  std::string device_;
};

std::string PortRoot(const std::string& root) {
  if (!root.empty()) return root;
  const char* env = std::getenv("HARBOURLINE_ROOT");
  // A variable that is set but empty counts as not set.
  if (env && *env) return env;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
         "/harbourline";
}

}  // namespace

std::unique_ptr<QCoreApplication> StartApplication() {
  // QCoreApplication keeps references to argc and argv, so they are static and outlive this call.
  static int argc = 1;
  static char program[] = "harbourline-tool";
  static char* argv[] = {program, nullptr};
  if (QCoreApplication::instance()) return nullptr;
  return std::make_unique<QCoreApplication>(argc, argv);
}

MainPort OpenMainPortProvider(const std::optional<int>& port, const std::string& root,
                              const std::string& device) {
  MainPort main;
  if (port) {
    main.com_number = *port;
    auto provider = std::make_unique<QtSerialLinkProvider>(PortRoot(root));
    // The callback holds its own copy of the number, because main leaves this function when it is
    // returned.
    const int com_number = main.com_number;
    provider->SetMainPortNumber([com_number] { return com_number; });
    main.port_text =
        "COM" + std::to_string(com_number) + " (" + provider->Map().DevicePath(com_number) + ")";
    main.ports = std::move(provider);
  } else {
    main.ports = std::make_unique<DeviceProvider>(device);
    main.port_text = device;
  }
  return main;
}

}  // namespace hl::tool
