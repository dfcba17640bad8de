#pragma once
// Following remote stations through the broker: the samples another installation publishes for
// one of its stations are filed into a local station slot as if that slot's sentences had
// arrived (store, histories, displays, optionally the daily and backup files), with the
// predicted tide and the surge from the local slot's prediction file. The remote installation's
// status topic gives the followed slot its link health. What the broker delivers is checked
// before anything is filed: a message that does not read, names an unknown station or channel,
// lies far in the future or in the past, or holds a value its kind of sensor cannot give is
// ignored and noted in the message log.
//
// A station's samples are filed row by row, as its sentences are: every message of one time
// completes one row. A message for a (channel, time) already filed is a duplicate the broker
// may deliver again and is dropped. A message older than the row being built cannot be put into
// its own row any more and is refused with a note; but when that row lies ahead of the clock,
// the row is the one out of line: following goes on from the older sample, with a note, so one
// sample from a fast clock never holds the follower up.
//
// What the follower missed while it was away (a clean session, a broker that lost its queue or
// restarted) shows as a jump in a channel's sequence numbers. The follower then asks the
// publishing station for the samples between the two it has ("$backfill" of that station), and
// files what comes back marked as backfill into the gap: a sample of a time it asked for and has
// no sample of goes to the slot's daily file (when the slot's samples are logged to files), never
// into the store's rows, so the newest sample stays the newest; one it already has is a
// duplicate, and one it did not ask for (another consumer's backfill) is passed over.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/Clock.h"
#include "base/MessageLog.h"
#include "core/Sentence.h"
#include "core/Store.h"
#include "network/NetworkSettings.h"
#include "network/SamplePayload.h"

namespace hl::net {

class Network;

class Follower final : public StoreListener {
 public:
  // A sample more than this far ahead of the clock (UTC) is refused.
  static constexpr int64_t kFutureLimitMs = 3600 * 1000;
  // Notes about ignored messages: at most one per topic in this time.
  static constexpr int64_t kReportEveryMs = 60 * 1000;
  // How far a publisher's clock may run ahead of ours before its row yields to older samples.
  static constexpr int64_t kClockSkewMs = 60 * 1000;
  // A channel's gaps are asked for at most this often; the gaps met meanwhile go into the next
  // request.
  static constexpr int64_t kBackfillEveryMs = 10 * 1000;
  // The most a request asks for: the publisher sends a day at most.
  static constexpr int64_t kBackfillMaxSeconds = 86400;

  // forward is what the store normally calls out to (the acquisition cycle): displays always,
  // the log files when the slot's setting says so.
  Follower(Network& network, Store& store, StoreListener& forward, MessageLog& log,
           const Clock& clock);
  ~Follower() override;

  // Takes the follow settings and subscribes to what they name.
  void Apply(const NetworkSettings& settings);
  bool Follows(int station) const;

  enum class Health { kNotFollowed, kUnknown, kOnline, kOffline, kBrokerAway };
  Health HealthOf(int station) const;
  // "Pier at north: online, last sample 14:02:11", "... offline since 14:05:00" ...
  std::string HealthText(int station) const;
  std::optional<TDateTime> LastSample(int station) const {
    return last_time_[static_cast<size_t>(station - 1)];
  }
  int64_t Filed() const { return filed_; }
  int64_t Ignored() const { return ignored_; }
  int64_t Duplicates() const { return duplicates_; }
  // Backfill requests sent, and backfilled samples filed into a gap.
  int64_t BackfillRequests() const { return backfill_requests_; }
  int64_t GapsFilled() const { return gaps_filled_; }

  // Writes a sample that fills a gap to its daily file (the station wires the data files).
  std::function<void(const LoggedSample&)> file_gap_sample;

  // Remote stations seen on the broker ("site/station"), from retained and live samples.
  const std::set<std::string>& Known() const { return known_; }
  // Subscribes to every station's samples under the prefix for a while, to fill Known().
  void Browse(bool on);

  // One message from the broker.
  void OnMessage(const std::string& topic, const std::string& payload);

  // StoreListener, while a followed sample is filed.
  void SampleLogged(LoggedSample& sample) override;
  void SaveBackupData(int channel) override;
  void Update_Data() override;

 private:
  void Ignore(const std::string& topic, const std::string& why);
  void Subscribe();
  // Forgets filed times older than the past limit, which no message can reach any more.
  void Prune(int station, int64_t now_s);
  // A live sample's sequence number against the last one of its channel: a jump asks for the
  // samples in between.
  void CheckSequence(int station, const SampleMessage& m, int64_t now_ms);
  void RequestBackfill(int station, int slot, int64_t now_ms);
  // A backfilled sample older than the row being built: into the daily file, not the store.
  void FileIntoGap(int station, const SampleMessage& m);
  bool Asked(int station, int slot, int64_t t_s) const;

  Network& network_;
  Store& store_;
  StoreListener& forward_;
  MessageLog& log_;
  const Clock& clock_;
  NetworkSettings settings_;
  std::array<LatestValues, kStations> latest_{};
  std::array<std::optional<TDateTime>, kStations> last_time_{};  // the row being built
  // Per station, the times filed (whole seconds) and the slots filed at each, as bits.
  std::array<std::map<int64_t, uint32_t>, kStations> filed_times_{};
  std::array<int64_t, kStations> pruned_at_{};
  // Per station and slot: the newest live sequence number and its time (whole seconds), and the
  // gap waiting to be asked for.
  struct Sequence {
    uint64_t seq = 0;
    int64_t time_s = 0;
    int64_t gap_from_s = 0, gap_to_s = 0;  // 0: none waiting
    int64_t asked_ms = -kBackfillEveryMs;
    std::string channel;
    // The periods asked for, newest last: only samples sent again for them fill gaps (another
    // consumer's backfill is not ours to file).
    std::deque<std::pair<int64_t, int64_t>> asked;
  };
  static constexpr size_t kAskedKept = 8;
  std::array<std::array<Sequence, kSlotsPerStation>, kStations> sequences_{};
  std::map<std::string, Health> site_status_;  // site level -> its status
  std::map<std::string, TDateTime> site_status_since_;
  std::map<std::string, std::pair<int64_t, int>> reported_;  // topic -> last note (ms), notes held
  std::set<std::string> known_;
  bool browsing_ = false;
  int filing_station_ = 0;
  int64_t filed_ = 0;
  int64_t ignored_ = 0;
  int64_t duplicates_ = 0;
  int64_t backfill_requests_ = 0;
  int64_t gaps_filled_ = 0;
};

}  // namespace hl::net
