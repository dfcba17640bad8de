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
#include "web/Snapshot.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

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
  // The snapshot as the server would get it now.
  web::Snapshot TakeSnapshot() const;
  // Hands a fresh snapshot to the server (the one-second timer does this too).
  void Refresh();

 private:
  Station& station_;
  web::WebServer server_;
  std::optional<uint16_t> port_;
  std::unique_ptr<Timer> timer_;
  std::map<int, LoggedSample> latest_;  // by the store's channel
};

}  // namespace hl
