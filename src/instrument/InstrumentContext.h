#pragma once
// What the command dialogue with the instrument works on: the station's ports, timers and shared
// state. Everything here is owned by the station; the instrument classes hold this by reference.

#include <array>
#include <functional>

#include "base/Link.h"
#include "base/Scheduler.h"
#include "base/StatusSink.h"
#include "core/AcquisitionCycle.h"
#include "core/InstrumentSettings.h"
#include "core/LinkState.h"
#include "core/Store.h"
#include "instrument/LinkSettings.h"

namespace hl {

struct InstrumentContext {
  Scheduler& scheduler;
  StatusSink& status;
  AcquisitionCycle& cycle;  // the ports, their collectors and Timer2 (reply), Timer7, Timer8
  LinkProvider& ports;      // opens links by COM number
  LinkSettings& links;
  LinkState& link;
  InstrumentSettings& instrument;
  // The stations as configured: interrogation sets station 1's fitted flags and unit texts here;
  // they are written to the configuration file and take effect at the next start.
  std::array<StationRecord, kStations>& stations;
  // Shows or clears the busy cursor; a window sets it, tests may leave it empty.
  std::function<void(bool busy)> set_busy;

  FramedPort& MainPort() { return cycle.Port(PortId::Instrument); }
  // A running sequence ends at its next pause: the program is stopping or the operator cancelled.
  bool Stopping() const { return scheduler.StopRequested() || link.CancelRequested; }
  // Whether a running sequence ends now, and why: a stop or cancel request sets stopped, else a
  // closed main port (the device gone) sets port_closed.
  bool SequenceEnds(bool& stopped, bool& port_closed) {
    if (Stopping())
      stopped = true;
    else if (!MainPort().IsOpen())
      port_closed = true;
    else
      return false;
    return true;
  }
  void Busy(bool on) const {
    if (set_busy) set_busy(on);
  }
};

}  // namespace hl
