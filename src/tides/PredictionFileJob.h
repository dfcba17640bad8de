#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tides/HarmonicAnalysis.h"

namespace hl::tides {

// Everything "Make Prediction File" needs: where the constants come from, the year and the file.
struct PredictionFileRequest {
  enum class Source { kConstantsFile, kTcdStation, kRecords };
  Source source = Source::kConstantsFile;
  std::string constants_path;  // kConstantsFile
  std::string station;         // kTcdStation
  std::string tcd_path;        // empty: DefaultTcdPath()
  // kRecords: the station's daily, backup or time,value files, the channel and the period.
  std::vector<std::string> record_files;
  std::string channel;
  std::optional<UnixSeconds> from, to;
  // kRecords: a TCD station whose constants give what a short record cannot resolve; empty:
  // the equilibrium tide's ratios.
  std::string reference_station;
  int current_year = 2000;       // for two-digit years in the files
  std::string constants_output;  // kRecords: where to keep the constants found; empty: nowhere

  int year = 2000;
  double datum_offset_m = 0;
  // Heights referred to chart datum LAT of the 1983-2001 epoch: the datum offset is then minus
  // LAT (worked out from the constants) and the header names it; datum_offset_m is not used.
  bool chart_datum_lat = false;
  std::string output;        // the prediction file
  std::string station_name;  // the station it is for, named in its header; empty: the source
};

struct PredictionFileOutcome {
  std::string source;                      // as the file's header names it
  std::optional<AnalysisResult> analysis;  // kRecords
  double lowest_m = 0, highest_m = 0;      // after the datum offset
  double datum_offset_m = 0;               // the one applied
  std::optional<double> record_mean;       // kRecords: the mean of the values analysed
};

// The constants a request names: read from its file or TCD station, or fitted to its records
// (kept in constants_output when it names a file; the analysis in outcome.analysis), with the
// mean of the record's values in record_mean. progress runs from 0 to 1 over the analysis.
std::optional<std::string> ObtainConstants(const PredictionFileRequest& request,
                                           const ConstituentTable& table,
                                           HarmonicConstants& constants,
                                           PredictionFileOutcome& outcome,
                                           const AnalysisProgress& progress = {});

// Reads or fits the constants, predicts the year and writes the prediction file (checked by
// reading it back). Touches nothing but files, so it may run on a worker thread; `progress` is
// called with the share done and cancels the work when it returns false. Returns the error in
// words a user can act on, or nothing on success.
std::optional<std::string> MakePredictionFile(const PredictionFileRequest& request,
                                              PredictionFileOutcome& outcome,
                                              const AnalysisProgress& progress = {});

}  // namespace hl::tides
