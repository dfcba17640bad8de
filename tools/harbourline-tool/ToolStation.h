#pragma once
// The station a command talks to an instrument through, with the command dialogue on its port.

#include <QTemporaryDir>
#include <string>

#include "MainPort.h"
#include "app/Station.h"
#include "base/QtScheduler.h"
#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkControl.h"

namespace hl::tool {

// The station's own files go to `root`, an empty folder kept for the command alone; the
// instrument port is main's, at the rate and link type given.
struct ToolStation {
  ToolStation(const QTemporaryDir& root, StatusSink& status, MainPort& main, int baud,
              LinkType link_type)
      : station(scheduler, status, *main.ports, root.path().toStdString()),
        ctx(station.Instrument()),
        link_control(ctx),
        commands(ctx, link_control),
        interrogation(ctx, link_control, commands, controls) {
    station.links().MainPort = main.com_number;
    station.links().BaudRate = baud;
    station.links().Type = link_type;
    link_control.ApplyLinkType(link_type);
  }

  QtScheduler scheduler;
  Station station;
  InstrumentContext ctx;
  LinkControl link_control;
  CommandSet commands;
  InterrogationControls controls;
  Interrogation interrogation;
};

}  // namespace hl::tool
