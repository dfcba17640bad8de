#pragma once
// A serial port as the logic uses it: a link plus the collectors that frame its bytes into packets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Link.h"
#include "base/PacketFramer.h"
#include "base/Scheduler.h"

namespace hl {

// Holds the bytes received and not yet taken by a collector (at most MaxHeld(), kMaxHeld unless
// set; when more arrive the oldest go, and are counted) and hands them to its framers.
//
// Framers are consulted in the order they were added. When several enabled framers could take a
// packet, the packet that ends first in the stream wins, and on a tie the framer added first.
// Bytes that arrive while no framer wants them stay held until one is enabled again, so nothing
// is lost between a delivery and the re-enable.
//
// Packets are delivered from the link's byte events and from passes that Enable() schedules on
// the scheduler. A framer's callback may pump events: bytes arriving meanwhile are held and framed
// in order afterwards, and the framer is never re-entered while its own callback runs. The port
// may be destroyed from inside a callback.
class FramedPort {
 public:
  static constexpr size_t kMaxHeld = 64 * 1024;

  explicit FramedPort(Scheduler& scheduler, std::unique_ptr<Link> link = nullptr);
  ~FramedPort();
  FramedPort(const FramedPort&) = delete;
  FramedPort& operator=(const FramedPort&) = delete;

  // Replaces the link (for another COM number, say); the old link is destroyed and the held bytes
  // are dropped. The framers and their settings stay.
  void SetLink(std::unique_ptr<Link> link);

  // Adds a framer after the existing ones; it lives as long as the port.
  PacketFramer& AddFramer();

  // How many bytes the port holds for its framers at most: a packet longer than that loses its
  // beginning.
  void SetMaxHeld(size_t bytes) { max_held_ = bytes > 0 ? bytes : 1; }
  size_t MaxHeld() const { return max_held_; }
  // Bytes dropped so far because more than MaxHeld() were held.
  uint64_t DroppedForRoom() const { return dropped_for_room_; }

  // Forwarded to the link; without a link Open and Write fail and LastError says so.
  bool Open();
  // Closes the link and drops the held bytes.
  void Close();
  bool IsOpen() const;
  bool SetBaudRate(int bits_per_second);
  int BaudRate() const;
  bool Write(std::string_view bytes);
  std::string LastError() const;

  // Drops what the link has received and not delivered, the held bytes, and with them every
  // framer's partial packet.
  void DiscardReceive();
  // Drops what the link has not sent yet.
  void DiscardSend();

  // While a diverter is set, every byte that arrives goes to it and none to the framers (a
  // terminal watching the port). Bytes held before it was set stay held; an empty function ends
  // the diversion.
  void SetDiverter(std::function<void(std::string_view)> fn) { diverter_ = std::move(fn); }
  bool Diverted() const { return static_cast<bool>(diverter_); }
  // As Link::SetHandlerNeverPauses, for a diverter that never pauses; it lasts until the next
  // call or until the link is replaced.
  void SetDiverterNeverPauses(bool on) {
    if (link_) link_->SetHandlerNeverPauses(on);
  }

  // The bytes held for the framers, oldest first.
  std::string_view Held() const { return std::string_view(held_).substr(head_); }

 private:
  friend class PacketFramer;

  void OnBytes(std::string_view bytes);
  void SchedulePass();
  void Frame();
  void DropFront(size_t count);
  void DropAll();

  Scheduler& scheduler_;
  std::unique_ptr<Link> link_;
  std::vector<std::unique_ptr<PacketFramer>> framers_;
  std::function<void(std::string_view)> diverter_;
  std::string held_;  // bytes before head_ are already gone; compacted now and then
  size_t head_ = 0;
  size_t max_held_ = kMaxHeld;
  uint64_t dropped_for_room_ = 0;
  bool pass_scheduled_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace hl
