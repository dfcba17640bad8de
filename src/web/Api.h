#pragma once
// The web server's answers, as plain code: a request in, a response out. No socket, no thread:
// the server hands each request here on its own thread with the latest snapshot.
//
//   /                 the status page (HTML with the day's charts as inline SVG)
//   /api/stations     the stations, their channels, units, identifiers and positions (JSON)
//   /api/latest       the latest sample of every channel, as it is published (JSON array)
//   /api/data         ?channel=NAME&from=T&to=T&format=csv|json|netcdf, from the log files
//   /api/products     ?kind=hourly|daily|monthly|highlow&channel=NAME&from=T&to=T&format=csv|json
//   /wis2/STATION/yyyyMMdd/NAME.csv   a WIS2 granule (hourly file of 1-minute sea levels)
//
// Every other path is 404, every method but GET and HEAD 405; a query the API cannot take is 400
// with the reason, a period holding too many samples 413.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "web/DataSource.h"
#include "web/Snapshot.h"

namespace hl::web {

struct Request {
  std::string method = "GET";
  std::string path;                                        // decoded, without the query
  std::vector<std::pair<std::string, std::string>> query;  // decoded
  std::optional<std::string> Query(std::string_view key) const;
};

struct Response {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct ApiLimits {
  int64_t max_period_seconds = 366LL * 86400;  // one request covers at most a year
  int64_t max_samples = 600000;                // rows of one channel in one answer
  int64_t max_product_samples = 6000000;       // samples one product may be made from
  int chart_hours = 24;
  int64_t chart_cache_seconds = 60;  // the day's charts are read from the files once a minute
  // Where the WIS2 granules are (served under /wis2/); empty: none served.
  std::string wis2_folder;
};

class Api {
 public:
  // data may be null (no files to read: /api/data answers 503).
  explicit Api(std::shared_ptr<DataSource> data, ApiLimits limits = {});
  Response Handle(const Request& request, const Snapshot& snapshot);

 private:
  Response Stations(const Snapshot& snapshot) const;
  Response Latest(const Snapshot& snapshot) const;
  Response Data(const Request& request, const Snapshot& snapshot);
  Response Page(const Snapshot& snapshot);
  Response Granule(const std::string& relative) const;
  Response Products(const Request& request, const Snapshot& snapshot);
  // The query's from and to (ISO 8601 UTC; to defaults to now, from to default_span before to),
  // or the refusal of a query that names no period the API takes.
  std::variant<std::pair<int64_t, int64_t>, Response> RequestedPeriod(const Request& request,
                                                                      const Snapshot& snapshot,
                                                                      int64_t default_span) const;

  std::shared_ptr<DataSource> data_;
  ApiLimits limits_;
  // The day's chart series per station, read from the files, and when they were read.
  struct ChartCache {
    int64_t read_at = 0;
    std::vector<ExportSet> per_station;
  } chart_cache_;
};

// Seconds since 1970 UTC from ISO 8601 ("2027-01-05T12:00:00Z", "2027-01-05T12:00Z",
// "2027-01-05"); nullopt for anything else. A time without a zone is UTC.
std::optional<int64_t> ParseIsoTime(std::string_view text);
// "2027-01-05T12:00:00Z"
std::string IsoTime(int64_t seconds);

}  // namespace hl::web
