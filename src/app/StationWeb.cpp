#include "app/StationWeb.h"

#include <cmath>

#include "app/Station.h"
#include "web/DataSource.h"

namespace hl {

namespace {

int MaskDecimals(const std::string& mask) {
  const size_t dot = mask.find('.');
  return dot == std::string::npos ? 0 : static_cast<int>(mask.size() - dot - 1);
}

int64_t Seconds(TDateTime t) {
  return static_cast<int64_t>(std::llround(ToUnixSeconds(t)));
}

}  // namespace

StationWeb::StationWeb(Station& station) : station_(station) {
  timer_ = station_.scheduler().CreateTimer();
  timer_->SetInterval(1000);
  timer_->SetOnTimeout([this] { Refresh(); });
  // The latest logged sample of each channel, with the flags the quality tests gave it.
  station_.cycle->AddSampleConsumer(
      [this](const LoggedSample& sample) { latest_[sample.channel] = sample; });
}

StationWeb::~StationWeb() {
  server_.Stop();
}

bool StationWeb::Apply(const web::WebSettings& settings) {
  server_.Stop();
  timer_->Stop();
  port_.reset();
  if (!settings.enabled) return true;
  Refresh();
  Scheduler& scheduler = station_.scheduler();
  MessageLog& messages = station_.messages;
  // Reports from the server's thread reach the message log on the program's own thread.
  auto report = [&scheduler, &messages](const std::string& text) {
    scheduler.Post([&messages, text] { messages.Warning("web", text); });
  };
  auto data = std::make_shared<web::FileDataSource>(station_.app, 0);
  auto started = server_.Start(settings, data, report);
  if (auto* error = std::get_if<std::string>(&started)) {
    messages.Error("web", "Web server not started: " + *error);
    return false;
  }
  port_ = std::get<uint16_t>(started);
  messages.Add(MessageLevel::kInfo, "web",
               "Web server listening on " + settings.address + ":" + std::to_string(*port_));
  Refresh();
  timer_->Start();
  return true;
}

void StationWeb::Refresh() {
  if (server_.Running()) server_.SetSnapshot(TakeSnapshot());
}

web::Snapshot StationWeb::TakeSnapshot() const {
  const Station& st = station_;
  web::Snapshot s;
  s.site = net::SiteName(st.network_settings);
  s.now = Seconds(station_.scheduler().clock().NowUtc());
  s.old_data_seconds = st.app.OldDataPeriodMs / 1000;
  s.logging_ok = st.logging.ok();
  s.logging = st.logging.Text();
  if (st.quality) {
    for (const Alarm& a : st.quality->alarms().Current()) {
      if (a.Active()) s.alarms.push_back(a.BannerText());
    }
  }
  if (st.port_watch) {
    for (PortId port : {PortId::Instrument, PortId::Radio, PortId::Gprs}) {
      std::string text = st.port_watch->HealthText(port);
      if (!text.empty()) s.links.emplace_back(PortWatch::PortName(port), std::move(text));
    }
  }
  if (!st.store) return s;
  for (int k = 0; k < st.store->ChannelCount(); ++k) {
    const SensorChannel& ch = st.store->Channel(k);
    if (ch.station < 1 || ch.station > kStations) continue;
    web::StationStatus* station = nullptr;
    for (web::StationStatus& x : s.stations) {
      if (x.number == ch.station) station = &x;
    }
    if (!station) {
      web::StationStatus fresh;
      fresh.number = ch.station;
      const std::string& name = st.stations[static_cast<size_t>(ch.station - 1)].name;
      fresh.name = name.empty() ? "Station " + std::to_string(ch.station) : name;
      s.stations.push_back(std::move(fresh));
      station = &s.stations.back();
    }
    web::ChannelStatus c;
    c.full_name = ch.full_name;
    const auto logged = latest_.find(k);
    c.latest = st.SampleOf(logged != latest_.end() && logged->second.station == ch.station
                               ? logged->second
                               : st.store->SampleAt(k));
    c.decimals = MaskDecimals(st.stations[static_cast<size_t>(ch.station - 1)]
                                  .slots[static_cast<size_t>(ch.slot)]
                                  .output_format);
    if (ch.slot == kSlotTide) station->tide_channel = ch.full_name;
    if (ch.slot == kSlotPredicted) station->predicted_channel = ch.full_name;
    if (ch.slot == kSlotSurge) station->surge_channel = ch.full_name;
    station->channels.push_back(std::move(c));
  }
  return s;
}

}  // namespace hl
