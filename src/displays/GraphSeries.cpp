#include "displays/GraphSeries.h"

#include <algorithm>

#include "core/Store.h"
#include "displays/DisplayRules.h"

namespace hl {

void GraphSeries::SelectionUpdate(const ActionFlags& record, int channel_count) {
  data_update_flag_ = AnyChannelSelected(record) ? 1 : 0;
  channels_.clear();
  data_numbers_.fill(0);
  for (int n : SelectedChannels(record)) {
    if (n > channel_count) continue;
    channels_.push_back(n);
    data_numbers_[static_cast<size_t>(n - 1)] = 2 * n - 1;
  }
  points_.assign(channels_.size(), {});
}

void GraphSeries::InitialUpdate(const Store& store) {
  if (data_update_flag_ != 1) return;
  for (int r = store.ViewPoints() - 1; r >= 0; --r)
    for (int s = 0; s < Count(); ++s) AddSample(store, s, r);
}

void GraphSeries::DataUpdate(const Store& store) {
  if (data_update_flag_ != 1 || store.ViewPoints() < 1) return;
  for (int s = 0; s < Count(); ++s) {
    const int n = channels_[static_cast<size_t>(s)];
    const int column = 2 * n - 1;
    if (column >= store.ColumnCount()) continue;
    // Every row newer than the point taken last, oldest first: an import pass files many rows
    // before the windows hear of it.
    const TDateTime last = times_[static_cast<size_t>(n - 1)];
    TDateTime previous = -1;
    int fresh = 0;
    for (; fresh < store.ViewPoints(); ++fresh) {
      const TDateTime stamp = store.Date(fresh, column) + store.Time(fresh, column);
      if (stamp <= last || stamp == previous) break;
      previous = stamp;
    }
    for (int row = std::max(fresh, 1) - 1; row >= 0; --row) AddSample(store, s, row);
  }
}

void GraphSeries::ClearPoints() {
  for (auto& points : points_) points.clear();
}

void GraphSeries::PrependHistory(int s, const std::vector<ChartPoint>& older) {
  if (s < 0 || s >= Count()) return;
  auto& points = points_[static_cast<size_t>(s)];
  auto end = older.end();
  if (!points.empty())
    end = std::lower_bound(older.begin(), older.end(), points.front().x,
                           [](const ChartPoint& p, TDateTime x) { return p.x < x; });
  points.insert(points.begin(), older.begin(), end);
}

void GraphSeries::AddSample(const Store& store, int s, int row) {
  const int n = channels_[static_cast<size_t>(s)];
  const int column = 2 * n - 1;
  if (column >= store.ColumnCount()) return;
  // A repeat is the same cell time as taken last, to the millisecond the store holds; the point
  // stands at the whole second the printed stamp shows.
  // A cell still holding what the store was built with is no sample: taking its time would turn
  // away a first sample of that same second.
  if (store.HoldsFilling(row, column)) return;
  TDateTime& last = times_[static_cast<size_t>(n - 1)];
  const TDateTime stamp = store.Date(row, column) + store.Time(row, column);
  if (stamp == last) return;
  last = stamp;

  auto& points = points_[static_cast<size_t>(s)];
  while (static_cast<int>(points.size()) > store.ViewPoints() &&
         !(keep_since_ >= 0 && points.front().x >= keep_since_)) {
    points.pop_front();
    if (on_remove_oldest) on_remove_oldest(s);
  }
  const std::string& text = store.Text(row, column);
  double value = 0;
  switch (ReadValueText(text, value)) {
    case ValueReading::kNoData:
      return;
    case ValueReading::kValue:
      break;
    case ValueReading::kNotNumber:
      value = kNoDataValue;
      break;
  }
  points.push_back({WholeSeconds(store.Date(row, column), store.Time(row, column)), value});
  if (on_append) on_append(s, points.back());
}

}  // namespace hl
