#pragma once
// An in-memory serial line for tests and replays: two connected link ends whose deliveries are
// scheduled on the scheduler with the time the bytes take on the line.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/Link.h"
#include "base/Scheduler.h"

namespace hl {

class MemoryLinkCore;

// One end of a MemoryLinkPair. Starts closed.
//
// Timing: a write is delivered to the other end as one piece when its last byte has crossed the
// line at the writer's rate, 10 bits per byte: ceil(bytes * 10000 / baud) ms after it started
// (1 ms at least). A write made while earlier bytes are still on the line queues behind them.
//
// Rates: bytes written at a rate other than the receiver's arrive garbled: same length, every byte
// with its top bit set, so no text, delimiter or prompt is ever recognised in them.
//
// Closing an end drops what it was sending and what was on its way to it; bytes that arrive while
// an end is closed are lost.
class MemoryLink final : public Link {
 public:
  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  bool SetBaudRate(int bits_per_second) override;
  int BaudRate() const override { return baud_; }
  bool Write(std::string_view bytes) override;
  // Drops the bytes sent to this end that have not arrived yet.
  void DiscardReceive() override;
  // Drops this end's own bytes that have not reached the other end yet.
  void DiscardSend() override;
  std::string LastError() const override { return last_error_; }

  // Fault hooks. A non-empty text makes every Open fail with it as LastError(); empty heals.
  void SetOpenError(std::string error) { open_error_ = std::move(error); }
  // While gone, every write fails with "device gone".
  void SetDeviceGone(bool gone) { device_gone_ = gone; }

  MemoryLink(const MemoryLink&) = delete;
  MemoryLink& operator=(const MemoryLink&) = delete;

 private:
  friend class MemoryLinkCore;
  MemoryLink(MemoryLinkCore& core, int side, int baud) : core_(core), side_(side), baud_(baud) {}
  void Receive(std::string_view bytes) { Deliver(bytes); }

  MemoryLinkCore& core_;
  int side_;
  int baud_;
  bool open_ = false;
  bool device_gone_ = false;
  std::string open_error_;
  std::string last_error_;
};

// Two connected ends, A and B, on one scheduler. By convention A is the program's end and B the
// test's (or the simulated instrument's). Deliveries still scheduled when the pair goes are
// dropped.
class MemoryLinkPair {
 public:
  explicit MemoryLinkPair(Scheduler& scheduler, int baud = 115200);
  ~MemoryLinkPair();
  MemoryLinkPair(const MemoryLinkPair&) = delete;
  MemoryLinkPair& operator=(const MemoryLinkPair&) = delete;

  MemoryLink& A();
  MemoryLink& B();

 private:
  std::shared_ptr<MemoryLinkCore> core_;
};

// Serves links by COM number from registered pairs. CreateLink(n) returns a link onto end A of
// pair n; the test keeps end B. Like a real device, end A can be held open by one link at a time:
// a second link's Open fails with "COMn: port in use" until the first is closed or destroyed.
// An unregistered number gives a link whose Open fails with "COMn: no such port".
// The links may outlive the provider.
class MemoryLinkProvider final : public LinkProvider {
 public:
  explicit MemoryLinkProvider(Scheduler& scheduler) : scheduler_(scheduler) {}
  // Registers (or replaces) the pair behind a COM number.
  MemoryLinkPair& Add(int com_number, int baud = 115200);
  // The pair behind a COM number, nullptr when none is registered.
  MemoryLinkPair* Find(int com_number);
  std::unique_ptr<Link> CreateLink(int com_number) override;

 private:
  Scheduler& scheduler_;
  std::map<int, std::shared_ptr<MemoryLinkPair>> pairs_;
};

}  // namespace hl
