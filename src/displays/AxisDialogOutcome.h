#pragma once
// What the two chart axis dialogs decide. One outcome serves every chart window and outlives
// each use: a range fixed in one window is offered again in the next one's dialog.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/DateTime.h"

namespace hl {

// The range an axis takes after its dialog has closed.
struct AxisRange {
  bool automatic = true;
  double min = 0;
  double max = 0;
  bool operator==(const AxisRange&) const = default;
};

class AxisDialogOutcome {
 public:
  // "OK" of the value dialog. The minimum is read first, then the maximum; the first text that
  // is not a whole number makes "OK" fail with its error message, keeping whatever was read
  // before it and leaving the automatic flag as it was.
  std::optional<std::string> AcceptScale(std::string_view minimum, std::string_view maximum);
  // "OK" of the time dialog.
  void AcceptTime(TDateTime earliest, TDateTime latest);
  // "Auto" or Escape.
  void AutoScale() { value_auto_ = true; }
  void AutoTime() { time_auto_ = true; }

  // What the clicked axis becomes. A range given upside down is turned round; a time range of a
  // single moment is widened to the minute around it, so the axis can still be drawn.
  AxisRange ValueRange() const;
  AxisRange TimeRange() const;

  int32_t ValueMinimum() const { return value_min_; }
  int32_t ValueMaximum() const { return value_max_; }

 private:
  bool value_auto_ = true;
  int32_t value_min_ = 0;
  int32_t value_max_ = 25;
  bool time_auto_ = true;
  TDateTime time_min_ = 0;
  TDateTime time_max_ = 0;
};

// A whole number as an edit holds it: optional blanks around, an optional sign, digits. Anything
// else, or a value outside 32 bits, gives nothing.
std::optional<int32_t> ReadWholeNumber(std::string_view text);
// The message a failed conversion shows: '<text>' is not a valid integer value.
std::string NotAnIntegerMessage(std::string_view text);

}  // namespace hl
