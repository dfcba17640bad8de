#pragma once
// A station on the virtual clock with its instrument port on a memory link, the command dialogue
// on top, and a scripted instrument at the far end.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedInstrument.h"
#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkControl.h"
#include "instrument/SetupWriter.h"
#include "support/TestSupport.h"

namespace hl::test {

class DialogueFixture : public ::testing::Test {
 protected:
  DialogueFixture()
      : scheduler(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0)),
        ports(scheduler),
        pair(ports.Add(1)),
        station(scheduler, status, ports, dir.path()),
        ctx(station.Instrument()),
        link_control(ctx),
        commands(ctx, link_control),
        interrogation(ctx, link_control, commands, controls),
        writer(ctx, link_control, commands, controls, marks),
        instrument(scheduler, pair.B()) {
    ctx.MainPort().SetLink(ports.CreateLink(1));
    EXPECT_TRUE(ctx.MainPort().Open());
  }

  TempDir dir;
  VirtualScheduler scheduler;
  RecordingStatusSink status;
  MemoryLinkProvider ports;
  MemoryLinkPair& pair;
  Station station;
  InstrumentContext ctx;
  LinkControl link_control;
  CommandSet commands;
  InterrogationControls controls;
  SetupMarks marks;
  Interrogation interrogation;
  SetupWriter writer;
  ScriptedInstrument instrument;
};

}  // namespace hl::test
