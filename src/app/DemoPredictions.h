#pragma once
// The demo's prediction files follow the year: a prediction slot serves the current year only, so
// a demo root made (or started) in a year its files are not for gets that year's files, made
// from the stations' constants kept beside them.

#include <string>
#include <vector>

namespace hl {

// Each "<station>.kp04" of the folder that has "<station>.csv" (the station's constants) beside
// it and whose header names another year than `year` is made again for `year`, its header naming
// the station. Returns what could not be made (that file keeps what it held).
std::vector<std::string> MakeDemoPredictionsFor(const std::string& prediction_dir, int year);

}  // namespace hl
