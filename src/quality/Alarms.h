#pragma once
// The station's alarms: what is raised, cleared and acknowledged, kept across restarts.
//
// An alarm is raised by its rule and stays in the banner, red, until it is acknowledged; when its
// rule clears it before that, it stays as "cleared, not acknowledged" until acknowledged. Every
// raise and clear goes to the message log. The board is saved at each change, so a restart brings
// the alarms back as they were; an active alarm is then re-evaluated by its rule, never dropped.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/MessageLog.h"

namespace hl {

// kAnomaly: the sea-level anomaly detector; kSurge: a surge class reached; kDispatch: an alert
// route that cannot deliver.
enum class AlarmKind { kHigh, kLow, kQcFail, kSilent, kLogging, kAnomaly, kSurge, kDispatch };

// "high", "low", "qc-fail", "silent", "logging", "anomaly", "surge", "dispatch"
std::string_view AlarmKindName(AlarmKind kind);

struct Alarm {
  std::string id;  // "high:Pier Tide", "silent:Station 1", "logging"
  AlarmKind kind = AlarmKind::kHigh;
  std::string subject;       // the channel or station; empty for the logging alarm
  std::string text;          // what raised it: "Pier Tide above 0.5: 0.523"
  TDateTime raised_utc = 0;  // the time of the sample (or the clock) that raised it
  std::optional<TDateTime> cleared_utc;
  bool acknowledged = false;
  bool Active() const { return !cleared_utc; }
  // Shown in the banner: active and not acknowledged (red), or cleared and not acknowledged.
  bool NeedsAttention() const { return !acknowledged; }
  // "ALARM Pier Tide above 0.5: 0.523 at 2026-12-15T14:02:00Z" or
  // "... cleared, not acknowledged".
  std::string BannerText() const;
};

class AlarmBoard {
 public:
  static constexpr size_t kRecentKept = 50;
  // What changed, for the windows; raised is true for a new alarm (the bell rings for it).
  using Listener = std::function<void(const Alarm& alarm, bool raised)>;

  // path: where the board is kept between runs (empty: not kept). log may be null.
  AlarmBoard(MessageLog* log, std::string path);

  // Reads the board a previous run saved; active alarms come back active, and are logged so.
  void Load();

  // Raises the alarm unless it is active already. utc is the time of what raised it.
  void Raise(const std::string& id, AlarmKind kind, const std::string& subject,
             const std::string& text, TDateTime utc);
  // Clears an active alarm; nothing when it is not active.
  void Clear(const std::string& id, const std::string& why, TDateTime utc);
  void Acknowledge(const std::string& id);
  void AcknowledgeAll();

  bool IsActive(const std::string& id) const;
  const Alarm* Find(const std::string& id) const;
  // Alarms that are active or not yet acknowledged, oldest first.
  const std::vector<Alarm>& Current() const { return current_; }
  // Cleared and acknowledged alarms, newest first.
  const std::deque<Alarm>& Recent() const { return recent_; }
  // The banner's alarms: those needing attention, newest first.
  std::vector<const Alarm*> Banner() const;

  int AddListener(Listener listener);
  void RemoveListener(int id);

 private:
  void Settle(size_t index);  // moves a cleared, acknowledged alarm to the recent list
  void Changed(const Alarm& alarm, bool raised);
  void Save() const;

  MessageLog* log_;
  std::string path_;
  std::vector<Alarm> current_;
  std::deque<Alarm> recent_;
  std::vector<std::pair<int, Listener>> listeners_;
  int next_listener_ = 1;
};

// A high or low threshold with hysteresis and a minimum number of samples.
class ThresholdRule {
 public:
  // Feeds one sample's value (NaN for a missing one, which breaks a run).
  // Returns +1 when the alarm is to be raised, -1 when it is to be cleared, 0 otherwise.
  static int Step(bool high, double threshold, double clear, int samples, bool active, double value,
                  int& run);
};

}  // namespace hl
