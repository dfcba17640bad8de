#pragma once
// The byte link under every serial port: real devices in the program, an in-memory pair in tests.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace hl {

class Link {
 public:
  virtual ~Link() = default;
  // Opens the device; on failure returns false and LastError() says why.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool SetBaudRate(int bits_per_second) = 0;
  virtual int BaudRate() const = 0;
  // Queues bytes for sending; false when the link is closed or the device failed.
  virtual bool Write(std::string_view bytes) = 0;
  // Throws away what was received but not yet delivered, and what is queued but not yet sent.
  virtual void DiscardReceive() = 0;
  virtual void DiscardSend() = 0;
  virtual std::string LastError() const = 0;
  // Received bytes arrive here, on the one thread, as the scheduler's events.
  void SetOnBytes(std::function<void(std::string_view)> fn) { on_bytes_ = std::move(fn); }
  // For a handler that never pauses (a protocol that only takes bytes in, as the file transfer
  // does): a link may then hand bytes on the moment it reads them rather than from an event of
  // their own, which saves a wake-up of the event loop per read. Off by default.
  void SetHandlerNeverPauses(bool on) { handler_never_pauses_ = on; }
  bool HandlerNeverPauses() const { return handler_never_pauses_; }

 protected:
  void Deliver(std::string_view bytes) {
    if (on_bytes_) on_bytes_(bytes);
  }

 private:
  std::function<void(std::string_view)> on_bytes_;
  bool handler_never_pauses_ = false;
};

// Opens links by COM number (1 to 50); the program maps numbers to devices, tests to memory links.
class LinkProvider {
 public:
  virtual ~LinkProvider() = default;
  virtual std::unique_ptr<Link> CreateLink(int com_number) = 0;
};

}  // namespace hl
