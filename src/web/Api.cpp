/*
 * Answers a web request from two sources: the snapshot passed in, for the station's present state,
 * and the DataSource, for logged samples. Handle picks a method by path. Data and Products look up
 * the channel, settle the period with RequestedPeriod and then read; a step that fails returns its
 * own refusal at once. Times are whole UTC seconds and periods are half-open, from <= time < to.
 * The state that changes between calls is chart_cache_, which Page refills without a lock, so
 * calls to Handle on one Api must not overlap.
 */
#include "web/Api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export/NetcdfWriter.h"
#include "products/DailyMeans.h"
#include "products/LowPassFilter.h"
#include "products/TidalExtremes.h"
#include "web/StatusPage.h"
#include "web/Wis2.h"

namespace hl::web {

// Takes the logged name or its part before the first ';', so both "Pier Tide;M" and "Pier Tide"
// find that channel; the first match in station order wins. The pointer leads into the snapshot
// and lasts only while its vectors stay unchanged.
const ChannelStatus* Snapshot::FindChannel(std::string_view name) const {
  for (const StationStatus& s : stations) {
    for (const ChannelStatus& c : s.channels) {
      if (c.full_name == name || c.full_name.substr(0, c.full_name.find(';')) == name) return &c;
    }
  }
  return nullptr;
}

// The first of repeated keys wins. A key stored with an empty value gives an empty string, not
// nullopt, so an empty format is refused by the callers instead of becoming csv.
std::optional<std::string> Request::Query(std::string_view key) const {
  for (const auto& [k, v] : query) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::optional<int64_t> ParseIsoTime(std::string_view text) {
  if (text.empty() || text.size() > 40) return std::nullopt;
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QDateTime t;
  // Ten characters are read as a date alone and mean midnight UTC. Text of another length must
  // hold a 'T', so "2027-01-05 12:00" is refused.
  if (s.size() == 10) {
    const QDate d = QDate::fromString(s, Qt::ISODate);
    if (d.isValid()) t = QDateTime(d, QTime(0, 0), QTimeZone::utc());
  } else if (s.contains('T')) {
    t = QDateTime::fromString(s, Qt::ISODateWithMs);
    // Qt reads a time without a zone as local time. Setting the zone keeps the clock reading, so
    // "2027-01-05T12:00" means 12:00 UTC whatever the computer's own zone; converting it would
    // shift the time.
    if (t.isValid() && t.timeSpec() == Qt::LocalTime) t.setTimeZone(QTimeZone::utc());
  }
  if (!t.isValid()) return std::nullopt;
  return t.toSecsSinceEpoch();
}

std::string IsoTime(int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
      .toString("yyyy-MM-ddTHH:mm:ssZ")
      .toStdString();
}

namespace {

Response Text(int status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  // The empty test must come first, because back() on an empty string is undefined.
  if (r.body.empty() || r.body.back() != '\n') r.body += '\n';
  return r;
}

Response Json(const QJsonDocument& doc) {
  Response r;
  r.content_type = "application/json";
  r.body = doc.toJson(QJsonDocument::Compact).toStdString();
  return r;
}

QJsonValue Number(const std::optional<double>& v) {
  // JSON has no NaN or infinity, so a missing or non-finite number becomes null.
  return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue();
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// A value with the channel's decimals; empty for no data.
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "";
  char buffer[64];
  // The clamp keeps the precision between 0 and 9 whatever the channel says; 1.23456 with 3
  // decimals gives "1.235". Text longer than 63 characters is cut, not written past the buffer.
  std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 9), v);
  return buffer;
}

}  // namespace

Api::Api(std::shared_ptr<DataSource> data, ApiLimits limits)
    : data_(std::move(data)), limits_(std::move(limits)) {}

Response Api::Handle(const Request& request, const Snapshot& snapshot) {
  if (request.method != "GET" && request.method != "HEAD") {
    Response r = Text(405, "Only GET and HEAD are served: this server is read-only.");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  Response r;
  if (request.path == "/" || request.path == "/index.html") {
    r = Page(snapshot);
  } else if (request.path == "/api/stations") {
    r = Stations(snapshot);
  } else if (request.path == "/api/latest") {
    r = Latest(snapshot);
  } else if (request.path == "/api/data") {
    r = Data(request, snapshot);
  } else if (request.path == "/api/products") {
    r = Products(request, snapshot);
  } else if (request.path.rfind("/wis2/", 0) == 0) {
    // "/wis2/" is six characters long, so the rest starts at index 6 and carries no slash from the
    // prefix.
    r = Granule(request.path.substr(6));
  } else {
    r = Text(404, "Not found. The server answers /, /api/stations, /api/latest and /api/data.");
  }
  // HEAD goes through the same work as GET, so its status, type and headers agree with it; only
  // the body is dropped at the end.
  if (request.method == "HEAD") r.body.clear();
  return r;
}

Response Api::Stations(const Snapshot& snapshot) const {
  QJsonArray stations;
  for (const StationStatus& s : snapshot.stations) {
    QJsonObject o;
    o["station"] = s.number;
    o["name"] = Q(s.name);
    o["latitude"] = Number(s.latitude);
    o["longitude"] = Number(s.longitude);
    o["datum"] = s.datum.empty() ? QJsonValue() : QJsonValue(Q(s.datum));
    QJsonArray channels;
    for (const ChannelStatus& c : s.channels) {
      QJsonObject ch;
      ch["name"] = Q(c.full_name.substr(0, c.full_name.find(';')));
      ch["logged_name"] = Q(c.full_name);
      ch["channel"] = Q(c.latest.channel);
      ch["slot"] = c.latest.slot;
      ch["units"] = Q(c.latest.units);
      ch["decimals"] = c.decimals;
      // The key is left out when the serial is 0, so a reader must expect it to be absent. The
      // cast is there because the JSON value holds the number as a double.
      if (c.latest.serial != 0) ch["serial"] = static_cast<double>(c.latest.serial);
      channels.append(ch);
    }
    o["channels"] = channels;
    stations.append(o);
  }
  QJsonObject root;
  root["site"] = Q(snapshot.site);
  root["stations"] = stations;
  return Json(QJsonDocument(root));
}

Response Api::Latest(const Snapshot& snapshot) const {
  std::string body = "[";
  bool first = true;
  for (const StationStatus& s : snapshot.stations) {
    for (const ChannelStatus& c : s.channels) {
      // A time of 0 marks a channel without a sample yet. Because such channels are skipped, the
      // comma depends on the first flag and not on the loop position.
      if (c.latest.time == 0) continue;
      if (!first) body += ',';
      body += net::EncodeSample(c.latest);
      first = false;
    }
  }
  body += "]";
  Response r;
  r.content_type = "application/json";
  r.body = std::move(body);
  return r;
}

Response Api::Data(const Request& request, const Snapshot& snapshot) {
  const std::optional<std::string> channel = request.Query("channel");
  if (!channel || channel->empty()) return Text(400, "The query needs channel=NAME.");
  const ChannelStatus* known = snapshot.FindChannel(*channel);
  if (!known) return Text(404, "No channel is named \"" + *channel + "\".");
  std::string station_name;
  for (const StationStatus& s : snapshot.stations) {
    for (const ChannelStatus& c : s.channels) {
      // Compares addresses, not names, so a name used at two stations still gets the station
      // FindChannel chose. This works only while both look into the same snapshot.
      if (&c == known) station_name = s.name;
    }
  }
  const std::string format = request.Query("format").value_or("csv");
  if (format != "csv" && format != "json" && format != "netcdf") {
    return Text(400, "format must be csv, json or netcdf.");
  }
  const auto period = RequestedPeriod(request, snapshot, 86400);
  if (auto* refusal = std::get_if<Response>(&period)) return *refusal;
  const int64_t from = std::get<std::pair<int64_t, int64_t>>(period).first;
  const int64_t to = std::get<std::pair<int64_t, int64_t>>(period).second;
  // Tested after the query, so a faulty request gets its 400 or 404 even when there are no files
  // to read.
  if (!data_) return Text(503, "The log files cannot be read now.");
  auto read = data_->Read({known->full_name}, from, to);
  if (auto* error = std::get_if<std::string>(&read))
    return Text(500, "The log files could not be read: " + *error);
  ExportSet set = std::move(std::get<ExportSet>(read));
  const ExportChannel* ch = nullptr;
  for (const ExportChannel& c : set.channels) {
    // The read takes the full logged name, but the channels it returns are matched by the part
    // before ';'.
    if (c.name == known->full_name.substr(0, known->full_name.find(';'))) ch = &c;
  }
  // A known channel without logged data in the period is answered with an empty table, not an
  // error. The object is static so that ch can point to it until the end of the method.
  static const ExportChannel kEmpty;
  if (!ch) ch = &kEmpty;
  if (static_cast<int64_t>(ch->samples.size()) > limits_.max_samples) {
    return Text(413, "The period holds more than " + std::to_string(limits_.max_samples) +
                         " samples: ask for a shorter one.");
  }
  const int decimals = known->decimals;
  // The last row of flags is the one served, one flag per sample; SIZE_MAX stands for a channel
  // without flag rows. A sample beyond the end of the row counts as not evaluated.
  const size_t aggregate = ch->flags.empty() ? SIZE_MAX : ch->flags.size() - 1;
  auto flag_of = [&](size_t i) -> int {
    if (aggregate == SIZE_MAX || i >= ch->flags[aggregate].size()) return kFlagNotEvaluated;
    return ch->flags[aggregate][i];
  };
  Response r;
  if (format == "csv") {
    r.content_type = "text/csv; charset=utf-8";
    std::string& b = r.body;
    b.reserve(ch->samples.size() * 40 + 256);
    b += "# station: " + station_name +
         "\n# channel: " + known->full_name.substr(0, known->full_name.find(';')) +
         "\n# units: " + known->latest.units + "\ntime,value,spread,flag\n";
    for (size_t i = 0; i < ch->samples.size(); ++i) {
      const ExportSample& s = ch->samples[i];
      b += IsoTime(s.time);
      b += ',';
      b += Fixed(s.value, decimals);
      b += ',';
      b += std::isfinite(s.value) ? Fixed(s.spread, decimals) : "";
      b += ',';
      // A sample without a finite value is reported as missing, whatever flag is stored for it.
      b += std::to_string(std::isfinite(s.value) ? flag_of(i) : kFlagMissing);
      b += '\n';
    }
    return r;
  }
  if (format == "json") {
    r.content_type = "application/json";
    std::string& b = r.body;
    b.reserve(ch->samples.size() * 70 + 256);
    b += "{\"channel\":\"" +
         net::JsonEscape(known->full_name.substr(0, known->full_name.find(';'))) +
         "\",\"units\":\"" + net::JsonEscape(known->latest.units) + "\",\"samples\":[";
    for (size_t i = 0; i < ch->samples.size(); ++i) {
      const ExportSample& s = ch->samples[i];
      if (i) b += ',';
      const bool has = std::isfinite(s.value);
      b += "{\"time\":\"" + IsoTime(s.time) +
           "\",\"value\":" + (has ? Fixed(s.value, decimals) : "null") +
           ",\"spread\":" + (has ? Fixed(s.spread, decimals) : "null") +
           ",\"flag\":" + std::to_string(has ? flag_of(i) : kFlagMissing) + "}";
    }
    b += "]}";
    return r;
  }
  // NetCDF: written to a private temporary folder, served, removed.
  QTemporaryDir dir;
  if (!dir.isValid()) return Text(500, "No temporary folder for the NetCDF file.");
  // A new set is built so that the file holds the one requested channel. Its station name comes
  // from the snapshot when the files gave none.
  ExportSet one;
  one.station = set.station;
  if (one.station.name.empty()) one.station.name = station_name;
  one.channels.push_back(*ch);
  one.CollectTimes();
  const std::string path = dir.filePath("data.nc").toStdString();
  std::string error;
  NetcdfOptions options;
  options.history = IsoTime(snapshot.now) + " served by the station's web server";
  if (!WriteNetcdf(
          one, path, options, [](double) { return true; }, error)) {
    return Text(500, "The NetCDF file could not be made: " + error);
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return Text(500, "The NetCDF file could not be read back.");
  r.content_type = "application/x-netcdf";
  // The whole file must be in memory before the return, since dir deletes the folder and data.nc
  // with it when it goes out of scope.
  r.body = file.readAll().toStdString();
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"data.nc\"");
  return r;
}

std::variant<std::pair<int64_t, int64_t>, Response> Api::RequestedPeriod(
    const Request& request, const Snapshot& snapshot, int64_t default_span) const {
  const std::optional<std::string> from_text = request.Query("from");
  const std::optional<std::string> to_text = request.Query("to");
  // The end is exclusive, so the default is one second past now and a sample stamped now still
  // falls inside.
  const std::optional<int64_t> to =
      to_text ? ParseIsoTime(*to_text) : std::optional<int64_t>(snapshot.now + 1);
  // The default start counts back from the end: with to at 1000000 and a span of 86400, from is
  // 913600. When to was given but could not be parsed, from is left empty too and the query is
  // refused below.
  const std::optional<int64_t> from =
      from_text ? ParseIsoTime(*from_text)
                : (to ? std::optional<int64_t>(*to - default_span) : std::nullopt);
  if (!from || !to)
    return Text(400, "from and to must be ISO 8601 UTC times, like 2027-01-05T12:00:00Z.");
  if (*to <= *from) return Text(400, "to must be later than from.");
  // A period of exactly the maximum is still taken. The monthly default of 366 days relies on
  // this, as it equals the default limit.
  if (*to - *from > limits_.max_period_seconds) {
    return Text(413, "The period is longer than " +
                         std::to_string(limits_.max_period_seconds / 86400) +
                         " days: ask for a shorter one.");
  }
  return std::pair{*from, *to};
}

Response Api::Products(const Request& request, const Snapshot& snapshot) {
  const std::string kind = request.Query("kind").value_or("");
  if (kind != "hourly" && kind != "daily" && kind != "monthly" && kind != "highlow") {
    return Text(400,
                "kind must be hourly, daily, monthly or highlow (skew surges need the prediction: "
                "harbourline-tool products makes them).");
  }
  const std::optional<std::string> channel = request.Query("channel");
  if (!channel || channel->empty()) return Text(400, "The query needs channel=NAME.");
  const ChannelStatus* known = snapshot.FindChannel(*channel);
  if (!known) return Text(404, "No channel is named \"" + *channel + "\".");
  const std::string format = request.Query("format").value_or("csv");
  if (format != "csv" && format != "json") return Text(400, "format must be csv or json.");
  // Default spans by product: 366 days for monthly, 31 for daily, one day for hourly and highlow.
  const int64_t span = kind == "monthly" ? 366 * 86400 : kind == "daily" ? 31 * 86400 : 86400;
  const auto period = RequestedPeriod(request, snapshot, span);
  if (auto* refusal = std::get_if<Response>(&period)) return *refusal;
  const int64_t from = std::get<std::pair<int64_t, int64_t>>(period).first;
  const int64_t to = std::get<std::pair<int64_t, int64_t>>(period).second;
  if (!data_) return Text(503, "The log files cannot be read now.");
  // The filters reach 5 hours (hourly) and 59 hours (daily) beyond the period.
  const int64_t margin = kind == "hourly" || kind == "highlow" ? 6 * 3600 : 3 * 86400;
  // Reads wider than asked so that values near both ends have their full filter input: daily means
  // from 10 to 12 January read 7 to 15 January. The sample limit below therefore counts the
  // margins as well.
  auto read = data_->Read({known->full_name}, from - margin, to + margin);
  if (auto* error = std::get_if<std::string>(&read))
    return Text(500, "The log files could not be read: " + *error);
  const ExportSet& set = std::get<ExportSet>(read);
  TimedSeries samples;
  for (const ExportChannel& c : set.channels) {
    if (c.name != known->full_name.substr(0, known->full_name.find(';'))) continue;
    if (static_cast<int64_t>(c.samples.size()) > limits_.max_product_samples) {
      return Text(413, "The period holds more than " + std::to_string(limits_.max_product_samples) +
                           " samples: ask for a shorter one.");
    }
    samples.reserve(c.samples.size());
    for (const ExportSample& e : c.samples) samples.push_back({e.time, e.value});
  }
  const std::string units = known->latest.units;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header;
  auto fixed = [&](double v) {
    return std::isfinite(v) ? Fixed(v, known->decimals) : std::string();
  };
  if (kind == "highlow") {
    header = {"time", "height", "kind"};
    for (const TidalExtreme& e : ObservedExtremes(samples)) {
      // Extremes found in the margins are dropped here, as they lie outside the requested period.
      if (e.time >= from && e.time < to)
        rows.push_back({IsoTime(e.time), fixed(e.height), e.high ? "high" : "low"});
    }
  } else {
    HourlyOptions options;
    // Daily and monthly means are made from the hourly values, so those are needed across the
    // margins too; for hourly output the period itself is enough.
    options.from = from - (kind == "hourly" ? 0 : margin);
    options.to = to + (kind == "hourly" ? 0 : margin);
    const TimedSeries hourly = samples.empty() ? TimedSeries{} : HourlyValues(samples, options);
    if (kind == "hourly") {
      header = {"time", "value"};
      for (const TimedValue& h : hourly) {
        if (h.time >= from && h.time < to) rows.push_back({IsoTime(h.time), fixed(h.value)});
      }
    } else {
      const std::vector<DailyMean> daily = DailyMeans(hourly);
      if (kind == "daily") {
        header = {"day", "x0", "filter119", "hours"};
        for (const DailyMean& d : daily) {
          if (d.day >= from && d.day < to)
            rows.push_back({IsoTime(d.day).substr(0, 10), fixed(d.x0), fixed(d.f119),
                            std::to_string(d.hours)});
        }
      } else {
        header = {"month", "value", "days", "days_in_month"};
        for (const MonthlyMean& m : MonthlyMeans(daily)) {
          // A month is listed when it overlaps the period at all, unlike a day, whose start must
          // lie inside. With from at 15 January, the January row appears although it starts on the
          // 1st.
          if (m.end > from && m.start < to)
            rows.push_back({IsoTime(m.start).substr(0, 7), fixed(m.value), std::to_string(m.days),
                            std::to_string(m.days_in_month)});
        }
      }
    }
  }
  Response r;
  if (format == "csv") {
    r.content_type = "text/csv; charset=utf-8";
    r.body = "# channel: " + known->full_name.substr(0, known->full_name.find(';')) +
             "\n# units: " + units + "\n# product: " + kind + "\n";
    // Header and rows run in parallel: a row needs one cell per header column, in the same order,
    // because the JSON branch also looks cells up by header position.
    for (size_t i = 0; i < header.size(); ++i) r.body += (i ? "," : "") + header[i];
    r.body += "\n";
    for (const auto& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) r.body += (i ? "," : "") + row[i];
      r.body += "\n";
    }
    return r;
  }
  r.content_type = "application/json";
  r.body =
      "{\"channel\":\"" + net::JsonEscape(known->full_name.substr(0, known->full_name.find(';'))) +
      "\",\"units\":\"" + net::JsonEscape(units) + "\",\"product\":\"" + kind + "\",\"values\":[";
  for (size_t n = 0; n < rows.size(); ++n) {
    if (n) r.body += ',';
    r.body += '{';
    for (size_t i = 0; i < header.size(); ++i) {
      if (i) r.body += ',';
      const std::string& v = rows[n][i];
      // The first column and "kind" are quoted; other cells are already formatted numbers and go
      // in bare, or as null when empty. A daily row of 2027-01-05, 1.234, empty and 24 becomes
      // {"day":"2027-01-05","x0":1.234,"filter119":null,"hours":24}.
      const bool text = i == 0 || header[i] == "kind";
      r.body += "\"" + header[i] + "\":" +
                (v.empty() ? "null"
                 : text    ? "\"" + net::JsonEscape(v) + "\""
                           : v);
    }
    r.body += '}';
  }
  r.body += "]}";
  return r;
}

Response Api::Granule(const std::string& relative) const {
  // Only names of the granules' own form are looked for, and only as regular files.
  if (limits_.wis2_folder.empty() || !IsGranulePath(relative)) return Text(404, "No such granule.");
  // The two parts are joined as they stand, with no separator added between folder and name.
  const std::string path = limits_.wis2_folder + relative;
  // O_NONBLOCK keeps the open from waiting if the name is a pipe, and O_NOFOLLOW refuses a
  // symbolic link as the last part of the path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Text(404, "No such granule.");
  struct stat st {};
  std::string bytes;
  // The check is made on the open descriptor, not the path, so the file tested is the file read
  // even if the name is replaced meanwhile. Files of 16 MiB or more get the same 404.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 16 * 1024 * 1024) {
    char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<size_t>(n));
  } else {
    ::close(fd);
    return Text(404, "No such granule.");
  }
  ::close(fd);
  Response r;
  r.content_type = "text/csv; charset=utf-8";
  r.body = std::move(bytes);
  return r;
}

Response Api::Page(const Snapshot& snapshot) {
  // A chart read while the files held nothing yet (a program just started) is read again soon.
  bool cache_empty = true;
  for (const ExportSet& set : chart_cache_.per_station) {
    for (const ExportChannel& c : set.channels) cache_empty &= c.samples.empty();
  }
  // With no samples cached, whether from empty files or a failed read, the charts are read again
  // after 5 seconds; a single cached sample is enough for the normal interval.
  const int64_t max_age = cache_empty ? 5 : limits_.chart_cache_seconds;
  // Besides age, a clock set back forces a new read, since the age would be negative and the old
  // charts would stay. So does a changed number of stations, because the sets are matched to
  // stations by position.
  if (data_ && (chart_cache_.read_at == 0 || snapshot.now - chart_cache_.read_at >= max_age ||
                snapshot.now < chart_cache_.read_at ||
                chart_cache_.per_station.size() != snapshot.stations.size())) {
    chart_cache_.per_station.clear();
    const int64_t from = snapshot.now - int64_t{limits_.chart_hours} * 3600;
    for (const StationStatus& s : snapshot.stations) {
      std::vector<std::string> names;
      for (const std::string* n : {&s.tide_channel, &s.predicted_channel, &s.surge_channel}) {
        if (!n->empty()) names.push_back(*n);
      }
      ExportSet set;
      if (!names.empty()) {
        auto read = data_->Read(names, from, snapshot.now + 1);
        if (auto* ok = std::get_if<ExportSet>(&read)) set = std::move(*ok);
      }
      // A set is added even when the station has no chart channels or its read failed; leaving it
      // out would shift the later stations' charts.
      chart_cache_.per_station.push_back(std::move(set));
    }
    chart_cache_.read_at = snapshot.now;
  }
  Response r;
  r.content_type = "text/html; charset=utf-8";
  r.body = RenderStatusPage(snapshot, chart_cache_.per_station, limits_.chart_hours);
  // The policy lets the page use inline styles and images from this server or data URIs; scripts
  // and other loads are blocked by the browser.
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:");
  return r;
}

}  // namespace hl::web
