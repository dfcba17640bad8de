#pragma once
// What the two chart axis dialogs decide. One outcome serves every chart window and outlives
// each use: a range fixed in one window is offered again in the next one's dialog.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/DateTime.h"

namespace hl {

// The range an axis takes after its dialog has closed.
struct AxisRange {
  bool automatic = true;
  double min = 0;
  double max = 0;
  bool operator==(const AxisRange&) const = default;
};

// The texts the value dialog's fields show.
struct ScaleTexts {
  std::string minimum;
  std::string maximum;
};

class AxisDialogOutcome {
 public:
  // The value dialog opens on the clicked axis: its fields show the axis's range as it stands,
  // at the axis's precision (decimals). "OK" with the fields as offered leaves an automatic
  // axis automatic.
  ScaleTexts OfferScale(const AxisRange& current, int decimals);
  // "OK" of the value dialog. The minimum is read first, then the maximum; the first text that
  // is not a number makes "OK" fail with its error message, keeping whatever was read before it
  // and leaving the automatic flag as it was.
  std::optional<std::string> AcceptScale(std::string_view minimum, std::string_view maximum);
  // The time dialog opens on the clicked axis's range (whole seconds), or on now when the axis
  // has none yet. "OK" with the pickers as offered leaves an automatic axis following the data.
  std::pair<TDateTime, TDateTime> OfferTime(const AxisRange& current, TDateTime now);
  // "OK" of the time dialog.
  void AcceptTime(TDateTime earliest, TDateTime latest);
  // "Auto" or Escape.
  void AutoScale() { value_auto_ = true; }
  void AutoTime() { time_auto_ = true; }

  // What the clicked axis becomes. A range given upside down is turned round; a time range of a
  // single moment is widened to the minute around it, so the axis can still be drawn.
  AxisRange ValueRange() const;
  AxisRange TimeRange() const;

  double ValueMinimum() const { return value_min_; }
  double ValueMaximum() const { return value_max_; }

 private:
  bool value_auto_ = true;
  double value_min_ = 0;
  double value_max_ = 25;
  bool time_auto_ = true;
  TDateTime time_min_ = 0;
  TDateTime time_max_ = 0;
  // What the last showing offered, and whether the axis was automatic then.
  std::optional<ScaleTexts> offered_scale_;
  std::optional<std::pair<TDateTime, TDateTime>> offered_time_;
};

// A number as an edit holds it: optional blanks around, an optional sign, digits with at most one
// decimal point ("." whatever the locale). Anything else gives nothing.
std::optional<double> ReadAxisNumber(std::string_view text);
// The message a failed conversion shows: '<text>' is not a valid number.
std::string NotANumberMessage(std::string_view text);

}  // namespace hl
