#pragma once
// A receive collector of a FramedPort: cuts one packet out of the port's byte stream between a
// start condition and an end string, then switches itself off.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace hl {

class FramedPort;

// What a packet looks like: the strings it starts and ends with, and whether its text keeps them.
struct Framing {
  std::string_view start;
  std::string_view end;
  bool include_delimiters = false;
};

// Created by FramedPort::AddFramer() and owned by that port; starts disabled, framing lines
// (any data up to "\r", delimiters not included).
//
// While enabled it watches the bytes the port holds that no collector has taken. A packet begins
// at the start string (bytes before it are skipped), or at the first held byte when the start
// string is empty, and ends at the first end string after that; an empty end string ends it
// wherever the held bytes end. When a packet completes, the bytes up to its end leave the port,
// the framer disables itself and the callback gets the packet text. It stays off until Enable()
// is called again, and the bytes that arrive meanwhile wait in the port.
class PacketFramer {
 public:
  PacketFramer(const PacketFramer&) = delete;
  PacketFramer& operator=(const PacketFramer&) = delete;

  // Sets what a packet looks like. With include_delimiters the packet text keeps its start and
  // end strings. Takes effect for the next packet looked for.
  void SetFraming(std::string start, std::string end, bool include_delimiters);
  void SetFraming(const Framing& framing) {
    SetFraming(std::string(framing.start), std::string(framing.end), framing.include_delimiters);
  }
  const std::string& Start() const { return start_; }
  const std::string& End() const { return end_; }
  bool IncludesDelimiters() const { return include_delimiters_; }

  // Called with each packet, as an event of the port's scheduler, never from inside Enable().
  // It may pump events; the framer is not called again until the callback has returned.
  void SetOnPacket(std::function<void(std::string_view)> fn) { on_packet_ = std::move(fn); }

  // Switches the framer on; bytes already held are framed in a pass scheduled at once.
  void Enable();
  void Disable() { enabled_ = false; }
  bool IsEnabled() const { return enabled_; }

 private:
  friend class FramedPort;
  static constexpr size_t kNone = static_cast<size_t>(-1);

  explicit PacketFramer(FramedPort& port) : port_(port) {}

  // Where the next packet ends in the held bytes (one past its last byte), or kNone while it is
  // incomplete. Remembers how far it has searched so a growing buffer is scanned once.
  size_t FindEnd(std::string_view held);
  // The packet text of the packet that FindEnd() just found ending at `end`.
  std::string PacketText(std::string_view held, size_t end) const;
  // The first `count` held bytes have left the port.
  void Dropped(size_t count);
  void ResetSearch();

  FramedPort& port_;
  std::string start_;
  std::string end_ = "\r";
  bool include_delimiters_ = false;
  bool enabled_ = false;
  bool in_callback_ = false;
  std::function<void(std::string_view)> on_packet_;

  size_t start_at_ = kNone;  // where the start string was found
  size_t start_search_ = 0;  // where to go on looking for the start string
  size_t end_search_ = 0;    // where to go on looking for the end string
};

}  // namespace hl
