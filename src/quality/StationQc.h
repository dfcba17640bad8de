#pragma once
// Quality control of the station: every logged sample of every channel with tests is checked as
// it is logged, its flags go to the channel's QC file, each tide channel's daily checks go to
// "<channel>_daily_<yyyy>.csv" beside them when its first sample of the next UTC day arrives, and
// the alarm rules watch the values, the flags, the silence of each station and the logging state.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/IniDocument.h"
#include "base/MessageLog.h"
#include "core/LoggedSample.h"
#include "core/LoggingState.h"
#include "core/Store.h"
#include "quality/Alarms.h"
#include "quality/ChannelQc.h"
#include "quality/DifferenceQc.h"
#include "quality/QcFile.h"
#include "quality/TideReference.h"

namespace hl {

class StationQc {
 public:
  // Samples read back from a channel's QC files at start, so its tests go on where they stopped.
  static constexpr size_t kResumeSamples = 5000;
  // The newest samples of each channel kept for pairing with another channel's.
  static constexpr size_t kPairedSamples = 32;

  // qc_directory: where the QC files go (ends with "/"); alarm_path: where the alarms are kept.
  StationQc(const Store& store, const Clock& clock, MessageLog& messages, LoggingState& logging,
            std::string qc_directory, std::string alarm_path);
  ~StationQc();

  // Takes the tests and alarms of the store's channels from their [QC ...] sections (keys that do
  // not read go to the message log) and the old data period for the silent-station alarm. Each
  // channel with tests resumes from its QC files.
  void Configure(const IniDocument& ini, int64_t old_data_period_ms);
  // A new Old Data Period, taken at once by the silent-station alarm (a station silent for
  // longer than the new period is raised at the next tick; one no longer silent for so long
  // clears there).
  void SetOldDataPeriod(int64_t old_data_period_ms);
  int64_t OldDataPeriodMs() const { return old_data_period_ms_; }
  // Replaces one channel's settings (the settings window); its tests start again. The limits are
  // in the units the channel has now.
  void SetChannelConfig(int channel, const ChannelQcConfig& config);
  // The channel's values now arrive in other units (its name in the store says which): its
  // limits are converted to them, or, where they cannot be, its tests and alarms are switched
  // off. Either is said in the message log. Nothing happens while the units are the same.
  void ChannelUnitsChanged(int channel);
  // The prediction tables the tide channels (slot 2 of each station) are judged against, from
  // the next Configure on; each station its own slot. Outlive this.
  void SetPredictions(const Predictions* predictions) { predictions_ = predictions; }

  // The operator takes the channel's current level as right: the level shift found is written
  // to the message log with the time, and the samples after it pass the shift test again.
  // Returns the step accepted; nullopt when none was pending.
  std::optional<double> AcceptLevel(int channel);
  // The channel's tests against the prediction, as they stand now (null for a channel out of
  // range).
  const ChannelQc* Tests(int channel) const;
  // The channel's difference test against its partner sensor, and the partner's channel; null
  // and -1 when it has none (or the partner named is not a channel of the store).
  const DifferenceQc* Difference(int channel) const;
  int DifferencePartner(int channel) const;

  // A sample has just been logged: it is tested, and gets the flags of its tests (the spike
  // undecided) when its channel has any.
  void SampleLogged(LoggedSample& sample);
  // The clock tick: the silent-station alarms, the QC files made durable.
  void Tick();
  // Shutdown: the newest sample of each channel is written with its spike flag undecided.
  void Flush();

  int ChannelCount() const { return static_cast<int>(channels_.size()); }
  // The channel's name as in its daily file's name ("Pier Tide").
  std::string ChannelName(int channel) const;
  const ChannelQcConfig* Config(int channel) const;
  // The newest sample's flags (spike still undecided); null before the first or without tests.
  const QcRecord* Latest(int channel) const;
  // The flags of the channel's sample at that instrument date and time, among the recent ones;
  // the newest has its spike flag undecided. nullopt when unknown.
  std::optional<QcRecord> FlagsAt(int channel, TDateTime date, TDateTime time) const;

  // The QC files share the station's syncer; before the first sample.
  void UseSyncService(std::shared_ptr<SyncService> sync) { files_.UseSyncService(std::move(sync)); }

  AlarmBoard& alarms() { return alarms_; }
  const AlarmBoard& alarms() const { return alarms_; }
  const QcFileWriter& files() const { return files_; }

 private:
  struct Channel {
    std::string name;
    std::string limits_units;
    ChannelQc qc;
    std::unique_ptr<PredictionSlotReference> prediction;
    std::string newest_text;         // the newest sample's value text, for its line
    bool skip_next_written = false;  // the newest sample came from the QC file
    std::deque<QcRecord> recent;     // flags of the recent samples, oldest first
    int high_run = 0;
    int low_run = 0;
    // Sample time at which each alarm's condition last turned against its state; the alarm
    // changes once it has held for the on or off delay.
    std::optional<double> high_since, low_since, qc_fail_since;
    std::optional<int64_t> utc_day;  // of the newest sample, for the daily checks
    DifferenceQc difference;
    int index = 0;     // in the store
    int partner = -1;  // the channel the difference test pairs it with
    // The newest samples (time, value) of every channel, for the channels paired with it.
    std::deque<std::pair<double, double>> values;
  };
  // The partner of the channel's difference test, found by name (a name that is no channel is
  // reported); the test starts again.
  void FindPartner(Channel& c);
  // The partner's value at time t in the channel's units; NaN when unknown.
  double PartnerValue(const Channel& c, double t) const;
  // The daily checks of the channel's UTC day `day` (days since 1970), from its QC files.
  void WriteDaily(Channel& c, int64_t day);
  void Record(Channel& c, const QcRecord& record, bool replace_newest);
  void CheckAlarms(Channel& c, const QcRecord& newest, const QcRecord* done);
  // ", rate +0.0123 m/s" for a sample that failed the rate of change test; empty otherwise.
  std::string RateText(const Channel& c, const QcRecord& failing) const;
  void ResumeChannel(Channel& c);
  std::string SilentId(int station) const;

  const Store& store_;
  const Clock& clock_;
  MessageLog& messages_;
  LoggingState& logging_;
  QcFileWriter files_;
  AlarmBoard alarms_;
  std::vector<std::unique_ptr<Channel>> channels_;
  const Predictions* predictions_ = nullptr;
  int64_t old_data_period_ms_ = 300000;
  // Per station 1 to 5: when its last sample was logged (clock UTC); the start when none yet.
  std::array<std::optional<TDateTime>, kStations> last_sample_utc_{};
  TDateTime started_utc_ = 0;
  size_t recent_kept_ = 64;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the logging listener
};

}  // namespace hl
