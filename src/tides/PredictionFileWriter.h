#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hl::tides {

// The text of a prediction file for one year: a header line, then two lines a day of twelve
// five-character fields of whole millimetres (hours 0-11, then 12-23), lines ended by CR LF.
// `heights_mm` holds the hours of the year, hour 0 of 1 January UTC first.
std::string FormatPredictionFile(const std::string& header, const std::vector<long>& heights_mm);

// Writes the prediction file of `year` from hourly heights in metres above chart datum plus
// `datum_offset_m`. The format holds neither a negative height nor one of 100 m or more: such a
// year is refused with a message naming the lowest (or highest) hour and the datum offset that
// would fit, and nothing is written. The file is written beside `path` first and read back
// through the program's own prediction-file reader; only when every hour reads back as written
// does it take the place of `path`. Returns the error message, or nothing on success.
//
// The header names the year, the station and the source in the form the reader checks:
// "Predictions for year 2027, station Pier, source Pier constants, hourly heights in mm from
// 00:00 UTC on 1 January, datum offset 0.000 m". A comma or line break in the station's name is
// written as a blank, so the name reads back whole.
std::optional<std::string> WritePredictionFile(const std::string& path, int year,
                                               const std::vector<double>& heights_m,
                                               double datum_offset_m, const std::string& source,
                                               const std::string& station);

// The header line WritePredictionFile writes.
std::string PredictionFileHeader(int year, const std::string& station, const std::string& source,
                                 double datum_offset_m);

}  // namespace hl::tides
