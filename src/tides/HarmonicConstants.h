#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tides/ConstituentTable.h"

namespace hl::tides {

struct ConstituentConstant {
  std::string name;          // as published (M2, LAM2, RHO, ...)
  int index = -1;            // in the ConstituentTable it was read against
  double amplitude_m = 0;    // H
  double phase_deg = 0;      // Greenwich phase lag g, referred to UTC
  double amplitude_se = -1;  // standard errors from an analysis; negative when unknown
  double phase_se_deg = -1;
};

// The harmonic constants of one place: the mean level Z0 above chart datum and the constituents.
struct HarmonicConstants {
  std::string source;  // what they came from, for headers and messages
  double z0_m = 0;
  std::vector<ConstituentConstant> constituents;
};

// Reads constants text: "name,amplitude_m,phase_deg" per line, a "Z0,level_m" line (a third
// field is allowed and ignored), "#" starts a comment, blank lines and a "name,amplitude..."
// header line are skipped. Every name is looked up in the table (aliases and any case allowed);
// an unknown name, a name given twice, a bad number or a negative amplitude is refused with the
// line number and the name. Returns the error message, or nothing when `out` is filled.
std::optional<std::string> ParseConstantsCsv(const std::string& text, const ConstituentTable& table,
                                             HarmonicConstants& out);
std::optional<std::string> ReadConstantsFile(const std::string& path, const ConstituentTable& table,
                                             HarmonicConstants& out);

// The same text back, with the standard errors as comments when they are known.
std::string FormatConstantsCsv(const HarmonicConstants& constants);

}  // namespace hl::tides
