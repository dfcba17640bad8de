// Any bytes, taken as the instrument's reply to each interrogation question in turn, must be
// parsed or refused through the shared reply handler without crashing, overflowing or growing
// without bound, and must leave the file table consistent.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkControl.h"

namespace {

// One station on the virtual clock for the whole run; its settings go back to the defaults
// before every input.
struct Dialogue {
  Dialogue()
      : scheduler(hl::EncodeDate(2026, 3, 5) + hl::EncodeTime(14, 7, 0)),
        ports(scheduler),
        station(scheduler, status, ports, "/nonexistent-root"),
        ctx(station.Instrument()),
        link_control(ctx),
        commands(ctx, link_control),
        interrogation(ctx, link_control, commands, controls) {
    station.cycle().StopAllTimers();
  }

  hl::VirtualScheduler scheduler;
  hl::NullStatusSink status;
  hl::MemoryLinkProvider ports;
  hl::Station station;
  hl::InstrumentContext ctx;
  hl::LinkControl link_control;
  hl::CommandSet commands;
  hl::InterrogationControls controls;
  hl::Interrogation interrogation;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Dialogue* d = new Dialogue();
  const std::string reply(reinterpret_cast<const char*>(data), size);
  d->station.instrument() = hl::InstrumentSettings{};
  for (int step = 1; step <= hl::LinkStep::kFileTable; ++step) {
    d->station.link_state().LinkStep = step;
    d->station.link_state().AttemptCounter = 2;
    d->commands.OnReplyPacket(reply);

    const hl::InstrumentSettings& s = d->station.instrument();
    if (s.FileCount != static_cast<int>(s.FileTable.size())) __builtin_trap();
    if (s.FileTable.size() > hl::Interrogation::kMaxFileEntries) __builtin_trap();
    for (const hl::FileLogEntry& e : s.FileTable)
      if (e.Name.size() > hl::FileLogEntry::kMaxText ||
          e.Date.size() > hl::FileLogEntry::kMaxText ||
          e.Time.size() > hl::FileLogEntry::kMaxText || e.Size.size() > hl::FileLogEntry::kMaxText)
        __builtin_trap();
    // A step either stays (to be sent again) or moves on by one.
    const int next = d->station.link_state().LinkStep;
    if (next != step && next != step + 1) __builtin_trap();
  }
  return 0;
}
