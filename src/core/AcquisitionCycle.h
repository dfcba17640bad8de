#pragma once
// The acquisition cycle: lines arriving on the instrument port and the two data ports are framed,
// trimmed and filed while the link is in live mode, every sample is handed to the display windows,
// and the main window's eight timers pace the rest.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/FramedPort.h"
#include "base/Link.h"
#include "base/Scheduler.h"
#include "base/StatusSink.h"
#include "core/AppSettings.h"
#include "core/InstrumentSettings.h"
#include "core/LinkState.h"
#include "core/Sentence.h"
#include "core/Store.h"

namespace hl {

class DataFiles;
class Predictions;

// A display window as the cycle sees it: it reads what it needs from the store.
class DisplayReceiver {
 public:
  virtual ~DisplayReceiver() = default;
  virtual void DataUpdate() = 0;
  // The clock tick: a window that marks stale values tests them again, so a value turns red
  // when its station falls silent, not only when another sample arrives.
  virtual void StaleTick() {}
};

// Closed while the configuration is read, open after a read, running after the first hand-over
// to the displays. It only holds back the displays: logging goes on whatever its state.
enum class DisplayGate { kClosed, kOpen, kRunning };

// What a prediction window does at a clock tick.
enum class PredictionRedraw { kNone, kDay, kBand };

// Mode 1 draws a calendar day, mode 2 a 24-hour band; with tracking on the window follows every
// minute, otherwise it moves on with the date (mode 1) or the hour (mode 2).
PredictionRedraw PredictionRedrawDue(int mode, int tracking, TDateTime last_tick,
                                     TDateTime previous_tick);

class AcquisitionCycle final : public StoreListener {
 public:
  // The instrument port holds this much for its collectors: a file table of 65,535 entries of up
  // to 128 bytes each.
  static constexpr size_t kInstrumentReplyMaxBytes = 65535 * 128;

  // The cycle's timers: the clock's tick (1 s), the reply timeout (20 s), the remote load (60 s)
  // and its watchdog (300 s), the daily file minimise (a day), the start-up sequence (1 s, once),
  // the keep-alive that holds the instrument at its prompt (180 s) and the interrupt's time
  // limit (120 s).
  enum TimerId {
    kClockTimer,
    kReplyTimer,
    kRemoteLoadTimer,
    kRemoteWatchdogTimer,
    kDailyMinimiseTimer,
    kStartUpTimer,
    kKeepAliveTimer,
    kInterruptTimer,
    kTimers
  };

  AcquisitionCycle(Scheduler& scheduler, StatusSink& status, Store& store, Predictions& predictions,
                   DataFiles& files, const AppSettings& app, InstrumentSettings& instrument,
                   LinkState& link_state);
  ~AcquisitionCycle() override;

  // The ports: instrument, radio and GPRS.
  FramedPort& Port(PortId port) { return *ports_[static_cast<size_t>(port) - 1]; }
  const FramedPort& Port(PortId port) const { return *ports_[static_cast<size_t>(port) - 1]; }
  LatestValues& Latest(PortId port) { return latest_[static_cast<size_t>(port) - 1]; }
  const std::string& LatestLine(PortId port) const {
    return latest_line_[static_cast<size_t>(port) - 1];
  }
  // The instrument port's two collectors: lines (live data, or replies framed at the prompt) and
  // prompts (while interrupting).
  PacketFramer& LineCollector() { return *line_collector_; }
  PacketFramer& PromptCollector() { return *prompt_collector_; }
  // A data port's sentence collector.
  PacketFramer& Capture(PortId port) { return *capture_[static_cast<size_t>(port) - 2]; }

  // Opens a data port on the given link and starts collecting its sentences; false (and the port
  // left closed) when the link cannot be opened.
  bool OpenDataPort(PortId port, std::unique_ptr<Link> link);
  // The units a station's sentences carry, whenever they differ from what its sentences carried
  // before (and at its first sentence): called before the sample is filed, so whatever the
  // units change (labels, limits, file headers) is in place for it.
  std::function<void(int station, const LatestValues::Units& units)> on_units;
  // The next sentence of every station reports its units again (the store was built anew).
  void ForgetSeenUnits() { units_seen_ = {}; }

  // Sets LinkStep to LinkStep::kLive and switches the line collector on for live sentences.
  void StartLiveMode();

  // Hands new data to every registered display, bottom of the window stack first.
  void Update_Data() override;
  void SetDisplays(std::vector<DisplayReceiver*> bottom_to_top) {
    displays_ = std::move(bottom_to_top);
  }
  const std::vector<DisplayReceiver*>& Displays() const { return displays_; }
  DisplayGate Gate() const { return gate_; }
  void SetGate(DisplayGate gate) { gate_ = gate; }

  TDateTime NowUTC() const;
  // When a port's last sentence was accepted (UTC), none before the first.
  // Lines of a data port that did not read are noted in the message log at most once a minute
  // per port ("N lines from the radio port did not read (first: ...)"), as are lines of any port
  // whose filing failed. UnreadText: "N lines did not read" while the last note is under a
  // minute old, for the port's health; empty otherwise.
  static constexpr int64_t kUnreadNoteEveryMs = 60 * 1000;
  std::string UnreadText(PortId port) const;
  std::optional<TDateTime> LastAccepted(PortId port) const {
    return last_accepted_[static_cast<size_t>(port) - 1];
  }
  int64_t StaleThresholdMs() const { return stale_threshold_ms_; }
  TDateTime LastTick() const { return last_tick_; }

  Timer& GetTimer(TimerId id) { return *timers_[id]; }
  void StopAllTimers();

  // Hooks for what lives elsewhere: replies of the command dialogue (LinkStep other than
  // LinkStep::kLive), the remote import, the daily minimise of the window, the start-up sequence,
  // the interrupt time-out, the "Time Setup" dialogs and the prediction windows.
  std::function<void(const std::string& reply)> on_reply;
  std::function<void()> on_remote_load;
  std::function<void()> on_daily_minimise;
  std::function<void()> on_startup;
  std::function<void()> on_interrupt_timeout;
  std::function<void(TDateTime instrument_clock)> on_instrument_clock;
  std::function<void(int slot, PredictionRedraw action)> on_prediction_redraw;
  // Each logged sample, after its daily file line: first on_sample_flags (the quality control,
  // which gives the sample its flags), then every consumer in the order they were added (the
  // publisher, the warning detector, the products). The end of each clock tick: on_tick.
  std::function<void(LoggedSample& sample)> on_sample_flags;
  using SampleConsumer = std::function<void(const LoggedSample& sample)>;
  void AddSampleConsumer(SampleConsumer consumer) {
    sample_consumers_.push_back(std::move(consumer));
  }
  std::function<void()> on_tick;
  // After each prediction file reloaded at the change of year, with the load's failure if any
  // (the slot then predicts 0: last year's table does not serve the new year).
  std::function<void(int slot, const std::optional<std::string>& failure)> on_prediction_reloaded;
  // At the change of year, before the reload: a file made for the new year became the slot's.
  std::function<void(int slot)> on_next_prediction_file;

  // The handlers, public so tests and the tools can drive them directly.
  void OnInstrumentLine(const std::string& text);
  void OnPrompt(const std::string& text);
  void OnDataPortLine(PortId port, const std::string& text);
  void Tick();
  void OnReplyTimeout();
  void KeepAliveTick();

  // StoreListener
  void SampleLogged(LoggedSample& sample) override;
  void SaveBackupData(int channel) override;

  // Counts for the replay tool and tests.
  struct Counts {
    int64_t lines = 0, accepted = 0, rejected = 0, errors = 0;
  };
  const Counts& counts() const { return counts_; }

 private:
  void DiscardBoth(FramedPort& port, bool keep_received);
  void FileLine(PortId port, const std::string& line);

  Scheduler& scheduler_;
  StatusSink& status_;
  Store& store_;
  Predictions& predictions_;
  DataFiles& files_;
  const AppSettings& app_;
  InstrumentSettings& instrument_;
  LinkState& link_;
  std::array<std::unique_ptr<FramedPort>, 3> ports_;
  PacketFramer* line_collector_ = nullptr;
  PacketFramer* prompt_collector_ = nullptr;
  std::array<PacketFramer*, 2> capture_{};
  std::array<LatestValues, 3> latest_{};
  std::array<std::string, 3> latest_line_;
  std::array<std::optional<LatestValues::Units>, kStations> units_seen_{};
  std::array<std::optional<TDateTime>, 3> last_accepted_{};
  // Lines a port could not file, counted and noted once a minute.
  struct Unread {
    int count = 0;      // since the last note
    std::string first;  // the first of them
    std::string why;    // what went wrong, when filing failed rather than reading
    int64_t noted_ms = -kUnreadNoteEveryMs;
    std::string shown;  // the last note in short, for the port's health
  };
  std::array<Unread, 3> unread_{};
  void NoteUnread(PortId port, const std::string& line, std::string why);
  void ReportUnread(PortId port, bool force);
  std::array<std::unique_ptr<Timer>, kTimers> timers_;
  std::vector<DisplayReceiver*> displays_;
  std::vector<SampleConsumer> sample_consumers_;
  DisplayGate gate_ = DisplayGate::kClosed;
  TDateTime last_tick_ = 0;
  TDateTime previous_tick_ = 0;
  int64_t stale_threshold_ms_ = 300000;
  Counts counts_;
};

}  // namespace hl
