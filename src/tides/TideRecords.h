#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tides/HarmonicAnalysis.h"

namespace hl::tides {

// Reads the water levels of one channel from a file the station keeps: a daily file ("Date",
// "Time", the channel's full name, "SD"), a backup file (settings header, "Timestamp" column
// line, ETX line, rows) or a plain "time,value" CSV file (ISO 8601 UTC times, or
// "dd/MM/yyyy HH:mm:ss"; "#" starts a comment). The channel is matched by its full name or by the
// name before ";", ignoring case; a CSV file has one channel and takes any name. Times are the
// instrument's UTC time stamps. Values that are missing (9999.999) or not numbers are left out.
// Appends to `out`; returns the error when the file cannot be read or lacks the channel.
std::optional<std::string> ReadRecordFile(const std::string& path, const std::string& channel,
                                          int current_year, std::vector<Sample>& out);

// Sorts the samples by time and keeps one sample of each instant, the first given: a channel's
// daily file and its station's backup file hold the same samples, and an instant read from both
// must count once in an analysis or a mean.
void KeepEachInstantOnce(std::vector<Sample>& samples);

// The mean of the values that are numbers; nullopt when there are none.
std::optional<double> RecordMean(const std::vector<Sample>& samples);

}  // namespace hl::tides
