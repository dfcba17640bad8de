/*
 * Sends the marked settings to the instrument one at a time, in the numeric order of their codes,
 * and reports which were taken, refused or left unanswered. Each command is built from the
 * settings held in memory just before it is sent. The step counter in the shared link state says
 * which setting is in progress; replies move it on while a send is waiting, so the write loop
 * learns the outcome by comparing the counters before and after. The results are then turned into
 * panel texts and operator messages.
 */
#include "instrument/SetupWriter.h"

#include <initializer_list>
#include <string_view>

namespace hl {
namespace {

// The code of a unit text among the texts of its setting, -1 when it is none of them.
int UnitCode(const std::string& units, std::initializer_list<std::string_view> texts) {
  // The position in the list is the code, so the order of the texts matters: "FEET" among DBAR, M,
  // FEET gives 2. The match is exact, including case.
  int code = 0;
  for (std::string_view text : texts) {
    if (units == text) return code;
    ++code;
  }
  return -1;
}

}  // namespace

// The acknowledgement handler captures this object and stays installed for its whole life, so the
// command set must outlive the writer.
SetupWriter::SetupWriter(InstrumentContext& ctx, LinkControl& link_control, CommandSet& commands,
                         InterrogationControls& controls, SetupMarks& marks)
    : ctx_(ctx),
      link_control_(link_control),
      commands_(commands),
      controls_(controls),
      marks_(marks) {
  // Any reply that is not an error acknowledges the setting in progress.
  commands_.acknowledge_setting = [this](const std::string&) {
    ctx_.status.SetPanel(StatusSink::kActivity, "Set Parameter");
    // Both counters move together here. A step that moves while this count stands still is how the
    // write loop recognises a refusal.
    ++acknowledged_;
    ++ctx_.link.SetupSubStep;
  };
}

SetupWriter::~SetupWriter() {
  // Removes the handler, which would otherwise call into a destroyed writer on the next reply.
  commands_.acknowledge_setting = nullptr;
}

bool SetupWriter::IsMarked(Setting s) const {
  // The erase has no mark of its own among the setup marks; the file table control decides whether
  // it is sent.
  if (s == Setting::EraseMemory) return controls_.ReadFileTable == 1;
  return marks_.IsMarked(s);
}

const char* SetupWriter::SettingText(Setting s) {
  // Indexed by the setting's code less 1, so the texts must keep the order of the enum: code 1
  // gives "Setting Station ID", code 25 "Erasing Memory".
  static constexpr const char* kTexts[kSettingCount] = {
      "Setting Station ID",
      "Setting Pressure Units",
      "Setting Wind Speed Units",
      "Setting Site Cal Low",
      "Setting Site Cal High",
      "Setting Site Cal",
      "Setting User Burst",
      "Setting Site Information",
      "Setting Operating Mode",
      "Setting Output Format",
      "Setting User Pressure Calibration",
      "Setting Display Period",
      "Setting Radio Fitted",
      "Setting Transmission Delay",
      "Setting Bluetooth Fitted",
      "Setting Bluetooth On Period",
      "Setting Met Input",
      "Setting Pressure Input",
      "Setting Radar Input",
      "Setting Air Pressure Units",
      "Setting Air Temperature Units",
      "Setting Radar Datum",
      "Setting Radar Range",
      "Setting RTC Time",
      "Erasing Memory",
  };
  return kTexts[static_cast<int>(s) - 1];
}

// Builds the command text of a setting, or an empty string when its value has no command; the
// write loop skips such a setting even if it is marked. Values come from the source settings and
// stations when those are set, otherwise from the context. Units are read from the first station
// only.
std::string SetupWriter::Command(Setting s) const {
  const InstrumentSettings& i = source_instrument_ ? *source_instrument_ : ctx_.instrument;
  const auto& slots = (source_stations_ ? *source_stations_ : ctx_.stations)[0].slots;
  const auto units = [](int code, std::string (*build)(int)) {
    return code < 0 ? std::string() : build(code);
  };
  switch (s) {
    case Setting::StationId:
      return command::StationId(i.StationId);
    case Setting::PressureUnits:
      return units(UnitCode(slots[kSlotTide].units, {"DBAR", "M", "FEET"}), command::TideUnits);
    case Setting::WindSpeedUnits:
      return units(UnitCode(slots[kSlotWindSpeed].units, {"KNOTS", "M/SEC", "MPH"}),
                   command::WindSpeedUnits);
    case Setting::SiteCalLow:
      return command::SiteCalLow(i.SiteCalLowHeight);
    case Setting::SiteCalHigh:
      return command::SiteCalHigh(i.SiteCalHighHeight);
    case Setting::SiteCal:
      return command::kSiteCalGenerate;
    case Setting::UserBurst:
      return command::UserBurst(i.UserBurstPeriod, i.UserBurstInterval);
    case Setting::SiteInformation:
      return command::SiteInformation(i.SiteInformation);
    case Setting::OperatingMode:
      // Any run mode other than these two yields no command, so the operating mode is then left
      // unsent.
      if (i.RunMode == "CONT") return command::OperatingModeContinuous(i.SamplingRateCode);
      if (i.RunMode == "BURST") return command::OperatingModeBurst(i.BurstPreset);
      return {};
    case Setting::OutputFormat:
      return command::OutputFormat(i.OutputFormat);
    case Setting::UserPressureCalibration:
      return command::UserPressureCalibration(i.UserCalGain, i.UserCalOffset);
    case Setting::DisplayPeriod:
      return command::DisplayPeriod(i.DisplayPeriod);
    case Setting::RadioFitted:
      return command::RadioFitted(i.RadioFitted);
    case Setting::TransmissionDelay:
      return command::RadioDelay(i.RadioDelay);
    case Setting::BluetoothFitted:
      return command::BluetoothFitted(i.BluetoothFitted);
    case Setting::BluetoothOnPeriod:
      return command::BluetoothOnPeriod(i.BluetoothOnPeriod);
    case Setting::MetInput:
      return command::MetInput(i.MetInput);
    case Setting::PressureInput:
      return command::PressureInput(i.PressureFitted);
    case Setting::RadarInput:
      return command::RadarInput(i.RadarFitted);
    case Setting::AirPressureUnits:
      return units(UnitCode(slots[6].units, {"MBAR", "HPA"}), command::AirPressureUnits);
    case Setting::AirTemperatureUnits:
      return units(UnitCode(slots[7].units, {"C", "F"}), command::AirTemperatureUnits);
    case Setting::RadarDatum:
      return command::RadarDatum(i.RadarDatum);
    case Setting::RadarRange:
      return command::RadarRange(i.RadarMinRange, i.RadarMaxRange);
    case Setting::RtcTime:
      // The clock is read when the command is built, and the command is rebuilt for every attempt,
      // so a repeated send carries the time of that attempt.
      return command::SetClock(ctx_.scheduler.clock().NowLocal());
    case Setting::EraseMemory:
      return command::kEraseMemory;
  }
  return {};
}

namespace {

// "Setting Radar Range" names the setting as "Radar Range".
std::string SettingName(Setting s) {
  std::string name = SetupWriter::SettingText(s);
  // "Erasing Memory" lacks the prefix and is kept whole.
  if (name.rfind("Setting ", 0) == 0) name.erase(0, 8);
  return name;
}

std::string Names(const std::vector<Setting>& settings) {
  std::string text;
  for (Setting s : settings) text += (text.empty() ? "" : ", ") + SettingName(s);
  return text;
}

}  // namespace

// Gives, for example, "written: Station ID, Output Format; not written: Radar Range"; a part whose
// list is empty is left out, separator included.
std::string SetupResult::CutShort() const {
  std::string text;
  if (!written.empty()) text = "written: " + Names(written);
  if (!not_written.empty())
    text += (text.empty() ? "" : "; ") + ("not written: " + Names(not_written));
  return text;
}

// Lists each refusal with the instrument's reply, then the unanswered count, for example "Radar
// Range refused by the instrument: ERROR; 1 of 4 settings unanswered". Empty when neither
// occurred.
std::string SetupResult::Problem() const {
  std::string text;
  const auto add = [&text](const std::string& part) {
    if (!text.empty()) text += "; ";
    text += part;
  };
  for (const Refusal& r : refused) {
    // "Setting Radar Range" names the setting as "Radar Range".
    std::string name = SetupWriter::SettingText(r.setting);
    if (name.rfind("Setting ", 0) == 0) name.erase(0, 8);
    add(name + " refused by the instrument: " + (r.reply.empty() ? "ERROR" : r.reply));
  }
  if (unanswered > 0)
    add(std::to_string(unanswered) + " of " + std::to_string(settings) + " settings unanswered");
  return text;
}

// Walks the step from 1 to the last setting. The outer loop handles a setting, the inner one its
// repeated sends; both leave through the common end below, so the busy state is always cleared on
// return.
SetupResult SetupWriter::WriteSetup() {
  LinkState& link = ctx_.link;
  SetupResult result;
  // No keep-alive for the whole sequence: its answer could pass for an acknowledgement.
  ExchangeScope exchange(link);
  ctx_.Busy(true);
  commands_.SetReplyFraming();
  link.LinkStep = LinkStep::kSetup;
  link.SetupSubStep = 1;

  while (controls_.UploadCancelled != 1 && link.SetupSubStep <= kSettingCount && !result.stopped &&
         !result.port_closed) {
    link.AttemptCounter = 1;
    bool answered = false;
    bool sent = false;
    do {
      // The counter starts at 1 and rises before the send, so the first send runs at 2 and the
      // fifth at 6, where it is held.
      if (link.AttemptCounter < 6) ++link.AttemptCounter;
      // Past the unmarked settings, and past a unit text that has no command.
      std::string text;
      while (link.SetupSubStep <= kSettingCount) {
        const auto setting = static_cast<Setting>(link.SetupSubStep);
        // The mark is tested first, so no command is built for an unmarked setting. The text is
        // kept for the send below.
        if (IsMarked(setting) && !(text = Command(setting)).empty()) break;
        ++link.SetupSubStep;
      }
      if (link.SetupSubStep > kSettingCount) break;

      // Remembered because the reply handler advances the shared step during the wait; afterwards
      // the step may already name the next setting.
      const int sending = link.SetupSubStep;
      const auto setting = static_cast<Setting>(sending);
      ctx_.status.SetPanel(StatusSink::kActivity, SettingText(setting));
      sent = true;
      // The instrument takes its reading for a calibration height at the "#" that follows.
      const bool takes_reading = setting == Setting::SiteCalLow || setting == Setting::SiteCalHigh;
      // The count runs on across settings and calls, so only its change during this send means
      // anything: step 4 to 5 with the count going from 2 to 3 is written, with the count still 2
      // it is refused.
      const int acknowledged_before = acknowledged_;
      if (commands_.SendAndAwait(text, takes_reading ? command::kWakeUp : "")) {
        // Every reply moves the setting on; an unanswered send leaves it where it was.
        answered = link.SetupSubStep != sending;
        // A reply that moved it on without acknowledging it is a refusal.
        if (answered && acknowledged_ == acknowledged_before)
          result.refused.push_back({setting, commands_.LastReply()});
        else if (answered)
          result.written.push_back(setting);
        link_control_.PauseWithEvents(link_control_.SetupReplyPauseMs());
      } else {
        answered = link.SetupSubStep != sending;
        // Drops leftover bytes so that they are not read as the reply to the next send.
        commands_.DiscardPortBuffers();
      }
      // A stop, a cancel or a closed port ends the write at once.
      if (ctx_.SequenceEnds(result.stopped, result.port_closed)) break;
      // An erase is never sent twice: a late answer must not meet a second "$CLR".
      if (setting == Setting::EraseMemory) link.AttemptCounter = kAttemptsDone;
    } while (link.AttemptCounter != kAttemptsDone);
    // Leaves before the counting below, so a setting interrupted by the cut is not counted as
    // unanswered. The step stays where it is, which is where the list of unsent settings starts.
    if (result.stopped || result.port_closed) break;
    if (sent) {
      // Counts settings, not sends. A pass that only skipped unmarked settings up to the end sent
      // nothing and is left out.
      ++result.settings;
      if (!answered) ++result.unanswered;
    }
    // Five sends without a reply: the setting is given up.
    if (!answered && link.SetupSubStep <= kSettingCount) ++link.SetupSubStep;
  }

  if (result.stopped || result.port_closed) {
    // What the cut left unsent, the setting in progress included.
    for (int sub = link.SetupSubStep; sub <= kSettingCount; ++sub) {
      const auto setting = static_cast<Setting>(sub);
      // The same test as for sending, so a marked setting without a command is not reported as
      // left unwritten.
      if (IsMarked(setting) && !Command(setting).empty()) result.not_written.push_back(setting);
    }
  }

  const char* outcome = "Instrument Setup Complete";
  std::string line;
  // Later cases override this one: a closed port, then a stop, then unanswered settings. Refusals
  // are not lost in the last case, since the problem text lists both.
  if (result.Ended() && !result.refused.empty()) {
    outcome = "Instrument Setup Incomplete";
    line = result.Problem();
  }
  if (result.port_closed) {
    outcome = "Instrument Setup Failed";
    line = "Instrument port closed";
  } else if (result.stopped) {
    outcome = "Instrument Setup Cancelled";
  } else if (result.unanswered > 0) {
    // A setting the instrument never acknowledged may not have been set.
    outcome = result.unanswered == result.settings ? "Instrument Setup Failed"
                                                   : "Instrument Setup Incomplete";
    // With 3 of 3 settings unanswered the setup has failed, with 1 of 3 it is incomplete. A
    // refusal counts as an answer, so a write in which every setting was refused is incomplete,
    // not failed.
    line = result.Problem();
  }
  ctx_.status.SetPanel(StatusSink::kActivity, outcome);
  // Set even when empty, so a message from an earlier sequence does not remain after a complete or
  // cancelled write.
  ctx_.status.SetPanel(StatusSink::kLine, line);
  ctx_.Busy(false);
  return result;
}

}  // namespace hl
