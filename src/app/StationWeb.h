#pragma once
// The station's web server: the [Web] settings applied, and about once a second a snapshot of
// the station (latest samples with their flags, logging state, active alarms, link health) handed
// to the server's thread. The server reads the log files through its own copy of the folder
// settings, so nothing it does touches the live store.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/Scheduler.h"
#include "core/LoggedSample.h"
#include "web/DataSource.h"
#include "web/Snapshot.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"
#include "web/Wis2.h"

namespace hl {

class Station;

class StationWeb {
 public:
  explicit StationWeb(Station& station);
  ~StationWeb();

  // Starts, restarts or stops the server for the settings. False when it was to run and could
  // not start (the message log says why).
  bool Apply(const web::WebSettings& settings);
  bool Running() const { return server_.Running(); }
  // The port listened on while running.
  std::optional<uint16_t> Port() const { return port_; }
  // What is in force, for the Settings window: "Not serving.", or "Serving on URL", with a note
  // when a port given on the command line differs from the configuration's (which then holds at
  // the next start without the option).
  std::string StateText() const;
  // The snapshot as the server would get it now.
  web::Snapshot TakeSnapshot() const;
  // Hands a fresh snapshot to the server (the one-second timer does this too).
  void Refresh();

  // Takes the WIS2 settings: while they are on and the server runs, each completed hour of each
  // station's tide becomes a granule under Data/WIS2 with a notification on the centre's
  // sea-level topic, through the network's spool. False when they cannot be used (the message
  // log says why).
  bool ApplyWis2(const web::Wis2Settings& settings);
  // Announces every hour completed (a minute's grace for its last samples) since the last one;
  // the per-minute timer calls it. The files are read on the server's thread.
  void Wis2Tick();
  // Hours announced and refused since the start, for the tests and the window.
  int Wis2Announced() const { return wis2_announced_; }

 private:
  Station& station_;
  web::WebServer server_;
  std::optional<uint16_t> port_;
  web::WebSettings in_force_;
  std::string base_url_;
  std::unique_ptr<Timer> timer_;
  std::map<int, LoggedSample> latest_;  // by the store's channel
  std::shared_ptr<web::DataSource> data_;
  web::Wis2Settings wis2_;
  std::unique_ptr<Timer> wis2_timer_;
  int64_t wis2_next_hour_ = 0;  // the start of the next hour to announce, 0 before the first tick
  int wis2_announced_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hl
