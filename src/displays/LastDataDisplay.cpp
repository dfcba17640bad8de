/*
 * Fills a text grid with the newest sample of each selected channel. SelectionUpdate rebuilds the
 * channel list and the rows, then calls DataUpdate, which judges the spreads, runs StalePass and
 * copies the cell texts. Row r belongs to channels_[r], while the flag arrays are indexed by
 * channel number minus one, so they do not move when the selection changes.
 */
#include "displays/LastDataDisplay.h"

#include <algorithm>

#include "base/NumberFormat.h"
#include "core/Store.h"
#include "displays/DisplayRules.h"

namespace hl {

// A spread of 9999 or more means no data and is not judged, rather than bad. With limits 0.5 and
// 0.1, spreads of 0.5 and 0.1 are good and 0.6 is bad.
Quality JudgeSpread(const std::string& spread, const std::string& max, const std::string& min) {
  double s = 0, high = 0, low = 0;
  // An unreadable limit is not taken for 0: only a hand-edited configuration holds one.
  if (ReadValueText(spread, s) != ValueReading::kValue || !ParseReal(max, high) ||
      !ParseReal(min, low))
    return Quality::kNotJudged;
  // Both limits 0 (the defaults) means none has been set: there is nothing to judge against.
  if (high == 0 && low == 0) return Quality::kNotJudged;
  return s > high || s < low ? Quality::kBad : Quality::kGood;
}

LastDataDisplay::LastDataDisplay() {
  headers_ = {"Parameter", "Date", "Time (UTC)", "Reading", "SD", "QA"};
  rows_.emplace_back(headers_.size());
  // Zero-filled entries would read as kGood, so channels not yet judged need this value set
  // explicitly.
  qa_.fill(Quality::kNotJudged);
}

void LastDataDisplay::SelectionUpdate(const ActionFlags& record, const Store& store,
                                      TDateTime now_local, int64_t threshold_ms) {
  data_update_flag_ = AnyChannelSelected(record) ? 1 : 0;
  channels_.clear();
  data_numbers_.fill(0);
  for (int n : SelectedChannels(record)) {
    if (n > store.ChannelCount()) continue;
    channels_.push_back(n);
    // Channel 3 has its reading in data number 5 and its spread in 6; an entry left at 0 marks a
    // channel that is not shown.
    data_numbers_[static_cast<size_t>(n - 1)] = 2 * n - 1;
  }
  Reset(headers_);
  // The header and one data row at least.
  for (size_t r = 0; r < std::max<size_t>(channels_.size(), 1); ++r)
    rows_.emplace_back(headers_.size());
  for (size_t r = 0; r < channels_.size(); ++r)
    At(static_cast<int>(r), kParameter).text = store.Channel(channels_[r] - 1).full_name;
  // Must come after the rows are built, because both the stale pass and the copying address one
  // row per channel.
  DataUpdate(store, now_local, threshold_ms);
  resize_flag_ = 0;
}

// The flag in old_data_ is refreshed on every call, but the grid reports a change only when a
// paint really differs, so repeated calls cause no needless redraw.
bool LastDataDisplay::StalePass(const Store& store, TDateTime now_local, int64_t threshold_ms) {
  bool changed = false;
  for (size_t r = 0; r < channels_.size(); ++r) {
    const int n = channels_[r];
    const bool stale = IsStale(now_local, SampleStamp(store, 2 * n - 1), threshold_ms);
    old_data_[static_cast<size_t>(n - 1)] = stale ? 1 : 0;
    const CellPaint paint = stale ? CellPaint::kStale : CellPaint::kNormal;
    // Relies on the column order of the enum: the parameter name and the quality cell lie outside
    // this span and keep their own paint.
    for (int c = kDate; c <= kSD; ++c) {
      GridCell& cell = At(static_cast<int>(r), c);
      if (cell.paint == paint) continue;
      cell.paint = paint;
      changed = true;
    }
  }
  if (changed) Changed(0, RowCount() - 1);
  return changed;
}

// Judgement and stale test run for each channel before the copying, so they are brought up to date
// even for a row whose newest reading is no data and whose texts therefore stay.
void LastDataDisplay::DataUpdate(const Store& store, TDateTime now_local, int64_t threshold_ms) {
  for (int n : channels_) {
    const SensorChannel& channel = store.Channel(n - 1);
    qa_[static_cast<size_t>(n - 1)] = JudgeSpread(store.Text(0, 2 * n), channel.max, channel.min);
  }
  StalePass(store, now_local, threshold_ms);
  if (data_update_flag_ != 1) return;
  for (size_t r = 0; r < channels_.size(); ++r) {
    const int n = channels_[r];
    const int d = 2 * n - 1;
    // No data, or text that is no number, leaves the row as it was.
    if (ReadValueText(store.Text(0, d)) != ValueReading::kValue) continue;
    const int row = static_cast<int>(r);
    At(row, kDate).text = FormatDate(store.Date(0, d));
    At(row, kTime).text = FormatTime(store.Time(0, d));
    At(row, kReading).text = store.Text(0, d);
    const std::string& spread = store.Text(0, d + 1);
    // An unusable spread blanks the cell instead of leaving the previous sample's spread beside
    // the new reading.
    At(row, kSD).text = ReadValueText(spread) == ValueReading::kValue ? spread : std::string();
    GridCell& qa = At(row, kQA);
    switch (qa_[static_cast<size_t>(n - 1)]) {
      case Quality::kGood:
        qa = {"0", CellPaint::kQaGood};
        break;
      case Quality::kBad:
        qa = {"1", CellPaint::kQaBad};
        break;
      case Quality::kNotJudged:
        qa = {"", CellPaint::kNormal};
        break;
    }
  }
  if (!channels_.empty()) Changed(0, RowCount() - 1);
}

}  // namespace hl
