#pragma once
// What a simple display shows: the latest value text of one channel, red while it is stale.

#include <cstdint>
#include <string>

#include "base/DateTime.h"
#include "displays/ActionFlags.h"

namespace hl {

class Store;

class SimpleDisplay {
 public:
  // What the label shows while it has no value to show: no channel chosen yet, nothing received
  // for it, or text that is no number. Drawn in the stale colour.
  static constexpr char kNoValueText[] = "\u2014";
  // What the label shows for a sensor of a saved layout that is not fitted now, rather than
  // another channel's value.
  static constexpr char kNotFittedText[] = "channel not fitted";

  // Channel entry n: DataNumber becomes 2n - 1 and the record flags channel n alone.
  void ChooseChannel(int n, ActionFlags& record);
  // No channel: the sensor the window was saved with is not fitted. The label says so until a
  // channel is chosen.
  void ChooseNotFitted();
  bool NotFitted() const { return not_fitted_; }
  // Takes row 0 of DataNumber: the value text replaces the label's text, a no-data value keeps
  // the value shown before, and text that is no number shows no value; then the stale test sets
  // the text colour.
  void DataUpdate(const Store& store, TDateTime now_local, int64_t threshold_ms);
  // The stale test and the text colour alone, as the clock tick runs it while no sample comes.
  // True when the colour changed.
  bool StaleUpdate(const Store& store, TDateTime now_local, int64_t threshold_ms);
  // A font chosen by the user: its colour becomes the normal colour, and the label's colour
  // unless the value is stale (then it stays red until the next fresh sample).
  void SetFontColor(uint32_t color);

  const std::string& Text() const { return text_; }
  uint32_t TextColor() const { return text_color_; }
  int DataNumber() const { return data_number_; }
  uint32_t FontColor() const { return font_color_; }
  int64_t OldDataMSecs() const { return old_data_msecs_; }
  int OldDataArray() const { return old_data_; }
  // False while the label shows no value (kNoValueText).
  bool HasValue() const { return has_value_; }

 private:
  std::string text_ = kNoValueText;
  bool has_value_ = false;
  bool not_fitted_ = false;
  uint32_t text_color_ = 0;
  int data_number_ = 0;
  uint32_t font_color_ = 0;
  int64_t old_data_msecs_ = 0;
  int old_data_ = 0;
};

}  // namespace hl
