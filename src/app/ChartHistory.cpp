/*
 * Requests wait in a queue that is touched outside the background job only. The job reads one
 * channel through a file data source, keeps the finite samples of the period and returns a closure
 * that delivers them. That closure then starts the next request.
 */
#include "app/ChartHistory.h"

#include <cmath>
#include <variant>

#include "web/DataSource.h"

namespace hl {

// A refused request, NaN times included, never calls done; a failed read calls it with an empty
// vector.
void ChartHistory::Read(const std::string& channel, TDateTime from, TDateTime to, Done done) {
  // Without a folder there are no files to read.
  if (!(to > from) || !done || (app_.DailyDirectory.empty() && app_.BackupDirectory.empty()))
    return;
  waiting_.push_back({channel, from, to, std::move(done)});
  StartNext();
}

void ChartHistory::StartNext() {
  if (job_.Running() || waiting_.empty()) return;
  Request r = std::move(waiting_.front());
  waiting_.pop_front();
  // The folders as they are now; the read never touches the live settings.
  auto source = std::make_shared<web::FileDataSource>(app_, 0);
  job_.Start([this, r = std::move(r), source](BackgroundJob::Control&) -> std::function<void()> {
    std::vector<ChartPoint> points;
    const auto from = static_cast<int64_t>(std::llround(ToUnixSeconds(r.from)));
    const auto to = static_cast<int64_t>(std::llround(ToUnixSeconds(r.to)));
    auto read = source->Read({r.channel}, from, to);
    if (const auto* set = std::get_if<ExportSet>(&read)) {
      // "Pier Tide;M" is matched as "Pier Tide"; a name without a semicolon stays whole.
      const std::string name = r.channel.substr(0, r.channel.find(';'));
      for (const ExportChannel& c : set->channels) {
        if (c.name != name) continue;
        for (const ExportSample& sample : c.samples) {
          if (!std::isfinite(sample.value) || sample.time < from || sample.time >= to) continue;
          points.push_back({FromUnixSeconds(static_cast<double>(sample.time)), sample.value});
          if (points.size() >= kMaxPoints) break;
        }
      }
    }
    return [this, done = r.done, points = std::move(points)]() mutable {
      done(std::move(points));
      // If done has already queued and started another read, this call finds the job running and
      // returns.
      StartNext();
    };
  });
}

}  // namespace hl
