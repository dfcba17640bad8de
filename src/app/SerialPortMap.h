#pragma once
// COM numbers as the program speaks of them, and the devices they stand for on this system.
//
// A symbolic link <root>/Ports/COM<n> wins, so a user (or the simulated instrument) can point any
// number at any device or pseudo-terminal. A number once found bound to a link stays bound to it
// for the run: while the link (or the device it leads to) is missing the port cannot be opened,
// and it never falls back to the table's device. Otherwise a fixed table applies:
//   COM1  - COM10  ->  /dev/ttyS0   - /dev/ttyS9
//   COM11 - COM30  ->  /dev/ttyUSB0 - /dev/ttyUSB19
//   COM31 - COM50  ->  /dev/ttyACM0 - /dev/ttyACM19

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "base/Link.h"

namespace hl {

class SerialPortMap {
 public:
  static constexpr int kFirstPort = 1;
  static constexpr int kLastPort = 50;

  static constexpr char kByIdFolder[] = "/dev/serial/by-id";

  // by_id is the folder of the system's stable names for USB adapters.
  explicit SerialPortMap(std::string root, std::string by_id = kByIdFolder)
      : root_(std::move(root)), by_id_(std::move(by_id)) {}

  // The table's device for a COM number; empty outside 1..50.
  static std::string TableDevice(int com_number);
  // The path opened for a COM number: the Ports link when there is one (or has been), else the
  // table's device; empty outside 1..50.
  std::string DevicePath(int com_number) const;
  // The device shown beside a port name ("COM12") in port lists: where the Ports link leads (or
  // points, when it leads nowhere), else the table's device. Empty for a name that is not a
  // COM number of 1..50.
  std::string DeviceShownFor(std::string_view port_name) const;
  // The system's stable name of a device (its entry in the by-id folder, as
  // "usb-FTDI_FT232R_USB_UART_A9XK3-if00-port0"); empty when it has none.
  std::string ByIdName(const std::string& device) const;
  // What a port list shows beside a port name: the device, and its by-id name when it has one.
  std::string DeviceLabel(std::string_view port_name) const;

 private:
  std::string LinkPath(int com_number) const;
  // Whether the number is bound to its Ports link: the link is there now, or was seen before.
  bool BoundToLink(int com_number) const;

  std::string root_;
  std::string by_id_;
  mutable std::set<int> bound_;
};

// Opens COM numbers as real serial links through the map.
class QtSerialLinkProvider final : public LinkProvider {
 public:
  explicit QtSerialLinkProvider(std::string root) : map_(std::move(root)) {}

  // Which COM number is the main (instrument) port now: its link asserts DTR and drops RTS.
  // Unset, every link leaves the modem lines as the system sets them.
  void SetMainPortNumber(std::function<int()> main_port) { main_port_ = std::move(main_port); }

  // nullptr outside 1..50.
  std::unique_ptr<Link> CreateLink(int com_number) override;
  const SerialPortMap& Map() const { return map_; }

 private:
  SerialPortMap map_;
  std::function<int()> main_port_;
};

}  // namespace hl
