#pragma once
// The serial side of the instrument link: which ports exist, opening the main port, pacing
// command text onto the line, waking the instrument into its command prompt, and changing its
// rate.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/InstrumentContext.h"

namespace hl {

class LinkControl {
 public:
  // Ports are looked for among COM1 .. COM50; at most this many names are listed.
  static constexpr int kLastPort = 50;
  static constexpr size_t kMaxListed = 255;

  // Takes over the interrupt time-out of the cycle (Timer8).
  explicit LinkControl(InstrumentContext& ctx);

  // Appends "COM1" .. "COM50" for every port that can be opened now (a port held open by anyone,
  // this program included, is left out). Callers clear the list first where they want it fresh.
  void ListSerialPorts(std::vector<std::string>& available);
  // A wait that keeps dispatching events; 0 returns at once.
  void PauseWithEvents(int64_t ms) { ctx_.scheduler.PauseWithEvents(ms); }
  // Whether a paced write gives up at its next pause once a stop or a cancel is requested.
  enum class Stop { kAtPause, kNever };
  // Writes a command paced as the link type requires: Radio in one piece, the others a character
  // at a time with 100 ms after each. False when a write failed or the write was stopped.
  bool WriteCommandText(std::string_view text, Stop stop = Stop::kAtPause);
  // Writes text in one piece, whatever the link type (interrupt, keep-alive, cancel burst).
  bool WriteRaw(std::string_view text);
  // Writes text one character at a time with 100 ms after each, whatever the link type.
  bool WritePaced(std::string_view text, Stop stop = Stop::kAtPause);

  // Reply framer for commands (start "\r\n", end ">", off) and the main port opened at
  // MainPort/BaudRate. False when it could not be opened.
  bool OpenMainPort();
  // Wakes the instrument into its command prompt; the outcome is link.InterruptAnswered and
  // link.AttemptCounter (6 when it failed or was stopped). A stop or cancel request ends it at
  // its next pause; a port that cannot be written ends it at once.
  void InterruptInstrument();
  // Told once a second while InterruptInstrument waits for the instrument, with the whole
  // seconds left before the interrupt time-out gives up.
  std::function<void(int seconds_left)> waking;
  // The interrupt time-out (Timer8): the prompt collector off, a second's grace, then the attempt
  // counts as failed.
  void OnInterruptTimeout();
  // Asks the instrument to change its rate, follows it and interrupts again at the new rate.
  void ChangeInstrumentBaud(int new_rate);

  // What picking a link type does: the rates offered, the rate preselected, the two modes.
  struct LinkTypeChoice {
    std::vector<int> rates;
    int preselected = 115200;
  };
  LinkTypeChoice ApplyLinkType(LinkType type);

  // Per link type: the poll period while waiting for a reply, and the pauses after each
  // interrogation reply and each set-up reply.
  int64_t ReplyPollMs() const;
  int64_t InterrogationReplyPauseMs() const;
  int64_t SetupReplyPauseMs() const;
  int64_t FirstInterruptExtraPauseMs() const;

 private:
  void HookInterruptTimeout();

  InstrumentContext& ctx_;
  // The time-out hook outlives this object in the cycle; it does nothing once this is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hl
