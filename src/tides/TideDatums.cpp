/*
 * Predicts the water level over whole years in six-minute steps and condenses it into tidal
 * datums, then lists, sets and formats them by name. Each predicted value takes two paths: into
 * running totals for the mean and the extremes, and through a turning point finder whose high and
 * low waters are gathered by tidal day. Those events must arrive in time order, and the last day
 * must be closed before the sums are read. One table of names and members serves both listing and
 * setting, so the two cannot drift apart.
 */
#include "tides/TideDatums.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "tides/HighLowWater.h"
#include "tides/TidePredictor.h"

namespace hl::tides {
namespace {

constexpr double kStep = 360.0;        // six minutes
constexpr double kTidalDay = 89400.0;  // 24 h 50 min

// The higher high and lower low of each tidal day, and the sums for the means.
class DatumSums {
 public:
  explicit DatumSums(UnixSeconds epoch_start) : epoch_start_(epoch_start) {}

  // An event 90000 s after the epoch's start falls in day 1, as 90000 / 89400 is just over 1. A
  // change of day closes the previous one, so events out of time order would split a day and count
  // it twice. Two highs of 1.8 and 1.5 in one day both enter the mean of high waters, but only 1.8
  // enters that of higher highs.
  void Take(const HighLowWater& e) {
    const auto day = static_cast<long long>(std::floor((e.t - epoch_start_) / kTidalDay));
    if (day != day_) Close(day);
    if (e.high) {
      high_sum_ += e.height;
      ++highs_;
      day_high_ = std::max(day_high_, e.height);
      highest_ = std::max(highest_, e.height);
    } else {
      low_sum_ += e.height;
      ++lows_;
      day_low_ = std::min(day_low_, e.height);
      lowest_ = std::min(lowest_, e.height);
    }
  }
  // The infinities mark a day without a high or a low, which then adds nothing to that mean. The
  // first call, made from the initial day_, therefore counts nothing.
  void Close(long long next_day) {
    if (day_high_ > -kHuge) {
      higher_high_sum_ += day_high_;
      ++higher_highs_;
    }
    if (day_low_ < kHuge) {
      lower_low_sum_ += day_low_;
      ++lower_lows_;
    }
    if (day_high_ > -kHuge || day_low_ < kHuge) ++days_;
    day_high_ = -kHuge;
    day_low_ = kHuge;
    day_ = next_day;
  }

  static constexpr double kHuge = std::numeric_limits<double>::infinity();
  UnixSeconds epoch_start_;
  long long day_ = std::numeric_limits<long long>::min();
  double day_high_ = -kHuge, day_low_ = kHuge;
  double high_sum_ = 0, low_sum_ = 0, higher_high_sum_ = 0, lower_low_sum_ = 0;
  std::size_t highs_ = 0, lows_ = 0, higher_highs_ = 0, lower_lows_ = 0, days_ = 0;
  double highest_ = -kHuge, lowest_ = kHuge;
};

}  // namespace

// Makes a single pass over the epoch without keeping the curve; out is assigned only on success,
// so a refusal leaves the caller's datums untouched.
std::optional<std::string> ComputeDatums(const ConstituentTable& table,
                                         const HarmonicConstants& constants, int from_year,
                                         int to_year, TideDatums& out) {
  if (to_year < from_year || to_year - from_year >= 100)
    return "the epoch " + std::to_string(from_year) + "-" + std::to_string(to_year) +
           " is not one to a hundred years";
  bool tidal = false;
  double m2 = 0, s2 = 0;
  for (const ConstituentConstant& k : constants.constituents) {
    // A negative index has no row in the table, so it must be skipped before the speed is looked
    // up.
    if (k.index < 0 || k.amplitude_m <= 0) continue;
    const double speed = table.at(k.index).speed;
    // Diurnal (about 12 to 16.5 degrees an hour) or semidiurnal (27 to 31).
    if ((speed > 12 && speed < 16.5) || (speed > 27 && speed < 31.5)) tidal = true;
    if (k.name == "M2") m2 = k.amplitude_m;
    if (k.name == "S2") s2 = k.amplitude_m;
  }
  if (!tidal)
    return std::string(
        "the constants hold no semidiurnal or diurnal constituent: there are no high and low "
        "waters to take datums from");

  const UnixSeconds start = YearStartHour(from_year) * 3600.0;
  // The epoch is half open: the first hour of the year after to_year is its end and is not
  // counted.
  const UnixSeconds end = YearStartHour(to_year + 1) * 3600.0;
  const TidePredictor predictor(table, constants);
  DatumSums sums(start);
  // One step either side of the epoch, so that a turning point on its first or last value is
  // seen; those outside the epoch are not counted.
  TurningPointFinder finder(start - kStep, kStep, [&](const HighLowWater& e) {
    if (e.t >= start && e.t < end) sums.Take(e);
  });
  const auto count = static_cast<std::size_t>(std::llround((end - start) / kStep));
  double sum = 0, highest = -DatumSums::kHuge, lowest = DatumSums::kHuge;
  // Predicted a day at a time, so that memory stays small whatever the epoch.
  constexpr std::size_t kChunk = 240;
  std::vector<double> h(kChunk);
  std::size_t k = 0;
  // Index 0 is the step before the epoch, 1 to count lie inside it, and count + 1 falls exactly on
  // end.
  const std::size_t total = count + 2;  // with the step before and the step after
  while (k < total) {
    const std::size_t n = std::min(kChunk, total - k);
    // k is made a double before 1 is taken off, since an unsigned 0 would wrap. The first chunk
    // starts six minutes before the epoch, and the second, with k at 240, starts 239 steps after
    // its start.
    predictor.Heights(start + (static_cast<double>(k) - 1) * kStep, kStep, n, h.data());
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t index = k + i;  // 0 is the step before the epoch
      if (index >= 1 && index <= count) {
        sum += h[i];
        highest = std::max(highest, h[i]);
        lowest = std::min(lowest, h[i]);
      }
    }
    // The finder gets the two outer values as well, although the totals above leave them out.
    finder.Add(h.data(), n);
    k += n;
  }
  // The last day has no later event to close it, so it is closed here; the argument does not
  // matter because no Take follows.
  sums.Close(0);
  // These four counts are divisors below.
  if (sums.highs_ == 0 || sums.lows_ == 0 || sums.higher_highs_ == 0 || sums.lower_lows_ == 0)
    return std::string("the predictions have no high and low waters to take datums from");

  TideDatums d;
  d.from_year = from_year;
  d.to_year = to_year;
  d.msl = sum / static_cast<double>(count);
  d.mhw = sums.high_sum_ / static_cast<double>(sums.highs_);
  d.mlw = sums.low_sum_ / static_cast<double>(sums.lows_);
  d.mhhw = sums.higher_high_sum_ / static_cast<double>(sums.higher_highs_);
  d.mllw = sums.lower_low_sum_ / static_cast<double>(sums.lower_lows_);
  // A turning point refined between two steps can lie above both samples, while a level still
  // rising at the epoch's edge may top every turning point, so HAT takes the higher of the two;
  // LAT does the same downwards.
  d.hat = std::max(highest, sums.highest_);
  d.lat = std::min(lowest, sums.lowest_);
  d.dhq = d.mhhw - d.mhw;
  d.dlq = d.mlw - d.mllw;
  d.gt = d.mhhw - d.mllw;
  d.mn = d.mhw - d.mlw;
  d.mtl = (d.mhw + d.mlw) / 2;
  d.dtl = (d.mhhw + d.mllw) / 2;
  // With MSL 0.1, M2 1.2 and S2 0.4, these come to 1.7 and -1.5. A constituent that is absent
  // counts as 0.
  d.mhws = d.msl + m2 + s2;
  d.mlws = d.msl - m2 - s2;
  d.high_waters = sums.highs_;
  d.low_waters = sums.lows_;
  d.tidal_days = sums.days_;
  out = d;
  return std::nullopt;
}

namespace {

// The order here is the order of the rows in DatumRows and the CSV. The array size must match the
// entries: a larger one would leave a null name, which DatumRows would turn into a string.
std::array<std::pair<const char*, double TideDatums::*>, 15> DatumMembers() {
  return {{{"HAT", &TideDatums::hat},
           {"MHHW", &TideDatums::mhhw},
           {"MHW", &TideDatums::mhw},
           {"DHQ", &TideDatums::dhq},
           {"MTL", &TideDatums::mtl},
           {"DTL", &TideDatums::dtl},
           {"MSL", &TideDatums::msl},
           {"MLW", &TideDatums::mlw},
           {"MLLW", &TideDatums::mllw},
           {"DLQ", &TideDatums::dlq},
           {"LAT", &TideDatums::lat},
           {"GT", &TideDatums::gt},
           {"MN", &TideDatums::mn},
           {"MHWS", &TideDatums::mhws},
           {"MLWS", &TideDatums::mlws}}};
}

}  // namespace

std::vector<std::pair<std::string, double>> DatumRows(const TideDatums& d) {
  std::vector<std::pair<std::string, double>> rows;
  for (const auto& [name, member] : DatumMembers()) rows.emplace_back(name, d.*member);
  return rows;
}

bool SetDatum(TideDatums& d, std::string_view name, double value) {
  for (const auto& [known, member] : DatumMembers()) {
    const std::string_view k = known;
    // The sizes are compared first because std::equal reads as many characters from name as k has.
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        })) {
      d.*member = value;
      return true;
    }
  }
  return false;
}

std::string ChartDatumNote(const TideDatums& d) {
  char note[128];
  // The sign is carried by the word, so the number is printed without it; a LAT of exactly 0 reads
  // as "below".
  std::snprintf(note, sizeof note, ", chart datum LAT %d-%d (%.3f m %s the constants' datum)",
                d.from_year, d.to_year, std::abs(d.lat), d.lat > 0 ? "above" : "below");
  return note;
}

std::string FormatDatumsCsv(const TideDatums& d) {
  std::string text = "datum,value_m\n";
  char buf[64];
  for (const auto& [name, value] : DatumRows(d)) {
    // Values that would round to zero are printed as plain 0, so -0.0003 gives 0.000 and not
    // -0.000.
    std::snprintf(buf, sizeof buf, "%s,%.3f\n", name.c_str(),
                  std::abs(value) < 0.0005 ? 0.0 : value);
    text += buf;
  }
  text += "epoch," + std::to_string(d.from_year) + "-" + std::to_string(d.to_year) + "\n";
  return text;
}

}  // namespace hl::tides
