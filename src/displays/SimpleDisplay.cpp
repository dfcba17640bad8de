#include "displays/SimpleDisplay.h"

#include "core/Store.h"
#include "displays/DisplayRules.h"

namespace hl {

void SimpleDisplay::ChooseChannel(int n, ActionFlags& record) {
  not_fitted_ = false;
  data_number_ = 2 * n - 1;
  SelectOnly(record, n);
}

bool SimpleDisplay::StaleUpdate(const Store& store, TDateTime now_local, int64_t threshold_ms) {
  // A channel that is no longer configured (a layout saved with more channels than the store has
  // now) reads as an empty cell stamped at day 0: stale, and not a number.
  const bool known = data_number_ >= 0 && data_number_ < store.ColumnCount();
  const TDateTime stamp = known ? SampleStamp(store, data_number_) : 0.0;
  old_data_msecs_ = ToMilliseconds(stamp);
  old_data_ = IsStale(now_local, stamp, threshold_ms) ? 1 : 0;
  // The normal colour is kept apart from the red, so a red chosen as the normal colour is not
  // lost and a colour chosen while stale does not show until the value is fresh again.
  const uint32_t color = old_data_ == 1 || !has_value_ ? kStaleColor : font_color_;
  const bool changed = color != text_color_;
  text_color_ = color;
  return changed;
}

void SimpleDisplay::ChooseNotFitted() {
  not_fitted_ = true;
  data_number_ = -1;
  text_ = kNotFittedText;
  has_value_ = false;
}

void SimpleDisplay::DataUpdate(const Store& store, TDateTime now_local, int64_t threshold_ms) {
  if (not_fitted_) {
    StaleUpdate(store, now_local, threshold_ms);
    return;
  }
  const bool known = data_number_ >= 0 && data_number_ < store.ColumnCount();
  const std::string value = known ? store.Text(0, data_number_) : std::string();
  switch (ReadValueText(value)) {
    case ValueReading::kValue:
      text_ = value;
      has_value_ = true;
      break;
    case ValueReading::kNoData:
      break;
    case ValueReading::kNotNumber:
      text_ = kNoValueText;
      has_value_ = false;
      break;
  }
  StaleUpdate(store, now_local, threshold_ms);
}

void SimpleDisplay::SetFontColor(uint32_t color) {
  font_color_ = color;
  if (old_data_ == 0 && has_value_) text_color_ = color;
}

}  // namespace hl
