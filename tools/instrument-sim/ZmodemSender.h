#pragma once
// The instrument's side of a logged-file upload: a ZMODEM sender that sends one file of
// deterministic contents, with faults on demand. Bytes in, bytes out, time from the scheduler.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Scheduler.h"
#include "instrument/ZmodemFrames.h"

namespace hl::sim {

struct LoggedFile;

// Misbehaviour of the file transfer. All off by default.
struct TransferFaults {
  int64_t abort_at = -1;         // sends the abort sequence once this many bytes are sent
  int corrupt_subpacket = -1;    // this subpacket (from 0) goes out with a bad CRC the first time
  bool corrupt_forever = false;  // ... and every time it is sent again
  int64_t stall_at = -1;         // falls silent for good once this many bytes are sent
  int64_t extra_bytes = 0;       // sends this many bytes more than the file table lists
  bool hostile_names = false;    // the file table also lists names no PC should use as they are
};

// Applies one transfer fault: zmodem-abort=BYTES, zmodem-corrupt=N, zmodem-corrupt-forever=N,
// zmodem-stall=BYTES, zmodem-long=BYTES, hostile-names. False with the reason in *error.
bool ApplyTransferFault(const std::string& text, TransferFaults& faults, std::string* error);

// Files whose names are hostile to a PC: a parent path, an absolute path, control characters,
// a name longer than 60 characters.
std::vector<LoggedFile> HostileFiles(double date);

// A logged file's byte at `offset`: deterministic from the name. The first bytes hold every byte
// value, runs of ZDLE and "@" followed by carriage return, so that every escape is exercised.
unsigned char LoggedFileByte(std::string_view name, int64_t offset);
std::string LoggedFileContents(std::string_view name, int64_t size);

class ZmodemSender {
 public:
  using WriteFn = std::function<void(std::string_view)>;
  ZmodemSender(Scheduler& scheduler, WriteFn write);
  ~ZmodemSender();
  ZmodemSender(const ZmodemSender&) = delete;
  ZmodemSender& operator=(const ZmodemSender&) = delete;

  // Sends `name`, declaring `listed` bytes and sending `listed` + faults.extra_bytes.
  void Start(std::string name, int64_t listed, TransferFaults faults);
  void Feed(std::string_view bytes);
  bool Running() const { return state_ != State::kDone; }
  // Whether the last transfer ended with the receiver's goodbye.
  bool Completed() const { return completed_; }
  // Data bytes sent, counting resends.
  int64_t BytesSent() const { return bytes_sent_; }

 private:
  enum class State { kDone, kInvite, kFileOffered, kData, kEof, kFin, kStalled };
  class Handler;

  void OnHeader(const zmodem::Header& h);
  void SendFileOffer();
  void SendDataHeader(int64_t from);
  void Pump();
  void SchedulePump();
  void Arm();
  void OnTimeout();
  void Finish(bool completed);

  Scheduler& scheduler_;
  WriteFn write_;
  std::unique_ptr<Handler> handler_;
  zmodem::FrameDecoder decoder_;
  std::unique_ptr<Timer> timer_;
  State state_ = State::kDone;
  std::string name_;
  int64_t listed_ = 0;
  int64_t total_ = 0;
  TransferFaults faults_;
  bool crc32_ = false;
  bool escape_controls_ = false;
  int64_t sent_ = 0;   // next byte to send
  int64_t acked_ = 0;  // the receiver has confirmed this far
  int64_t bytes_sent_ = 0;
  int timeouts_ = 0;
  bool corrupted_once_ = false;
  bool pump_scheduled_ = false;
  bool completed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hl::sim
