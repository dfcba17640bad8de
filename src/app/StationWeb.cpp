/*
 * Runs the station's web server and, while it runs, the hourly WIS2 granules. Samples from the
 * logging cycle collect in latest_; TakeSnapshot joins them with the store, alarms and link states
 * into a value of its own, which Refresh hands to the server every second. Wis2Tick posts file
 * work to the server's thread, which posts the outcome back through the scheduler to be announced.
 * WIS2 therefore needs Apply to have started the server, though the two settings can be applied in
 * either order: the minute timer picks the work up later.
 */
#include "app/StationWeb.h"

#include <QUuid>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/Station.h"
#include "base/DurableReplace.h"
#include "export/ArchiveMetadata.h"
#include "web/DataSource.h"

namespace hl {

namespace {

// Counts the characters after the first point: "000.00" gives 6 - 3 - 1 = 2, and a mask without a
// point gives 0.
int MaskDecimals(const std::string& mask) {
  const size_t dot = mask.find('.');
  return dot == std::string::npos ? 0 : static_cast<int>(mask.size() - dot - 1);
}

// Rounded, not cut: a time that comes out as 1199.9999 is second 1200, not 1199.
int64_t Seconds(TDateTime t) {
  return static_cast<int64_t>(std::llround(ToUnixSeconds(t)));
}

}  // namespace

// The timers are only prepared here; Apply and ApplyWis2 start them. Samples are collected even
// while the server is off, so the first snapshot after a start already has them.
StationWeb::StationWeb(Station& station) : station_(station) {
  timer_ = station_.scheduler().CreateTimer();
  timer_->SetInterval(1000);
  timer_->SetOnTimeout([this] { Refresh(); });
  // The latest logged sample of each channel, with the flags the quality tests gave it.
  station_.cycle().AddSampleConsumer(
      [this](const LoggedSample& sample) { latest_[sample.channel] = sample; });
  wis2_timer_ = station_.scheduler().CreateTimer();
  wis2_timer_->SetInterval(60000);
  wis2_timer_->SetOnTimeout([this] { Wis2Tick(); });
}

// The flag goes down first: an outcome still queued in the scheduler holds its own pointer to it
// and returns before it uses this object.
StationWeb::~StationWeb() {
  *alive_ = false;
  server_.Stop();
}

// The old server is stopped whatever the new settings say, so after a refusal or with the server
// disabled no port is set and no timer runs. Disabled counts as success.
bool StationWeb::Apply(const web::WebSettings& settings) {
  server_.Stop();
  timer_->Stop();
  port_.reset();
  if (!settings.enabled) return true;
  Refresh();
  Scheduler& scheduler = station_.scheduler();
  MessageLog& messages = station_.messages();
  // Reports from the server's thread reach the message log on the program's own thread.
  auto report = [&scheduler, &messages](const std::string& text) {
    scheduler.Post([&messages, text] { messages.Warning("web", text); });
  };
  // A new source for each start. WIS2 work already posted holds its own pointer to the earlier
  // one, which lives until that work is done.
  data_ = std::make_shared<web::FileDataSource>(station_.app(), 0);
  web::ApiLimits limits;
  limits.wis2_folder = station_.Root() + "/Data/WIS2/";
  base_url_ = web::BaseUrl(settings);
  in_force_ = settings;
  auto started = server_.Start(settings, data_, report, limits);
  if (auto* error = std::get_if<std::string>(&started)) {
    messages.Error("web", "Web server not started: " + *error);
    return false;
  }
  port_ = std::get<uint16_t>(started);
  messages.Add(MessageLevel::kInfo, "web",
               "Web server listening on " + settings.address + ":" + std::to_string(*port_));
  // Handed over at once, so the server need not wait a second for its first snapshot.
  Refresh();
  timer_->Start();
  return true;
}

std::string StationWeb::StateText() const {
  if (!Running() || !port_) return "Not serving.";
  web::WebSettings shown = in_force_;
  // The port really listened on replaces the one in the settings.
  shown.port = *port_;
  std::string text = "Serving on " + web::BaseUrl(shown);
  const web::WebSettings& configured = station_.web_settings();
  const std::optional<int>& option = station_.web_port_override();
  // With --web-port 9000 and 8080 configured, the note says that 9000 is for this run and that
  // 8080 holds next time. If both are the same and the server is enabled there is no note.
  if (option && (!configured.enabled || configured.port != *option)) {
    text += " (port " + std::to_string(*option) + " from --web-port, for this run only; ";
    text += configured.enabled
                ? "the configuration's port " + std::to_string(configured.port) + " holds"
                : "the configuration has the server off, which holds";
    text += " at the next start without the option)";
  }
  return text;
}

bool StationWeb::ApplyWis2(const web::Wis2Settings& settings) {
  wis2_ = settings;
  // Zero makes the next working tick begin again at the hour it falls in; earlier hours are not
  // made up.
  wis2_next_hour_ = 0;
  wis2_timer_->Stop();
  if (!settings.enabled) return true;
  if (auto problem = web::CheckWis2Settings(settings)) {
    station_.messages().Error("wis2", "WIS2 notifications off: " + *problem);
    // Keeps Wis2Tick idle, since it looks at this copy and not at the caller's settings.
    wis2_.enabled = false;
    return false;
  }
  wis2_timer_->Start();
  Wis2Tick();
  return true;
}

void StationWeb::Wis2Tick() {
  // While the server is off wis2_next_hour_ stands still, so hours missed after a first tick are
  // caught up once it runs again.
  if (!wis2_.enabled || !server_.Running() || !data_) return;
  const int64_t now = Seconds(station_.scheduler().clock().NowUtc());
  // Hours completed after the start are announced; the hour the program starts in is the first.
  if (wis2_next_hour_ == 0) wis2_next_hour_ = now - now % 3600;
  // Most ticks find no hour due: the snapshot and the station's position are read only when one is.
  if (wis2_next_hour_ + 3600 + 60 > now) return;
  const web::Snapshot snapshot = TakeSnapshot();
  const ArchiveMetadata archive = [&] {
    IniDocument ini;
    ini.Load(station_.IniPath());
    return ReadArchiveKeys(ini);
  }();
  // One pass for each hour due. With 10:00 next and the clock at 13:05, the hours from 10:00,
  // 11:00 and 12:00 are done; the one from 13:00 is due at 14:01.
  while (wis2_next_hour_ + 3600 + 60 <= now) {
    const int64_t hour = wis2_next_hour_;
    // Moved on before the work is posted, so an hour is tried once and a failed write is not
    // repeated.
    wis2_next_hour_ += 3600;
    for (const web::StationStatus& st : snapshot.stations) {
      if (st.tide_channel.empty()) continue;
      web::Wis2Place place;
      // The configured position goes to the station it names, to station 1, and to every station
      // when it names none. Others keep the default place.
      if (archive.station.empty() || archive.station == st.name || st.number == 1) {
        place.latitude = archive.latitude;
        place.longitude = archive.longitude;
      }
      const std::string folder = station_.Root() + "/Data/WIS2/";
      // The posted work takes copies of the station, hour, settings and source, because the
      // members may change on this thread while it runs.
      std::shared_ptr<bool> alive = alive_;
      Scheduler& scheduler = station_.scheduler();
      // Read, written and hashed on the server's thread; announced back on this one.
      server_.Post([=, this, data = data_, settings = wis2_, base = base_url_, &scheduler] {
        std::string outcome;
        std::optional<std::string> message;
        auto read = data->Read({st.tide_channel}, hour, hour + 3600);
        // Points into read, so it must not be used after read is gone.
        const ExportChannel* level = nullptr;
        if (auto* set = std::get_if<ExportSet>(&read)) {
          for (const ExportChannel& c : set->channels) {
            if (c.name == st.tide_channel.substr(0, st.tide_channel.find(';'))) level = &c;
          }
        }
        std::optional<web::Wis2Granule> granule;
        if (level) granule = web::MakeHourlyGranule(st.name, *level, hour);
        if (!granule) {
          // This exact text is compared below to tell a quiet hour from a failure worth a warning.
          outcome = "no samples";
        } else {
          const std::string path = folder + granule->relative_path;
          std::error_code ec;
          std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
          const std::string temporary = path + ".tmp";
          {
            // The inner block closes the file before it is renamed. Written under a temporary
            // name, a granule cut short never stands at its final path.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << granule->bytes;
            if (!out.flush()) outcome = "the granule " + path + " could not be written";
          }
          if (outcome.empty()) {
            if (auto failure = ReplaceDurably(temporary, path)) outcome = *failure;
          }
          // The notification is made only once the granule is in place, so it never names a file
          // that failed to be written.
          if (outcome.empty()) {
            message = web::Wis2Notification(
                settings, st.name, *granule, base + "/wis2/" + granule->relative_path, place,
                hour + 3600, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
            outcome = granule->relative_path;
          }
        }
        scheduler.Post([this, alive, message, outcome, centre = settings.centre_id,
                        name = st.name] {
          if (!*alive) return;
          if (!message) {
            if (outcome != "no samples")
              station_.messages().Warning("wis2",
                                          "WIS2 granule of " + name + " not made: " + outcome);
            return;
          }
          if (!station_.network().Running()) {
            station_.messages().Warning(
                "wis2", "WIS2 granule " + outcome + " made, but not announced: the network is off");
            return;
          }
          station_.network().PublishMessage(web::Wis2Topic(centre), *message, false);
          ++wis2_announced_;
        });
      });
    }
  }
}

void StationWeb::Refresh() {
  if (server_.Running()) server_.SetSnapshot(TakeSnapshot());
}

web::Snapshot StationWeb::TakeSnapshot() const {
  const Station& st = station_;
  web::Snapshot s;
  s.site = net::SiteName(st.network_settings());
  s.now = Seconds(station_.scheduler().clock().NowUtc());
  s.old_data_seconds = st.app().OldDataPeriodMs / 1000;
  s.logging_ok = st.logging().ok();
  s.logging = st.logging().Text();
  for (const Alarm& a : st.quality().alarms().Current()) {
    if (a.Active()) s.alarms.push_back(a.BannerText());
  }
  for (PortId port : {PortId::Instrument, PortId::Radio, PortId::Gprs}) {
    std::string text = st.port_watch().HealthText(port);
    if (!text.empty()) s.links.emplace_back(PortWatch::PortName(port), std::move(text));
  }
  for (int k = 0; k < st.store().ChannelCount(); ++k) {
    const SensorChannel& ch = st.store().Channel(k);
    // Keeps the index ch.station - 1 below inside the station list.
    if (ch.station < 1 || ch.station > kStations) continue;
    // Looked up again for each channel, so the pointer is never kept across a later push_back.
    web::StationStatus* station = nullptr;
    for (web::StationStatus& x : s.stations) {
      if (x.number == ch.station) station = &x;
    }
    if (!station) {
      web::StationStatus fresh;
      fresh.number = ch.station;
      const std::string& name = st.stations()[static_cast<size_t>(ch.station - 1)].name;
      fresh.name = name.empty() ? "Station " + std::to_string(ch.station) : name;
      s.stations.push_back(std::move(fresh));
      station = &s.stations.back();
    }
    web::ChannelStatus c;
    c.full_name = ch.full_name;
    const auto logged = latest_.find(k);
    // A logged sample counts only if it came from the station the channel belongs to now;
    // otherwise the store's sample is shown.
    const bool seen = logged != latest_.end() && logged->second.station == ch.station;
    c.latest = st.SampleOf(seen ? logged->second : st.store().SampleAt(k));
    // What the store was filled with at the start is no sample: never logged, no age.
    if (!seen && !c.latest.value) c.latest.time = 0;
    c.decimals = MaskDecimals(st.stations()[static_cast<size_t>(ch.station - 1)]
                                  .slots[static_cast<size_t>(ch.slot)]
                                  .output_format);
    // Wis2Tick makes granules from this channel and passes over stations that have none.
    if (ch.slot == kSlotTide) station->tide_channel = ch.full_name;
    if (ch.slot == kSlotPredicted) station->predicted_channel = ch.full_name;
    if (ch.slot == kSlotSurge) station->surge_channel = ch.full_name;
    station->channels.push_back(std::move(c));
  }
  return s;
}

}  // namespace hl
