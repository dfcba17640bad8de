#pragma once
// A station on the virtual clock with its instrument port, COM1, on a memory link whose far end
// is left to the test's instrument; and the same with the command dialogue on top.

#include <gtest/gtest.h>

#include "app/Station.h"
#include "base/DateTime.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkControl.h"
#include "instrument/SetupWriter.h"
#include "support/TestSupport.h"

namespace hl::test {

class StationFixture : public ::testing::Test {
 protected:
  explicit StationFixture(TDateTime start)
      : scheduler(start),
        ports(scheduler),
        pair(ports.Add(1)),
        station(scheduler, status, ports, dir.path()),
        ctx(station.Instrument()),
        link_control(ctx) {}

  TempDir dir;
  VirtualScheduler scheduler;
  RecordingStatusSink status;
  MemoryLinkProvider ports;
  MemoryLinkPair& pair;
  Station station;
  InstrumentContext ctx;
  LinkControl link_control;
};

class CommandDialogueFixture : public StationFixture {
 protected:
  explicit CommandDialogueFixture(TDateTime start)
      : StationFixture(start),
        commands(ctx, link_control),
        interrogation(ctx, link_control, commands, controls),
        writer(ctx, link_control, commands, controls, marks) {}

  CommandSet commands;
  InterrogationControls controls;
  SetupMarks marks;
  Interrogation interrogation;
  SetupWriter writer;
};

}  // namespace hl::test
