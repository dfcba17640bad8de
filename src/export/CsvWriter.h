#pragma once
// Writes an export set as CSV: one header row, then one row per sample time in time order. The
// first column is the time in ISO 8601 UTC; each channel has a value and a spread column, and a
// column per quality flag when it has flags. A channel without a sample at a row's time, or
// without data in it, leaves its fields empty. Numbers are written in the shortest form that
// reads back as the same double. Fields holding a comma, a quote or a line end are quoted.
//
// As with NetCDF, the file is written beside its final name and renamed when complete.

#include <string>

#include "export/ExportSet.h"

namespace hl {

// The header row's fields.
std::vector<std::string> CsvHeader(const ExportSet& set);

bool WriteCsv(const ExportSet& set, const std::string& path, const ExportProgress& progress,
              std::string& error);

// Reads the file back and compares the header and every field with the set.
bool VerifyCsv(const ExportSet& set, const std::string& path, std::string& error);

}  // namespace hl
