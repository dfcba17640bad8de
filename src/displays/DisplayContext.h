#pragma once

#include "base/Clock.h"
#include "core/AcquisitionCycle.h"
#include "core/Store.h"
#include "displays/WindowTable.h"

namespace hl {

// What a display window reads: the store, the clock, the stale threshold the cycle measures each
// second, and the main window's table of selection words.
struct DisplayContext {
  const Store& store;
  const Clock& clock;
  const AcquisitionCycle& cycle;
  WindowTable& table;
};

}  // namespace hl
