#pragma once
// The difference test of a pair of level sensors (a second tide slot, a radar beside a pressure
// sensor, or a followed station nearby): the two should differ by a constant (their datums,
// the water's density above a pressure sensor) plus noise, so the difference is compared with
// its own running median. A sensor that drifts, or steps, moves the difference away from the
// median; the weather and the tide move both sensors alike and do not.
//
// Each pair of samples gives 1 when |difference - running median| is within the suspect limit,
// 3 beyond it, 4 beyond the fail limit when there is one; 2 while the window holds fewer than
// kFewest differences, and when either value is missing. The median is that of the differences
// of the last window_seconds, this one included.
//
// The median over a day follows a drift with half a day's delay, so a drift of r per hour
// shows after about limit / r hours (3 cm at 1 cm an hour: 3 hours) and stays flagged while it
// goes on at more than 2 limit / window per hour (2.5 mm an hour for 3 cm over a day). A step
// is flagged until half of the window lies after it: the level-shift test says the rest.

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quality/QcFlags.h"

namespace hl {

struct DifferenceTest {
  std::string partner;  // the other sensor's channel name, as in its QC section's name
  double suspect = 0.03;
  std::optional<double> fail;
  double window_seconds = 86400;
  bool operator==(const DifferenceTest&) const = default;
};

class DifferenceQc {
 public:
  static constexpr size_t kFewest = 30;

  explicit DifferenceQc(const DifferenceTest& test = {}) : test_(test) {}
  void Reset(const DifferenceTest& test);

  // One pair: time in seconds since 1970, own and partner's values (NaN when missing), times
  // rising. Returns the flag of the pair.
  QcFlag Push(double time, double own, double partner);

  // The newest difference and the running median; nullopt before the first pair.
  std::optional<double> Difference() const { return last_; }
  std::optional<double> Median() const;

 private:
  DifferenceTest test_;
  std::deque<std::pair<double, double>> window_;  // (time, difference), oldest first
  std::vector<double> sorted_;                    // the window's differences, rising
  std::optional<double> last_;
};

// The partner's value at time t among its samples (times rising): the nearest one no more than
// max_seconds away; NaN when there is none.
double PartnerValueAt(const std::vector<double>& times, const std::vector<double>& values, double t,
                      double max_seconds);

// Sets the difference flag (and the aggregate again) of a series' records from the partner's
// samples, as the program does sample by sample.
void CheckDifferences(std::vector<QcRecord>& records, const std::vector<double>& partner_times,
                      const std::vector<double>& partner_values, const DifferenceTest& test);

// How far apart two samples of the pair may be taken.
inline constexpr double kPairSeconds = 60;

}  // namespace hl
