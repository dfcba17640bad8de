#pragma once
// Reading the instrument's whole set-up: up to 34 questions, each answer parsed into
// InstrumentSettings and, for the sensors fitted and their units, into station 1's slots.

#include <functional>
#include <string>

#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/LinkControl.h"

namespace hl {

// What the next interrogation asks; the callers set these before it runs.
struct InterrogationControls {
  int ReadVersion = 0;    // 1: ask the software version (step 1)
  int QuestionScope = 0;  // 0 every question; 1 the calibration ones only
  int ReadFileTable = 0;  // 1: ask the file table (step 34); also the erase mark of a set-up write
  int UploadCancelled = 0;  // 1: a cancelled upload has not been reported yet; nothing is asked
};

class Interrogation {
 public:
  static constexpr int kLastStep = 34;
  static constexpr int kFinishedStep = 35;
  static constexpr int kTimeIncorrect =
      8;  // InstrumentErrors bit of a clock reply that did not parse
  static constexpr size_t kMaxFileEntries = 65535;

  // Plugs the step parsers into the command set for its lifetime.
  Interrogation(InstrumentContext& ctx, LinkControl& link_control, CommandSet& commands,
                InterrogationControls& controls);
  ~Interrogation();
  Interrogation(const Interrogation&) = delete;
  Interrogation& operator=(const Interrogation&) = delete;

  // Asks every question the controls and the answers so far allow, then starts the keep-alive.
  void Interrogate();

  // Whether a step is asked now; the firmware generation and the radar flag are read at the
  // moment the step is reached.
  bool StepIsAsked(int step) const;
  // Parses the reply to a step into the settings: false when a conversion failed, the fields
  // converted before it keeping their new values.
  bool ParseReply(int step, const std::string& reply);

  // The main window enables its "Simple Display", "Graph Display" and "Last Data Display" entries
  // when the run mode is read.
  std::function<void()> enable_display_menus;

 private:
  bool ParseVersion(const std::string& reply);
  bool ParseTwoReals(const std::string& reply, double& first, double& second);
  bool ParseRunMode(const std::string& reply);
  void ParseDates(const std::string& reply);
  void ParseClock(const std::string& reply);
  bool ParseMemory(const std::string& reply);
  void ParseFileTable(const std::string& reply);
  void SetFittedFlags();
  void SetUnits(std::initializer_list<int> slots, int code,
                std::initializer_list<const char*> texts);

  InstrumentContext& ctx_;
  LinkControl& link_control_;
  CommandSet& commands_;
  InterrogationControls& controls_;
};

}  // namespace hl
