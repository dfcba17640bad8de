/*
 * Answers requests to send a stretch of a channel's logged samples again. OnRequest checks a
 * request, matches it to a store channel and queues it; StartNext takes the queue one job at a
 * time. The job's outer function only reads files, and the function it returns publishes the
 * samples and the closing "done" message, then calls StartNext for the next in line. Store,
 * network and message log are used outside the reading function, and it has to stay that way.
 */
#include "app/StationBackfill.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "app/Station.h"
#include "network/Topics.h"
#include "web/Api.h"
#include "web/DataSource.h"

namespace hl {

StationBackfill::StationBackfill(Station& station) : station_(station), job_(station.scheduler()) {}

void StationBackfill::OnRequest(const std::string& station_level, const std::string& payload) {
  // Gives back nothing, so "return refuse(...)" logs the reason and ends OnRequest with nothing
  // queued.
  auto refuse = [&](const std::string& why) {
    station_.messages().Warning(
        "network", "Backfill request for " + station_level.substr(0, 64) + " refused: " + why);
  };
  if (payload.size() > 1024) return refuse("longer than 1024 bytes");
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(payload));
  if (!doc.isObject()) return refuse("not a JSON object");
  const QJsonObject o = doc.object();
  Request r;
  r.name = o.value("channel").toString().toStdString();
  const auto from = web::ParseIsoTime(o.value("from").toString().toStdString());
  const auto to = web::ParseIsoTime(o.value("to").toString().toStdString());
  if (r.name.empty()) return refuse("no \"channel\"");
  if (!from || !to) return refuse("\"from\" and \"to\" must be ISO 8601 UTC times");
  if (*to <= *from) return refuse("\"to\" is not after \"from\"");
  if (*to - *from > kMaxPeriodSeconds) return refuse("the period is longer than a day");
  r.from = *from;
  r.to = *to;
  bool found = false;
  for (int k = 0; k < station_.store().ChannelCount() && !found; ++k) {
    const net::SampleMessage m = station_.SampleOf(station_.store().SampleAt(k));
    if (net::TopicLevel(m.station_name) != station_level) continue;
    const std::string& full = station_.store().Channel(k).full_name;
    // A name fits in three forms: as in the sample message, as the full name up to its ";", or as
    // a topic level. Without a ";" find gives npos and the whole name is compared. The first
    // channel that fits wins.
    if (m.channel == r.name || full.substr(0, full.find(';')) == r.name ||
        net::TopicLevel(m.channel) == r.name) {
      r.channel = k;
      found = true;
    }
  }
  if (!found) return refuse("no channel \"" + r.name.substr(0, 64) + "\" at this station");
  // StartNext takes a request out of waiting_ as it starts it, so 16 can wait beside the one being
  // read.
  if (waiting_.size() >= kMaxWaiting) return refuse("too many requests are waiting");
  waiting_.push_back(r);
  StartNext();
}

void StationBackfill::StartNext() {
  if (job_.Running() || waiting_.empty()) return;
  const Request r = waiting_.front();
  waiting_.pop_front();
  // Copied before the job starts, so the reading function needs nothing from the store.
  const std::string full_name = station_.store().Channel(r.channel).full_name;
  auto data = std::make_shared<web::FileDataSource>(station_.app(), 0);
  job_.Start([this, r, full_name, data](BackgroundJob::Control&) -> std::function<void()> {
    auto read = data->Read({full_name}, r.from, r.to);
    return [this, r, read = std::move(read)]() mutable {
      size_t count = 0;
      if (auto* error = std::get_if<std::string>(&read)) {
        station_.messages().Warning("network", "Backfill of " + r.name + " not sent: " + *error);
      } else if (station_.network().Running()) {
        const ExportSet& set = std::get<ExportSet>(read);
        // The channel's present sample is the pattern: whatever is not overwritten below, such as
        // the station name, comes from it.
        const net::SampleMessage base = station_.SampleOf(station_.store().SampleAt(r.channel));
        const std::string base_name = station_.store().Channel(r.channel).full_name;
        for (const ExportChannel& c : set.channels) {
          if (c.name != base_name.substr(0, base_name.find(';'))) continue;
          // A day at one sample a second is 86,400 and fits. At two a second sending stops at
          // 100,000 of 172,800, and "done" then says 100,000.
          for (size_t i = 0; i < c.samples.size() && count < kMaxSamples; ++i) {
            const ExportSample& s = c.samples[i];
            net::SampleMessage m = base;
            m.time = FromUnixSeconds(static_cast<double>(s.time));
            // A value that is not finite goes out empty, and its spread with it, but the sample
            // keeps its time and flags.
            m.value = std::isfinite(s.value) ? std::optional<double>(s.value) : std::nullopt;
            m.spread = std::isfinite(s.value) ? std::optional<double>(s.spread) : std::nullopt;
            // The pattern's flags belong to another sample and must not be sent with this one.
            m.qc.clear();
            for (size_t t = 0; t < c.flag_names.size() && t < c.flags.size(); ++t) {
              if (i < c.flags[t].size()) m.qc.emplace_back(c.flag_names[t], c.flags[t][i]);
            }
            station_.network().PublishBackfill(m);
            ++count;
          }
        }
        QJsonObject done{{"channel", QString::fromStdString(r.name)},
                         {"from", QString::fromStdString(web::IsoTime(r.from))},
                         {"to", QString::fromStdString(web::IsoTime(r.to))},
                         {"count", static_cast<qint64>(count)}};
        station_.network().PublishMessage(
            net::BackfillTopic(station_.network().Settings().prefix,
                               net::SiteName(station_.network().Settings()), base.station_name) +
                "/done",
            QJsonDocument(done).toJson(QJsonDocument::Compact).toStdString(), false);
        station_.messages().Info("network", "Backfill of " + r.name + " from " +
                                                web::IsoTime(r.from) + " to " + web::IsoTime(r.to) +
                                                ": " + std::to_string(count) + " samples sent");
      }
      // Also rises after a failed read or with the network off; refused requests never get here.
      ++answered_;
      StartNext();
    };
  });
}

}  // namespace hl
