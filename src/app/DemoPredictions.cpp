/*
 * Walks one folder for pairs of constants and prediction file and remakes, in place, those whose
 * header does not show the wanted year. Failures are gathered as text, so one bad station does not
 * stop the others.
 */
#include "app/DemoPredictions.h"

#include <filesystem>

#include "prediction/PredictionSeries.h"
#include "tides/PredictionFileJob.h"

namespace hl {

std::vector<std::string> MakeDemoPredictionsFor(const std::string& prediction_dir, int year) {
  namespace fs = std::filesystem;
  std::vector<std::string> problems;
  std::error_code ec;
  // With ec passed, a folder that cannot be opened gives zero rounds instead of an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(prediction_dir, ec)) {
    const fs::path& constants = entry.path();
    if (constants.extension() != ".csv") continue;
    fs::path file = constants;
    file.replace_extension(".kp04");
    if (!fs::is_regular_file(file, ec)) continue;
    std::string error;
    const auto header = ReadPredictionHeader(file.string(), &error);
    // An unreadable header fails this test as well, so that file is made again too.
    if (header && PredictionHeaderYear(*header) == year) continue;
    tides::PredictionFileRequest request;
    request.source = tides::PredictionFileRequest::Source::kConstantsFile;
    request.constants_path = constants.string();
    request.year = year;
    request.output = file.string();
    request.station_name = constants.stem().string();
    tides::PredictionFileOutcome outcome;
    if (auto failure = tides::MakePredictionFile(request, outcome, {}))
      problems.push_back(file.string() + ": " + *failure);
  }
  return problems;
}

}  // namespace hl
