#pragma once
// Receives one file by ZMODEM: bytes from the line go in through Feed, the bytes to send come
// out through the write function, and the outcome is reported as events. Waits and time-outs run
// on the scheduler; the file's bytes go to a sink. It never opens a port or a file itself.
//
// The receiver asks for 32-bit CRCs and streaming; it takes one file and skips any further one
// the sender offers. The sender's name is reported but never used to store the file. The file is
// handed over (ZmodemFileSink::Commit) only when every byte arrived with good CRCs and, where
// the caller expects a length, exactly that many bytes arrived; otherwise the sink abandons it.
// Every transfer ends: a silent sender after the handshake retries, a stalled one after the
// transmit time-out without progress (having asked for the data again halfway), a sender that keeps
// sending bad data after a number of errors in a row, one that sends more than the limit as soon as
// it passes it.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/Scheduler.h"
#include "instrument/ZmodemFileSink.h"
#include "instrument/ZmodemFrames.h"

namespace hl {

struct ZmodemReceiverSettings {
  // Before each hex header the receiver sends: a 330 ms wait in RS485 mode; in radio mode a
  // 165 ms wait (55 ms before a ZACK); outside radio mode the four bytes 01 FE 00 and the
  // header's length, once the sender has offered its file (the invitations before go without).
  bool rs485_mode = false;
  bool radio_mode = false;
  int64_t handshake_wait_ms = 20000;
  int handshake_retries = 2;
  int64_t transmit_timeout_ms = 20000;
  // Bad subpackets or headers in a row, without a good byte in between, before giving up.
  int max_errors_in_a_row = 10;
  int64_t progress_interval_ms = 550;
};

struct ZmodemLimits {
  int64_t expected_bytes = -1;  // the file must have exactly this length (-1: any length)
  int64_t max_bytes = -1;       // stop the sender once it sends more (-1: no limit)
};

// The limit for a file listed at `listed_bytes`: the listed size plus a margin, so that a file
// still growing a little is not refused while a runaway sender cannot fill the disk.
int64_t ZmodemSizeLimitFor(int64_t listed_bytes);

struct ZmodemResult {
  bool ok = false;
  int64_t bytes = 0;        // data bytes received (and stored, when ok)
  std::string reason;       // why it failed; empty when ok
  std::string sender_name;  // the name the sender offered, for information only
};

class ZmodemReceiver : private zmodem::FrameHandler {
 public:
  // Writes bytes to the line; false when they could not be written (port closed, device gone).
  using WriteFn = std::function<bool(std::string_view)>;

  ZmodemReceiver(Scheduler& scheduler, WriteFn write, ZmodemReceiverSettings settings = {});
  ~ZmodemReceiver() override;
  ZmodemReceiver(const ZmodemReceiver&) = delete;
  ZmodemReceiver& operator=(const ZmodemReceiver&) = delete;

  void SetSettings(const ZmodemReceiverSettings& settings) { settings_ = settings; }
  const ZmodemReceiverSettings& Settings() const { return settings_; }

  // The sender offered a file: its name and the length it declared (-1 when none).
  void SetOnFileOffered(std::function<void(const std::string&, int64_t)> fn) {
    on_offered_ = std::move(fn);
  }
  // Bytes received so far and the total to expect (-1 when unknown), about every 0.55 s and
  // once more when the file is complete.
  void SetOnProgress(std::function<void(int64_t, int64_t)> fn) { on_progress_ = std::move(fn); }
  // Once per StartReceive. The receiver may be started again from inside, not destroyed.
  void SetOnFinished(std::function<void(const ZmodemResult&)> fn) { on_finished_ = std::move(fn); }

  // Sends the receiver's invitation and receives one file into `sink`, which must live until
  // the transfer has finished.
  void StartReceive(ZmodemFileSink& sink, ZmodemLimits limits = {});
  // Bytes received from the line.
  void Feed(std::string_view bytes);
  // Stops the transfer at once: sends the abort sequence (also when nothing runs) and, when a
  // transfer runs, ends it as failed.
  void CancelTransfer();
  // Ends a running transfer as failed with this reason (the port went away, the program stops).
  void Abort(const std::string& reason);

  bool Running() const { return state_ != State::kIdle; }
  int64_t BytesReceived() const { return offset_; }
  const ZmodemResult& LastResult() const { return result_; }

 private:
  enum class State {
    kIdle,
    kHandshake,   // ZRINIT sent, waiting for the file
    kFileInfo,    // ZFILE header in, its subpacket awaited
    kData,        // receiving at offset_
    kRecovering,  // ZRPOS sent, skipping until ZDATA at offset_
    kAwaitFin,    // file stored, waiting for the sender's ZFIN
    kClosing,     // last headers on their way out, then finished
  };
  struct Outgoing {
    int64_t wait_ms;
    std::string bytes;
    uint8_t type;
  };

  void OnHeader(const zmodem::Header& h) override;
  void OnSubpacket(std::string_view data, char end) override;
  void OnError(zmodem::DecodeError e) override;
  void OnCancel() override;

  void OnFileInfo(std::string_view data);
  void OnData(std::string_view data, char end);
  void CompleteFile();
  void RequestFrom(int64_t offset);
  void CountError();
  void SendHex(const zmodem::Header& h);
  void Pump();
  void Arm(int64_t ms);
  void OnTimeout();
  void Fail(const std::string& reason, bool send_abort = true);
  void Succeed();
  void Report();
  void ReportProgress(bool force);
  int64_t NowMs() const;

  Scheduler& scheduler_;
  WriteFn write_;
  ZmodemReceiverSettings settings_;
  std::function<void(const std::string&, int64_t)> on_offered_;
  std::function<void(int64_t, int64_t)> on_progress_;
  std::function<void(const ZmodemResult&)> on_finished_;

  zmodem::FrameDecoder decoder_;
  std::unique_ptr<Timer> timer_;
  State state_ = State::kIdle;
  ZmodemFileSink* sink_ = nullptr;
  bool sink_open_ = false;
  bool committed_ = false;
  bool zsinit_pending_ = false;
  bool file_offered_ = false;  // a ZFILE header has arrived: the sender speaks ZMODEM
  ZmodemLimits limits_;
  int64_t declared_ = -1;
  int64_t offset_ = 0;
  int errors_ = 0;
  int handshake_sends_ = 0;
  bool progressed_ = false;
  bool nudged_ = false;  // asked again halfway through the transmit time-out
  int64_t last_progress_ms_ = 0;
  ZmodemResult result_;
  std::deque<Outgoing> queue_;
  bool waiting_ = false;
  uint64_t generation_ = 0;  // bumped by every start and finish; stale waits see the change
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hl
