#pragma once
// The instrument's side of the line: its command language, its set-up, its clock, memory and
// file table, and its live output, attached to one link end. Bytes in, bytes out; time and
// timers come from the scheduler, so tests drive it on virtual time.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "base/Link.h"
#include "base/Scheduler.h"
#include "core/LinkState.h"
#include "core/Sentence.h"
#include "instrument-sim/LiveSentences.h"
#include "instrument-sim/TideCurve.h"
#include "instrument-sim/ZmodemSender.h"

namespace hl::sim {

// One file logged in the instrument's memory.
struct LoggedFile {
  std::string name;
  TDateTime date = 0;  // when it was started, instrument time
  int64_t size = 0;    // bytes
};

// Everything the reading commands report and the setting commands change. Codes are those of
// the command language: units 0/1/2, met input 0 none, 1 wind only, 2 full met station.
struct InstrumentState {
  std::string version = "0562301A5";  // the "$CODE" reply
  int ct_probe_fitted = 0;
  int oled_fitted = 1;
  int met_input = 2;
  int pressure_fitted = 1;
  int radar_fitted = 0;
  std::string header_text = "BRINESTAFF TIDE GAUGE";
  int station_id = 1;
  int tide_units = 1;  // 0 DBAR, 1 M, 2 FEET
  int wind_units = 0;  // 0 KNOTS, 1 M/SEC, 2 MPH
  double site_cal_low_height = 0;
  double site_cal_low_reading = 0;
  double site_cal_high_height = 0;
  double site_cal_high_reading = 0;
  int serial_number = 54321;
  int user_burst_period = 40;   // s
  int user_burst_interval = 1;  // min
  std::string site_information = "Harbour Pier";
  bool burst_mode = false;
  int burst_preset = 1;
  int sampling_rate_code = 1;
  int output_format = kFormatBrinestaff;
  std::string pressure_calibration = "PT 0-10 BAR 0.00012 1.00031 -0.0021";
  // The tide calibration: reading = gain x level + offset. Set by the user calibration ("#052")
  // or computed from the two site calibration points ("#049"); "#053" reports it.
  double user_cal_gain = 1;
  double user_cal_offset = 0;
  std::string doi = "14", moi = "06", yoi = "23";
  int display_period = 5;
  int rejection_rate = 50;
  int radio_fitted = 0;
  int radio_delay = 0;
  int bluetooth_fitted = 1;
  int bluetooth_on_period = 1;
  int air_pressure_units = 0;     // 0 MBAR, 1 HPA
  int air_temperature_units = 0;  // 0 C, 1 F
  double radar_datum = 0;
  double radar_min_range = 0.5;
  double radar_max_range = 20;
  int64_t clock_offset_ms = 0;  // instrument clock minus the true UTC
  double supply_volts = 12.6;
  int64_t memory_fitted = 4194304;
  std::vector<LoggedFile> files;
  int baud_rate = 115200;
};

// Misbehaviour on demand. All off by default.
struct Faults {
  bool silent = false;           // answers nothing at all
  bool garbled = false;          // replies keep their framing but every byte between is noise
  int power_source_wakeups = 0;  // this many wake-ups get the power-source message
  int64_t dir_delay_ms = 0;      // the file table reply comes this late
  int stop_after_commands = -1;  // answers this many commands, then nothing (-1: never stops)
  // Command word ("#075", "$DIR", "#" for the wake-up) -> its first this many sends get "ERROR".
  std::map<std::string, int> error_first_sends;
  int vanish_after_commands = -1;  // after this many commands the device goes (its port closes)
  bool control_chars = false;      // text replies carry line ends and the character with code 3
  bool bad_clock = false;          // the clock reply does not read as a date and time
  size_t long_replies = 0;         // text replies are padded to this many characters (0: not)
  TransferFaults transfer;
};

// The firmware generation that a version reply means to the program: "0562301" and "0562318"
// are generation 1, issue and release "A5" generation 2, anything else 0.
int FirmwareGenerationOf(std::string_view version);

class SimulatedInstrument {
 public:
  enum class Mode { Command, Logging, CalibrationCheck };

  // Listens on `port`, which its owner opens, closes and keeps alive longer than this object.
  SimulatedInstrument(Scheduler& scheduler, Link& port);
  ~SimulatedInstrument();
  SimulatedInstrument(const SimulatedInstrument&) = delete;
  SimulatedInstrument& operator=(const SimulatedInstrument&) = delete;

  // A receive-only radio or GPRS data port that gets the live lines too; several may be attached.
  void AttachDataPort(Link* port, PortId which = PortId::Radio);
  // In command mode, this long without a command line sets it logging again, as a deployed
  // instrument does (0, the default: it waits at its prompt for good).
  void SetIdleTimeoutMs(int64_t ms);
  // Called when the device goes (the vanish fault), after its port has closed.
  std::function<void()> on_vanished;
  // Called with every command line it reads (wake-ups included), before it answers.
  std::function<void(const std::string& line)> on_command;

  InstrumentState& state() { return state_; }
  const InstrumentState& state() const { return state_; }
  Faults& faults() { return faults_; }
  int FirmwareGeneration() const { return FirmwareGenerationOf(state_.version); }

  void SetTideCurve(TideCurve curve) { tide_curve_ = std::move(curve); }
  // Period of the live lines while logging; default 1000 ms.
  void SetLivePeriodMs(int64_t ms);
  int64_t LivePeriodMs() const { return live_period_ms_; }
  // Time the instrument takes to answer a command; default 20 ms.
  void SetReplyDelayMs(int64_t ms) { reply_delay_ms_ = ms; }
  // Files logged before the simulation starts: `count` daily files ending yesterday.
  void AddDemoFiles(int count);

  // As "#028": starts logging and printing live lines.
  void StartLogging();
  Mode mode() const { return mode_; }
  // The instrument's clock: UTC plus its own offset.
  TDateTime InstrumentClock() const;
  // The measurement the instrument would print now.
  LiveReading TakeReading();
  // Command lines received so far (wake-ups included).
  int CommandsReceived() const { return commands_received_; }
  // The command line received so far, not yet ended.
  const std::string& PendingLine() const { return line_; }
  // The file transfer of the last "$EXTZ", nullptr before the first.
  const ZmodemSender* Sender() const { return sender_.get(); }

 private:
  void OnBytes(std::string_view bytes);
  void OnLine(std::string line);
  void Dispatch(const std::string& line);
  bool ReadingCommand(const std::string& word, std::string& reply);
  bool SettingCommand(const std::string& word, const std::vector<std::string>& values);
  // Writes "\r\n" + text + "\r\n>" after the reply delay plus `extra_delay_ms`; `then` runs
  // right after the write.
  void Reply(std::string text, int64_t extra_delay_ms = 0, std::function<void()> then = {});
  void Send(Link& link, std::string bytes);
  void StopOutput();
  void LiveTick();
  void CalibrationTick();
  double TideReading();
  // The tide level before calibration, in the tide units: what a calibration point reads.
  double UncalibratedTide();
  int64_t MemoryUsed() const;
  // File transfer, in ZmodemSender.cpp.
  void SendLoggedFile(const std::string& name);
  bool TransferTakes(std::string_view bytes);

  Scheduler& scheduler_;
  Link& port_;
  struct DataPort {
    Link* link;
    PortId which;
  };
  std::vector<DataPort> data_ports_;
  std::string TextReply(std::string text) const;
  InstrumentState state_;
  Faults faults_;
  TideCurve tide_curve_;
  int64_t live_period_ms_ = 1000;
  int64_t reply_delay_ms_ = 20;
  Mode mode_ = Mode::Command;
  std::string line_;
  int commands_received_ = 0;
  std::map<std::string, int> sends_;
  std::unique_ptr<Timer> live_timer_;
  std::unique_ptr<Timer> idle_timer_;
  int64_t idle_timeout_ms_ = 0;
  // "#045" or "#047" whose reading the next "#" takes; empty when none is awaited.
  std::string awaiting_reading_;
  std::mt19937 noise_;
  std::unique_ptr<ZmodemSender> sender_;
  // Callbacks still scheduled when this object goes find it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hl::sim
