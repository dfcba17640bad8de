/*
 * Plays the sending end of a ZMODEM transfer for the simulated instrument, with file bytes
 * computed from name and offset instead of stored. SendLoggedFile starts it, and TransferTakes
 * then passes received bytes through the decoder and Handler to OnHeader, which moves the state
 * from invitation through file offer, data and end of file to the closing ZFIN. Pump writes data
 * inside a window that ZACK headers open again, and the timer repeats the current step when the
 * receiver is quiet. Faults bend this path at chosen offsets or blocks.
 */
#include "instrument-sim/ZmodemSender.h"

#include <algorithm>
#include <charconv>

#include "instrument-sim/SimulatedInstrument.h"

namespace hl::sim {

using namespace zmodem;

namespace {

constexpr int64_t kBlock = 1024;
constexpr int64_t kWindow = 8 * 1024;  // unacknowledged bytes; a pseudo-terminal holds 20 KiB
// Must stay within the window's eight blocks: with a larger value the window could fill before any
// ZACK was asked for, and only a timeout would move the transfer on.
constexpr int kBlocksPerAck = 2;       // every second subpacket asks for a ZACK
constexpr int kBlocksPerPump = 8;      // then other events get their turn
constexpr int64_t kTimeoutMs = 10000;
constexpr int kTimeouts = 6;
// Ends a stall: a silent instrument returns to its prompt after this long.
constexpr int64_t kStallGiveUpMs = 120000;

// The whole text must be a non-negative number: "", "12x" and "-1" all fail. A failure may still
// have changed out, so use it only on true.
bool ToInt64(std::string_view text, int64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

uint32_t NameHash(std::string_view name) {
  uint32_t h = 2166136261u;
  // The cast keeps a name byte above 0x7F from being sign-extended, so the hash is the same
  // whether char is signed or not.
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

// Only headers and a cancel matter to the sender; subpackets and decode errors from the receiver
// are dropped, and a lost header is made good by the timeout.
class ZmodemSender::Handler final : public FrameHandler {
 public:
  explicit Handler(ZmodemSender& s) : s_(s) {}
  void OnHeader(const Header& h) override { s_.OnHeader(h); }
  void OnSubpacket(std::string_view, char) override {}
  void OnError(DecodeError) override {}
  void OnCancel() override { s_.Finish(false); }

 private:
  ZmodemSender& s_;
};

// Reads NAME or NAME=N: "zmodem-corrupt=3" damages the block with index 3 once, the "-forever"
// form each time it is sent. A name that needs a number fails without one, and hostile-names fails
// with one. The faults change only on success.
bool ApplyTransferFault(const std::string& text, TransferFaults& faults, std::string* error) {
  const size_t eq = text.find('=');
  const std::string name = text.substr(0, eq);
  const std::string arg = eq == std::string::npos ? "" : text.substr(eq + 1);
  int64_t n = 0;
  const bool number = ToInt64(arg, n);
  if (name == "hostile-names" && arg.empty()) {
    faults.hostile_names = true;
    return true;
  }
  if (name != "zmodem-abort" && name != "zmodem-corrupt" && name != "zmodem-corrupt-forever" &&
      name != "zmodem-stall" && name != "zmodem-long") {
    if (error) *error = "unknown fault " + text;
    return false;
  }
  if (!number) {
    if (error) *error = "bad fault " + text;
    return false;
  }
  if (name == "zmodem-abort") faults.abort_at = n;
  if (name == "zmodem-corrupt" || name == "zmodem-corrupt-forever") {
    faults.corrupt_subpacket = static_cast<int>(n);
    faults.corrupt_forever = name == "zmodem-corrupt-forever";
  }
  if (name == "zmodem-stall") faults.stall_at = n;
  if (name == "zmodem-long") faults.extra_bytes = n;
  return true;
}

std::vector<LoggedFile> HostileFiles(double date) {
  // A path that climbs up, an absolute path, a control character and a 70-character name, to see
  // how a receiver treats each.
  return {{"../x", date, 1000},
          {"/etc/x", date, 1000},
          {std::string("BAD\x01NAME.DAT"), date, 1000},
          {std::string(70, 'L'), date, 1000}};
}

// Depends on nothing but name and offset, so a block sent again has the same bytes and a test can
// work out the expected file. Offsets 0 to 255 give their own value, 256 to 271 the table, and
// from 272 on the name makes files differ.
unsigned char LoggedFileByte(std::string_view name, int64_t offset) {
  // Every byte value, then the escapes' awkward cases, then noise.
  static constexpr unsigned char kAwkward[] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, '@',  '\r',
                                               0xC0, 0x8D, '*',  '*',  0x18, 'B',  0x11, 0x13};
  if (offset < 256) return static_cast<unsigned char>(offset);
  if (offset < 256 + static_cast<int64_t>(sizeof kAwkward)) return kAwkward[offset - 256];
  uint64_t x = static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull + NameHash(name);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return static_cast<unsigned char>(x);
}

std::string LoggedFileContents(std::string_view name, int64_t size) {
  std::string out(static_cast<size_t>(size), '\0');
  for (int64_t i = 0; i < size; ++i)
    out[static_cast<size_t>(i)] = static_cast<char>(LoggedFileByte(name, i));
  return out;
}

ZmodemSender::ZmodemSender(Scheduler& scheduler, WriteFn write)
    : scheduler_(scheduler),
      write_(std::move(write)),
      handler_(std::make_unique<Handler>(*this)),
      timer_(scheduler.CreateTimer()) {
  // The timer callback and the handler both hold this object's address, so it must stay where it
  // was built.
  timer_->SetOnTimeout([this] { OnTimeout(); });
}

ZmodemSender::~ZmodemSender() {
  *alive_ = false;
}

void ZmodemSender::Start(std::string name, int64_t listed, TransferFaults faults) {
  name_ = std::move(name);
  listed_ = listed;
  faults_ = faults;
  // Only the listed size is declared in the offer; with 1000 listed and 24 extra bytes the
  // receiver is told 1000 and gets 1024.
  total_ = listed + faults.extra_bytes;
  sent_ = acked_ = bytes_sent_ = 0;
  timeouts_ = 0;
  corrupted_once_ = completed_ = false;
  decoder_.Reset();
  state_ = State::kInvite;
  // "rz" and a carriage return come before the header as the customary cue for a terminal program
  // to start receiving.
  write_("rz\r" + EncodeHexHeader(Header::AtPosition(kZrqinit, 0)));
  Arm();
}

void ZmodemSender::Arm() {
  timer_->SetInterval(state_ == State::kStalled ? kStallGiveUpMs : kTimeoutMs);
  timer_->Start();
}

void ZmodemSender::Feed(std::string_view bytes) {
  if (state_ == State::kDone) return;
  decoder_.Feed(bytes, *handler_);
}

void ZmodemSender::Finish(bool completed) {
  state_ = State::kDone;
  completed_ = completed;
  timer_->Stop();
  // Finish can be reached from inside decoder_.Feed by way of the handler, so the decoder is
  // halted as well as the state changed.
  decoder_.Halt();
}

void ZmodemSender::OnTimeout() {
  // Six timeouts without progress repeat a step and the seventh gives up; a stall ends at its
  // first. The count goes back to zero on an accepted ZRPOS or a ZACK that advances, not on
  // ZRINIT.
  if (state_ == State::kStalled || ++timeouts_ > kTimeouts) {
    Finish(false);
    return;
  }
  switch (state_) {
    case State::kInvite:
      write_(EncodeHexHeader(Header::AtPosition(kZrqinit, 0)));
      break;
    case State::kFileOffered:
      SendFileOffer();
      break;
    case State::kData:
      // Goes back to the last acknowledged byte, as anything after it may be lost.
      SendDataHeader(acked_);
      SchedulePump();
      break;
    case State::kEof:
      write_(EncodeBinaryHeader(Header::AtPosition(kZeof, static_cast<uint32_t>(total_)), crc32_,
                                escape_controls_));
      break;
    case State::kFin:
      write_(EncodeHexHeader(Header::AtPosition(kZfin, 0)));
      break;
    default:
      break;
  }
}

void ZmodemSender::SendFileOffer() {
  // Name, then length, modification time (octal) and mode (octal), as a sender declares them.
  std::string info = name_;
  // Appended as a character because the string literal "\0" would add nothing, and the receiver
  // needs the zero byte to find the end of the name.
  info += '\0';
  info += std::to_string(listed_) + " 14723035100 100644 0 1 " + std::to_string(listed_);
  info += '\0';
  // ZF0 = 1: binary, no conversion.
  std::string out = EncodeBinaryHeader(Header::WithFlags(kZfile, 1), crc32_, escape_controls_);
  AppendSubpacket(out, info, kZcrcw, crc32_, escape_controls_);
  write_(out);
}

void ZmodemSender::SendDataHeader(int64_t from) {
  // Both counters move together, also backwards, so the window is empty and Pump continues from
  // exactly the position in the header.
  sent_ = acked_ = from;
  write_(EncodeBinaryHeader(Header::AtPosition(kZdata, static_cast<uint32_t>(from)), crc32_,
                            escape_controls_));
}

void ZmodemSender::OnHeader(const Header& h) {
  const int64_t pos = h.Position();
  switch (h.type) {
    case kZrinit:
      // The receiver's flags choose the CRC width and escaping of the binary frames, so they are
      // taken before the file offer is encoded.
      crc32_ = (h.Flags0() & kCanFc32) != 0;
      escape_controls_ = (h.Flags0() & kEscCtl) != 0;
      if (state_ == State::kInvite || state_ == State::kFileOffered) {
        state_ = State::kFileOffered;
        SendFileOffer();
        Arm();
      } else if (state_ == State::kEof || state_ == State::kFin) {
        state_ = State::kFin;
        write_(EncodeHexHeader(Header::AtPosition(kZfin, 0)));
        Arm();
      }
      return;
    case kZrpos:
      // Still accepted after ZEOF, since the receiver may find damage in the last blocks and ask
      // for them again. A stalled sender ignores it.
      if (state_ != State::kFileOffered && state_ != State::kData && state_ != State::kEof) return;
      if (pos > total_) return;
      timeouts_ = 0;
      Arm();
      if (pos == total_) {
        // Nothing (left) to send: no data frame, only the end of the file.
        sent_ = acked_ = pos;
        state_ = State::kEof;
        write_(EncodeBinaryHeader(Header::AtPosition(kZeof, static_cast<uint32_t>(total_)), crc32_,
                                  escape_controls_));
        return;
      }
      state_ = State::kData;
      SendDataHeader(pos);
      SchedulePump();
      return;
    case kZack:
      // An old ZACK or one beyond what was sent changes nothing; otherwise acked_ could move back
      // or pass sent_.
      if (state_ == State::kData && pos > acked_ && pos <= sent_) {
        acked_ = pos;
        timeouts_ = 0;
        Arm();
        SchedulePump();
      }
      return;
    case kZskip:
      Finish(false);
      return;
    case kZfin:
      if (state_ == State::kFin) {
        write_("OO");
        Finish(true);
      }
      return;
    case kZabort:
    case kZferr:
      Finish(false);
      return;
    default:
      return;
  }
}

void ZmodemSender::SchedulePump() {
  // One queued pump is enough, however many ZACK headers arrive before it runs.
  if (pump_scheduled_) return;
  pump_scheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  scheduler_.CallAfter(0, [this, alive] {
    // The queued call holds only a weak pointer, so it does nothing once the sender is gone.
    if (alive.expired()) return;
    pump_scheduled_ = false;
    Pump();
  });
}

void ZmodemSender::Pump() {
  if (state_ != State::kData) return;
  std::string out;
  for (int n = 0; n < kBlocksPerPump && sent_ < total_ && sent_ - acked_ < kWindow; ++n) {
    // Checked between blocks, so the cut falls on the first block boundary at or after the offset:
    // from position 0, abort_at 1500 stops after 2048 bytes. Blocks already built in this run go
    // out first.
    if (faults_.abort_at >= 0 && sent_ >= faults_.abort_at) {
      write_(out + std::string(kAbortSequence));
      Finish(false);
      return;
    }
    if (faults_.stall_at >= 0 && sent_ >= faults_.stall_at) {
      write_(out);
      state_ = State::kStalled;
      Arm();
      return;
    }
    const int64_t length = std::min(kBlock, total_ - sent_);
    std::string block(static_cast<size_t>(length), '\0');
    for (int64_t i = 0; i < length; ++i)
      block[static_cast<size_t>(i)] = static_cast<char>(LoggedFileByte(name_, sent_ + i));
    const int64_t index = sent_ / kBlock;
    const bool last = sent_ + length >= total_;
    // A 2500-byte file sent from 0 goes as 1024 bytes with kZcrcg, 1024 with kZcrcq, which asks
    // for a ZACK, and 452 with kZcrce, which closes the frame so that ZEOF can follow.
    const char end = last ? kZcrce : (index % kBlocksPerAck == kBlocksPerAck - 1 ? kZcrcq : kZcrcg);
    if (index == faults_.corrupt_subpacket && (faults_.corrupt_forever || !corrupted_once_)) {
      corrupted_once_ = true;
      // The data changes after its CRC was taken: the receiver must notice and ask again.
      std::string good, bad;
      AppendSubpacket(good, block, end, crc32_, escape_controls_);
      std::string flipped = block;
      flipped[0] = static_cast<char>(flipped[0] ^ 0x01);
      AppendSubpacket(bad, flipped, end, crc32_, escape_controls_);
      // The last marker divides the data from its CRC, so the flipped data is joined to the CRC of
      // the good data.
      const std::string marker = {kZdle, end};
      out += bad.substr(0, bad.rfind(marker)) + good.substr(good.rfind(marker));
    } else {
      AppendSubpacket(out, block, end, crc32_, escape_controls_);
    }
    sent_ += length;
    bytes_sent_ += length;
    if (last) {
      out += EncodeBinaryHeader(Header::AtPosition(kZeof, static_cast<uint32_t>(total_)), crc32_,
                                escape_controls_);
      state_ = State::kEof;
    }
  }
  if (!out.empty()) write_(out);
  // With the window full nothing is queued; the next ZACK does it. At 8192 sent and none
  // acknowledged the sender waits, and a ZACK for 2048 lets two more blocks go.
  if (state_ == State::kData && sent_ < total_ && sent_ - acked_ < kWindow) SchedulePump();
}

// The instrument's side of "$EXTZ;NAME": the named file of its table goes out by ZMODEM, and
// while it does every received byte belongs to the transfer.
void SimulatedInstrument::SendLoggedFile(const std::string& name) {
  auto it = std::find_if(state_.files.begin(), state_.files.end(),
                         [&](const LoggedFile& f) { return f.name == name; });
  // A file without a name is asked for as "FILE" + its number counted from the end of the table.
  if (it == state_.files.end() && name.starts_with("FILE") && name.size() > 4 &&
      name.find_first_not_of("0123456789", 4) == std::string::npos && name.size() < 10) {
    // At most five digits get here, so the conversion cannot overflow. In a table of five files,
    // FILE2 is the entry at index 3, and it counts only if that entry is called UNNAMED.
    const size_t n = std::stoul(name.substr(4));
    if (n >= 1 && n <= state_.files.size() &&
        state_.files[state_.files.size() - n].name == "UNNAMED")
      it = state_.files.end() - static_cast<std::ptrdiff_t>(n);
  }
  if (it == state_.files.end()) {
    Reply("ERROR FILE NOT FOUND");
    return;
  }
  if (!sender_) {
    sender_ = std::make_unique<ZmodemSender>(
        scheduler_, [this](std::string_view bytes) { Send(port_, std::string(bytes)); });
  }
  const int64_t size = it->size;
  std::weak_ptr<bool> alive = alive_;
  // Name and size are copied because the table may change during the delay. The name is the one
  // asked for, so an unnamed file travels as FILE2, not UNNAMED.
  scheduler_.CallAfter(reply_delay_ms_, [this, alive, name, size] {
    if (!alive.expired()) sender_->Start(name, size, faults_.transfer);
  });
}

bool SimulatedInstrument::TransferTakes(std::string_view bytes) {
  // False leaves the bytes to the caller; true means the transfer has used them and they must not
  // be read as commands too.
  if (!sender_ || !sender_->Running()) return false;
  sender_->Feed(bytes);
  return true;
}

}  // namespace hl::sim
