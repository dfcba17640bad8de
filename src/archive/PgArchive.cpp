/*
 * Keeps the archive in PostgreSQL by sending SQL text over one libpq connection, opened on first
 * use and reopened when its status is bad. Write stores samples, gaps and channel numbers in one
 * transaction, with conflict clauses that let the same batch be sent again without doubling rows.
 * Answer fills in a gap that Write inserted, States reads the channel numbers back, and Report
 * derives the delivery figures from the three tables for ReportCsv to format. Database errors come
 * back as text, not as exceptions.
 */
#include "archive/PgArchive.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hl::archive {

namespace {

// Three statements in one string: PQexec runs them in a single implicit transaction, so a failure
// leaves none of the new tables behind. The ON CONFLICT clauses in Write depend on these primary
// keys.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS samples ("
    " site text NOT NULL, station text NOT NULL, channel text NOT NULL, time timestamptz NOT NULL,"
    " value double precision, spread double precision, seq bigint, backfill boolean NOT NULL "
    "DEFAULT false,"
    " qc jsonb NOT NULL DEFAULT '{}', received timestamptz NOT NULL DEFAULT now(),"
    " PRIMARY KEY (site, station, channel, time));"
    "CREATE TABLE IF NOT EXISTS channels ("
    " site text NOT NULL, station text NOT NULL, channel text NOT NULL, first_seq bigint NOT NULL,"
    " last_seq bigint NOT NULL, last_time timestamptz NOT NULL, PRIMARY KEY (site, station, "
    "channel));"
    "CREATE TABLE IF NOT EXISTS gaps ("
    " site text NOT NULL, station text NOT NULL, channel text NOT NULL, from_seq bigint NOT NULL,"
    " to_seq bigint NOT NULL, from_time timestamptz NOT NULL, to_time timestamptz NOT NULL, "
    "answered bigint,"
    " PRIMARY KEY (site, station, channel, from_seq, to_seq));";

// 17 significant digits are enough to read back the same double; an absent, infinite or NaN value
// becomes NULL.
std::string Number(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return "NULL";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", *v);
  return buffer;
}

std::string Time(int64_t t) {
  return "to_timestamp(" + std::to_string(t) + ")";
}

}  // namespace

PgArchive::PgArchive(std::string conninfo) : conninfo_(std::move(conninfo)) {}

PgArchive::~PgArchive() {
  if (conn_) PQfinish(conn_);
}

std::optional<std::string> PgArchive::Connect() {
  if (conn_ && PQstatus(conn_) == CONNECTION_OK) return std::nullopt;
  if (conn_) PQfinish(conn_);
  conn_ = PQconnectdb(conninfo_.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string why = PQerrorMessage(conn_);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    // PQconnectdb gives back an object even when the connection fails, and it must be released;
    // why was copied first because the message belongs to it.
    PQfinish(conn_);
    conn_ = nullptr;
    return "the database cannot be reached: " + why;
  }
  // Notices go to stderr by default, among them those that CREATE TABLE IF NOT EXISTS raises for a
  // table already there.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  return std::nullopt;
}

std::optional<std::string> PgArchive::Exec(const std::string& sql) {
  if (auto problem = Connect()) return problem;
  PGresult* r = PQexec(conn_, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  std::optional<std::string> problem;
  // The message is copied into problem before PQclear frees the result that holds it.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) problem = PQresultErrorMessage(r);
  PQclear(r);
  return problem;
}

std::optional<std::string> PgArchive::Prepare() {
  return Exec(kSchema);
}

std::variant<int64_t, std::string> PgArchive::Write(
    const std::vector<ArchivedSample>& samples, const std::vector<Gap>& gaps,
    const std::map<std::tuple<std::string, std::string, std::string>, ChannelState>& states) {
  // Escaping follows the connection's encoding, so conn_ must be open before literal is used.
  if (auto problem = Connect()) return *problem;
  auto literal = [&](const std::string& text) {
    char* escaped = PQescapeLiteral(conn_, text.data(), text.size());
    std::string out = escaped ? escaped : "''";
    PQfreemem(escaped);
    return out;
  };
  std::string sql = "BEGIN;";
  int64_t stored = 0;
  constexpr size_t kRowsPerStatement = 2000;
  std::vector<std::string> statements;
  // Cuts the batch into multi-row inserts: 4500 samples make statements of 2000, 2000 and 500
  // rows. They are built before BEGIN, so the transaction is not held open meanwhile.
  for (size_t first = 0; first < samples.size(); first += kRowsPerStatement) {
    std::string insert =
        "INSERT INTO samples (site, station, channel, time, value, spread, seq, backfill, qc) "
        "VALUES ";
    const size_t last = std::min(samples.size(), first + kRowsPerStatement);
    for (size_t i = first; i < last; ++i) {
      const ArchivedSample& s = samples[i];
      if (i > first) insert += ',';
      insert += "(" + literal(s.site) + "," + literal(s.station) + "," + literal(s.channel) + "," +
                Time(s.time) + "," + Number(s.value) + "," + Number(s.spread) + "," +
                (s.seq ? std::to_string(*s.seq) : "NULL") + "," + (s.backfill ? "true" : "false") +
                "," + literal(s.qc_json) + "::jsonb)";
    }
    // Skips a sample whose site, station, channel and time are already stored or occur earlier in
    // this batch; the first row stays as it was.
    insert += " ON CONFLICT DO NOTHING";
    statements.push_back(std::move(insert));
  }
  if (auto problem = Exec("BEGIN")) return *problem;
  // After a failed statement PostgreSQL refuses further commands until the transaction is rolled
  // back. The result of ROLLBACK is dropped so that the caller gets the first error.
  auto rollback = [&](const std::string& why) -> std::variant<int64_t, std::string> {
    Exec("ROLLBACK");
    return why;
  };
  for (const std::string& statement : statements) {
    PGresult* r = PQexec(conn_, statement.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      const std::string why = PQresultErrorMessage(r);
      PQclear(r);
      return rollback(why);
    }
    // PQcmdTuples gives the rows actually inserted: 10 samples with 3 already stored add 7.
    stored += std::atoll(PQcmdTuples(r));
    PQclear(r);
  }
  for (const Gap& g : gaps) {
    if (auto problem = Exec(
            "INSERT INTO gaps VALUES (" + literal(g.site) + "," + literal(g.station) + "," +
            literal(g.channel) + "," + std::to_string(g.from_seq) + "," + std::to_string(g.to_seq) +
            "," + Time(g.from_time) + "," + Time(g.to_time) + ",NULL) ON CONFLICT DO NOTHING")) {
      return rollback(*problem);
    }
  }
  for (const auto& [key, st] : states) {
    const auto& [site, station, channel] = key;
    if (st.last_seq == 0) continue;
    // The stored range only widens: with 5 to 20 stored, writing 3 to 18 leaves 3 to 20, and
    // last_time stays with number 20.
    if (auto problem =
            Exec("INSERT INTO channels VALUES (" + literal(site) + "," + literal(station) + "," +
                 literal(channel) + "," + std::to_string(st.first_seq) + "," +
                 std::to_string(st.last_seq) + "," + Time(st.last_time) +
                 ") ON CONFLICT (site, station, channel) DO UPDATE SET first_seq = "
                 "LEAST(channels.first_seq, "
                 "EXCLUDED.first_seq), last_seq = GREATEST(channels.last_seq, EXCLUDED.last_seq), "
                 "last_time = "
                 "CASE WHEN EXCLUDED.last_seq >= channels.last_seq THEN EXCLUDED.last_time ELSE "
                 "channels.last_time END")) {
      return rollback(*problem);
    }
  }
  if (auto problem = Exec("COMMIT")) return rollback(*problem);
  return stored;
}

std::optional<std::string> PgArchive::Answer(const std::string& site, const std::string& station,
                                             const std::string& channel, int64_t from, int64_t to,
                                             int64_t count) {
  if (auto problem = Connect()) return problem;
  auto literal = [&](const std::string& text) {
    char* escaped = PQescapeLiteral(conn_, text.data(), text.size());
    std::string out = escaped ? escaped : "''";
    PQfreemem(escaped);
    return out;
  };
  // The archiver asks from last_time + 1, so 1 is taken off again to match from_time: a gap from
  // 100 to 105 is requested as 101 to 105 and found by 100 and 105. When no row matches, nothing
  // changes and no error is returned.
  return Exec("UPDATE gaps SET answered = " + std::to_string(count) +
              " WHERE site = " + literal(site) + " AND station = " + literal(station) +
              " AND channel = " + literal(channel) + " AND from_time = " + Time(from - 1) +
              " AND to_time = " + Time(to));
}

std::variant<std::map<std::tuple<std::string, std::string, std::string>, ChannelState>, std::string>
PgArchive::States() {
  if (auto problem = Connect()) return *problem;
  // last_time is turned into whole epoch seconds, the unit ChannelState uses. An empty table gives
  // an empty map, not an error.
  PGresult* r = PQexec(
      conn_,
      "SELECT site, station, channel, first_seq, last_seq, extract(epoch from last_time)::bigint "
      "FROM channels");
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    const std::string why = PQresultErrorMessage(r);
    PQclear(r);
    return why;
  }
  std::map<std::tuple<std::string, std::string, std::string>, ChannelState> states;
  for (int i = 0; i < PQntuples(r); ++i) {
    ChannelState st;
    st.first_seq = std::strtoull(PQgetvalue(r, i, 3), nullptr, 10);
    st.last_seq = std::strtoull(PQgetvalue(r, i, 4), nullptr, 10);
    st.last_time = std::atoll(PQgetvalue(r, i, 5));
    states[{PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2)}] = st;
  }
  PQclear(r);
  return states;
}

std::variant<std::vector<ChannelReport>, std::string> PgArchive::Report() {
  if (auto problem = Connect()) return *problem;
  // s counts live and backfilled samples, g sums what the gaps owe, and k lists channels found in
  // either samples or channels, so one without samples still gets a row. A gap owes the station's
  // answered count once there is one, and until then the numbers skipped: from 4 to 8 owes 3.
  PGresult* r = PQexec(
      conn_,
      "WITH s AS (SELECT site, station, channel, count(*) FILTER (WHERE NOT backfill) AS received,"
      " count(*) FILTER (WHERE backfill) AS backfilled FROM samples GROUP BY 1, 2, 3),"
      " g AS (SELECT site, station, channel, sum(COALESCE(answered, to_seq - from_seq - 1)) AS owed"
      " FROM gaps GROUP BY 1, 2, 3),"
      " k AS (SELECT site, station, channel FROM s UNION SELECT site, station, channel FROM "
      "channels)"
      " SELECT k.site, k.station, k.channel, COALESCE(s.received, 0), COALESCE(s.backfilled, 0),"
      " COALESCE(g.owed, 0) FROM k LEFT JOIN s USING (site, station, channel)"
      " LEFT JOIN g USING (site, station, channel) ORDER BY 1, 2, 3");
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    const std::string why = PQresultErrorMessage(r);
    PQclear(r);
    return why;
  }
  std::vector<ChannelReport> report;
  for (int i = 0; i < PQntuples(r); ++i) {
    ChannelReport c;
    c.site = PQgetvalue(r, i, 0);
    c.station = PQgetvalue(r, i, 1);
    c.channel = PQgetvalue(r, i, 2);
    c.received = std::atoll(PQgetvalue(r, i, 3));
    c.backfilled = std::atoll(PQgetvalue(r, i, 4));
    const int64_t owed = std::atoll(PQgetvalue(r, i, 5));
    c.expected = c.received + owed;
    // With 95 received, 5 owed and 3 backfilled, expected is 100 and missing is 2. If more was
    // backfilled than is owed, the clamp keeps missing at 0.
    c.missing = std::max<int64_t>(0, c.expected - c.received - c.backfilled);
    report.push_back(c);
  }
  PQclear(r);
  return report;
}

// An empty report still gives the header line.
std::string ReportCsv(const std::vector<ChannelReport>& report) {
  std::string out = "site,station,channel,expected,received,backfilled,missing\n";
  for (const ChannelReport& c : report) {
    out += c.site + "," + c.station + "," + c.channel + "," + std::to_string(c.expected) + "," +
           std::to_string(c.received) + "," + std::to_string(c.backfilled) + "," +
           std::to_string(c.missing) + "\n";
  }
  return out;
}

}  // namespace hl::archive
