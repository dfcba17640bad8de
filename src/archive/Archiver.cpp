/*
 * Turns broker messages into rows for the store. OnMessage decodes a sample, compares its number
 * with the channel's state to find gaps, and queues it; Flush hands the queue, the gaps and the
 * states to the store together. A gap can also send a backfill request, and the station's "done"
 * message comes back through OnMessage as the answer to it. Start comes first, since it replaces
 * the states with the stored ones.
 */
#include "archive/Archiver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "base/DateTime.h"
#include "network/Topics.h"

namespace hl::archive {

std::string QcJson(const std::vector<std::pair<std::string, int>>& qc) {
  std::string out = "{";
  for (size_t i = 0; i < qc.size(); ++i) {
    if (i) out += ',';
    out += "\"" + net::JsonEscape(qc[i].first) + "\":" + std::to_string(qc[i].second);
  }
  return out + "}";
}

namespace {

std::string Iso(int64_t t) {
  return FormatIsoUtc(FromUnixSeconds(static_cast<double>(t)));
}

}  // namespace

Archiver::Archiver(ArchiveStore& store, const std::string& prefix,
                   std::function<void(const std::string&, const std::string&)> request)
    : store_(store), prefix_(net::TopicPrefix(prefix)), request_(std::move(request)) {}

std::optional<std::string> Archiver::Start() {
  if (auto problem = store_.Prepare()) return problem;
  auto states = store_.States();
  if (auto* error = std::get_if<std::string>(&states)) return *error;
  states_ = std::move(std::get<0>(states));
  return std::nullopt;
}

void Archiver::OnMessage(const std::string& topic, const std::string& payload) {
  const std::string done_tail = std::string("/") + net::kBackfillLevel + "/done";
  // The slash after the prefix keeps a prefix such as "hl" from matching a topic under "hl2".
  if (topic.ends_with(done_tail) && topic.rfind(prefix_ + "/", 0) == 0) {
    // PREFIX/SITE/STATION/$backfill/done
    const std::string middle =
        topic.substr(prefix_.size() + 1, topic.size() - prefix_.size() - 1 - done_tail.size());
    const size_t slash = middle.find('/');
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
    const auto from = o.value("from").toString().toStdString(),
               to = o.value("to").toString().toStdString();
    // A payload that is not a JSON object gives an empty one and is dropped here, without counting
    // as refused.
    if (slash == std::string::npos || o.isEmpty()) return;
    const std::optional<TDateTime> f = ParseIsoUtc(from), t = ParseIsoUtc(to);
    if (!f || !t) return;
    store_.Answer(middle.substr(0, slash), middle.substr(slash + 1),
                  net::TopicLevel(o.value("channel").toString().toStdString()),
                  static_cast<int64_t>(std::llround(ToUnixSeconds(*f))),
                  static_cast<int64_t>(std::llround(ToUnixSeconds(*t))),
                  o.value("count").toInteger());
    return;
  }
  const auto parts = net::SplitSampleTopic(prefix_, topic);
  if (!parts) return;
  auto decoded = net::DecodeSample(payload);
  auto* m = std::get_if<net::SampleMessage>(&decoded);
  if (!m) {
    ++refused_;
    return;
  }
  ArchivedSample s;
  s.site = parts->site;
  s.station = parts->station;
  s.channel = parts->channel;
  s.time = static_cast<int64_t>(std::llround(ToUnixSeconds(m->time)));
  s.value = m->value;
  s.spread = m->spread;
  s.seq = m->seq;
  s.backfill = m->backfill;
  s.qc_json = QcJson(m->qc);
  // Only live, numbered samples move the state; a backfilled one is queued without touching it.
  if (s.seq && !s.backfill) {
    ChannelState& st = states_[{s.site, s.station, s.channel}];
    // Zero stands for a channel with no number yet, so its first sample opens no gap.
    if (st.last_seq == 0) {
      st.first_seq = *s.seq;
    } else if (*s.seq > st.last_seq + 1) {
      // With last_seq 4 and a new number 8, the gap runs from 4 to 8 and stands for the 3 samples
      // 5, 6 and 7.
      Gap g{s.site, s.station, s.channel, st.last_seq, *s.seq, st.last_time, s.time, std::nullopt};
      gaps_.push_back(g);
      // Times are whole seconds: after 100, a sample at 101 leaves no second between to ask for,
      // while one at 105 asks for 101 to 105. The gap is recorded either way.
      if (request_ && s.time > st.last_time + 1) {
        QJsonObject r{{"channel", QString::fromStdString(m->channel)},
                      {"from", QString::fromStdString(Iso(st.last_time + 1))},
                      {"to", QString::fromStdString(Iso(s.time))}};
        request_(prefix_ + "/" + s.site + "/" + s.station + "/" + net::kBackfillLevel,
                 QJsonDocument(r).toJson(QJsonDocument::Compact).toStdString());
      }
    }
    // A late sample with a lower number must not pull last_seq back, or the next one would look
    // like a gap.
    if (*s.seq > st.last_seq) {
      st.last_seq = *s.seq;
      st.last_time = s.time;
    }
    if (*s.seq < st.first_seq) st.first_seq = *s.seq;
  }
  pending_.push_back(std::move(s));
}

std::optional<std::string> Archiver::Flush() {
  // OnMessage changes a state only when it also queues a sample, so with both lists empty there is
  // no new state to save either.
  if (pending_.empty() && gaps_.empty()) return std::nullopt;
  auto written = store_.Write(pending_, gaps_, states_);
  if (auto* error = std::get_if<std::string>(&written)) return *error;
  stored_ += std::get<int64_t>(written);
  pending_.clear();
  gaps_.clear();
  return std::nullopt;
}

}  // namespace hl::archive
