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
inline constexpr int kCalibrationPagesScope = 2;

struct InterrogationControls {
  int ReadVersion = 0;  // 1: ask the software version (step 1)
  // 0 every question; 1 the calibration ones only; kCalibrationPagesScope those and what the
  // calibration pages write besides: the tide units and the radar's datum and range.
  int QuestionScope = 0;
  int ReadFileTable = 0;  // 1: ask the file table (step 34); also the erase mark of a set-up write
  int UploadCancelled = 0;  // 1: a cancelled upload has not been reported yet; nothing is asked
};

// How an interrogation ended.
struct InterrogationResult {
  bool asked = false;        // at least one question was sent
  int replies = 0;           // replies of any kind, error replies included
  bool stopped = false;      // ended by a stop or cancel request
  bool port_closed = false;  // ended because the main port closed (the device went away)
  bool fell_silent = false;  // ended because two steps in a row had no reply at all
  // Whether what the settings now hold came from the instrument: a question was answered, or
  // nothing was to be asked.
  bool Answered() const {
    return !stopped && !port_closed && !fell_silent && (!asked || replies > 0);
  }
};

class Interrogation {
 public:
  static constexpr int kTimeIncorrect =
      8;  // InstrumentErrors bit of a clock reply that did not parse
  static constexpr size_t kMaxFileEntries = 65535;
  // A text reply is kept to at most this many bytes.
  static constexpr size_t kMaxReplyText = 256;

  // Plugs the step parsers into the command set for its lifetime.
  Interrogation(InstrumentContext& ctx, LinkControl& link_control, CommandSet& commands,
                InterrogationControls& controls);
  ~Interrogation();
  Interrogation(const Interrogation&) = delete;
  Interrogation& operator=(const Interrogation&) = delete;

  // Asks every question the controls and the answers so far allow, then starts the keep-alive.
  // A stop or cancel request, or the main port closing, ends it at once. Status panel 0 ends
  // with "Instrument Interrogated" only when the instrument answered.
  InterrogationResult Interrogate();
  // The steps still to be asked from `step` on, as far as the answers so far tell.
  int StepsLeftFrom(int step) const;
  // Progress while it runs: steps done (answered or given up) and the steps it will ask in all.
  std::function<void(int done, int total)> progress;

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
  bool file_table_cut_ = false;  // the last file table reply lost its beginning
  bool file_table_read_ = false;

 public:
  // Whether the last interrogation read a file table (an error reply or silence reads none).
  bool FileTableRead() const { return file_table_read_; }
};

}  // namespace hl
