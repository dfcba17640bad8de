#include "instrument/Interrogation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "base/NumberFormat.h"

namespace hl {
namespace {

struct StepTexts {
  const char* getting;
  const char* received;
};

constexpr int kSilentStepsToGiveUp = 2;

constexpr std::array<StepTexts, LinkStep::kFileTable> kStepTexts = {{
    {"Getting Logger Software Version", "Received Software Version"},
    {"Getting Kelpie Fitted", "Received Kelpie Fitted"},
    {"Getting OLED Fitted", "Received OLED Fitted"},
    {"Getting Met Input", "Received Met Input"},
    {"Getting Druck Fitted", "Received Druck Fitted"},
    {"Getting Radar Fitted", "Received Radar Fitted"},
    {"Getting Header", "Received Header"},
    {"Getting Station ID", "Received Station ID"},
    {"Getting Pressure Units", "Received Pressure Units"},
    {"Getting Wind Speed Units", "Received Wind Speed Units"},
    {"Getting Site Cal Low", "Received Site Cal Low"},
    {"Getting Site Cal High", "Received Site Cal High"},
    {"Getting Serial Number", "Received Serial Number"},
    {"Getting User Burst", "Received User Burst"},
    {"Getting Site Information", "Received Site Information"},
    {"Getting Run Mode", "Received Run Mode"},
    {"Getting Output Format", "Received Output Format"},
    {"Getting Pressure Calibration", "Received Pressure Calibration"},
    {"Getting User Pressure Calibration", "Received User Pressure Calibration"},
    {"Getting Manufacture and Cal Dates", "Received DOI, MOI, YOI"},
    {"Getting Display Period", "Received Display Time"},
    {"Getting Rejection Rate", "Received Rejection Rate"},
    {"Getting Radio Fitted", "Received Radio Fitted"},
    {"Getting Radio Transmission Delay", "Received Radio Transmission Delay"},
    {"Getting Bluetooth Fitted", "Received Bluetooth Fitted"},
    {"Getting Bluetooth On Period", "Received Bluetooth On Period"},
    {"Getting Air Pressure Units", "Received Air Pressure Units"},
    {"Getting Air Temperature Units", "Received Air Temperature Units"},
    {"Getting Radar Datum", "Received Radar Datum"},
    {"Getting Radar Range", "Received Radar Range"},
    {"Getting Logger Date Time", "Received RTC Time"},
    {"Getting Logger Volts", "Received PSU Volts"},
    {"Getting Memory Free", "Received Memory Free"},
    {"Getting File Table", "Received File Table"},
}};

// The text before the first delimiter; empty when there is none.
std::string_view Before(std::string_view text, std::string_view delimiter) {
  const size_t at = text.find(delimiter);
  return at == std::string_view::npos ? std::string_view() : text.substr(0, at);
}

// Drops everything up to and including the first delimiter; nothing when there is none.
void RemoveThrough(std::string_view& text, std::string_view delimiter) {
  const size_t at = text.find(delimiter);
  if (at != std::string_view::npos) text.remove_prefix(at + delimiter.size());
}

// A decimal integer filling the whole text, with an optional sign.
template <typename Int>
bool ParseInteger(std::string_view text, Int& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  Int parsed{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

// Shortens text to at most max bytes without splitting a UTF-8 character; true when it was longer.
bool CutAt(std::string& text, size_t max) {
  if (text.size() <= max) return false;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return true;
}

// A reply text as it is kept: without control characters (a line end or the character with
// code 3 would add lines or a false marker to the backup file's header) and at most max bytes,
// cut between UTF-8 characters.
std::string CleanText(std::string_view text, size_t max = Interrogation::kMaxReplyText) {
  std::string clean;
  clean.reserve(std::min(text.size(), max));
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    clean += c;
  }
  CutAt(clean, max);
  return clean;
}

std::string Cut(std::string_view text) {
  return CleanText(text, FileLogEntry::kMaxText);
}

}  // namespace

Interrogation::Interrogation(InstrumentContext& ctx, LinkControl& link_control,
                             CommandSet& commands, InterrogationControls& controls)
    : ctx_(ctx), link_control_(link_control), commands_(commands), controls_(controls) {
  commands_.parse_interrogation_reply = [this](int step, const std::string& reply) {
    return ParseReply(step, reply);
  };
}

Interrogation::~Interrogation() {
  commands_.parse_interrogation_reply = nullptr;
}

bool Interrogation::StepIsAsked(int step) const {
  const InstrumentSettings& s = ctx_.instrument;
  const bool full = controls_.QuestionScope == 0;
  switch (step) {
    case 1:
      return controls_.ReadVersion == 1;
    case 2:
    case 27:
    case 28:
      return s.FirmwareGeneration >= 1;
    case 9:
      return full || controls_.QuestionScope == kCalibrationPagesScope;
    case 11:
    case 12:
    case 19:
      return true;
    case 29:
    case 30:
      return (full || controls_.QuestionScope == kCalibrationPagesScope) && s.RadarFitted == 1;
    case 33:  // the memory free, read again with the file table after an erase
      return full || controls_.ReadFileTable == 1;
    case 34:
      return controls_.ReadFileTable == 1;
    default:
      return full && step >= LinkStep::kFirstQuestion && step <= LinkStep::kFileTable;
  }
}

int Interrogation::StepsLeftFrom(int step) const {
  int left = 0;
  for (int s = step; s <= LinkStep::kFileTable; ++s) left += StepIsAsked(s) ? 1 : 0;
  return left;
}

InterrogationResult Interrogation::Interrogate() {
  LinkState& link = ctx_.link;
  InterrogationResult result;
  // No keep-alive for the whole sequence: its answer could pass for the reply to a question.
  ExchangeScope exchange(link);
  ctx_.Busy(true);
  commands_.SetReplyFraming();
  ctx_.instrument.InstrumentErrors = 0;
  link.LinkStep =
      controls_.UploadCancelled == 1 ? LinkStep::kInterrogated : LinkStep::kFirstQuestion;
  const int64_t replies_before = commands_.RepliesReceived();
  file_table_cut_ = false;
  file_table_read_ = false;
  int done = 0;  // steps answered or given up
  int last_step = 0;
  const auto report = [&] {
    if (progress) progress(done, done + StepsLeftFrom(link.LinkStep));
  };
  report();

  int64_t replies_at_step = replies_before;
  int silent_steps = 0;  // steps in a row given up without any reply
  while (link.LinkStep < LinkStep::kInterrogated && !result.stopped && !result.port_closed &&
         !result.fell_silent) {
    link.AttemptCounter = 1;
    do {
      if (link.AttemptCounter < 6) {
        ++link.AttemptCounter;
        // Four sends had no usable answer: the step is given up.
        if (link.AttemptCounter == kAttemptsDone) ++link.LinkStep;
      }
      while (link.LinkStep < LinkStep::kInterrogated && !StepIsAsked(link.LinkStep))
        ++link.LinkStep;
      if (link.LinkStep >= LinkStep::kInterrogated) break;
      if (link.LinkStep != last_step) {
        if (last_step != 0) {
          ++done;
          silent_steps = commands_.RepliesReceived() == replies_at_step ? silent_steps + 1 : 0;
          // An instrument that let two whole steps pass without a word has gone: waiting out
          // every retry of every step would hold the operator for twenty minutes.
          if (silent_steps >= kSilentStepsToGiveUp) {
            result.fell_silent = true;
            break;
          }
        }
        replies_at_step = commands_.RepliesReceived();
        last_step = link.LinkStep;
        report();
      }

      ctx_.status.SetPanel(StatusSink::kActivity, kStepTexts[link.LinkStep - 1].getting);
      if (commands_.SendAndAwait(command::Interrogation(link.LinkStep))) {
        const int64_t pause = link_control_.InterrogationReplyPauseMs();
        if (pause > 0) link_control_.PauseWithEvents(pause);
      } else {
        commands_.DiscardPortBuffers();
      }
      // A stop, a cancel or a closed port (the device gone) ends the sequence at once instead of
      // using up every retry of every step.
      if (ctx_.SequenceEnds(result.stopped, result.port_closed)) break;
    } while (link.AttemptCounter != kAttemptsDone);
    if (controls_.UploadCancelled == 1) link.LinkStep = LinkStep::kInterrogated;
  }
  const bool ended_early = result.stopped || result.port_closed || result.fell_silent;
  if (last_step != 0 && !ended_early) ++done;
  result.replies = static_cast<int>(commands_.RepliesReceived() - replies_before);
  result.asked = last_step != 0;
  if (!ended_early) {
    if (link.LinkStep > LinkStep::kInterrogated) link.LinkStep = LinkStep::kInterrogated;
    report();
  } else {
    link.LinkStep = LinkStep::kInterrogated;
  }

  controls_.ReadVersion = 0;
  // The instrument is held at its prompt for the pages that follow, unless the program is
  // stopping or the port is gone.
  if (!ctx_.scheduler.StopRequested() && ctx_.MainPort().IsOpen())
    ctx_.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Start();
  const char* outcome = "Instrument Interrogated";
  std::string line;
  if (result.port_closed) {
    outcome = "Communications Failed!";
    line = "Instrument port closed";
  } else if (result.stopped) {
    outcome = "Interrogation Cancelled";
  } else if (result.fell_silent) {
    outcome = "Communications Failed!";
    line = "The instrument stopped answering";
  } else if (result.asked && result.replies == 0) {
    // Every question went unanswered: nothing read is the instrument's.
    outcome = "Communications Failed!";
    line = "No reply from the instrument";
  }
  if (line.empty() && file_table_cut_) line = "File Table Incomplete: the reply was too long";
  ctx_.status.SetPanel(StatusSink::kActivity, outcome);
  ctx_.status.SetPanel(StatusSink::kLine, line);
  ctx_.Busy(false);
  return result;
}

bool Interrogation::ParseReply(int step, const std::string& reply) {
  InstrumentSettings& s = ctx_.instrument;
  bool ok = true;
  switch (step) {
    case 1:
      ok = ParseVersion(reply);
      break;
    case 2:
      ok = ParseInteger(reply, s.CtProbeFitted);
      break;
    case 3:
      ok = ParseInteger(reply, s.OledFitted);
      break;
    case 4:
      ok = ParseInteger(reply, s.MetInput);
      break;
    case 5:
      ok = ParseInteger(reply, s.PressureFitted);
      break;
    case 6:
      ok = ParseInteger(reply, s.RadarFitted);
      if (ok) SetFittedFlags();
      break;
    case 7:
      s.HeaderText = CleanText(reply);
      break;
    case 8:
      ok = ParseInteger(reply, s.StationId);
      break;
    case 9:
      ok = ParseInteger(reply, s.TideUnits);
      if (ok) SetUnits({kSlotTide}, s.TideUnits, {"DBAR", "M", "FEET"});
      break;
    case 10:
      ok = ParseInteger(reply, s.WindSpeedUnits);
      if (ok) SetUnits({3, 4}, s.WindSpeedUnits, {"KNOTS", "M/SEC", "MPH"});
      break;
    case 11:
      ok = ParseTwoReals(reply, s.SiteCalLowHeight, s.SiteCalLowReading);
      break;
    case 12:
      ok = ParseTwoReals(reply, s.SiteCalHighHeight, s.SiteCalHighReading);
      break;
    case 13:
      ok = ParseInteger(reply, s.SerialNumber);
      break;
    case 14: {
      std::string_view rest(reply);
      ok = ParseInteger(Before(rest, ";"), s.UserBurstPeriod);
      if (ok) {
        RemoveThrough(rest, ";");
        ok = ParseInteger(rest, s.UserBurstInterval);
      }
      break;
    }
    case 15:
      s.SiteInformation = CleanText(reply);
      break;
    case 16:
      ok = ParseRunMode(reply);
      break;
    case 17:
      ok = ParseInteger(reply, s.OutputFormat);
      break;
    case 18:
      s.PressureCalibration = CleanText(reply);
      break;
    case 19:
      ok = ParseTwoReals(reply, s.UserCalGain, s.UserCalOffset);
      break;
    case 20:
      ParseDates(reply);
      break;
    case 21:
      ok = ParseInteger(reply, s.DisplayPeriod);
      break;
    case 22:
      ok = ParseInteger(reply, s.RejectionRate);
      break;
    case 23:
      ok = ParseInteger(reply, s.RadioFitted);
      break;
    case 24:
      ok = ParseInteger(reply, s.RadioDelay);
      break;
    case 25:
      ok = ParseInteger(reply, s.BluetoothFitted);
      break;
    case 26:
      ok = ParseInteger(reply, s.BluetoothOnPeriod);
      break;
    case 27:
      ok = ParseInteger(reply, s.AirPressureUnits);
      if (ok) SetUnits({6}, s.AirPressureUnits, {"MBAR", "HPA"});
      break;
    case 28:
      ok = ParseInteger(reply, s.AirTemperatureUnits);
      if (ok) SetUnits({7, 8}, s.AirTemperatureUnits, {"C", "F"});
      break;
    case 29:
      ok = ParseReal(reply, s.RadarDatum);
      break;
    case 30:
      ok = ParseTwoReals(reply, s.RadarMinRange, s.RadarMaxRange);
      break;
    case 31:
      ParseClock(reply);
      break;
    case 32: {
      std::string_view rest(reply);
      for (std::string_view delimiter : {"\t", "=", " "}) RemoveThrough(rest, delimiter);
      s.PsuVolts = CleanText(rest);
      break;
    }
    case 33:
      ok = ParseMemory(reply);
      break;
    case 34:
      ParseFileTable(reply);
      ctx_.link.AttemptCounter = kAttemptsDone;
      break;
    default:
      return true;
  }
  if (ok) ctx_.status.SetPanel(StatusSink::kActivity, kStepTexts[step - 1].received);
  return ok;
}

bool Interrogation::ParseVersion(const std::string& reply) {
  InstrumentSettings& s = ctx_.instrument;
  ctx_.status.SetPanel(StatusSink::kLine, reply);
  const std::string cleaned = CleanText(reply);
  const std::string_view text(cleaned);
  // A letter in eighth place ends a seven-character product code; otherwise the code has eight.
  const size_t code_length = text.size() >= 8 && text[7] > '9' ? 7 : 8;
  const auto at = [&](size_t i) {
    return i < text.size() ? text.substr(i, 1) : std::string_view();
  };
  s.SoftwareVersion = std::string(text.substr(0, code_length));
  s.SoftwareIssue = std::string(at(code_length));
  for (char& c : s.SoftwareIssue)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s.SoftwareRelease = std::string(at(code_length + 1));
  ctx_.links.Rs485Mode = false;
  s.FirmwareGeneration = s.SoftwareVersion == "0562301" || s.SoftwareVersion == "0562318" ? 1 : 0;
  if (s.SoftwareIssue + s.SoftwareRelease == "A5") s.FirmwareGeneration = 2;
  s.FamilyName = "Brinestaff";
  return true;
}

bool Interrogation::ParseTwoReals(const std::string& reply, double& first, double& second) {
  std::string_view rest(reply);
  if (!ParseReal(Before(rest, ";"), first)) return false;
  RemoveThrough(rest, ";");
  return ParseReal(rest, second);
}

bool Interrogation::ParseRunMode(const std::string& reply) {
  InstrumentSettings& s = ctx_.instrument;
  const size_t burst = reply.find('B');
  if (burst != std::string::npos) {
    s.RunMode = "BURST";
    if (enable_display_menus) enable_display_menus();
    if (!ParseInteger(std::string_view(reply).substr(burst + 1), s.BurstPreset)) return false;
    s.SamplingRateCode = 8;
  } else if (reply.find('M') != std::string::npos) {
    s.RunMode = "CONT";
    if (enable_display_menus) enable_display_menus();
    s.SamplingRateCode = 1;
  }
  return true;
}

void Interrogation::ParseDates(const std::string& reply) {
  InstrumentSettings& s = ctx_.instrument;
  std::string_view rest(reply);
  s.Doi = CleanText(Before(rest, ";"));
  RemoveThrough(rest, ";");
  s.Moi = CleanText(Before(rest, ";"));
  RemoveThrough(rest, ";");
  s.Yoi = CleanText(rest);
}

void Interrogation::ParseClock(const std::string& reply) {
  InstrumentSettings& s = ctx_.instrument;
  s.ClockText = CleanText(reply);
  const int current_year = Decode(ctx_.scheduler.clock().NowLocal()).year;
  const auto clock = ParseDateTime(reply, current_year);
  if (!clock) {
    s.InstrumentErrors |= kTimeIncorrect;
    return;
  }
  s.InstrumentClock = *clock;
  s.ClockOffsetMs = ToMilliseconds(*clock) - ToMilliseconds(ctx_.cycle.LastTick());
}

bool Interrogation::ParseMemory(const std::string& reply) {
  InstrumentSettings& s = ctx_.instrument;
  // "Memory used <used> of <fitted> bytes": the third and the fifth word.
  std::string_view rest(reply);
  RemoveThrough(rest, " ");
  RemoveThrough(rest, " ");
  if (!ParseInteger(Before(rest, " "), s.MemoryUsed)) return false;
  RemoveThrough(rest, " ");
  RemoveThrough(rest, " ");
  if (!ParseInteger(Before(rest, " "), s.MemoryFitted)) return false;
  // Counts so far apart that their difference does not fit are no memory line.
  int64_t free = 0;
  if (__builtin_sub_overflow(s.MemoryFitted, s.MemoryUsed, &free)) return false;
  s.MemoryFree = free;
  return true;
}

void Interrogation::ParseFileTable(const std::string& reply) {
  file_table_read_ = true;
  InstrumentSettings& s = ctx_.instrument;
  s.FileTable.clear();
  std::string_view rest(reply);
  RemoveThrough(rest, "\n");  // the heading line
  bool entries_left_out = false;
  // One entry per line, each field looked for within its own line, so that a damaged line
  // neither takes its neighbour's fields nor swallows the entry after it. A line without ")"
  // ends the table; blank lines are passed over.
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    if (line.find(')') == std::string_view::npos) break;
    if (s.FileTable.size() == kMaxFileEntries) {
      entries_left_out = true;
      break;
    }
    FileLogEntry entry;
    RemoveThrough(line, "\t");
    // The name stays as sent, control characters and all, so that the upload can refuse a
    // name it cannot use rather than ask for a different file.
    entry.Name = std::string(Before(line, "\t"));
    entry.NameCut = CutAt(entry.Name, FileLogEntry::kMaxText);
    RemoveThrough(line, "\t");
    entry.Date = Cut(Before(line, " "));
    RemoveThrough(line, " ");
    entry.Time = Cut(Before(line, "\t"));
    RemoveThrough(line, "[");
    entry.Size = Cut(Before(line, "]"));
    s.FileTable.push_back(std::move(entry));
  }
  s.FileCount = static_cast<int>(s.FileTable.size());
  // A table without its beginning, or with files beyond the room for them, must not pass for the
  // whole memory (an erase would follow it).
  file_table_cut_ = commands_.ReplyWasCut() || entries_left_out;
}

void Interrogation::SetFittedFlags() {
  const InstrumentSettings& s = ctx_.instrument;
  auto& slots = ctx_.stations[0].slots;
  const auto set = [&](int slot, bool on) { slots[slot].fitted = on ? "1" : "0"; };
  const bool tide = s.PressureFitted == 1 || s.RadarFitted == 1;
  for (int slot : {0, 1, 2, 12, 13}) set(slot, tide);
  if (s.MetInput >= 0 && s.MetInput <= 2) {
    for (int slot = 3; slot <= 9; ++slot)
      set(slot, s.MetInput == 2 || (s.MetInput == 1 && slot <= 5));
  }
  for (int slot : {10, 11}) set(slot, s.CtProbeFitted == 1);
}

void Interrogation::SetUnits(std::initializer_list<int> slots, int code,
                             std::initializer_list<const char*> texts) {
  if (code < 0 || code >= static_cast<int>(texts.size())) return;
  for (int slot : slots) ctx_.stations[0].slots[slot].units = texts.begin()[code];
}

}  // namespace hl
