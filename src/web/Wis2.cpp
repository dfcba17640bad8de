/*
 * Turns one hour of a station's level samples into a CSV granule and describes that granule in a
 * WIS2 notification. MakeHourlyGranule fixes the path, the bytes and the hour; Wis2Notification
 * then takes its data id, digest, length and times from that same granule, so the granule must not
 * change between the two. PlainName keeps station names within the characters that IsGranulePath
 * accepts.
 */
#include "web/Wis2.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <regex>

#include "web/Api.h"

namespace hl::web {

Wis2Settings ReadWis2Keys(const IniDocument& ini) {
  Wis2Settings s;
  s.enabled = ini.ReadInteger(kWis2Section, "Enabled", 0) != 0;
  s.centre_id = ini.ReadString(kWis2Section, "CentreId", "");
  s.metadata_id = ini.ReadString(kWis2Section, "MetadataId", "");
  return s;
}

std::optional<std::string> CheckWis2Settings(const Wis2Settings& s) {
  // Hyphens may stand only between groups: "nl-knmi" passes, "-nl" and "nl--knmi" do not.
  static const std::regex kCentre("[a-z0-9]+(-[a-z0-9]+)*");
  if (s.centre_id.empty()) return "WIS2 needs the centre id (CentreId in [WIS2])";
  if (s.centre_id.size() > 64 || !std::regex_match(s.centre_id, kCentre)) {
    return "the WIS2 centre id \"" + s.centre_id +
           "\" must be lower-case letters, digits and hyphens";
  }
  return std::nullopt;
}

std::string Wis2Topic(std::string_view centre_id) {
  return "origin/a/wis2/" + std::string(centre_id) +
         "/data/core/ocean/surface-based-observations/sea-level";
}

namespace {

// A station name as a path part and an identifier: letters, digits, "-" and "_" only.
std::string PlainName(std::string_view name) {
  // std::isalnum follows the locale and needs a non-negative value, hence the cast and the ASCII
  // limit. Each byte of a multi-byte UTF-8 character becomes its own "_".
  std::string out;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    out += (std::isalnum(u) && u < 0x80) || c == '-' || c == '_' ? c : '_';
  }
  return out.empty() ? "station" : out;
}

std::string Compact(int64_t t) {  // 20270105T0300
  // The fixed positions rely on IsoTime starting with "2027-01-05T03:00".
  const std::string iso = IsoTime(t);
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "T" + iso.substr(11, 2) +
         iso.substr(14, 2);
}

}  // namespace

std::optional<Wis2Granule> MakeHourlyGranule(std::string_view station, const ExportChannel& level,
                                             int64_t hour_start) {
  Wis2Granule g;
  g.start = hour_start;
  g.end = hour_start + 3600;
  const std::string name = PlainName(station);
  const std::string stamp = Compact(hour_start);
  g.relative_path = name + "/" + stamp.substr(0, 8) + "/" + name + "_" + stamp + ".csv";
  // The heading keeps the station's name as given; only the path uses the plain form.
  g.bytes = "# station: " + std::string(station) +
            "\n# sea level in metres above the station's datum\n" + "time,sea_level_m,flag\n";
  // The last flag series is the one written out; SIZE_MAX stands for having none.
  const size_t aggregate = level.flags.empty() ? SIZE_MAX : level.flags.size() - 1;
  int64_t last_minute = INT64_MIN;
  for (size_t i = 0; i < level.samples.size(); ++i) {
    const ExportSample& s = level.samples[i];
    // Values that are not finite are passed over before the minute is claimed, so a later good
    // sample in the same minute still gets its line.
    if (s.time < g.start || s.time >= g.end || !std::isfinite(s.value)) continue;
    // Time 10859 falls in minute 10800. Only the previous minute is remembered, so one line per
    // minute depends on samples in time order.
    const int64_t minute = s.time - s.time % 60;
    if (minute == last_minute) continue;
    last_minute = minute;
    int flag = kFlagNotEvaluated;
    // A flag series may be shorter than the samples; those beyond its end stay kFlagNotEvaluated.
    if (aggregate != SIZE_MAX && i < level.flags[aggregate].size())
      flag = level.flags[aggregate][i];
    char value[32];
    std::snprintf(value, sizeof value, "%.3f", s.value);
    g.bytes += IsoTime(s.time) + "," + value + "," + std::to_string(flag) + "\n";
    ++g.values;
  }
  if (g.values == 0) return std::nullopt;
  return g;
}

std::string Wis2Notification(const Wis2Settings& settings, std::string_view station,
                             const Wis2Granule& granule, const std::string& url,
                             const Wis2Place& place, int64_t pubtime, const std::string& id) {
  const QByteArray bytes = QByteArray::fromStdString(granule.bytes);
  QJsonObject message;
  message["id"] = QString::fromStdString(id);
  message["conformsTo"] = QJsonArray{"http://wis.wmo.int/spec/wnm/1/conf/core"};
  message["type"] = "Feature";
  // A point needs both coordinates, and GeoJSON puts longitude first. Otherwise geometry is an
  // explicit null, since a GeoJSON feature must have that member.
  if (place.latitude && place.longitude) {
    message["geometry"] = QJsonObject{
        {"type", "Point"}, {"coordinates", QJsonArray{*place.longitude, *place.latitude}}};
  } else {
    message["geometry"] = QJsonValue::Null;
  }
  // Centre "nl-knmi-harbour" and station "Pier" give "urn:wmo:md:nl-knmi-harbour:sea-level.Pier".
  const std::string metadata = settings.metadata_id.empty() ? "urn:wmo:md:" + settings.centre_id +
                                                                  ":sea-level." + PlainName(station)
                                                            : settings.metadata_id;
  QJsonObject properties;
  // Repeats the part of Wis2Topic from the centre id on, followed by the granule's path; a change
  // to one belongs in the other.
  properties["data_id"] = QString::fromStdString(settings.centre_id +
                                                 "/data/core/ocean/surface-based-observations/"
                                                 "sea-level/" +
                                                 granule.relative_path);
  properties["metadata_id"] = QString::fromStdString(metadata);
  properties["pubtime"] = QString::fromStdString(IsoTime(pubtime));
  properties["start_datetime"] = QString::fromStdString(IsoTime(granule.start));
  properties["end_datetime"] = QString::fromStdString(IsoTime(granule.end));
  // The value is the base64 of the raw 64-byte digest, not of its hex form.
  properties["integrity"] = QJsonObject{
      {"method", "sha512"},
      {"value", QString::fromLatin1(
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha512).toBase64())}};
  // 4095 bytes still travel inline; 4096 go by link alone.
  if (static_cast<size_t>(bytes.size()) < kWis2InlineLimit) {
    properties["content"] = QJsonObject{{"encoding", "utf-8"},
                                        {"value", QString::fromStdString(granule.bytes)},
                                        {"size", static_cast<int>(bytes.size())}};
  }
  message["properties"] = properties;
  message["links"] = QJsonArray{QJsonObject{{"href", QString::fromStdString(url)},
                                            {"rel", "canonical"},
                                            {"type", "text/csv"},
                                            {"length", static_cast<int>(bytes.size())}}};
  return QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
}

bool IsGranulePath(std::string_view relative) {
  // The whole path must match, and a dot is allowed only in the final ".csv". A 64-character
  // station name makes a file name of 78 characters before the extension, within the 80 allowed.
  static const std::regex kPath("[A-Za-z0-9_-]{1,64}/[0-9]{8}/[A-Za-z0-9_-]{1,80}\\.csv");
  return std::regex_match(relative.begin(), relative.end(), kPath);
}

}  // namespace hl::web
