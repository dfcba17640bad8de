#pragma once
// The warnings of the station: the anomaly detector on every watched channel at its logging
// rate, on the raw values (flags never hide a wave), its own channels logged to
// "<data folder>/Warning/", and the surge classes and outlook of the channels that have a datum.
// Raises and clears the "anomaly" and "surge" alarms on the board; the alert dispatch watches
// the board.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/IniDocument.h"
#include "base/MessageLog.h"
#include "core/LoggedSample.h"
#include "core/Store.h"
#include "prediction/PredictionSeries.h"
#include "quality/Alarms.h"
#include "warning/ChannelDetector.h"
#include "warning/SurgeWarning.h"
#include "warning/WarningConfig.h"
#include "warning/WarningLog.h"

namespace hl::warn {

class StationWarning {
 public:
  // The points kept per channel for the window: a day at one minute.
  static constexpr size_t kRecentKept = 1440;

  // directory: where the detector's files go (ends with "/"). predictions may be null.
  StationWarning(const Store& store, const Predictions* predictions, const Clock& clock,
                 MessageLog& messages, AlarmBoard& alarms, std::string directory);

  // Takes every channel's [Warning ...] section; keys that do not read go to the message log.
  void Configure(const IniDocument& ini);
  // Replaces one channel's settings (the settings window); its detector starts again.
  void SetChannelConfig(int channel, const ChannelWarningConfig& config);

  // A sample has just been logged; its raw value is what the detector reads.
  void SampleLogged(const LoggedSample& sample);
  // Once a second: the detector's files made durable.
  void Tick();

  int ChannelCount() const { return static_cast<int>(channels_.size()); }
  std::string ChannelName(int channel) const;
  bool Watched(int channel) const;
  const ChannelWarningConfig* Config(int channel) const;
  const ChannelDetector* Detector(int channel) const;
  const std::deque<AnomalyPoint>& Recent(int channel) const;
  const std::optional<SurgeOutlook>& Outlook(int channel) const;
  // A new point of a channel (the window redraws).
  std::function<void(int channel)> on_point;

  WarningLog& log() { return log_; }

 private:
  struct Channel {
    std::string name;
    int station = 0;
    bool tide = false;
    ChannelWarningConfig config;
    std::unique_ptr<ChannelDetector> detector;
    std::deque<AnomalyPoint> recent;
    std::optional<SurgeOutlook> outlook;
    std::vector<bool> class_on;
    bool surge_on = false;
  };
  void Surge(Channel& c, TDateTime utc, double value);
  std::string AnomalyId(const Channel& c) const { return "anomaly:" + c.name; }

  const Store& store_;
  const Predictions* predictions_;
  const Clock& clock_;
  MessageLog& messages_;
  AlarmBoard& alarms_;
  WarningLog log_;
  std::vector<std::unique_ptr<Channel>> channels_;
};

}  // namespace hl::warn
