#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/IniDocument.h"
#include "tides/PredictionFileJob.h"
#include "tides/TideDatums.h"

namespace hl::tides {

// The datums a station keeps ([Tide Datums] of its configuration): the table, where it came
// from, the levels drawn as reference lines in the prediction and graph windows, and the datum
// the shown levels are referred to (the constants' own, or chart datum LAT as a prediction file
// made with chart datum LAT has it).
struct StationDatums {
  TideDatums datums;
  std::string source;  // "TCD station Anchorage", "Analysis of Pier Tide;M", a constants file
  bool refer_to_lat = false;
  std::vector<std::string> lines = {"MHHW", "MHW", "MSL", "MLW", "MLLW"};
};

// The levels that may be drawn as reference lines, in the order they are offered.
inline constexpr const char* kReferenceLineDatums[] = {"MHHW", "MHW", "MSL", "MLW", "MLLW"};

struct ReferenceHeight {
  std::string name;
  double metres = 0;  // in the frame the levels are shown in
};
// The chosen reference lines' heights: the datum, less LAT when the levels are referred to it.
std::vector<ReferenceHeight> ReferenceHeights(const StationDatums& datums);

inline constexpr const char kTideDatumsSection[] = "Tide Datums";
// nullopt when the configuration keeps no datums (no [Tide Datums] section, or one without a
// readable epoch); a datum whose value does not read as a number is left at 0.
std::optional<StationDatums> ReadDatumKeys(const IniDocument& ini);
// Writes the section anew; nothing erases it.
void WriteDatumKeys(IniDocument& ini, const std::optional<StationDatums>& datums);

// What "Tide Datums" asks for: the constants (from a file, a TCD station or an analysis of the
// station's records; year, datum offset and output of the request are not used) and the epoch.
struct DatumsRequest {
  PredictionFileRequest constants;
  int from_year = kDatumEpochFrom, to_year = kDatumEpochTo;
};
// Works out the datums; with records, MSL is the record's own mean. Touches nothing but files, so
// it may run on a worker thread; progress as for MakePredictionFile.
std::optional<std::string> ComputeStationDatums(const DatumsRequest& request, StationDatums& out,
                                                const AnalysisProgress& progress = {});

}  // namespace hl::tides
