#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/StatusSink.h"
#include "core/AcquisitionCycle.h"
#include "core/AppSettings.h"
#include "core/Store.h"
#include "displays/GraphSeries.h"
#include "displays/ReferenceLevels.h"
#include "displays/WindowTable.h"
#include "prediction/PredictionSeries.h"
#include "quality/StationQc.h"

namespace hl {

// What a display window reads: the store, the clock, the stale threshold the cycle measures each
// second, the main window's table of selection words, the prediction tables and the program's
// settings (a prediction window's mode and tracking belong to its slot, not to the window), the
// status bar and the program's root folder.
struct DisplayContext {
  const Store& store;
  const Clock& clock;
  const AcquisitionCycle& cycle;
  WindowTable& table;
  const Predictions& predictions;
  AppSettings& app;
  StatusSink& status;
  std::string root;
  // The quality flags of the logged samples; null where no station runs the tests.
  const StationQc* quality = nullptr;
  // Sets the quality limits of channel k (from 0) and keeps them in the configuration.
  std::function<void(int k, const std::string& max, const std::string& min)> set_limits;
  // The levels drawn as reference lines in the prediction and graph windows; null for none.
  const ReferenceLevels* reference_levels = nullptr;
  // Reads a channel's logged samples (its full name) with from <= time < to from the daily and
  // backup files, off the logic thread, and hands them to done on it, oldest first. Empty where
  // there are no files to read.
  std::function<void(const std::string& channel, TDateTime from, TDateTime to,
                     std::function<void(std::vector<ChartPoint>)> done)>
      read_history;
};

}  // namespace hl
