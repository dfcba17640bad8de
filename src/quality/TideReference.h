#pragma once
// The predicted tide a channel is judged against: the height at any instant.

#include <cmath>
#include <cstdint>

namespace hl {

class Predictions;

class TideReference {
 public:
  virtual ~TideReference() = default;
  // The predicted height at that instant (seconds since 1970 UTC) in the channel's units; NaN
  // where there is no prediction.
  virtual double PredictedAt(double unix_seconds) const = 0;
  // The heights at first, first - step, first - 2 step ... (count of them), into out.
  virtual void PredictedBack(double first, double step, int count, double* out) const {
    for (int j = 0; j < count; ++j) out[j] = PredictedAt(first - j * step);
  }
};

// One station's slot of the prediction tables: the height of the minute the instant falls in, as
// the surge channel takes it. NaN while the slot has no file. The tables outlive this.
class PredictionSlotReference final : public TideReference {
 public:
  PredictionSlotReference(const Predictions& predictions, int slot)
      : predictions_(predictions), slot_(slot) {}
  double PredictedAt(double unix_seconds) const override;
  void PredictedBack(double first, double step, int count, double* out) const override;

 private:
  bool InYear(double unix_seconds) const;
  const Predictions& predictions_;
  int slot_;
  // The UTC year the last instant fell in, so most look-ups need no calendar.
  mutable double year_start_ = 1;
  mutable double year_end_ = 0;
};

}  // namespace hl
