#pragma once
// The anomaly detector of one channel on its samples' times: the logging interval learnt from
// the first two samples (unless configured), a gap of more than two and a half intervals (or a
// missing value) starting the fits again, a sample at or before the previous one ignored. The
// alert episodes (onset, peak, end) are followed as the samples come.

#include <optional>
#include <vector>

#include "base/DateTime.h"
#include "warning/AnomalyDetector.h"
#include "warning/WarningConfig.h"

namespace hl::warn {

struct AnomalyPoint {
  TDateTime utc = 0;
  double value = NAN;
  AnomalyStep step;
};

struct AlertEpisode {
  TDateTime onset = 0;
  TDateTime peak_time = 0;
  double peak_signal = 0;
  std::optional<TDateTime> end;  // the first sample below the raise level; none while it lasts
  int level_max = 0;
};

class ChannelDetector {
 public:
  explicit ChannelDetector(ChannelWarningConfig config);

  // One sample (UTC, raw value). nullopt when it was ignored (not after the previous one) or the
  // interval is not known yet.
  std::optional<AnomalyPoint> Push(TDateTime utc, double value);
  const ChannelWarningConfig& Config() const { return config_; }
  double IntervalSeconds() const { return interval_s_; }
  const AnomalyDetector* Detector() const { return detector_ ? &*detector_ : nullptr; }
  bool Alert() const { return alert_; }

  // The episodes so far, oldest first; the last one may still be running.
  const std::vector<AlertEpisode>& Episodes() const { return episodes_; }
  // Set by Push: the alert began or ended with this sample.
  bool began = false;
  bool ended = false;

 private:
  ChannelWarningConfig config_;
  double interval_s_ = 0;
  std::optional<AnomalyDetector> detector_;
  std::optional<TDateTime> last_utc_;
  double first_value_ = NAN;
  bool alert_ = false;
  std::vector<AlertEpisode> episodes_;
};

}  // namespace hl::warn
