/*
 * Feeds the logged samples of watched channels to their anomaly detectors and turns the results
 * into log rows, points for display and alarms. SampleLogged drives it: a sample that completes no
 * point goes no further, so Surge runs at the detector's pace, and not at all on a channel without
 * a detector. Surge alarms change only when a remembered on/off state flips. Configure has to run
 * first, since it builds the channel list that the other methods index.
 */
#include "warning/StationWarning.h"

#include <cmath>
#include <cstdio>

namespace hl::warn {
namespace {

std::string Metres(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f m", v);
  return buf;
}

// Recent and Outlook return references, so an index out of range needs an object that outlives the
// call.
const std::deque<AnomalyPoint> kNoPoints;
const std::optional<SurgeOutlook> kNoOutlook;

}  // namespace

StationWarning::StationWarning(const Store& store, const Predictions* predictions,
                               const Clock& clock, MessageLog& messages, AlarmBoard& alarms,
                               std::string directory)
    : store_(store),
      predictions_(predictions),
      clock_(clock),
      messages_(messages),
      alarms_(alarms),
      log_(std::move(directory), &messages) {}

void StationWarning::Configure(const IniDocument& ini) {
  channels_.clear();
  for (int k = 0; k < store_.ChannelCount(); ++k) {
    auto c = std::make_unique<Channel>();
    const SensorChannel& sc = store_.Channel(k);
    // Keeps the part before the first ';', or the whole text if there is none. The settings
    // section, the log and the alarm ids are all keyed by this name.
    c->name = sc.full_name.substr(0, sc.full_name.find(';'));
    c->station = sc.station;
    c->tide = sc.slot == kSlotTide;
    std::vector<std::string> problems;
    c->config = ReadWarningKeys(ini, c->name, &problems);
    for (const std::string& p : problems) messages_.Warning("configuration", p);
    channels_.push_back(std::move(c));
    // The channel must be in the list by now, as the call looks it up by index. It is handed its
    // own config, so the copy made there is a self-assignment.
    SetChannelConfig(k, channels_.back()->config);
  }
}

void StationWarning::SetChannelConfig(int channel, const ChannelWarningConfig& config) {
  if (channel < 0 || channel >= ChannelCount()) return;
  Channel& c = *channels_[static_cast<size_t>(channel)];
  c.config = config;
  // A null detector is what marks a channel as not watched. The points and the outlook belong to
  // the old settings, so they go together with the old detector.
  c.detector = c.config.On(c.tide) ? std::make_unique<ChannelDetector>(c.config) : nullptr;
  c.recent.clear();
  c.outlook.reset();
  c.class_on.assign(c.config.classes.size(), false);
  if (!c.detector) alarms_.Clear(AnomalyId(c), "the detector was switched off", clock_.NowUtc());
}

std::string StationWarning::ChannelName(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return {};
  return channels_[static_cast<size_t>(channel)]->name;
}

bool StationWarning::Watched(int channel) const {
  return channel >= 0 && channel < ChannelCount() &&
         channels_[static_cast<size_t>(channel)]->detector != nullptr;
}

const ChannelWarningConfig* StationWarning::Config(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return nullptr;
  return &channels_[static_cast<size_t>(channel)]->config;
}

const ChannelDetector* StationWarning::Detector(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return nullptr;
  return channels_[static_cast<size_t>(channel)]->detector.get();
}

const std::deque<AnomalyPoint>& StationWarning::Recent(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return kNoPoints;
  return channels_[static_cast<size_t>(channel)]->recent;
}

const std::optional<SurgeOutlook>& StationWarning::Outlook(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return kNoOutlook;
  return channels_[static_cast<size_t>(channel)]->outlook;
}

void StationWarning::SampleLogged(const LoggedSample& sample) {
  const int channel = sample.channel;
  if (!Watched(channel)) return;
  Channel& c = *channels_[static_cast<size_t>(channel)];
  // Row times are the instrument's, which keeps UTC.
  const TDateTime utc = sample.Instant();
  // A row without a value goes in as NaN, so the detector is still told of its time; Surge is
  // skipped for it further down.
  const double value = sample.value.value_or(NAN);
  const auto point = c.detector->Push(utc, value);
  if (!point) return;
  log_.Append(c.name, *point);
  c.recent.push_back(*point);
  if (c.recent.size() > kRecentKept) c.recent.pop_front();
  if (c.detector->began) {
    char text[160];
    std::snprintf(text, sizeof text, "%s sea-level anomaly: signal %.3f m, alert level %d",
                  c.name.c_str(), point->step.signal, point->step.level);
    alarms_.Raise(AnomalyId(c), AlarmKind::kAnomaly, c.name, text, utc);
  } else if (c.detector->ended) {
    alarms_.Clear(AnomalyId(c), "the anomaly signal fell back", utc);
  }
  if (std::isfinite(value)) Surge(c, utc, value);
  if (on_point) on_point(channel);
}

void StationWarning::Surge(Channel& c, TDateTime utc, double value) {
  if (!c.config.datum_height && c.config.skew_surge <= 0) return;
  const int n = c.station;
  // The range of n is tested before FileName is asked, and a station without a prediction file
  // counts as having no predictions.
  const bool have_predictions =
      predictions_ && n >= 1 && n <= Predictions::kSlots && !predictions_->FileName(n).empty();
  const auto predicted = [&](TDateTime t) {
    // Without predictions the tide is taken to be the level itself, so the surge is 0 and the
    // outlook stays flat at the present level.
    return have_predictions ? predictions_->PredictedHeightAt(n, t) : value;
  };
  if (have_predictions || c.config.datum_height)
    c.outlook = ForecastSurge(c.config, utc, value, predicted);
  // The level against each class above the datum.
  if (c.config.datum_height) {
    for (size_t k = 0; k < c.config.classes.size(); ++k) {
      const double level = ClassLevel(c.config, k);
      // Built from the class's position, so raising and clearing meet on the same alarm: the first
      // class of a channel ends in ":1".
      const std::string id = "surge:" + c.name + ":" + std::to_string(k + 1);
      const SurgeClass& sc = c.config.classes[k];
      // For a class at 2.00 m the alarm is raised at 2.00, stays on at 1.97 and clears at 1.94,
      // below the 1.95 limit. Without that gap, small waves around the level would raise and clear
      // it again and again.
      if (!c.class_on[k] && value >= level) {
        c.class_on[k] = true;
        alarms_.Raise(id, AlarmKind::kSurge, c.name,
                      c.name + " " + sc.name + ": " + Metres(value) + ", " +
                          Metres(value - *c.config.datum_height) + " above " + c.config.datum,
                      utc);
      } else if (c.class_on[k] && value < level - kSurgeHysteresis) {
        c.class_on[k] = false;
        alarms_.Clear(id, "the level fell below " + sc.name, utc);
      }
    }
  }
  // The surge itself, where there is a prediction to measure it from.
  if (c.config.skew_surge > 0 && have_predictions && c.outlook) {
    // Needs real predictions, since the surge would otherwise always be 0. With a threshold of
    // 0.30 m it is raised at 0.30 and cleared below 0.25.
    const std::string id = "surge:" + c.name + ":residual";
    const double surge = c.outlook->surge;
    if (!c.surge_on && surge >= c.config.skew_surge) {
      c.surge_on = true;
      alarms_.Raise(id, AlarmKind::kSurge, c.name,
                    c.name + " surge " + Metres(surge) + " above the predicted tide", utc);
    } else if (c.surge_on && surge < c.config.skew_surge - kSurgeHysteresis) {
      c.surge_on = false;
      alarms_.Clear(id, "the surge fell back", utc);
    }
  }
}

void StationWarning::Tick() {
  log_.Sync();
}

}  // namespace hl::warn
