/*
 * Simulates a tide gauge at the end of a link. Incoming bytes are gathered into command lines,
 * each line is matched against the special, reading and setting commands, and the answer is
 * scheduled for a little later. The mode decides the rest: at the prompt commands run, while in
 * logging or calibration check a timer prints measurements until a "#" arrives. Commands, live
 * lines and the file table share one state object, so an accepted setting shows in the next
 * reading. Faults are looked up as each line or tick is handled, so they can be switched during a
 * run.
 */
#include "instrument-sim/SimulatedInstrument.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

#include "base/NumberFormat.h"
#include "core/Sentence.h"

namespace hl::sim {
namespace {

constexpr size_t kMaxLine = 512;      // a longer line is noise; the instrument drops it
constexpr char kLineCancel = '\x18';  // CAN at the prompt
constexpr int kRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
// Indexed by the tide_units code, so the order must stay 0 DBAR, 1 M, 2 FEET.
constexpr const char* kTideUnitTexts[] = {"DBAR", "M", "FEET"};
constexpr const char* kWindUnitTexts[] = {"KN", "MS", "MPH"};
// Indexed by the wind_units code, in step with kWindUnitTexts: 10 knots become 5.14444 in MS.
constexpr double kFromKnots[] = {1.0, 0.514444, 1.150779};
constexpr double kMaxReal = 9999;  // the largest value the number settings take

// Keeps empty parts: "a;;b" gives three and an empty text gives one empty part. A setting sent as
// "#013;" therefore carries one empty value, which ToInt refuses. On the last part the count wraps
// to a huge number, and substr cuts it to what is left.
std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    parts.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The whole text must be a number within lo..hi, so "5x" and "" fail. `out` is written only on
// success, which lets SettingCommand pass its state fields in directly.
bool ToInt(std::string_view text, int& out, int lo, int hi) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

std::string Pair(double a, double b) {
  return FormatReal(a) + ";" + FormatReal(b);
}

}  // namespace

// Reads the version as a code, an issue letter and a release. "0562301A5" has a letter in the
// eighth place, so the code is its first seven characters, the issue 'A' and the release '5'.
// Otherwise the code takes eight characters, or fewer if the text ends sooner: a bare "0562301"
// still matches as generation 1. Places past the end read as '\0', so a short or empty version is
// accepted.
int FirmwareGenerationOf(std::string_view version) {
  auto at = [&](size_t i) { return i < version.size() ? version[i] : '\0'; };
  const bool letter_eighth = at(7) > '9';
  const size_t code_length = letter_eighth ? 7 : 8;
  const std::string_view code = version.substr(0, std::min(code_length, version.size()));
  const char issue = static_cast<char>(std::toupper(static_cast<unsigned char>(at(code_length))));
  const char release = at(code_length + 1);
  int generation = (code == "0562301" || code == "0562318") ? 1 : 0;
  // Comes after the code test so that it wins: "0562301A5" is first set to 1 and ends as 2.
  if (issue == 'A' && release == '5') generation = 2;
  return generation;
}

// Starts at the prompt with both timers stopped; StartLogging or "#500" sets the live timer going.
// The callbacks hold `this`, which is why the object can't be copied and the destructor detaches
// from the port.
SimulatedInstrument::SimulatedInstrument(Scheduler& scheduler, Link& port)
    : scheduler_(scheduler),
      port_(port),
      tide_curve_(PlainTideCurve()),
      live_timer_(scheduler.CreateTimer()),
      idle_timer_(scheduler.CreateTimer()) {
  // The mode is checked because "#500" leaves this countdown running: a timeout during a
  // calibration check stops the timer and doesn't switch to logging.
  idle_timer_->SetOnTimeout([this] {
    idle_timer_->Stop();
    if (mode_ == Mode::Command) StartLogging();
  });
  live_timer_->SetInterval(live_period_ms_);
  // One timer serves both printing modes, so whoever changes the mode must also set the interval
  // that goes with it.
  live_timer_->SetOnTimeout([this] {
    if (mode_ == Mode::Logging)
      LiveTick();
    else if (mode_ == Mode::CalibrationCheck)
      CalibrationTick();
  });
  port_.SetOnBytes([this](std::string_view bytes) { OnBytes(bytes); });
}

// The links outlive this object and would otherwise call into it after it has gone. The attached
// data ports are dereferenced here too, so they must still exist at this point.
SimulatedInstrument::~SimulatedInstrument() {
  port_.SetOnBytes(nullptr);
  for (const DataPort& d : data_ports_) d.link->SetOnBytes(nullptr);
}

// A null port is ignored. The pointer is kept without ownership.
void SimulatedInstrument::AttachDataPort(Link* port, PortId which) {
  if (port) data_ports_.push_back({port, which});
}

// Zero or a negative time turns the timeout off. At the prompt a new time counts from this call,
// not from the last command.
void SimulatedInstrument::SetIdleTimeoutMs(int64_t ms) {
  idle_timer_->Stop();
  idle_timeout_ms_ = ms > 0 ? ms : 0;
  if (idle_timeout_ms_ > 0) idle_timer_->SetInterval(idle_timeout_ms_);
  if (idle_timeout_ms_ > 0 && mode_ == Mode::Command) idle_timer_->Start();
}

// A period below 1 ms becomes 1 ms. Outside logging the value is just stored: StartLogging applies
// it later, and a calibration check keeps its own interval.
void SimulatedInstrument::SetLivePeriodMs(int64_t ms) {
  live_period_ms_ = ms > 0 ? ms : 1;
  if (mode_ == Mode::Logging) {
    live_timer_->SetInterval(live_period_ms_);
    live_timer_->Start();
  }
}

// Adds the oldest file first, so the newest stands last, where LiveTick looks for the day's file.
// With a count of 3 the sizes are 88519, 88346 and 88173 bytes. Calling it after logging has begun
// would put yesterday's file last and make the next tick start another file for today. A count of
// zero or less adds nothing.
void SimulatedInstrument::AddDemoFiles(int count) {
  const TDateTime today = DatePart(InstrumentClock());
  for (int i = count; i >= 1; --i) {
    const TDateTime day = today - i;
    const CivilDateTime c = Decode(day);
    char name[32];
    std::snprintf(name, sizeof name, "BS%02d%02d%02d.DAT", c.day, c.month, c.year % 100);
    state_.files.push_back({name, day, 88000 + 173 * i});
  }
}

// The offset is added in whole milliseconds, the unit in which "$ICLK" computes it.
TDateTime SimulatedInstrument::InstrumentClock() const {
  return FromMilliseconds(ToMilliseconds(scheduler_.clock().NowUtc()) + state_.clock_offset_ms);
}

int64_t SimulatedInstrument::MemoryUsed() const {
  int64_t used = 0;
  for (const LoggedFile& f : state_.files) used += f.size;
  return used;
}

// A file transfer gets the first look at the bytes; what it takes never reaches the command line.
void SimulatedInstrument::OnBytes(std::string_view bytes) {
  if (TransferTakes(bytes)) return;
  for (char c : bytes) {
    if (mode_ != Mode::Command) {
      // While it prints, the instrument only watches for the interrupt character.
      if (c != '#') continue;
      // The "#" isn't used up here: it falls through and becomes the first character of the new
      // line. A lone "#" thus arrives as a wake-up, and "#028" sent while logging still runs as a
      // command.
      StopOutput();
      line_.clear();
    }
    if (c == '\r' || c == '\n') {
      // The line is emptied before it runs, so the "\n" of a "\r\n" pair finds nothing and isn't
      // counted as a second command.
      if (!line_.empty()) OnLine(std::exchange(line_, {}));
    } else if (c == kLineCancel) {
      // The line in progress is dropped: the next line end finds nothing to run.
      line_.clear();
    } else if (line_.size() < kMaxLine) {
      line_ += c;
    }
  }
}

// The count, the callback and the idle restart come before the fault checks, so a line that a
// fault leaves unanswered still counts and still holds off the idle timeout.
void SimulatedInstrument::OnLine(std::string line) {
  ++commands_received_;
  if (on_command) on_command(line);
  if (idle_timeout_ms_ > 0 && mode_ == Mode::Command) idle_timer_->Start();
  if (faults_.vanish_after_commands >= 0 && commands_received_ > faults_.vanish_after_commands) {
    if (port_.IsOpen()) {
      port_.Close();
      if (on_vanished) on_vanished();
    }
    return;
  }
  if (faults_.stop_after_commands >= 0 && commands_received_ > faults_.stop_after_commands) return;
  if (faults_.silent) return;
  const std::string_view trimmed = TrimLine(line);
  if (trimmed.empty()) return;
  Dispatch(std::string(trimmed));
}

// The order of the checks matters: the calibration reading, then the faults that replace an
// answer, then the commands. "#045;1.50" splits into the word "#045", the rest "1.50" and one
// value. Text that matches nothing gets ERROR.
void SimulatedInstrument::Dispatch(const std::string& line) {
  const size_t semicolon = line.find(';');
  const std::string word = line.substr(0, semicolon);
  const std::string rest = semicolon == std::string::npos ? "" : line.substr(semicolon + 1);
  const std::vector<std::string> values =
      semicolon == std::string::npos ? std::vector<std::string>{} : Split(rest, ';');

  // The reading of a calibration point is taken at the "#" that follows its height.
  const std::string reading_for = std::exchange(awaiting_reading_, {});
  // The awaited word was cleared above whatever this line is, so only the very next command can
  // take the reading: "#045;1.5", "$VOLT", "#" stores none. It stands before the fault checks, so
  // a wake-up answered by a fault still takes it.
  if (word == "#" && !reading_for.empty()) {
    (reading_for == "#045" ? state_.site_cal_low_reading : state_.site_cal_high_reading) =
        UncalibratedTide();
  }
  if (word == "#" && faults_.power_source_wakeups > 0) {
    --faults_.power_source_wakeups;
    Reply(kPowerSourceMessage);
    return;
  }
  // Counts the refused sends for each word. With "$DIR" set to 2, the first two sends get ERROR
  // and the third is answered normally.
  if (auto it = faults_.error_first_sends.find(word); it != faults_.error_first_sends.end()) {
    int& sent = sends_[word];
    if (sent < it->second) {
      ++sent;
      Reply("ERROR");
      return;
    }
  }

  std::string reply;
  if (word == "$OCLK" && faults_.bad_clock) {
    Reply("RTC FAULT");
  } else if (values.empty() && semicolon == std::string::npos && ReadingCommand(word, reply)) {
    // The text was built when the command arrived, so a late file table shows the files as they
    // were then, not as they are when it is sent.
    Reply(std::move(reply), word == "$DIR" ? faults_.dir_delay_ms : 0);
  } else if (line == "#028") {
    StartLogging();
  } else if (line == "#500") {
    // A heading without the prompt: the readings follow, and the prompt comes at the end.
    std::weak_ptr<bool> alive = alive_;
    // The mode changes inside the callback so that no reading can be printed ahead of the heading;
    // until then the instrument still takes commands.
    scheduler_.CallAfter(reply_delay_ms_, [this, alive] {
      if (alive.expired()) return;
      Send(port_, "\r\nCALIBRATION CHECK\r\n");
      // It prints a reading a second until it is interrupted.
      mode_ = Mode::CalibrationCheck;
      live_timer_->SetInterval(1000);
      live_timer_->Start();
    });
  } else if (line == "#027") {
    Reply(state_.bluetooth_fitted ? "BLUETOOTH PAIRING" : "ERROR BLUETOOTH NOT FITTED");
  } else if (word == "#059") {
    int rate = 0;
    // The range check alone isn't enough: 1200 parses but isn't in kRates, so it is refused.
    const bool known = values.size() == 1 && ToInt(values[0], rate, 1, 1000000) &&
                       std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
    if (!known) {
      Reply("ERROR INVALID BAUD RATE");
      return;
    }
    // The acknowledgement leaves at the old rate; everything after it at the new one.
    Reply("BAUD RATE " + std::to_string(rate), 0, [this, rate] {
      port_.SetBaudRate(rate);
      state_.baud_rate = rate;
    });
  } else if (word == "$EXTZ") {
    SendLoggedFile(rest);
  } else if (word == "#037" && semicolon != std::string::npos) {
    // "#037;" stores an empty text, while a bare "#037" falls through to ERROR.
    state_.site_information = rest;  // free text: any ";" belongs to it
    Reply("OK");
  } else if (SettingCommand(word, values)) {
    Reply("OK");
  } else {
    Reply("ERROR");
  }
}

// Returns true with the answer in `reply` if the word is a reading command, else false with
// `reply` untouched. Dispatch calls it only for lines without a ";", so a reading word sent with a
// value isn't answered as a reading.
bool SimulatedInstrument::ReadingCommand(const std::string& word, std::string& reply) {
  const InstrumentState& s = state_;
  auto number = [&](int v) {
    reply = std::to_string(v);
    return true;
  };
  if (word == "$CODE") return reply = s.version, true;
  if (word == "#075") return number(s.ct_probe_fitted);
  if (word == "#016") return number(s.oled_fitted);
  if (word == "#018") return number(s.met_input);
  if (word == "#020") return number(s.pressure_fitted);
  if (word == "#022") return number(s.radar_fitted);
  if (word == "#004") return reply = TextReply(s.header_text), true;
  if (word == "#014") return number(s.station_id);
  if (word == "#042") return number(s.tide_units);
  if (word == "#044") return number(s.wind_units);
  if (word == "#046") return reply = Pair(s.site_cal_low_height, s.site_cal_low_reading), true;
  if (word == "#048") return reply = Pair(s.site_cal_high_height, s.site_cal_high_reading), true;
  if (word == "#003") return number(s.serial_number);
  if (word == "#036") {
    reply = std::to_string(s.user_burst_period) + ";" + std::to_string(s.user_burst_interval);
    return true;
  }
  if (word == "#038") return reply = TextReply(s.site_information), true;
  // Gives the mode letter and its number, such as "M1" or "B1", the same form that "#039" takes.
  if (word == "#029") {
    reply = s.burst_mode ? "B" + std::to_string(s.burst_preset)
                         : "M" + std::to_string(s.sampling_rate_code);
    return true;
  }
  if (word == "#034") return number(s.output_format);
  if (word == "#051") return reply = TextReply(s.pressure_calibration), true;
  if (word == "#053") return reply = Pair(s.user_cal_gain, s.user_cal_offset), true;
  if (word == "#008") return reply = s.doi + ";" + s.moi + ";" + s.yoi, true;
  if (word == "#024") return number(s.display_period);
  if (word == "#006") return number(s.rejection_rate);
  if (word == "#010") return number(s.radio_fitted);
  if (word == "#012") return number(s.radio_delay);
  if (word == "#026") return number(s.bluetooth_fitted);
  if (word == "#032") return number(s.bluetooth_on_period);
  if (word == "#071") return number(s.air_pressure_units);
  if (word == "#073") return number(s.air_temperature_units);
  if (word == "#055") return reply = FormatReal(s.radar_datum), true;
  if (word == "#107") return reply = Pair(s.radar_min_range, s.radar_max_range), true;
  if (word == "$OCLK") return reply = FormatDateTime(InstrumentClock()), true;
  if (word == "$VOLT")
    return reply = "Supply\tVolts = " + TextReply(FormatFloat("0.00", s.supply_volts)), true;
  if (word == "$FREE") {
    reply = "Memory used " + std::to_string(MemoryUsed()) + " of " +
            std::to_string(s.memory_fitted) + " bytes";
    return true;
  }
  if (word == "$DIR") {
    // A heading line, then one line per file; the size stands in brackets and a ")" ends it.
    reply = "No.\tName\tStarted\tSize";
    int n = 0;
    for (const LoggedFile& f : s.files) {
      reply += "\r\n" + std::to_string(++n) + "\t" + f.name + "\t" + FormatDateTime(f.date) +
               "\tsize [" + std::to_string(f.size) + "] (bytes)";
    }
    return true;
  }
  return false;
}

// Returns false both for an unknown word and for a refused value, and Dispatch answers ERROR to
// either. A refused command leaves the state as it was, so new settings should check all their
// values before storing the first.
bool SimulatedInstrument::SettingCommand(const std::string& word,
                                         const std::vector<std::string>& v) {
  InstrumentState& s = state_;
  auto one_int = [&](int& field, int lo, int hi) {
    return v.size() == 1 && ToInt(v[0], field, lo, hi);
  };
  auto one_real = [&](double& field) { return v.size() == 1 && ParseReal(v[0], field); };
  // Parses into locals first, so a bad second number can't leave the first one stored.
  auto two_reals = [&](double& a, double& b, double limit) {
    double x = 0, y = 0;
    if (v.size() != 2 || !ParseReal(v[0], x) || !ParseReal(v[1], y)) return false;
    if (std::abs(x) > limit || std::abs(y) > limit) return false;
    a = x;
    b = y;
    return true;
  };

  if (word == "#013") return one_int(s.station_id, 1, 5);
  if (word == "#041") return one_int(s.tide_units, 0, 2);
  if (word == "#043") return one_int(s.wind_units, 0, 2);
  if (word == "#045" || word == "#047") {
    double height = 0;
    if (!one_real(height) || std::abs(height) > kMaxReal) return false;
    (word == "#045" ? s.site_cal_low_height : s.site_cal_high_height) = height;
    // Kept as the word itself because Dispatch uses it to tell the low point from the high one.
    awaiting_reading_ = word;
    return true;
  }
  if (word == "#049") {
    // Fits a straight line through the two site points. Readings 0.5 and 2.5 for heights 1 and 4
    // give a span of 2, a gain of 1.5 and an offset of 1 - 1.5 x 0.5 = 0.25. Equal readings, as in
    // a fresh state, are refused because they would divide by zero.
    const double span = s.site_cal_high_reading - s.site_cal_low_reading;
    if (!v.empty() || std::abs(span) < 1e-9) return false;
    s.user_cal_gain = (s.site_cal_high_height - s.site_cal_low_height) / span;
    s.user_cal_offset = s.site_cal_low_height - s.user_cal_gain * s.site_cal_low_reading;
    return true;
  }
  if (word == "#035") {
    // The period is in seconds and the interval in minutes, and at least 7 seconds must be left
    // between bursts: an interval of 1 allows a period up to 53.
    int period = 0, interval = 0;
    if (v.size() != 2 || !ToInt(v[0], period, 1, 9999) || !ToInt(v[1], interval, 1, 9999) ||
        period > 60 * interval - 7)
      return false;
    s.user_burst_period = period;
    s.user_burst_interval = interval;
    return true;
  }
  if (word == "#039") {
    int n = 0;
    // The empty test must come first, since substr(1) throws on an empty text. A letter alone
    // leaves no digits and is refused by ToInt.
    if (v.size() != 1 || v[0].empty() || !ToInt(std::string_view(v[0]).substr(1), n, 0, 99))
      return false;
    if (v[0][0] == 'M') {
      s.burst_mode = false;
      s.sampling_rate_code = n;
    } else if (v[0][0] == 'B') {
      s.burst_mode = true;
      s.burst_preset = n;
    } else {
      return false;
    }
    return true;
  }
  if (word == "#033") return one_int(s.output_format, 0, 4);
  if (word == "#052") return two_reals(s.user_cal_gain, s.user_cal_offset, kMaxReal);
  if (word == "#023") return one_int(s.display_period, 0, 9999);
  if (word == "#009") return one_int(s.radio_fitted, 0, 1);
  if (word == "#011") return one_int(s.radio_delay, 0, 9999);
  if (word == "#025") return one_int(s.bluetooth_fitted, 0, 1);
  if (word == "#031") return one_int(s.bluetooth_on_period, 0, 9999);
  if (word == "#017") return one_int(s.met_input, 0, 2);
  if (word == "#019") return one_int(s.pressure_fitted, 0, 1);
  if (word == "#021") return one_int(s.radar_fitted, 0, 1);
  if (word == "#070") return one_int(s.air_pressure_units, 0, 1);
  if (word == "#072") return one_int(s.air_temperature_units, 0, 1);
  if (word == "#054") {
    double datum = 0;
    if (!one_real(datum) || std::abs(datum) > kMaxReal) return false;
    s.radar_datum = datum;
    return true;
  }
  if (word == "#106") {
    double lo = 0, hi = 0;
    // The near limit must lie in 0.5..20 and below the far one; the far one is otherwise bound
    // only by kMaxReal.
    if (!two_reals(lo, hi, kMaxReal) || lo < 0.5 || lo > 20 || lo >= hi) return false;
    s.radar_min_range = lo;
    s.radar_max_range = hi;
    return true;
  }
  if (word == "$ICLK") {
    // day;month;century;year;hour;minute;second
    int f[7] = {};
    // "14;06;20;23;09;05;00" sets 14 June 2023, 09:05:00, the year being 20 x 100 + 23. Each field
    // needs exactly two characters, so "6" is refused. The table lets through day 0 and day 31 in
    // any month, which is why the result of TryEncodeDate is checked too.
    const int hi[7] = {31, 12, 99, 99, 23, 59, 59};
    if (v.size() != 7) return false;
    for (int i = 0; i < 7; ++i)
      if (v[i].size() != 2 || !ToInt(v[i], f[i], 0, hi[i])) return false;
    const auto date = TryEncodeDate(f[2] * 100 + f[3], f[1], f[0]);
    if (!date) return false;
    const int64_t set_ms = ToMilliseconds(*date + EncodeTime(f[4], f[5], f[6]));
    // Only the difference from UTC is stored, so the clock runs on with the scheduler: set one
    // hour ahead, the offset is 3600000.
    s.clock_offset_ms = set_ms - ToMilliseconds(scheduler_.clock().NowUtc());
    return true;
  }
  if (word == "$CLR") {
    if (!v.empty()) return false;
    s.files.clear();
    return true;
  }
  return false;
}

// Pads before adding the control characters, so these come on top of the padded length. A text
// already longer than long_replies is not cut. With control_chars, "abcd" becomes "ab", CR, LF,
// code 3, "cd", code 3.
std::string SimulatedInstrument::TextReply(std::string text) const {
  if (faults_.long_replies > text.size()) text.resize(faults_.long_replies, 'x');
  // A line end in the middle and the character that marks a data file's header end.
  if (faults_.control_chars)
    text = text.substr(0, text.size() / 2) + "\r\n\x03" + text.substr(text.size() / 2) + "\x03";
  return text;
}

// Garbling is done before the framing is added, so the line ends and the prompt stay readable.
// Setting the top bit keeps a garbled byte from looking like a line end or ">": 'O' (0x4F) becomes
// 0x95.
void SimulatedInstrument::Reply(std::string text, int64_t extra_delay_ms,
                                std::function<void()> then) {
  if (faults_.garbled) {
    for (char& c : text) c = static_cast<char>((static_cast<unsigned char>(c) ^ 0x5A) | 0x80);
  }
  std::string bytes = "\r\n" + text + "\r\n>";
  std::weak_ptr<bool> alive = alive_;
  // Each reply has its own delay and there is no queue, so a reply held back by extra_delay_ms can
  // arrive after the answer to a later command.
  scheduler_.CallAfter(reply_delay_ms_ + extra_delay_ms,
                       [this, alive, bytes = std::move(bytes), then = std::move(then)] {
                         if (alive.expired()) return;
                         Send(port_, bytes);
                         if (then) then();
                       });
}

// Output for a closed link is dropped, not kept for when it opens again.
void SimulatedInstrument::Send(Link& link, std::string bytes) {
  if (link.IsOpen()) link.Write(bytes);
}

// Also used by the idle timeout. The idle countdown belongs to the prompt and stops here, and a
// half-typed line is thrown away.
void SimulatedInstrument::StartLogging() {
  idle_timer_->Stop();
  mode_ = Mode::Logging;
  line_.clear();
  live_timer_->SetInterval(live_period_ms_);
  live_timer_->Start();
}

// Prints no prompt itself; that comes with the answer to the line the "#" begins.
void SimulatedInstrument::StopOutput() {
  live_timer_->Stop();
  mode_ = Mode::Command;
  if (idle_timeout_ms_ > 0) idle_timer_->Start();
}

// Takes one reading for all ports, so the instrument and data ports report the same measurement
// even where their lines differ. A silent instrument neither prints nor logs.
void SimulatedInstrument::LiveTick() {
  if (faults_.silent) return;
  const LiveReading r = TakeReading();
  const int generation = FirmwareGeneration();
  std::string out;
  for (const std::string& line : LiveLines(r, state_.output_format, generation, PortId::Instrument))
    out += line + "\r\n";
  Send(port_, out);
  for (const DataPort& d : data_ports_) {
    std::string data;
    for (const std::string& line : LiveLines(r, state_.output_format, generation, d.which))
      data += line + "\r\n";
    Send(*d.link, data);
  }
  // What it prints it also logs: into the day's file, started when the day changes.
  const TDateTime day = DatePart(r.time);
  // Any change of day starts a file, so setting the clock back does too, as does the first tick
  // after "$CLR".
  if (state_.files.empty() || DatePart(state_.files.back().date) != day) {
    const CivilDateTime c = Decode(day);
    char name[32];
    std::snprintf(name, sizeof name, "BS%02d%02d%02d.DAT", c.day, c.month, c.year % 100);
    state_.files.push_back({name, day, 0});
  }
  // Only the bytes for the instrument port count as logged. Once a block no longer fits, the file
  // stops growing while the live lines go on.
  if (MemoryUsed() + static_cast<int64_t>(out.size()) <= state_.memory_fitted)
    state_.files.back().size += static_cast<int64_t>(out.size());
}

void SimulatedInstrument::CalibrationTick() {
  if (faults_.silent) return;
  const LiveReading r = TakeReading();
  char buf[128];
  std::snprintf(buf, sizeof buf, "P= %.3f %s  T= %.2f C  V= %.2f\r\n", r.tide,
                kTideUnitTexts[state_.tide_units % 3], r.aux1, state_.supply_volts);
  Send(port_, buf);
}

// Draws new noise on each call, so two calls at the same moment differ slightly.
double SimulatedInstrument::TideReading() {
  return state_.user_cal_gain * UncalibratedTide() + state_.user_cal_offset;
}

// Works in metres and converts last, so the noise and the radar datum scale with the units: 2 m
// reads as 2.011 DBAR or 6.56168 FEET. The datum is added only when the radar is the sole tide
// sensor.
double SimulatedInstrument::UncalibratedTide() {
  std::normal_distribution<double> noise(0.0, 0.01);
  const TDateTime now = InstrumentClock();
  double level = tide_curve_(now) + noise(noise_);
  if (state_.radar_fitted && !state_.pressure_fitted) level += state_.radar_datum;
  switch (state_.tide_units) {
    case 0:
      level *= 1.0055;
      break;  // decibars of sea water above the sensor
    case 2:
      level *= 3.28084;
      break;
    default:
      break;
  }
  return level;
}

// Each call advances the shared noise generator, so an extra call changes later readings. The
// generator starts from its default seed, so the same calls in the same order repeat a run. Fields
// for equipment that isn't fitted keep their defaults.
LiveReading SimulatedInstrument::TakeReading() {
  const InstrumentState& s = state_;
  auto noise = [this](double sigma) { return std::normal_distribution<double>(0, sigma)(noise_); };
  constexpr double kTau = 2 * std::numbers::pi;
  LiveReading r;
  r.station = s.station_id;
  // Integer division cuts the time to the whole second: 1234567 ms becomes 1234000.
  r.time = FromMilliseconds(ToMilliseconds(InstrumentClock()) / 1000 * 1000);
  const double t = r.time;  // days, drives the slow weather cycles
  r.tide_fitted = s.pressure_fitted || s.radar_fitted;
  r.tide = TideReading();
  r.tide_sd = std::abs(0.015 + noise(0.004));
  r.tide_unit = kTideUnitTexts[s.tide_units % 3];
  r.met_input = s.met_input;
  if (s.met_input > 0) {
    const double knots = std::max(0.0, 12 + 5 * std::sin(kTau * t / 0.3) + noise(1.0));
    const double to_units = kFromKnots[s.wind_units % 3];
    // The clamp above keeps noise from giving a negative speed. The gust is at least 1.3 times the
    // speed, so it never falls below it.
    r.wind_speed = knots * to_units;
    r.wind_speed_sd = std::abs(0.8 + noise(0.2)) * to_units;
    r.wind_gust = knots * (1.3 + std::abs(noise(0.1))) * to_units;
    // The direction swings 25 degrees either side of 245; the extra 360 keeps the argument of fmod
    // positive, so the result stays from 0 up to 360.
    r.wind_direction = std::fmod(360 + 245 + 25 * std::sin(kTau * t / 1.7) + noise(6), 360);
    r.wind_direction_sd = std::abs(12 + noise(3));
  }
  r.wind_unit = kWindUnitTexts[s.wind_units % 3];
  if (s.met_input == 2) {
    r.air_pressure = 1012.5 + 6 * std::sin(kTau * t / 3.1) + noise(0.1);
    // The sine peaks at day fraction 0.625, so the air is warmest at about 15:00; the humidity
    // below peaks at 0.15, about 03:36.
    const double air_c = 11 + 3 * std::sin(kTau * (t - 0.375)) + noise(0.1);
    const double second_c = air_c - 0.8 + noise(0.1);
    // Applied after both temperatures are worked out in Celsius, so the 0.8 degree difference is
    // scaled with them: 15 C gives 59 F.
    auto temperature = [&](double c) { return s.air_temperature_units ? c * 9 / 5 + 32 : c; };
    r.air_temperature = temperature(air_c);
    r.second_temperature = temperature(second_c);
    r.humidity = std::clamp(78 + 10 * std::sin(kTau * (t + 0.1)) + noise(1), 0.0, 100.0);
  }
  r.air_pressure_unit = s.air_pressure_units ? "HPA" : "MB";
  r.temperature_unit = s.air_temperature_units ? "F" : "C";
  r.probe_fitted = s.ct_probe_fitted != 0;
  if (r.probe_fitted) {
    r.salinity = 34.8 + noise(0.05);
    r.water_temperature = 11.6 + 0.5 * std::sin(kTau * (t - 0.4)) + noise(0.03);
  }
  // Filled whatever is fitted, because CalibrationTick prints it as the temperature.
  r.aux1 = 11.2 + 0.4 * std::sin(kTau * (t - 0.4)) + noise(0.02);
  // Absolute pressure at the sensor in decibars: the atmosphere plus the water above it.
  r.aux2 = 10.1325 + 1.0055 * tide_curve_(r.time) + noise(0.002);
  return r;
}

}  // namespace hl::sim
