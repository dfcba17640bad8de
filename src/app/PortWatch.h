#pragma once
// Watches the three serial ports while the station runs: a device that goes away (a USB adapter
// pulled, a radio modem switched off) is reported and opened again by itself when it comes back,
// and each port's link health (the time since its last accepted sentence) is kept for the window.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Link.h"
#include "base/Scheduler.h"
#include "base/StatusSink.h"
#include "core/AcquisitionCycle.h"
#include "core/AppSettings.h"
#include "core/LinkState.h"
#include "instrument/LinkSettings.h"

namespace hl {

class PortWatch {
 public:
  // How often the ports are looked at, and how often a lost one is tried again.
  static constexpr int64_t kCheckMs = 1000;
  static constexpr int64_t kRetryMs = 2000;

  PortWatch(Scheduler& scheduler, StatusSink& status, AcquisitionCycle& cycle, LinkProvider& ports,
            const LinkSettings& links, const LinkState& link_state, const AppSettings& app);
  ~PortWatch();
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  // Looks at every port once: runs on its own timer from construction until Stop().
  void Check();
  void Stop();

  // A port's state as the window shows it.
  struct Health {
    bool watched = false;  // open (or lost) and expected to carry sentences
    bool lost = false;     // its device went away, or never opened, and has not come (back) yet
    std::optional<int64_t> since_ms;  // time since its last accepted sentence
    bool stale = false;  // lost, or nothing accepted for longer than the old data period
  };
  Health HealthOf(PortId port) const;
  // "Instrument 12 s", "Radio lost", "GPRS not opened", "GPRS -" ...; empty for a port that is
  // not watched.
  std::string HealthText(PortId port) const;
  // The port's name in the texts: "Instrument", "Radio", "GPRS".
  static const char* PortName(PortId port);

  // Called after every check, for the window to redraw its health fields.
  std::function<void()> checked;

 private:
  // Whether the port is meant to be open now: the instrument port in live mode, a data port
  // whose open flag is set.
  bool Expected(PortId port) const;
  bool Reopen(PortId port);
  int PortNumber(PortId port) const;
  static size_t Index(PortId port) { return static_cast<size_t>(port) - 1; }

  Scheduler& scheduler_;
  StatusSink& status_;
  AcquisitionCycle& cycle_;
  LinkProvider& ports_;
  const LinkSettings& links_;
  const LinkState& link_state_;
  const AppSettings& app_;
  std::unique_ptr<Timer> timer_;
  std::array<bool, 3> seen_open_{};  // open at some check while expected
  std::array<bool, 3> lost_{};
  std::array<bool, 3> never_opened_{};  // lost since the start: set to open, never opened yet
  std::array<int64_t, 3> next_retry_ms_{};
};

}  // namespace hl
