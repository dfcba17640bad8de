/*
 * Turns COM numbers into device paths and shows which device each one leads to. DevicePath and
 * DeviceShownFor both ask BoundToLink first and use the fixed table only for a number never seen
 * with a link, so what is shown agrees with what is opened. DeviceLabel adds the stable adapter
 * name that ByIdName finds by comparing resolved paths.
 */
#include "app/SerialPortMap.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "app/QtSerialLink.h"

namespace hl {

namespace fs = std::filesystem;

std::string SerialPortMap::TableDevice(int com_number) {
  if (com_number < kFirstPort || com_number > kLastPort) return {};
  // The ranges follow on from each other: 10 gives /dev/ttyS9, 11 gives /dev/ttyUSB0 and 31 gives
  // /dev/ttyACM0.
  if (com_number <= 10) return "/dev/ttyS" + std::to_string(com_number - 1);
  if (com_number <= 30) return "/dev/ttyUSB" + std::to_string(com_number - 11);
  return "/dev/ttyACM" + std::to_string(com_number - 31);
}

std::string SerialPortMap::LinkPath(int com_number) const {
  return (fs::path(root_) / "Ports" / ("COM" + std::to_string(com_number))).string();
}

bool SerialPortMap::BoundToLink(int com_number) const {
  std::error_code ec;
  // symlink_status looks at the link itself, so one whose device is unplugged still counts. The
  // number stays in bound_, so even a const query can change later answers.
  if (fs::is_symlink(fs::symlink_status(LinkPath(com_number), ec))) bound_.insert(com_number);
  return bound_.count(com_number) > 0;
}

std::string SerialPortMap::DevicePath(int com_number) const {
  if (com_number < kFirstPort || com_number > kLastPort) return {};
  // A missing link gives a path that cannot be opened: the port is lost until the link is back.
  if (BoundToLink(com_number)) return LinkPath(com_number);
  return TableDevice(com_number);
}

std::string SerialPortMap::DeviceShownFor(std::string_view port_name) const {
  if (port_name.size() <= 3 || port_name.substr(0, 3) != "COM") return {};
  int n = 0;
  const char* first = port_name.data() + 3;
  const char* last = port_name.data() + port_name.size();
  const auto [end, err] = std::from_chars(first, last, n);
  // The whole rest must be digits: "COM12x" stops before the end and is refused.
  if (err != std::errc() || end != last || n < kFirstPort || n > kLastPort) return {};

  const std::string link = LinkPath(n);
  std::error_code ec;
  if (!BoundToLink(n)) return TableDevice(n);
  const fs::path target = fs::canonical(link, ec);
  if (!ec) return target.string();
  // A dangling link has no canonical path, so its raw target is shown, or the link's own path if
  // even that cannot be read.
  const fs::path points_to = fs::read_symlink(link, ec);
  return ec ? link : points_to.string();
}

namespace {

// Where a path leads: its real path when it exists, else the path made plain by itself.
fs::path Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  return ec ? path.lexically_normal() : real;
}

}  // namespace

std::string SerialPortMap::ByIdName(const std::string& device) const {
  if (device.empty()) return {};
  const fs::path wanted = Resolved(device);
  std::error_code ec;
  std::string best;
  // With ec given, a missing folder yields no entries instead of throwing.
  for (const fs::directory_entry& entry : fs::directory_iterator(by_id_, ec)) {
    std::error_code link_ec;
    if (!entry.is_symlink(link_ec)) continue;
    const fs::path target = fs::read_symlink(entry.path(), link_ec);
    if (link_ec) continue;
    // A relative target such as ../../ttyUSB0 counts from the folder of the link, not from the
    // working directory.
    const fs::path leads_to = Resolved(target.is_absolute() ? target : fs::path(by_id_) / target);
    const std::string name = entry.path().filename().string();
    // One adapter may list several names; the first in order keeps the list steady.
    if (leads_to == wanted && (best.empty() || name < best)) best = name;
  }
  return best;
}

std::string SerialPortMap::DeviceLabel(std::string_view port_name) const {
  const std::string device = DeviceShownFor(port_name);
  const std::string by_id = ByIdName(device);
  return by_id.empty() ? device : device + " (" + by_id + ")";
}

std::unique_ptr<Link> QtSerialLinkProvider::CreateLink(int com_number) {
  const std::string device = map_.DevicePath(com_number);
  if (device.empty()) return nullptr;
  // Asked at each creation, so a changed main port takes effect with the next link.
  const bool main = main_port_ && main_port_() == com_number;
  return std::make_unique<QtSerialLink>(
      "COM" + std::to_string(com_number), device,
      main ? QtSerialLink::ModemLines::kMainPort : QtSerialLink::ModemLines::kLeave);
}

}  // namespace hl
