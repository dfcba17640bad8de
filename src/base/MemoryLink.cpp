#include "base/MemoryLink.h"

#include <cstdint>
#include <deque>

namespace hl {

namespace {

constexpr int kBitsPerByte = 10;  // start bit, eight data bits, stop bit

int64_t LineTimeMs(size_t bytes, int baud) {
  const int64_t bits_ms = static_cast<int64_t>(bytes) * kBitsPerByte * 1000;
  const int64_t ms = (bits_ms + baud - 1) / baud;
  return ms > 0 ? ms : 1;
}

// What a receiver set to the wrong rate makes of the bytes: the same length of high-bit noise.
std::string Garble(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) c = static_cast<char>((static_cast<unsigned char>(c) ^ 0x5A) | 0x80);
  return out;
}

}  // namespace

// The line between the two ends; deliveries hold it weakly so a destroyed pair is never touched.
class MemoryLinkCore : public std::enable_shared_from_this<MemoryLinkCore> {
 public:
  MemoryLinkCore(Scheduler& scheduler, int baud)
      : scheduler_(scheduler), ends_{MemoryLink(*this, 0, baud), MemoryLink(*this, 1, baud)} {}

  MemoryLink& End(int side) { return ends_[side]; }

  void Send(int from, std::string_view bytes, int baud) {
    Direction& d = dirs_[from];
    d.queue.push_back({std::string(bytes), baud});
    if (!d.on_line) StartNext(from);
  }

  // Drops everything travelling from one end to the other; its scheduled arrival is ignored.
  void Drop(int from) {
    Direction& d = dirs_[from];
    d.queue.clear();
    d.on_line = false;
    ++d.generation;
  }

 private:
  struct Chunk {
    std::string bytes;
    int baud;
  };
  struct Direction {
    std::deque<Chunk> queue;  // the front chunk is on the line while on_line
    bool on_line = false;
    uint64_t generation = 0;
  };

  void StartNext(int from) {
    Direction& d = dirs_[from];
    if (d.queue.empty()) {
      d.on_line = false;
      return;
    }
    d.on_line = true;
    const uint64_t generation = d.generation;
    std::weak_ptr<MemoryLinkCore> weak = weak_from_this();
    scheduler_.CallAfter(LineTimeMs(d.queue.front().bytes.size(), d.queue.front().baud),
                         [weak, from, generation] {
                           if (auto core = weak.lock()) core->Arrive(from, generation);
                         });
  }

  void Arrive(int from, uint64_t generation) {
    Direction& d = dirs_[from];
    if (generation != d.generation || d.queue.empty()) return;
    Chunk chunk = std::move(d.queue.front());
    d.queue.pop_front();
    // The next chunk goes onto the line before this one is handed over, so a receiver that
    // discards or pumps events inside its handler sees a consistent line.
    StartNext(from);
    MemoryLink& to = ends_[1 - from];
    if (!to.IsOpen()) return;
    if (chunk.baud != to.BaudRate())
      to.Receive(Garble(chunk.bytes));
    else
      to.Receive(chunk.bytes);
  }

  Scheduler& scheduler_;
  MemoryLink ends_[2];
  Direction dirs_[2];
};

bool MemoryLink::Open() {
  if (!open_error_.empty()) {
    last_error_ = open_error_;
    return false;
  }
  open_ = true;
  last_error_.clear();
  return true;
}

void MemoryLink::Close() {
  if (!open_) return;
  open_ = false;
  core_.Drop(side_);
  core_.Drop(1 - side_);
}

bool MemoryLink::SetBaudRate(int bits_per_second) {
  if (bits_per_second <= 0) {
    last_error_ = "invalid baud rate";
    return false;
  }
  baud_ = bits_per_second;
  return true;
}

bool MemoryLink::Write(std::string_view bytes) {
  if (!open_) {
    last_error_ = "port not open";
    return false;
  }
  if (device_gone_) {
    last_error_ = "device gone";
    return false;
  }
  if (!bytes.empty()) core_.Send(side_, bytes, baud_);
  return true;
}

void MemoryLink::DiscardReceive() {
  core_.Drop(1 - side_);
}

void MemoryLink::DiscardSend() {
  core_.Drop(side_);
}

MemoryLinkPair::MemoryLinkPair(Scheduler& scheduler, int baud)
    : core_(std::make_shared<MemoryLinkCore>(scheduler, baud)) {}

MemoryLinkPair::~MemoryLinkPair() = default;

MemoryLink& MemoryLinkPair::A() {
  return core_->End(0);
}

MemoryLink& MemoryLinkPair::B() {
  return core_->End(1);
}

namespace {

// The program's link onto end A of a registered pair. Rate settings are its own until it holds
// the end open, as a real device's handle would keep them.
class ProviderLink final : public Link {
 public:
  ProviderLink(std::shared_ptr<MemoryLinkPair> pair, int com_number)
      : pair_(std::move(pair)), name_("COM" + std::to_string(com_number)) {
    if (pair_) baud_ = pair_->A().BaudRate();
  }
  ~ProviderLink() override { Close(); }

  bool Open() override {
    if (holds_) return true;
    if (!pair_) return Fail(name_ + ": no such port");
    MemoryLink& end = pair_->A();
    if (end.IsOpen()) return Fail(name_ + ": port in use");
    end.SetBaudRate(baud_);
    if (!end.Open()) return Fail(end.LastError());
    holds_ = true;
    last_error_.clear();
    end.SetOnBytes([this](std::string_view bytes) { Deliver(bytes); });
    return true;
  }
  void Close() override {
    if (!holds_) return;
    holds_ = false;
    pair_->A().SetOnBytes(nullptr);
    pair_->A().Close();
  }
  bool IsOpen() const override { return holds_ && pair_->A().IsOpen(); }
  bool SetBaudRate(int bits_per_second) override {
    if (bits_per_second <= 0) return Fail("invalid baud rate");
    baud_ = bits_per_second;
    if (holds_) pair_->A().SetBaudRate(baud_);
    return true;
  }
  int BaudRate() const override { return baud_; }
  bool Write(std::string_view bytes) override {
    if (!holds_) return Fail("port not open");
    if (pair_->A().Write(bytes)) return true;
    return Fail(pair_->A().LastError());
  }
  void DiscardReceive() override {
    if (holds_) pair_->A().DiscardReceive();
  }
  void DiscardSend() override {
    if (holds_) pair_->A().DiscardSend();
  }
  std::string LastError() const override { return last_error_; }

 private:
  bool Fail(std::string error) {
    last_error_ = std::move(error);
    return false;
  }

  std::shared_ptr<MemoryLinkPair> pair_;
  std::string name_;
  int baud_ = 115200;
  bool holds_ = false;
  std::string last_error_;
};

}  // namespace

MemoryLinkPair& MemoryLinkProvider::Add(int com_number, int baud) {
  auto& slot = pairs_[com_number];
  slot = std::make_shared<MemoryLinkPair>(scheduler_, baud);
  return *slot;
}

MemoryLinkPair* MemoryLinkProvider::Find(int com_number) {
  auto it = pairs_.find(com_number);
  return it == pairs_.end() ? nullptr : it->second.get();
}

std::unique_ptr<Link> MemoryLinkProvider::CreateLink(int com_number) {
  auto it = pairs_.find(com_number);
  return std::make_unique<ProviderLink>(it == pairs_.end() ? nullptr : it->second, com_number);
}

}  // namespace hl
