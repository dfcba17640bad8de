#pragma once

#include <string>
#include <vector>

namespace hl {

// A level the prediction and graph windows draw as a dashed line across the plot (the station's
// tidal datums: MHHW, MSL, ...), in metres in the frame the levels are shown in.
struct ReferenceLevel {
  std::string name;
  double metres = 0;
};
using ReferenceLevels = std::vector<ReferenceLevel>;

}  // namespace hl
