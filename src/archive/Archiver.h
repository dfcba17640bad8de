#pragma once
// The archiver: every sample the stations publish, written once into a database keyed by site,
// station, channel and time (so a sample delivered twice, or backfilled, is stored once), with
// each channel's sequence numbers watched: a gap is asked for again from the station
// (backfill) and accounted for in the delivery report.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "network/SamplePayload.h"

namespace hl::archive {

struct ArchivedSample {
  std::string site, station, channel;
  int64_t time = 0;  // seconds since 1970 UTC
  std::optional<double> value, spread;
  std::optional<uint64_t> seq;
  bool backfill = false;
  std::string qc_json;  // the flags as published, "{}" when none
};

// A gap in a channel's numbers: the samples after (from_seq, from_time) up to (to_seq, to_time),
// both ends received; answered is how many the station said it had when it sent the period again.
struct Gap {
  std::string site, station, channel;
  uint64_t from_seq = 0, to_seq = 0;
  int64_t from_time = 0, to_time = 0;
  std::optional<int64_t> answered;
};

struct ChannelState {
  uint64_t first_seq = 0, last_seq = 0;
  int64_t last_time = 0;
};

struct ChannelReport {
  std::string site, station, channel;
  int64_t expected = 0, received = 0, backfilled = 0, missing = 0;
};

// Where the archive is kept (PostgreSQL in the program, any table store in principle).
class ArchiveStore {
 public:
  virtual ~ArchiveStore() = default;
  // Creates what is missing; the reason when the store cannot be used.
  virtual std::optional<std::string> Prepare() = 0;
  // Writes the samples in one transaction; a sample already there is left as it is. The number
  // newly stored, or the reason when none could be.
  virtual std::variant<int64_t, std::string> Write(
      const std::vector<ArchivedSample>& samples, const std::vector<Gap>& gaps,
      const std::map<std::tuple<std::string, std::string, std::string>, ChannelState>& states) = 0;
  virtual std::optional<std::string> Answer(const std::string& site, const std::string& station,
                                            const std::string& channel, int64_t from, int64_t to,
                                            int64_t count) = 0;
  virtual std::variant<std::map<std::tuple<std::string, std::string, std::string>, ChannelState>,
                       std::string>
  States() = 0;
  virtual std::variant<std::vector<ChannelReport>, std::string> Report() = 0;
};

class Archiver {
 public:
  // request publishes a backfill request (topic, payload).
  Archiver(ArchiveStore& store, const std::string& prefix,
           std::function<void(const std::string& topic, const std::string& payload)> request);

  // Loads each channel's numbers from the store (a restarted archiver goes on watching).
  std::optional<std::string> Start();
  // A message from the broker: a sample (kept for the next Flush) or a backfill's "done".
  void OnMessage(const std::string& topic, const std::string& payload);
  // Writes what has come since the last flush. The reason when the store refused (the samples
  // are kept and written at the next flush).
  std::optional<std::string> Flush();

  size_t Pending() const { return pending_.size(); }
  int64_t Stored() const { return stored_; }
  int64_t Refused() const { return refused_; }  // messages that were no samples

 private:
  ArchiveStore& store_;
  std::string prefix_;
  std::function<void(const std::string&, const std::string&)> request_;
  std::map<std::tuple<std::string, std::string, std::string>, ChannelState> states_;
  std::vector<ArchivedSample> pending_;
  std::vector<Gap> gaps_;
  int64_t stored_ = 0, refused_ = 0;
};

// A flag set as JSON: {"gross":1,...}.
std::string QcJson(const std::vector<std::pair<std::string, int>>& qc);

}  // namespace hl::archive
