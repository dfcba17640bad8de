/*
 * Carries out a whole prediction file request, from the source of the constants to the finished
 * file. MakePredictionFile loads the constituent table, has ObtainConstants read or fit the
 * constants, settles the datum offset, predicts the hourly heights and hands them to the writer.
 * An error at one step ends the job with its message, and a progress callback that returns false
 * ends it with "cancelled".
 */
#include "tides/PredictionFileJob.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "tides/PredictionFileWriter.h"
#include "tides/TcdFile.h"
#include "tides/TideDatums.h"
#include "tides/TidePredictor.h"
#include "tides/TideRecords.h"

namespace hl::tides {

// The outcome is touched only for records, and may be partly filled when an error comes back.
std::optional<std::string> ObtainConstants(const PredictionFileRequest& request,
                                           const ConstituentTable& table,
                                           HarmonicConstants& constants,
                                           PredictionFileOutcome& outcome,
                                           const AnalysisProgress& progress) {
  // An empty callback counts as permission to go on.
  const auto report = [&](double share) { return !progress || progress(share); };
  const std::string tcd = request.tcd_path.empty() ? DefaultTcdPath() : request.tcd_path;
  switch (request.source) {
    case PredictionFileRequest::Source::kConstantsFile:
      if (auto error = ReadConstantsFile(request.constants_path, table, constants)) return error;
      break;
    case PredictionFileRequest::Source::kTcdStation:
      if (auto error = TcdFile(tcd).ReadStation(request.station, table, constants)) return error;
      break;
    case PredictionFileRequest::Source::kRecords: {
      std::vector<Sample> samples;
      for (const std::string& file : request.record_files)
        if (auto error = ReadRecordFile(file, request.channel, request.current_year, samples))
          return error;
      // Both ends of the period are kept, and an end that is not set leaves that side open.
      std::erase_if(samples, [&](const Sample& s) {
        return (request.from && s.t < *request.from) || (request.to && s.t > *request.to);
      });
      KeepEachInstantOnce(samples);
      if (!report(0.05)) return std::string("cancelled");
      // Taken after the period and the repeats are dealt with, so the mean covers the same samples
      // as the analysis, and before they are moved into Analyse.
      outcome.record_mean = RecordMean(samples);
      AnalysisOptions options;
      if (!request.reference_station.empty()) {
        // Creates the object that ReadStation fills; without a reference station the option stays
        // empty.
        options.reference.emplace();
        if (auto error =
                TcdFile(tcd).ReadStation(request.reference_station, table, *options.reference))
          return "the reference station: " + *error;
      }
      AnalysisResult result;
      if (auto error = Analyse(table, std::move(samples), options, result,
                               [&](double share) { return report(0.05 + 0.95 * share); }))
        return error;
      result.constants.source = "Analysis of " + request.channel;
      // The constants are saved before the prediction is made, so this file remains even if a
      // later step fails or is cancelled.
      if (!request.constants_output.empty()) {
        std::ofstream file(request.constants_output, std::ios::binary | std::ios::trunc);
        file << FormatConstantsCsv(result.constants);
        if (!file.flush()) return "cannot write \"" + request.constants_output + "\"";
      }
      // Copied first, because the next statement moves the result away.
      constants = result.constants;
      outcome.analysis = std::move(result);
      break;
    }
  }
  return std::nullopt;
}

std::optional<std::string> MakePredictionFile(const PredictionFileRequest& request,
                                              PredictionFileOutcome& outcome,
                                              const AnalysisProgress& progress) {
  const auto report = [&](double share) { return !progress || progress(share); };
  const std::string tcd = request.tcd_path.empty() ? DefaultTcdPath() : request.tcd_path;
  // Needed even when the constants come from a text file, since the constituent table is read from
  // the TCD file.
  if (tcd.empty()) return std::string("no TCD file: install the xtide-data package");
  ConstituentTable table;
  if (auto error = TcdFile(tcd).LoadTable(table)) return error;
  if (request.year < table.first_year() || request.year > table.last_year())
    return "the tables cover the years " + std::to_string(table.first_year()) + " to " +
           std::to_string(table.last_year());
  if (!report(0.05)) return std::string("cancelled");

  HarmonicConstants constants;
  // The inner share is squeezed into 0.05 to 0.90: the 0.05 reported once records are read arrives
  // as 0.05 + 0.85 * 0.05 = 0.0925.
  if (auto error = ObtainConstants(request, table, constants, outcome,
                                   [&](double share) { return report(0.05 + 0.85 * share); }))
    return error;
  if (!report(0.9)) return std::string("cancelled");
  double offset = request.datum_offset_m;
  std::string header = constants.source;
  if (request.chart_datum_lat) {
    TideDatums datums;
    if (auto error = ComputeDatums(table, constants, kDatumEpochFrom, kDatumEpochTo, datums))
      return error;
    // An LAT of -2.1 m gives an offset of +2.1 m, which raises every height so that zero lies at
    // LAT.
    offset = -datums.lat;
    header += ChartDatumNote(datums);
  }
  // The last chance to cancel; once writing starts the callback's answer is no longer heeded.
  if (!report(0.95)) return std::string("cancelled");
  const std::vector<double> heights = TidePredictor(table, constants).HourlyYear(request.year);
  if (auto error = WritePredictionFile(
          request.output, request.year, heights, offset, header,
          request.station_name.empty() ? constants.source : request.station_name))
    return error;
  // The writer has refused a wrong number of heights by now, so the range is not empty. The
  // heights are still without the offset, which is added below.
  const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
  outcome.source = header;
  outcome.datum_offset_m = offset;
  outcome.lowest_m = *low + offset;
  outcome.highest_m = *high + offset;
  report(1.0);
  return std::nullopt;
}

}  // namespace hl::tides
