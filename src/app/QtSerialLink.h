#pragma once
// A real serial device (or pseudo-terminal) behind the byte link, through Qt SerialPort.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Link.h"

class QSerialPort;

namespace hl {

// Line settings: 8 data bits, no parity, 1 stop bit, no flow control. The main port also asserts
// DTR and drops RTS; other ports leave both lines as the system sets them.
//
// Received bytes are read on readyRead and handed on as a posted event of their own, so a
// receiver that pumps events while it handles them still gets the bytes that arrive meanwhile.
//
// A device is held by one link at a time: besides Qt's lock file (other programs) this process
// refuses a second open of a device it already holds, under whatever name it was reached.
class QtSerialLink final : public Link {
 public:
  enum class ModemLines { kLeave, kMainPort };

  // name is what errors call the port ("COM3"); device is the path opened.
  QtSerialLink(std::string name, std::string device, ModemLines lines = ModemLines::kLeave);
  ~QtSerialLink() override;
  QtSerialLink(const QtSerialLink&) = delete;
  QtSerialLink& operator=(const QtSerialLink&) = delete;

  bool Open() override;
  void Close() override;
  bool IsOpen() const override;
  bool SetBaudRate(int bits_per_second) override;
  int BaudRate() const override { return baud_; }
  bool Write(std::string_view bytes) override;
  // Drops Qt's read buffer and the kernel's input queue.
  void DiscardReceive() override;
  // Drops Qt's write buffer and the kernel's output queue.
  void DiscardSend() override;
  std::string LastError() const override { return last_error_; }

  const std::string& Device() const { return device_; }

 private:
  bool Fail(const std::string& why);
  void OnReadyRead();
  void OnError(int error);
  void Release();

  std::string name_;
  std::string device_;
  std::string held_device_;  // the resolved device while open
  ModemLines lines_;
  int baud_ = 115200;
  std::string last_error_;
  std::string device_error_;         // why the device closed itself, until it is opened again
  uint64_t receive_generation_ = 0;  // bumped by every discard and close
  QSerialPort* port_ = nullptr;      // deleted later: it may be inside its own signal when we go
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hl
