/*
 * Turns a SampleMessage into compact JSON and back, checking what comes in. EncodeSample leaves
 * out quality flags, sequence number and backfill mark when they are not set, while a value
 * without data goes out as null. DecodeSample works through the members one after another and
 * returns a reason at the first that does not fit, so a caller gets a complete message or none.
 * Whole numbers pass through WholeNumber, which keeps values out of range away from the casts.
 * JsonEscape and ValueFromText serve callers that hold plain text.
 */
#include "network/SamplePayload.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/Store.h"

namespace hl::net {
namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QJsonValue Number(const std::optional<double>& v) {
  // JSON has no form for infinity or not-a-number, so both go out as null, like a missing value.
  return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// A whole number held in a JSON number, within the given bounds.
std::optional<int64_t> WholeNumber(const QJsonValue& v, double lo, double hi) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // The bounds are checked before the cast, which would be undefined for a double beyond int64_t.
  // 3.0 passes, 3.5 does not.
  if (!(d >= lo && d <= hi) || std::floor(d) != d) return std::nullopt;
  return static_cast<int64_t>(d);
}

}  // namespace

std::string JsonEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<double> ValueFromText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text == kNoDataText) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars accepts "inf" and "nan" and stops without an error at the first character it cannot
  // use, so both cases are tested here: "1.5m" is no value.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::string EncodeSample(const SampleMessage& m) {
  QJsonObject o;
  o.insert("station", m.station);
  o.insert("station_name", Q(m.station_name));
  o.insert("slot", m.slot);
  o.insert("channel", Q(m.channel));
  o.insert("units", Q(m.units));
  o.insert("time", Q(FormatIsoUtc(m.time)));
  o.insert("value", Number(m.value));
  o.insert("spread", Number(m.spread));
  o.insert("serial", static_cast<qint64>(m.serial));
  if (!m.qc.empty()) {
    QJsonObject qc;
    for (const auto& [name, flag] : m.qc) qc.insert(Q(name), flag);
    o.insert("qc", qc);
  }
  if (m.seq) o.insert("seq", static_cast<qint64>(*m.seq));
  if (m.backfill) o.insert("backfill", true);
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::variant<SampleMessage, std::string> DecodeSample(std::string_view payload) {
  if (payload.size() > kMaxPayloadBytes)
    return "payload of " + std::to_string(payload.size()) + " bytes is too long";
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::string("not JSON");
  const QJsonObject o = doc.object();
  SampleMessage m;
  const auto station = WholeNumber(o.value("station"), 1, 5);
  if (!station) return std::string("\"station\" is not a station number from 1 to 5");
  m.station = static_cast<int>(*station);
  const auto slot = WholeNumber(o.value("slot"), 0, 14);
  if (!slot) return std::string("\"slot\" is not a slot number from 0 to 14");
  m.slot = static_cast<int>(*slot);
  for (const auto& [key, field] :
       {std::pair{"station_name", &m.station_name}, std::pair{"channel", &m.channel},
        std::pair{"units", &m.units}}) {
    const QJsonValue v = o.value(key);
    // A missing text is allowed and stays empty; null or a number under the key is refused.
    if (!v.isString() && !v.isUndefined()) return std::string("\"") + key + "\" is not text";
    *field = v.toString().toStdString();
  }
  const QJsonValue time = o.value("time");
  if (!time.isString()) return std::string("\"time\" is missing");
  const auto t = ParseIsoUtc(time.toString().toStdString());
  if (!t) return std::string("\"time\" is not an ISO 8601 time");
  m.time = *t;
  for (const auto& [key, field] : {std::pair{"value", &m.value}, std::pair{"spread", &m.spread}}) {
    const QJsonValue v = o.value(key);
    // An explicit null means no data. A missing member is undefined, not null, so it falls to the
    // next test and the message is refused.
    if (v.isNull()) continue;
    if (!v.isDouble()) return std::string("\"") + key + "\" is not a number";
    *field = v.toDouble();
  }
  const QJsonValue serial = o.value("serial");
  if (!serial.isUndefined()) {
    // The upper bound is 2^53 - 1, up to which a double holds all whole numbers exactly; a larger
    // one could have been rounded on the way.
    const auto s = WholeNumber(serial, 0, 9007199254740991.0);
    if (!s) return std::string("\"serial\" is not a serial number");
    m.serial = *s;
  }
  const QJsonValue qc = o.value("qc");
  if (qc.isObject()) {
    const QJsonObject flags = qc.toObject();
    for (auto it = flags.begin(); it != flags.end(); ++it) {
      const auto flag = WholeNumber(it.value(), 0, 9);
      if (!flag) return std::string("a \"qc\" flag is not a flag from 0 to 9");
      m.qc.emplace_back(it.key().toStdString(), static_cast<int>(*flag));
    }
  } else if (!qc.isUndefined()) {
    return std::string("\"qc\" is not an object");
  }
  const QJsonValue seq = o.value("seq");
  if (!seq.isUndefined()) {
    const auto n = WholeNumber(seq, 0, 9007199254740991.0);
    if (!n) return std::string("\"seq\" is not a sequence number");
    m.seq = static_cast<uint64_t>(*n);
  }
  // A missing member or one that is not a boolean counts as false; unlike the checks above, this
  // one does not refuse the message.
  m.backfill = o.value("backfill").toBool(false);
  return m;
}

}  // namespace hl::net
