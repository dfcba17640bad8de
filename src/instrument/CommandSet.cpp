/*
 * Builds the instrument's command lines and runs the exchange of one command and its reply.
 * SendAndAwait() arms the line collector, starts the reply timer, writes the command and then lets
 * events run until the timer is no longer active. The reply arrives during that wait through
 * cycle.on_reply: OnReplyPacket() empties the port, and HandleReply() stops the timer, which ends
 * the wait, and moves LinkStep or SetupSubStep on. The timer and the link state are thus what
 * joins the two halves.
 */
#include "instrument/CommandSet.h"

#include <array>
#include <cstdio>

#include "base/NumberFormat.h"
#include "core/Sentence.h"

namespace hl {
namespace command {
namespace {

constexpr char kEnd[] = "\r\n";
constexpr int64_t kReplyTimeoutMs = 10000;
constexpr int64_t kFileTableTimeoutMs = 300000;

// Control characters could end the line early, and ';' separates its fields. The cast matters
// where char is signed: UTF-8 bytes from 0x80 up would be negative and count as control
// characters.
bool IsCommandBreaker(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F || c == ';';
}

// Valued("#013", "7") gives "#013;7" and the line end.
std::string Valued(const char* number, std::string_view values) {
  std::string text(number);
  text += ';';
  text += values;
  text += kEnd;
  return text;
}

std::string Valued(const char* number, int value) {
  return Valued(number, std::to_string(value));
}

std::string Pair(std::string_view first, std::string_view second) {
  std::string text(first);
  text += ';';
  text += second;
  return text;
}

}  // namespace

// Steps count from 1: step 1 asks "$CODE", step 34 "$DIR". Any other step gives an empty string,
// without even a line end. The order is the order of the steps, so moving an entry changes which
// step its reply belongs to.
std::string Interrogation(int step) {
  static constexpr std::array<const char*, 34> kQuestions = {
      "$CODE", "#075", "#016", "#018",  "#020",  "#022",  "#004", "#014", "#042",
      "#044",  "#046", "#048", "#003",  "#036",  "#038",  "#029", "#034", "#051",
      "#053",  "#008", "#024", "#006",  "#010",  "#012",  "#026", "#032", "#071",
      "#073",  "#055", "#107", "$OCLK", "$VOLT", "$FREE", "$DIR"};
  if (step < 1 || step > static_cast<int>(kQuestions.size())) return {};
  return std::string(kQuestions[static_cast<size_t>(step) - 1]) + kEnd;
}

std::string BaudRate(int bits_per_second) {
  return Valued("#059", bits_per_second);
}
std::string StationId(int id) {
  return Valued("#013", id);
}
std::string TideUnits(int code) {
  return Valued("#041", code);
}
std::string WindSpeedUnits(int code) {
  return Valued("#043", code);
}
std::string AirPressureUnits(int code) {
  return Valued("#070", code);
}
std::string AirTemperatureUnits(int code) {
  return Valued("#072", code);
}
std::string SiteCalLow(double height) {
  return Valued("#045", FormatReal(height));
}
std::string SiteCalHigh(double height) {
  return Valued("#047", FormatReal(height));
}
std::string UserBurst(int period_s, int interval_min) {
  return Valued("#035", Pair(std::to_string(period_s), std::to_string(interval_min)));
}
// Cleaned before it is cut, so that dropped characters do not use up the limit: with room for
// three, "ab;c" gives "abc", not "ab".
std::string SiteInformation(std::string_view text) {
  return Valued("#037", CutCharacters(CommandTextValue(text), kSiteInformationMax));
}
// Shares #039 with the burst mode; the letter tells them apart, as in "M2" and "B2".
std::string OperatingModeContinuous(int sampling_rate_code) {
  return Valued("#039", "M" + std::to_string(sampling_rate_code));
}
std::string OperatingModeBurst(int burst_preset) {
  return Valued("#039", "B" + std::to_string(burst_preset));
}
std::string OutputFormat(int format) {
  return Valued("#033", format);
}
std::string UserPressureCalibration(double gain, double offset) {
  return Valued("#052", Pair(FormatReal(gain), FormatReal(offset)));
}
std::string DisplayPeriod(int period) {
  return Valued("#023", period);
}
std::string RadioFitted(int fitted) {
  return Valued("#009", fitted);
}
std::string RadioDelay(int delay) {
  return Valued("#011", delay);
}
std::string BluetoothFitted(int fitted) {
  return Valued("#025", fitted);
}
std::string BluetoothOnPeriod(int pattern) {
  return Valued("#031", pattern);
}
std::string MetInput(int input) {
  return Valued("#017", input);
}
std::string PressureInput(int fitted) {
  return Valued("#019", fitted);
}
std::string RadarInput(int fitted) {
  return Valued("#021", fitted);
}
std::string RadarDatum(double datum) {
  return Valued("#054", FormatReal(datum));
}
std::string RadarRange(double min_range, double max_range) {
  return Valued("#106", Pair(FormatReal(min_range), FormatReal(max_range)));
}

// 5 March 2024, 14:07:09 goes out as "05;03;20;24;14;07;09".
std::string SetClock(TDateTime local) {
  const CivilDateTime c = Decode(local);
  // The year goes as two fields, century and year in the century.
  char fields[40];
  std::snprintf(fields, sizeof fields, "%02d;%02d;%02d;%02d;%02d;%02d;%02d", c.day, c.month,
                c.year / 100, c.year % 100, c.hour, c.minute, c.second);
  return Valued("$ICLK", fields);
}

// Refuses a name with a breaking character where CommandTextValue() would drop it: a shortened
// name could ask for a different file.
std::optional<std::string> ExtractFile(std::string_view file_name) {
  for (char c : file_name)
    if (IsCommandBreaker(c)) return std::nullopt;
  return Valued("$EXTZ", file_name);
}

// Counts characters, not bytes, and never cuts inside one: "aéb" cut to 2 keeps "aé", which is
// three bytes.
std::string CutCharacters(std::string_view text, size_t max_characters) {
  size_t characters = 0;
  size_t end = 0;
  while (end < text.size()) {
    // A UTF-8 character is its lead byte and the continuation bytes (10xxxxxx) after it.
    size_t next = end + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (characters == max_characters) break;
    ++characters;
    end = next;
  }
  return std::string(text.substr(0, end));
}

std::string CommandTextValue(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (!IsCommandBreaker(c)) clean += c;
  return clean;
}

}  // namespace command

CommandSet::CommandSet(InstrumentContext& ctx, LinkControl& link_control)
    : ctx_(ctx), link_control_(link_control) {
  ctx_.cycle.on_reply = [this](const std::string& text) { OnReplyPacket(text); };
}

CommandSet::~CommandSet() {
  // The callback holds this object's address and the cycle belongs to the context, so it must not
  // stay behind.
  ctx_.cycle.on_reply = nullptr;
}

void CommandSet::SetReplyFraming() {
  ctx_.cycle.LineCollector().SetFraming(kReplyFraming);
}

void CommandSet::ArmReplyFramer() {
  // Whatever is still held answers an earlier command (a reply that came after its time-out, the
  // instrument's answer to a trailing "#"): it must not pass for the answer to this one.
  ctx_.MainPort().DiscardReceive();
  dropped_at_arm_ = ctx_.MainPort().DroppedForRoom();
  SetReplyFraming();
  ctx_.cycle.LineCollector().Enable();
}

// Events run after each discard, so other handlers can run inside this call.
void CommandSet::DiscardPortBuffers() {
  FramedPort& port = ctx_.MainPort();
  port.DiscardReceive();
  ctx_.scheduler.ProcessEvents();
  port.DiscardSend();
  ctx_.scheduler.ProcessEvents();
}

// True means that the command was written and the wait ended, by a reply or by the time-out; it
// does not say that a reply came. False means that the write failed or the wait was broken off.
bool CommandSet::SendAndAwait(std::string_view command, std::string_view follow_up) {
  ExchangeScope exchange(ctx_.link);
  Timer& reply_timer = ctx_.cycle.GetTimer(AcquisitionCycle::kReplyTimer);
  // Has to come before the write: arming discards what was received, which could otherwise include
  // this command's own reply.
  ArmReplyFramer();
  ctx_.status.SetPanel(StatusSink::kLine, TrimLine(command));
  // Listing and erasing a full memory both take the instrument minutes.
  const bool long_wait = command == command::kFileTable || command == command::kEraseMemory;
  reply_timer.SetInterval(long_wait ? command::kFileTableTimeoutMs : command::kReplyTimeoutMs);
  // Started before the write, so that a reply handled early finds a running timer to stop; started
  // later, the timer would run its full time for a reply already dealt with.
  reply_timer.Start();
  // The follow-up is sent only if the command went out, and both share the one time-out.
  const bool written = link_control_.WriteCommandText(command) &&
                       (follow_up.empty() || link_control_.WriteCommandText(follow_up));
  if (!written) {
    reply_timer.Stop();
    ctx_.cycle.LineCollector().Disable();
    return false;
  }
  while (reply_timer.IsActive()) {
    ctx_.status.SetPanel(StatusSink::kLine, "Waiting For Reply");
    link_control_.PauseWithEvents(link_control_.ReplyPollMs());
    // A stop, a cancel or a port that closed (a device unplugged) ends the wait at once.
    if (ctx_.Stopping() || !ctx_.MainPort().IsOpen()) {
      reply_timer.Stop();
      ctx_.cycle.LineCollector().Disable();
      return false;
    }
  }
  return true;
}

void CommandSet::OnReplyPacket(const std::string& text) {
  const std::string reply(TrimLine(text));
  DiscardPortBuffers();
  HandleReply(reply);
  // HandleReply() leaves the collector disabled on every path, but live sentences keep coming and
  // need it on.
  if (ctx_.link.LinkStep == LinkStep::kLive) ctx_.cycle.LineCollector().Enable();
}

void CommandSet::HandleReply(const std::string& reply) {
  LinkState& link = ctx_.link;
  // Ends the loop in SendAndAwait(), whatever the reply turns out to say.
  ctx_.cycle.GetTimer(AcquisitionCycle::kReplyTimer).Stop();
  ++replies_;
  last_reply_ = reply;
  if (link.LinkStep != LinkStep::kFirstQuestion) ctx_.status.SetPanel(StatusSink::kLine, reply);

  const bool interrogating =
      link.LinkStep >= LinkStep::kFirstQuestion && link.LinkStep < LinkStep::kInterrogated;
  if (reply.find("ERROR") != std::string::npos) {
    if (link.LinkStep != LinkStep::kFirstQuestion)
      ctx_.status.SetPanel(StatusSink::kLine, "ERROR!");
    // A refused setting is passed over at once. A refused question keeps its step, and can be
    // asked again, until the attempt counter stands at 3.
    if (link.LinkStep >= LinkStep::kInterrogated) {
      ++link.SetupSubStep;
    } else if (link.AttemptCounter == 3) {
      ++link.LinkStep;
    }
    DiscardPortBuffers();
    ctx_.cycle.LineCollector().Disable();
    return;
  }

  // Stays true unless the interrogation parser rejects the reply; an acknowledged setting, or a
  // question with no parser set, counts as parsed.
  bool parsed = true;
  if (interrogating) {
    if (parse_interrogation_reply) parsed = parse_interrogation_reply(link.LinkStep, reply);
  } else if (link.LinkStep == LinkStep::kSetup) {
    if (acknowledge_setting) acknowledge_setting(reply);
  }
  // Live sentences never come here: the acquisition cycle files them itself.

  if (parsed) {
    if (link.LinkStep < LinkStep::kInterrogated) ++link.LinkStep;
    ctx_.cycle.LineCollector().Disable();
    link.AttemptCounter = kAttemptsDone;
    return;
  }
  if (link.LinkStep >= LinkStep::kInterrogated) {
    ++link.SetupSubStep;
  } else if (link.AttemptCounter == kAttemptsDone) {
    // An unreadable answer leaves the step as it is until the attempts are used up; then the
    // question is skipped.
    ++link.LinkStep;
  }
  DiscardPortBuffers();
  ctx_.cycle.LineCollector().Disable();
}

}  // namespace hl
