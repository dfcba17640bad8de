/*
 * Buffers the link's bytes and turns them into packets. OnBytes appends to held_ and runs Frame,
 * which asks the enabled framers for a packet end and delivers the earliest, until none is found;
 * SchedulePass runs the same loop from the scheduler. A callback may destroy the port, so code
 * that runs afterwards checks the shared alive_ flag before touching members.
 */
#include "base/FramedPort.h"

namespace hl {

FramedPort::FramedPort(Scheduler& scheduler, std::unique_ptr<Link> link)
    : scheduler_(scheduler), alive_(std::make_shared<bool>(true)) {
  SetLink(std::move(link));
}

FramedPort::~FramedPort() {
  *alive_ = false;
  if (link_) link_->SetOnBytes(nullptr);
}

void FramedPort::SetLink(std::unique_ptr<Link> link) {
  // The old link loses its handler first, so nothing it delivers while being destroyed arrives
  // here.
  if (link_) link_->SetOnBytes(nullptr);
  link_ = std::move(link);
  DropAll();
  if (link_) link_->SetOnBytes([this](std::string_view bytes) { OnBytes(bytes); });
}

PacketFramer& FramedPort::AddFramer() {
  framers_.push_back(std::unique_ptr<PacketFramer>(new PacketFramer(*this)));
  return *framers_.back();
}

bool FramedPort::Open() {
  return link_ && link_->Open();
}

void FramedPort::Close() {
  if (link_) link_->Close();
  DropAll();
}

bool FramedPort::IsOpen() const {
  return link_ && link_->IsOpen();
}

bool FramedPort::SetBaudRate(int bits_per_second) {
  return link_ && link_->SetBaudRate(bits_per_second);
}

int FramedPort::BaudRate() const {
  return link_ ? link_->BaudRate() : 0;
}

bool FramedPort::Write(std::string_view bytes) {
  return link_ && link_->Write(bytes);
}

std::string FramedPort::LastError() const {
  return link_ ? link_->LastError() : "no port assigned";
}

void FramedPort::DiscardReceive() {
  if (link_) link_->DiscardReceive();
  DropAll();
}

void FramedPort::DiscardSend() {
  if (link_) link_->DiscardSend();
}

void FramedPort::OnBytes(std::string_view bytes) {
  if (diverter_) {
    const auto diverter = diverter_;  // it may end the diversion from inside
    diverter(bytes);
    return;
  }
  held_.append(bytes);
  const size_t held = held_.size() - head_;
  // With room for 65536 bytes, 65000 held and 1000 arriving, the oldest 464 go.
  if (held > max_held_) {
    dropped_for_room_ += held - max_held_;
    DropFront(held - max_held_);
  }
  Frame();
}

void FramedPort::SchedulePass() {
  if (pass_scheduled_) return;
  pass_scheduled_ = true;
  // The pass holds its own reference to the flag, as it may run after the port is gone.
  scheduler_.CallAfter(0, [this, alive = alive_] {
    if (!*alive) return;
    pass_scheduled_ = false;
    Frame();
  });
}

void FramedPort::Frame() {
  const std::shared_ptr<bool> alive = alive_;
  for (;;) {
    PacketFramer* winner = nullptr;
    size_t winner_end = PacketFramer::kNone;
    for (const auto& framer : framers_) {
      if (!framer->enabled_) continue;
      const size_t end = framer->FindEnd(Held());
      if (end < winner_end) {
        winner = framer.get();
        winner_end = end;
      }
    }
    // A framer busy with its previous packet keeps its next one until its callback returns; the
    // pass that called it carries on then.
    if (!winner || winner->in_callback_) return;

    // The packet is copied out before DropFront moves the bytes that Held() views. The framer is
    // disabled before its callback, so that an Enable() made inside it lasts.
    const std::string text = winner->PacketText(Held(), winner_end);
    DropFront(winner_end);
    winner->enabled_ = false;
    winner->in_callback_ = true;
    const auto on_packet = winner->on_packet_;  // the callback may replace itself
    if (on_packet) on_packet(text);
    // If the port is gone, so is winner; only the local flag may still be read.
    if (!*alive) return;
    winner->in_callback_ = false;
  }
}

void FramedPort::DropFront(size_t count) {
  // With 100 bytes stored, head_ at 30 just moves on; at 50 the front is erased.
  head_ += count;
  // Compacting only when the gone part outweighs the rest keeps each byte's moves bounded.
  if (head_ >= max_held_ || head_ * 2 >= held_.size()) {
    held_.erase(0, head_);
    head_ = 0;
  }
  for (const auto& framer : framers_) framer->Dropped(count);
}

void FramedPort::DropAll() {
  held_.clear();
  head_ = 0;
  for (const auto& framer : framers_) framer->ResetSearch();
}

}  // namespace hl
