/*
 * Feeds timed samples to an AnomalyDetector and turns its alert flag into episodes. The detector
 * is made in the constructor when the interval is configured, otherwise at the second accepted
 * sample. Push then compares each step's alert with the previous one to open, update or close the
 * last episode.
 */
#include "warning/ChannelDetector.h"

#include <cmath>

namespace hl::warn {

ChannelDetector::ChannelDetector(ChannelWarningConfig config) : config_(std::move(config)) {
  if (config_.interval_s > 0) {
    interval_s_ = config_.interval_s;
    detector_.emplace(config_.ParamsFor(interval_s_));
  }
}

std::optional<AnomalyPoint> ChannelDetector::Push(TDateTime utc, double value) {
  began = ended = false;
  const double seconds = ToUnixSeconds(utc);
  if (last_utc_ && seconds <= ToUnixSeconds(*last_utc_) + 1e-6) return std::nullopt;
  const std::optional<double> since =
      last_utc_ ? std::optional<double>(seconds - ToUnixSeconds(*last_utc_)) : std::nullopt;
  last_utc_ = utc;
  if (!detector_) {
    // The interval is that between the first two samples, to the millisecond.
    if (!since) {
      first_value_ = value;
      return std::nullopt;
    }
    interval_s_ = std::round(*since * 1000) / 1000;
    detector_.emplace(config_.ParamsFor(interval_s_));
    // The first sample was held back until the interval was known, and goes into the fits now.
    detector_->Push(first_value_);
  }
  // At 60 s intervals, 150 s passes and 151 s resets; a running alert then ends with this sample.
  if (since && *since > 2.5 * interval_s_) detector_->Reset();

  AnomalyPoint point;
  point.utc = utc;
  point.value = value;
  point.step = detector_->Push(value);
  if (point.step.alert && !alert_) {
    began = true;
    episodes_.push_back({utc, utc, point.step.signal, std::nullopt, point.step.level});
  } else if (!point.step.alert && alert_) {
    ended = true;
    episodes_.back().end = utc;
  }
  alert_ = point.step.alert;
  if (alert_) {
    AlertEpisode& e = episodes_.back();
    if (point.step.signal > e.peak_signal) {
      e.peak_signal = point.step.signal;
      e.peak_time = utc;
    }
    e.level_max = std::max(e.level_max, point.step.level);
  }
  return point;
}

}  // namespace hl::warn
