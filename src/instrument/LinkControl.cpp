#include "instrument/LinkControl.h"

#include <algorithm>

#include "instrument/CommandSet.h"

namespace hl {
namespace {

constexpr int64_t kInterruptTimeoutMs = 120000;

}  // namespace

LinkControl::LinkControl(InstrumentContext& ctx) : ctx_(ctx) {
  HookInterruptTimeout();
}

void LinkControl::HookInterruptTimeout() {
  std::weak_ptr<bool> alive = alive_;
  ctx_.cycle.on_interrupt_timeout = [this, alive] {
    if (alive.lock()) OnInterruptTimeout();
  };
}

void LinkControl::ListSerialPorts(std::vector<std::string>& available) {
  size_t found = 0;
  for (int n = 1; n <= kLastPort; ++n) {
    std::unique_ptr<Link> link = ctx_.ports.CreateLink(n);
    if (link && link->Open()) {
      if (found < kMaxListed) {
        available.push_back(ComPortName(n));
        ++found;
      }
      link->Close();
    }
    link.reset();
    ctx_.scheduler.ProcessEvents();
  }
}

bool LinkControl::WriteRaw(std::string_view text) {
  return ctx_.MainPort().Write(text);
}

bool LinkControl::WritePaced(std::string_view text, Stop stop) {
  ExchangeScope exchange(ctx_.link);
  for (size_t i = 0; i < text.size(); ++i) {
    if (!ctx_.MainPort().Write(text.substr(i, 1))) return false;
    PauseWithEvents(100);
    if (i + 1 < text.size() && stop == Stop::kAtPause && ctx_.Stopping()) {
      // A command cut short is cancelled, never left for the next line end to complete. The
      // cancel is given its character's time on the line: the buffer discard that follows a
      // failed write would otherwise drop it before it reached the instrument.
      ctx_.MainPort().Write(command::kLineCancel);
      PauseWithEvents(100);
      return false;
    }
  }
  return true;
}

bool LinkControl::WriteCommandText(std::string_view text, Stop stop) {
  if (ctx_.links.Type == LinkType::Radio) return WriteRaw(text);
  return WritePaced(text, stop);
}

bool LinkControl::OpenMainPort() {
  PacketFramer& replies = ctx_.cycle.LineCollector();
  replies.Disable();
  replies.SetFraming(kReplyFraming);
  ctx_.cycle.PromptCollector().Disable();

  // The pacing of the link type in force, whatever page or start-up path led here: a stored RS232
  // link must not keep the radio pace it was given before the configuration was read.
  ctx_.links.Rs485Mode = ctx_.links.Type == LinkType::Rs485;
  ctx_.links.RadioMode = ctx_.links.Type == LinkType::Radio;

  FramedPort& port = ctx_.MainPort();
  // The old link goes even when the new number has no device: the port is then simply closed.
  port.SetLink(nullptr);
  std::unique_ptr<Link> link = ctx_.ports.CreateLink(ctx_.links.MainPort);
  if (!link) return false;
  link->SetBaudRate(ctx_.links.BaudRate);
  port.SetLink(std::move(link));
  return port.Open();
}

void LinkControl::InterruptInstrument() {
  LinkState& link = ctx_.link;
  PacketFramer& prompts = ctx_.cycle.PromptCollector();
  Timer& timeout = ctx_.cycle.GetTimer(AcquisitionCycle::kInterruptTimer);
  HookInterruptTimeout();

  ExchangeScope exchange(link);
  ctx_.status.SetPanel(StatusSink::kActivity, "Attempting to Interrupt Instrument");
  ctx_.status.SetPanel(StatusSink::kLine, "");
  link.InterruptAnswered = false;
  link.PowerSourceReported = false;
  // The answer "\r\nERROR\r\n>" is the prompt collector's: a line collector left armed (after
  // live mode, a calibration check or a rate change) would take its first line as a live line.
  ctx_.cycle.LineCollector().Disable();

  // A packet may switch the collector off again during the pause; go on until it stays on.
  while (!prompts.IsEnabled() && !ctx_.Stopping()) {
    prompts.Enable();
    PauseWithEvents(1000);
  }

  link.AttemptCounter = 0;
  timeout.SetInterval(kInterruptTimeoutMs);
  timeout.Start();
  const int64_t started = ToMilliseconds(ctx_.scheduler.clock().NowLocal());

  // A half line left at the prompt (by a run that was killed, another program or a glitch) is
  // dropped, never completed by the first wake-up's line end.
  bool cancel_first = true;
  while (!ctx_.Stopping()) {
    if (waking) {
      const int64_t spent = ToMilliseconds(ctx_.scheduler.clock().NowLocal()) - started;
      waking(static_cast<int>(std::max<int64_t>(0, kInterruptTimeoutMs - spent) / 1000));
    }
    prompts.Enable();
    ctx_.scheduler.ProcessEvents();
    const std::string wake = cancel_first ? std::string(command::kLineCancel) + command::kWakeUp
                                          : std::string(command::kWakeUp);
    cancel_first = false;
    if (!WriteRaw(wake)) link.AttemptCounter = kAttemptsDone;
    PauseWithEvents(1000);
    if (link.InterruptAnswered || link.AttemptCounter == kAttemptsDone) break;
  }
  if (ctx_.Stopping() && !link.InterruptAnswered) link.AttemptCounter = kAttemptsDone;

  prompts.Disable();
  timeout.Stop();
  FramedPort& port = ctx_.MainPort();
  port.DiscardReceive();
  ctx_.scheduler.ProcessEvents();
  port.DiscardSend();
  ctx_.scheduler.ProcessEvents();

  ctx_.status.SetPanel(StatusSink::kActivity, link.AttemptCounter >= kAttemptsDone
                                                  ? "Failed to Interrupt"
                                                  : "Interrupted Instrument");
}

void LinkControl::OnInterruptTimeout() {
  ctx_.cycle.PromptCollector().Disable();
  PauseWithEvents(1000);
  ctx_.link.AttemptCounter = kAttemptsDone;
}

void LinkControl::ChangeInstrumentBaud(int new_rate) {
  ExchangeScope exchange(ctx_.link);
  ctx_.Busy(true);
  ctx_.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Stop();
  ctx_.cycle.LineCollector().SetFraming(kReplyFraming);

  const std::string rate = std::to_string(new_rate);
  const std::string command = command::BaudRate(new_rate);
  ctx_.status.SetPanel(StatusSink::kActivity, "Changing Instrument Baud Rate");
  ctx_.status.SetPanel(StatusSink::kLine, command);
  // The instrument switches rate without a reply, so none is awaited. Once the command is out
  // the port follows it even when a stop is requested, so that the two rates stay alike.
  if (!WriteCommandText(command) && ctx_.Stopping()) {
    ctx_.Busy(false);
    return;
  }

  FramedPort& port = ctx_.MainPort();
  ctx_.scheduler.ProcessEvents();
  PauseWithEvents(1000);
  port.Close();
  PauseWithEvents(150);
  port.SetBaudRate(new_rate);
  PauseWithEvents(150);
  port.Open();
  PauseWithEvents(150);

  InterruptInstrument();  // returns answered, given up or stopped

  // Said even when the instrument did not answer at the new rate: the interrupt's own status
  // told the user so, and the wizard is the way back.
  ctx_.status.SetPanel(StatusSink::kActivity, "Baud Rate Changed to " + rate + " baud");
  ctx_.status.SetPanel(StatusSink::kLine, "");
  ctx_.Busy(false);
}

LinkControl::LinkTypeChoice LinkControl::ApplyLinkType(LinkType type) {
  const std::vector<int> all(kInstrumentRates.begin(), kInstrumentRates.end());
  LinkTypeChoice choice;
  switch (type) {
    case LinkType::Rs232:
      choice.rates = all;
      choice.preselected = 115200;
      break;
    case LinkType::Bluetooth:
      choice.rates = {57600};
      choice.preselected = 57600;
      break;
    case LinkType::Radio:
      choice.rates = all;
      choice.preselected = 4800;
      break;
    case LinkType::Rs485:
      choice.rates.assign(all.begin(), all.end() - 1);
      choice.preselected = 38400;
      break;
  }
  ctx_.links.Rs485Mode = type == LinkType::Rs485;
  ctx_.links.RadioMode = type == LinkType::Radio;
  return choice;
}

int64_t LinkControl::ReplyPollMs() const {
  return ctx_.links.Type == LinkType::Radio || ctx_.links.Type == LinkType::Rs485 ? 1000 : 100;
}

int64_t LinkControl::InterrogationReplyPauseMs() const {
  return ctx_.links.Type == LinkType::Rs485 ? 2000 : 0;
}

int64_t LinkControl::SetupReplyPauseMs() const {
  return ctx_.links.Type == LinkType::Rs485 ? 2000 : 500;
}

int64_t LinkControl::FirstInterruptExtraPauseMs() const {
  return ctx_.links.Type == LinkType::Radio ? 2000 : 0;
}

}  // namespace hl
