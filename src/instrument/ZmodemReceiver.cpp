/*
 * Drives the receiving side of a one-file ZMODEM transfer. StartReceive offers ZRINIT; Feed passes
 * line bytes to the decoder, whose callbacks move the state from handshake through file info and
 * data to waiting for ZFIN. offset_ counts the bytes the sink has accepted and is the position
 * every ZRPOS asks for, so damaged or misplaced data is simply requested again. Replies pass
 * through a queue that Pump empties, sometimes after a wait. Succeed, Fail or the last ZFIN leads
 * to Report, which returns to idle before calling on_finished_. A callback or a failed write can
 * end the transfer inside a call, hence the repeated state checks.
 */
#include "instrument/ZmodemReceiver.h"

#include <algorithm>
#include <charconv>

#include "base/DateTime.h"

namespace hl {

using namespace zmodem;

namespace {

constexpr int64_t kRs485WaitMs = 330;
constexpr int64_t kRadioWaitMs = 165;
constexpr int64_t kRadioAckWaitMs = 55;

}  // namespace

// Leaves room for a file that grew after it was listed: 64 KiB or an eighth, whichever is more.
// 100000 gives 165536; above 524288 the eighth takes over. An unknown size gives -1, which the
// checks on max_bytes treat as no limit.
int64_t ZmodemSizeLimitFor(int64_t listed_bytes) {
  if (listed_bytes < 0) return -1;
  return listed_bytes + std::max<int64_t>(64 * 1024, listed_bytes / 8);
}

ZmodemReceiver::ZmodemReceiver(Scheduler& scheduler, WriteFn write, ZmodemReceiverSettings settings)
    : scheduler_(scheduler),
      write_(std::move(write)),
      settings_(settings),
      timer_(scheduler.CreateTimer()) {
  timer_->SetOnTimeout([this] { OnTimeout(); });
}

// Ends an open transfer without a report: the sink is abandoned, but on_finished_ is not called.
ZmodemReceiver::~ZmodemReceiver() {
  *alive_ = false;
  timer_->Stop();
  if (sink_open_ && sink_) sink_->Abandon();
}

int64_t ZmodemReceiver::NowMs() const {
  return ToMilliseconds(scheduler_.clock().NowUtc());
}

void ZmodemReceiver::StartReceive(ZmodemFileSink& sink, ZmodemLimits limits) {
  if (Running()) Abort("restarted");
  ++generation_;
  // The sink is borrowed and used until the transfer is reported or the receiver destroyed, so it
  // must live that long.
  sink_ = &sink;
  sink_open_ = committed_ = zsinit_pending_ = file_offered_ = false;
  limits_ = limits;
  declared_ = -1;
  offset_ = 0;
  errors_ = 0;
  progressed_ = false;
  last_progress_ms_ = NowMs();
  result_ = {};
  queue_.clear();
  waiting_ = false;
  decoder_.Reset();
  state_ = State::kHandshake;
  handshake_sends_ = 1;
  SendHex(Header::WithFlags(kZrinit, kCanFdx | kCanOvio | kCanFc32));
  // With no wait configured, SendHex writes at once, and a failed write has already ended the
  // transfer; arming then would leave a timer running in idle.
  if (state_ == State::kHandshake) Arm(settings_.handshake_wait_ms);
}

void ZmodemReceiver::Feed(std::string_view bytes) {
  if (!Running() || state_ == State::kClosing) return;
  progressed_ = false;
  decoder_.Feed(bytes, *this);
  // Only data accepted by the sink restarts the timer, so noise or repeated headers cannot keep a
  // dead transfer going. The state check leaves the timer alone if the same bytes also completed
  // the file.
  if (progressed_ && (state_ == State::kData || state_ == State::kRecovering)) {
    nudged_ = false;
    Arm(settings_.transmit_timeout_ms / 2);
    ReportProgress(false);
  }
}

void ZmodemReceiver::CancelTransfer() {
  if (Running() && state_ != State::kClosing) {
    Fail("the transfer was cancelled");
    return;
  }
  // Nothing is left to fail, but a sender may still be transmitting, so it is told to stop anyway.
  write_(kAbortSequence);
}

void ZmodemReceiver::Abort(const std::string& reason) {
  if (Running()) Fail(reason, false);
}

void ZmodemReceiver::Arm(int64_t ms) {
  timer_->SetInterval(ms);
  timer_->Start();
}

void ZmodemReceiver::SendHex(const Header& h) {
  const std::string header = EncodeHexHeader(h);
  int64_t wait = 0;
  std::string bytes;
  // The waits add up: with both modes on, a header waits 330 + 165 = 495 ms and a ZACK 330 + 55 =
  // 385 ms.
  if (settings_.rs485_mode) wait += kRs485WaitMs;
  if (settings_.radio_mode) {
    wait += h.type == kZack ? kRadioAckWaitMs : kRadioWaitMs;
  } else if (file_offered_) {
    // Not before the sender has offered a file: its last byte (0x15) is NAK, which a sender
    // still choosing its protocol takes for a request to fall back to XMODEM.
    bytes = {'\x01', '\xFE', '\x00', static_cast<char>(header.size())};
  }
  bytes += header;
  if (h.type == kZack) {
    // A newer acknowledgement makes one still waiting to go out redundant: it takes its place,
    // so that the waits before headers do not pile up behind a streaming sender.
    for (Outgoing& queued : queue_) {
      if (queued.type == kZack) {
        queued.bytes = std::move(bytes);
        return;
      }
    }
  }
  // While a wait is running, the header only joins the queue; the delayed Pump sends it in order.
  queue_.push_back({wait, std::move(bytes), h.type});
  if (!waiting_) Pump();
}

void ZmodemReceiver::Pump() {
  while (!queue_.empty()) {
    Outgoing& next = queue_.front();
    if (next.wait_ms > 0) {
      waiting_ = true;
      const int64_t wait = next.wait_ms;
      // Cleared so that the delayed Pump sends this entry instead of waiting again. It stays at
      // the front meanwhile, where a newer ZACK can still replace its bytes.
      next.wait_ms = 0;
      std::weak_ptr<bool> alive = alive_;
      scheduler_.CallAfter(wait, [this, alive, generation = generation_] {
        // The weak pointer covers a receiver destroyed during the wait, the generation a transfer
        // that ended or was restarted. Without the latter, an old callback could send a new
        // transfer's header early.
        if (alive.expired() || generation != generation_) return;
        waiting_ = false;
        Pump();
      });
      return;
    }
    const std::string bytes = std::move(next.bytes);
    queue_.pop_front();
    if (!write_(bytes)) {
      queue_.clear();
      if (state_ == State::kClosing) {
        // The file is stored; only the goodbye could not be said.
        state_ = State::kAwaitFin;
        Succeed();
      } else {
        Fail("the port could not be written to", false);
      }
      return;
    }
  }
  // Reached in this state once the answering ZFIN has been written, so the report waits for the
  // goodbye.
  if (state_ == State::kClosing) Report();
}

void ZmodemReceiver::OnTimeout() {
  switch (state_) {
    case State::kHandshake:
    case State::kFileInfo:
      // The first ZRINIT is counted too: with handshake_retries at 3, four go out before the
      // transfer fails.
      if (handshake_sends_ <= settings_.handshake_retries) {
        ++handshake_sends_;
        state_ = State::kHandshake;
        SendHex(Header::WithFlags(kZrinit, kCanFdx | kCanOvio | kCanFc32));
        return;
      }
      Fail("no file came from the sender");
      return;
    case State::kData:
    case State::kRecovering:
      if (!nudged_) {
        // Halfway: the end of a frame may have been lost on the line, leaving the decoder inside
        // a subpacket that never ends. Start afresh and ask for the data again.
        nudged_ = true;
        decoder_.Reset();
        RequestFrom(offset_);
        return;
      }
      Fail("the sender stopped sending at byte " + std::to_string(offset_));
      return;
    case State::kAwaitFin:
      // The file is whole; the sender only failed to say goodbye.
      Succeed();
      return;
    case State::kIdle:
    case State::kClosing:
      timer_->Stop();
      return;
  }
}

void ZmodemReceiver::OnHeader(const Header& h) {
  // Only meaningful for types that carry a position; for the others these bytes are flags or a
  // number to echo.
  const int64_t pos = h.Position();
  switch (h.type) {
    case kZrqinit:
      if (state_ == State::kHandshake || state_ == State::kAwaitFin)
        SendHex(Header::WithFlags(kZrinit, kCanFdx | kCanOvio | kCanFc32));
      return;
    case kZsinit:
      zsinit_pending_ = true;
      return;
    case kZfile:
      if (state_ == State::kHandshake || state_ == State::kFileInfo || state_ == State::kAwaitFin) {
        // After the file is stored the state stays as it is, so OnSubpacket answers the new offer
        // with ZSKIP.
        if (state_ != State::kAwaitFin) state_ = State::kFileInfo;
        file_offered_ = true;
        // If a ZSINIT's subpacket was lost, the flag would otherwise make OnSubpacket swallow this
        // file's name and size.
        zsinit_pending_ = false;
      }
      return;
    case kZdata:
      if (state_ != State::kData && state_ != State::kRecovering) return;
      if (pos == offset_) {
        state_ = State::kData;
      } else {
        // Data from elsewhere in the file: skip it and ask again from where we are.
        CountError();
        // CountError may just have ended the transfer. Otherwise, with offset_ at 4096 and data
        // from 5120, ZRPOS 4096 goes out and the subpackets of this frame are dropped while
        // recovering.
        if (Running()) RequestFrom(offset_);
      }
      return;
    case kZeof:
      if (state_ != State::kData && state_ != State::kRecovering) return;
      if (pos == offset_) {
        CompleteFile();
      } else if (state_ == State::kData) {
        // While recovering, a ZEOF for another position is left over from before the ZRPOS, and
        // the request already sent stands. Here it means data went missing.
        CountError();
        if (Running()) RequestFrom(offset_);
      }
      return;
    case kZfin:
      if (state_ == State::kAwaitFin) {
        // Finished once the answering ZFIN has left.
        result_.ok = true;
        result_.bytes = offset_;
        // Must precede SendHex, which may empty the queue at once; Pump then reports because of
        // this state, so the result is filled in first.
        state_ = State::kClosing;
        timer_->Stop();
        decoder_.Halt();
        SendHex(Header::AtPosition(kZfin, 0));
      } else if (state_ == State::kHandshake) {
        SendHex(Header::AtPosition(kZfin, 0));
        Fail("the sender had no file to send", false);
      } else {
        Fail("the sender ended the session before the file was complete");
      }
      return;
    case kZabort:
    case kZferr:
    case kZcan:
      Fail("the sender aborted the transfer", false);
      return;
    case kZcommand:
      Fail("the sender asked to run a command, which is refused");
      return;
    case kZchallenge:
      // Echoes the four bytes unchanged, as the challenge demands.
      SendHex(Header{kZack, h.data, HeaderForm::kHex});
      return;
    case kZfreecnt:
      SendHex(Header::AtPosition(kZack, 0));
      return;
    default:
      return;
  }
}

void ZmodemReceiver::OnSubpacket(std::string_view data, char end) {
  if (zsinit_pending_) {
    // The sender's attention string: not needed on a line the receiver can always interrupt.
    zsinit_pending_ = false;
    SendHex(Header::AtPosition(kZack, 0));
    return;
  }
  switch (state_) {
    case State::kFileInfo:
      OnFileInfo(data);
      return;
    case State::kAwaitFin:
      // A further file: one file per transfer.
      SendHex(Header::AtPosition(kZskip, 0));
      return;
    case State::kData:
      OnData(data, end);
      return;
    default:
      return;
  }
}

void ZmodemReceiver::OnFileInfo(std::string_view data) {
  const size_t nul = data.find('\0');
  // Without a NUL the whole subpacket is the name and the size stays unknown.
  result_.sender_name = std::string(data.substr(0, nul));
  declared_ = -1;
  if (nul != std::string_view::npos) {
    const std::string_view info = data.substr(nul + 1);
    int64_t length = 0;
    // The size is the decimal number right after the name's NUL; parsing stops at the first
    // non-digit, so "4096 0 0" gives 4096. Overflowing, negative or missing numbers leave
    // declared_ at -1.
    const auto [end, ec] = std::from_chars(info.data(), info.data() + info.size(), length);
    if (ec == std::errc() && end != info.data() && length >= 0) declared_ = length;
  }
  if (limits_.max_bytes >= 0 && declared_ > limits_.max_bytes) {
    Fail("the sender offered " + std::to_string(declared_) + " bytes, more than the limit of " +
         std::to_string(limits_.max_bytes));
    return;
  }
  if (on_offered_) on_offered_(result_.sender_name, declared_);
  // The callback may have cancelled the transfer, and then no file must be created.
  if (!Running()) return;
  std::string error;
  if (!sink_->Begin(error)) {
    Fail("cannot create the file: " + error);
    return;
  }
  // Set only after Begin succeeded, so Fail does not abandon a file that was not opened.
  sink_open_ = true;
  offset_ = 0;
  nudged_ = false;
  RequestFrom(0);
  Arm(settings_.transmit_timeout_ms / 2);
}

void ZmodemReceiver::OnData(std::string_view data, char end) {
  const auto n = static_cast<int64_t>(data.size());
  // Checked before Append, so no subpacket that crosses the limit reaches the sink, whatever size
  // was declared.
  if (limits_.max_bytes >= 0 && offset_ + n > limits_.max_bytes) {
    Fail("the sender sent more than the limit of " + std::to_string(limits_.max_bytes) + " bytes");
    return;
  }
  std::string error;
  if (!sink_->Append(data, error)) {
    Fail("cannot write the file: " + error);
    return;
  }
  offset_ += n;
  // Good data ends a row of errors, so a long transfer can survive many scattered ones.
  errors_ = 0;
  progressed_ = true;
  if (end == kZcrcq || end == kZcrcw)
    SendHex(Header::AtPosition(kZack, static_cast<uint32_t>(offset_)));
}

void ZmodemReceiver::CompleteFile() {
  // Only the caller's expected size is binding; the sender's declared size serves the limit check
  // and progress.
  if (limits_.expected_bytes >= 0 && offset_ != limits_.expected_bytes) {
    Fail("received " + std::to_string(offset_) + " bytes where " +
         std::to_string(limits_.expected_bytes) + " were expected");
    return;
  }
  std::string error;
  // Cleared before Commit, so a failed Commit is not followed by Abandon from Fail.
  sink_open_ = false;
  if (!sink_->Commit(error)) {
    Fail("cannot store the file: " + error);
    return;
  }
  // From here Fail turns into Succeed: the file is stored, and trouble on the line no longer
  // changes that.
  committed_ = true;
  result_.bytes = offset_;
  ReportProgress(true);
  state_ = State::kAwaitFin;
  SendHex(Header::WithFlags(kZrinit, kCanFdx | kCanOvio | kCanFc32));
  if (state_ == State::kAwaitFin) Arm(settings_.handshake_wait_ms);
}

void ZmodemReceiver::RequestFrom(int64_t offset) {
  // Set before sending, because a failed write returns the receiver to idle and a later assignment
  // would undo that. OnSubpacket drops data in this state until a ZDATA at offset_ arrives.
  state_ = State::kRecovering;
  SendHex(Header::AtPosition(kZrpos, static_cast<uint32_t>(offset)));
}

void ZmodemReceiver::CountError() {
  if (++errors_ > settings_.max_errors_in_a_row)
    Fail("too many errors in a row at byte " + std::to_string(offset_));
}

void ZmodemReceiver::OnError(DecodeError) {
  switch (state_) {
    case State::kData:
      CountError();
      if (Running()) RequestFrom(offset_);
      return;
    case State::kFileInfo:
      CountError();
      if (Running()) {
        // Back to the handshake, where a fresh ZRINIT prompts the sender to repeat its ZFILE.
        state_ = State::kHandshake;
        SendHex(Header::WithFlags(kZrinit, kCanFdx | kCanOvio | kCanFc32));
      }
      return;
    default:
      // Noise before the file, or data still in flight after a ZRPOS.
      return;
  }
}

void ZmodemReceiver::OnCancel() {
  if (state_ == State::kAwaitFin) {
    Succeed();
    return;
  }
  Fail("the sender cancelled the transfer", false);
}

void ZmodemReceiver::ReportProgress(bool force) {
  if (!on_progress_) return;
  const int64_t now = NowMs();
  if (!force && now - last_progress_ms_ < settings_.progress_interval_ms) return;
  last_progress_ms_ = now;
  // Still -1 when neither size is known, so the callback must cope with an unknown total.
  const int64_t total = limits_.expected_bytes >= 0 ? limits_.expected_bytes : declared_;
  on_progress_(offset_, total);
}

void ZmodemReceiver::Succeed() {
  result_.ok = true;
  result_.bytes = offset_;
  result_.reason.clear();
  state_ = State::kClosing;
  queue_.clear();
  Report();
}

void ZmodemReceiver::Fail(const std::string& reason, bool send_abort) {
  // While closing, the outcome is already settled and a late failure must not replace it.
  if (!Running() || state_ == State::kClosing) return;
  if (committed_) {
    Succeed();
    return;
  }
  if (sink_open_) {
    sink_open_ = false;
    sink_->Abandon();
  }
  // Dropped before the abort sequence, so no waiting header follows it onto the line.
  queue_.clear();
  if (send_abort) write_(kAbortSequence);
  result_.ok = false;
  result_.bytes = offset_;
  result_.reason = reason;
  state_ = State::kClosing;
  Report();
}

void ZmodemReceiver::Report() {
  timer_->Stop();
  decoder_.Halt();
  state_ = State::kIdle;
  // Cancels any delayed Pump. As that callback will no longer clear waiting_, it is cleared here,
  // or the next transfer's headers would stay queued.
  ++generation_;
  waiting_ = false;
  sink_ = nullptr;
  // Comes last, with the receiver already idle, so the callback can start another transfer.
  if (on_finished_) on_finished_(result_);
}

}  // namespace hl
