#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tides/ConstituentTable.h"
#include "tides/HarmonicConstants.h"

namespace hl::tides {

// The tidal datum epoch that datums are taken over unless told otherwise: the 19 years
// 1983-2001 (the National Tidal Datum Epoch), one full cycle of the moon's node.
constexpr int kDatumEpochFrom = 1983;
constexpr int kDatumEpochTo = 2001;

// Tidal datums of one place, in metres above the constants' own datum (the one Z0 is measured
// from); DHQ, DLQ, GT and MN are differences and ranges.
struct TideDatums {
  double hat = 0, mhhw = 0, mhw = 0, dhq = 0, mtl = 0, dtl = 0, msl = 0, mlw = 0, mllw = 0, dlq = 0,
         lat = 0, gt = 0, mn = 0, mhws = 0, mlws = 0;
  int from_year = kDatumEpochFrom, to_year = kDatumEpochTo;
  std::size_t high_waters = 0, low_waters = 0, tidal_days = 0;
};

// Computes the datums from the predictions of the years from_year to to_year (UTC, whole years)
// at six-minute steps: high and low waters are the turning points of that curve, refined between
// steps; MHW and MLW their means; MHHW and MLLW the means of the higher high and the lower low of
// each tidal day of 24 h 50 min counted from the epoch's start (a day with one high water counts
// it as its higher high); MSL the mean of all predictions; HAT and LAT the highest and lowest
// predicted; MTL and DTL the middles of MHW/MLW and MHHW/MLLW; MHWS and MLWS are MSL plus and
// minus the sum of the M2 and S2 amplitudes. Refused, with the reason, for constants with no
// semidiurnal or diurnal constituent or an epoch that is not one to a hundred years.
std::optional<std::string> ComputeDatums(const ConstituentTable& table,
                                         const HarmonicConstants& constants, int from_year,
                                         int to_year, TideDatums& out);

// The datums by name (HAT, MHHW, ..., MLWS), in the order of the struct.
std::vector<std::pair<std::string, double>> DatumRows(const TideDatums& datums);
// The datum of that name (as DatumRows names it, any case), or false.
bool SetDatum(TideDatums& datums, std::string_view name, double value);

// What a prediction file's header adds when its heights are referred to LAT:
// ", chart datum LAT 1983-2001 (0.541 m below the constants' datum)", or "above" where LAT is.
std::string ChartDatumNote(const TideDatums& datums);

// "datum,value_m", one line per datum in the order of the struct, then "epoch,FROM-TO".
std::string FormatDatumsCsv(const TideDatums& datums);

}  // namespace hl::tides
