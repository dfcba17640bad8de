#pragma once
// The archive in PostgreSQL (libpq). Tables, made when missing:
//   samples(site, station, channel, time, value, spread, seq, backfill, qc, received)
//       primary key (site, station, channel, time): a sample delivered again is stored once
//   channels(site, station, channel, first_seq, last_seq, last_time)
//   gaps(site, station, channel, from_seq, to_seq, from_time, to_time, answered)
// The connection string is libpq's: "postgresql://user@host/db" or "host=/run/pg dbname=db".

#include <memory>
#include <string>

#include "archive/Archiver.h"

struct pg_conn;

namespace hl::archive {

class PgArchive final : public ArchiveStore {
 public:
  explicit PgArchive(std::string conninfo);
  ~PgArchive() override;
  std::optional<std::string> Prepare() override;
  std::variant<int64_t, std::string> Write(
      const std::vector<ArchivedSample>& samples, const std::vector<Gap>& gaps,
      const std::map<std::tuple<std::string, std::string, std::string>, ChannelState>& states)
      override;
  std::optional<std::string> Answer(const std::string& site, const std::string& station,
                                    const std::string& channel, int64_t from, int64_t to,
                                    int64_t count) override;
  std::variant<std::map<std::tuple<std::string, std::string, std::string>, ChannelState>,
               std::string>
  States() override;
  std::variant<std::vector<ChannelReport>, std::string> Report() override;

 private:
  std::optional<std::string> Connect();
  std::optional<std::string> Exec(const std::string& sql);
  std::string conninfo_;
  pg_conn* conn_ = nullptr;
};

// The delivery report as CSV: "site,station,channel,expected,received,backfilled,missing".
std::string ReportCsv(const std::vector<ChannelReport>& report);

}  // namespace hl::archive
