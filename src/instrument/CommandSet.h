#pragma once
// The instrument's command language: every command text the program sends, one request/reply
// exchange, and the shared handler that every reply of the dialogue goes through.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "instrument/InstrumentContext.h"
#include "instrument/LinkControl.h"

namespace hl {

// The command texts, each ending with "\r\n". Integers are plain decimal, reals in the general
// format of FormatReal.
namespace command {

inline constexpr char kWakeUp[] = "#\r\n";  // also the keep-alive and the site-calibration trigger
inline constexpr char kRun[] = "#028\r\n";
inline constexpr char kCalibrationCheck[] = "#500\r\n";
inline constexpr char kBluetoothPairing[] = "#027\r\n";
inline constexpr char kFileTable[] = "$DIR\r\n";
inline constexpr char kSiteCalGenerate[] = "#049\r\n";
inline constexpr char kEraseMemory[] = "$CLR\r\n";
// Cancels the line in progress at the prompt: the instrument discards what it has of a command
// that was cut short, so that the next line end cannot complete it.
inline constexpr char kLineCancel[] = "\x18";

// The question of interrogation step 1 to 34; empty for any other step.
std::string Interrogation(int step);

std::string BaudRate(int bits_per_second);
std::string StationId(int id);
// Unit codes: tide 0 DBAR, 1 M, 2 FEET; wind speed 0 KNOTS, 1 M/SEC, 2 MPH; air pressure 0 MBAR,
// 1 HPA; air temperature 0 C, 1 F.
std::string TideUnits(int code);
std::string WindSpeedUnits(int code);
std::string AirPressureUnits(int code);
std::string AirTemperatureUnits(int code);
std::string SiteCalLow(double height);
std::string SiteCalHigh(double height);
std::string UserBurst(int period_s, int interval_min);
// The site text field holds at most this many characters.
inline constexpr size_t kSiteInformationMax = 30;
// The text loses its control characters and ";": the instrument ends a command at the line end
// and splits values at ";", and control characters such as backspace would edit the command. What
// remains is cut to kSiteInformationMax characters (not bytes: a UTF-8 character is never split),
// however long the text read from the configuration file or from the instrument was.
std::string SiteInformation(std::string_view text);
std::string OperatingModeContinuous(int sampling_rate_code);
std::string OperatingModeBurst(int burst_preset);
std::string OutputFormat(int format);
std::string UserPressureCalibration(double gain, double offset);
std::string DisplayPeriod(int period);
std::string RadioFitted(int fitted);
std::string RadioDelay(int delay);
std::string BluetoothFitted(int fitted);
std::string BluetoothOnPeriod(int pattern);
std::string MetInput(int input);
std::string PressureInput(int fitted);
std::string RadarInput(int fitted);
std::string RadarDatum(double datum);
std::string RadarRange(double min_range, double max_range);
// Sets the instrument clock to a local time: day;month;century;year;hour;minute;second, every
// field two digits ("$ICLK;05;03;20;24;14;07;09\r\n").
std::string SetClock(TDateTime local);
// Asks for a logged file by ZMODEM. A file name is not ours to change, so a name holding a control
// character or ";" is refused (nullopt) rather than cleaned into another name.
std::optional<std::string> ExtractFile(std::string_view file_name);

// Removes the control characters and ";" from a free text value of a command.
std::string CommandTextValue(std::string_view text);
// The first max_characters characters of a UTF-8 text; a character is never split.
std::string CutCharacters(std::string_view text, size_t max_characters);

}  // namespace command

// The request/reply exchange and the shared reply handler. Installs itself as the acquisition
// cycle's reply hook for its lifetime. The interrogation and the set-up writer plug their reply
// parsers in below.
class CommandSet {
 public:
  CommandSet(InstrumentContext& ctx, LinkControl& link_control);
  ~CommandSet();
  CommandSet(const CommandSet&) = delete;
  CommandSet& operator=(const CommandSet&) = delete;

  // One exchange: arms the reply framer, starts the reply timer (300 s for the file table, else
  // 10 s), writes the command (then follow_up, when given, before waiting) and waits while the
  // timer runs. False when a write failed, the main port closed or a stop or cancel was
  // requested; the timer is then stopped and the framer disarmed, and the caller discards the
  // port buffers and applies its retry rule, or ends when the port is closed or it is stopping.
  bool SendAndAwait(std::string_view command, std::string_view follow_up = {});

  // The reply framer's event.
  void OnReplyPacket(const std::string& text);
  // The shared reply handler; `reply` is trimmed.
  void HandleReply(const std::string& reply);

  // Discards the main port's receive and send buffers, letting pending events run after each.
  void DiscardPortBuffers();
  // Sets the reply framing (start "\r\n", end ">") without switching the framer on.
  void SetReplyFraming();

  // Parser of interrogation step 1..34: true when the reply was parsed, false when a conversion
  // failed.
  std::function<bool(int step, const std::string& reply)> parse_interrogation_reply;
  // Acknowledgement of the setting being written.
  std::function<void(const std::string& reply)> acknowledge_setting;

  // Replies of the dialogue handled so far, error replies included: what tells a sequence that
  // the instrument is still there.
  int64_t RepliesReceived() const { return replies_; }
  // The last reply handled, trimmed: the instrument's words for a refusal.
  const std::string& LastReply() const { return last_reply_; }
  // Whether the reply now being handled lost its beginning for want of room in the port.
  bool ReplyWasCut() const { return ctx_.MainPort().DroppedForRoom() != dropped_at_arm_; }

 private:
  void ArmReplyFramer();
  int64_t replies_ = 0;
  std::string last_reply_;
  uint64_t dropped_at_arm_ = 0;

  InstrumentContext& ctx_;
  LinkControl& link_control_;
};

}  // namespace hl
