#pragma once
// The shared state of the command dialogue on the instrument port. LinkStep tells the port's line
// handler whether a line is a reply (steps 1 to 41) or a live sentence (LinkStep::kLive).

#include "base/PacketFramer.h"

namespace hl {

// How the instrument port's collectors cut what arrives: a reply runs from its line end to the
// prompt; a live sentence (and any data port's line) ends at its carriage return; the prompt
// collector's packet is everything up to the prompt, prompt included.
inline constexpr Framing kReplyFraming{"\r\n", ">", false};
inline constexpr Framing kLiveLineFraming{"", "\r", false};
inline constexpr Framing kPromptFraming{"", ">", true};

// The values of LinkState::LinkStep: where the command dialogue is.
struct LinkStep {
  // The interrogation asks its questions at steps 1 to 34, the file table last.
  static constexpr int kFirstQuestion = 1;
  static constexpr int kFileTable = 34;
  // The interrogation is over (answered, given up or cancelled); no reply is awaited.
  static constexpr int kInterrogated = 35;
  // The set-up's settings are being written, one acknowledgement at a time.
  static constexpr int kSetup = 41;
  // Live mode: every line is a live sentence.
  static constexpr int kLive = 42;
  // The wizard is leaving live mode: the windows close and the collectors stop.
  static constexpr int kLeavingLive = 43;
};
// AttemptCounter's value once a command or an interrupt is done with: answered, or given up.
inline constexpr int kAttemptsDone = 6;
// What the instrument prints when it starts on a new power source; it answers nothing for a
// while after.
inline constexpr char kPowerSourceMessage[] =
    "New power source. Instrument initialising please wait.";

struct LinkState {
  int LinkStep = 0;
  int SetupSubStep = 0;
  int AttemptCounter = 0;
  bool InterruptAnswered = false;
  // The instrument answered the last interrupt with the power-source message (kept here, not
  // read back from the status bar, where a report may hold panel 1 for a while).
  bool PowerSourceReported = false;
  bool UploadInProgress = false;  // the keep-alive stays quiet during a file transfer
  // Above 0 while a command is being written or its reply awaited: a keep-alive written then
  // would land between the characters of the command.
  int Exchanging = 0;
  // The operator's "Cancel" of the sequence that runs now; each sequence clears it as it starts.
  bool CancelRequested = false;
};

// Counts a command exchange for as long as it lives.
class ExchangeScope {
 public:
  explicit ExchangeScope(LinkState& link) : link_(link) { ++link_.Exchanging; }
  ~ExchangeScope() { --link_.Exchanging; }
  ExchangeScope(const ExchangeScope&) = delete;
  ExchangeScope& operator=(const ExchangeScope&) = delete;

 private:
  LinkState& link_;
};

}  // namespace hl
