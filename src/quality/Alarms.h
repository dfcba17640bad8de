#pragma once
// The station's alarms: what is raised, cleared and acknowledged, kept across restarts.
//
// An alarm is raised by its rule and stays in the banner, red, until it is acknowledged; when its
// rule clears it before that, it stays as "cleared, not acknowledged" until acknowledged. Every
// raise and clear goes to the message log. The board is saved at each change, so a restart brings
// the alarms back as they were; an active alarm is then re-evaluated by its rule, never dropped.
//
// Every raise, clear, acknowledgement and shelving is also appended to the alarm history, a CSV
// file beside the board ("alarms-history.csv" for "alarms.ini"), read back at the next start. An
// operator may shelve an alarm for a time with a reason: while shelved it stays out of the banner
// and rings no bell (a raise is still recorded), and when the shelf runs out it shows again if it
// is still active or not acknowledged.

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

enum class AlarmEvent { kRaised, kCleared, kAcknowledged, kShelved, kUnshelved };

// "raised", "cleared", "acknowledged", "shelved", "unshelved"
std::string_view AlarmEventName(AlarmEvent event);

// One line of the history. text: the alarm's text for a raise (with the value and its unit),
// the reason for a clear ("below 0.4 m: 0.390 m"), the reason and the end for a shelving.
struct AlarmHistoryEntry {
  TDateTime utc = 0;
  AlarmEvent event = AlarmEvent::kRaised;
  AlarmKind kind = AlarmKind::kHigh;
  std::string id;
  std::string subject;
  std::string text;
  bool operator==(const AlarmHistoryEntry&) const = default;
};

// What the Alarms window's history shows: every condition given must hold. contains is looked
// for, ignoring case, in the id, the subject and the text.
struct AlarmHistoryFilter {
  std::optional<AlarmKind> kind;
  std::optional<AlarmEvent> event;
  std::string contains;
  std::optional<TDateTime> from_utc;
  std::optional<TDateTime> to_utc;
  bool Matches(const AlarmHistoryEntry& entry) const;
};

// An alarm kept out of the banner until until_utc.
struct AlarmShelf {
  std::string id;
  TDateTime until_utc = 0;
  std::string reason;
};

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
  // History lines read back at a start and kept in memory; the file keeps them all.
  static constexpr size_t kHistoryKept = 5000;
  // A history line longer than this is damage and is passed over.
  static constexpr size_t kHistoryLineCap = 64 * 1024;
  // What changed, for the windows; raised is true for a new alarm (the bell rings for it).
  using Listener = std::function<void(const Alarm& alarm, bool raised)>;

  // path: where the board is kept between runs (empty: not kept, and no history file). log may
  // be null; its clock stamps acknowledgements and shelvings.
  AlarmBoard(MessageLog* log, std::string path);

  // Reads the board a previous run saved; active alarms come back active, and are logged so.
  void Load();

  // Raises the alarm unless it is active already. utc is the time of what raised it.
  void Raise(const std::string& id, AlarmKind kind, const std::string& subject,
             const std::string& text, TDateTime utc);
  // Clears an active alarm; nothing when it is not active.
  void Clear(const std::string& id, const std::string& why, TDateTime utc);
  void Acknowledge(const std::string& id);
  // Acknowledges every alarm that waits for it. An acknowledged alarm that is still active stays
  // out of the banner until it clears and is raised again.
  void AcknowledgeAll();

  // Keeps the alarm id out of the banner (and its raises from ringing) until until_utc. False,
  // and nothing changes, without a reason or with an end that is not after now.
  bool Shelve(const std::string& id, TDateTime until_utc, const std::string& reason);
  void Unshelve(const std::string& id);
  // Ends the shelves that have run out by utc (the clock tick calls it).
  void ExpireShelves(TDateTime utc);
  bool IsShelved(const std::string& id) const;
  const std::vector<AlarmShelf>& Shelves() const { return shelves_; }

  // Oldest first; the newest kHistoryKept.
  const std::deque<AlarmHistoryEntry>& History() const { return history_; }
  std::vector<AlarmHistoryEntry> FilteredHistory(const AlarmHistoryFilter& filter) const;
  const std::string& HistoryPath() const { return history_path_; }

  bool IsActive(const std::string& id) const;
  const Alarm* Find(const std::string& id) const;
  // Alarms that are active or not yet acknowledged, oldest first.
  const std::vector<Alarm>& Current() const { return current_; }
  // Cleared and acknowledged alarms, newest first.
  const std::deque<Alarm>& Recent() const { return recent_; }
  // The banner's alarms: those needing attention and not shelved, newest first.
  std::vector<const Alarm*> Banner() const;

  int AddListener(Listener listener);
  void RemoveListener(int id);

 private:
  void Settle(size_t index);  // moves a cleared, acknowledged alarm to the recent list
  void Changed(const Alarm& alarm, bool raised);
  void Save() const;
  void Record(AlarmEvent event, const Alarm& alarm, const std::string& text, TDateTime utc);
  void LoadHistory();
  TDateTime Now() const;

  MessageLog* log_;
  std::string path_;
  std::string history_path_;
  std::deque<AlarmHistoryEntry> history_;
  std::vector<AlarmShelf> shelves_;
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
