#pragma once
// The observed series of a graph or prediction window: one per selected channel, fed from the
// sample history, and for a window that shows a longer time, from the files before it. Points
// keep their arrival order; a series holds at most "View Points" + 1 of them, the oldest going
// first, unless it keeps a time span.

#include <array>
#include <deque>
#include <functional>
#include <vector>

#include "base/DateTime.h"
#include "displays/ActionFlags.h"

namespace hl {

class Store;

struct ChartPoint {
  TDateTime x = 0;  // local date-time, whole seconds
  double y = 0;
  bool operator==(const ChartPoint&) const = default;
};

class GraphSeries {
 public:
  // Rebuilds the series list from the record: one series per selected channel among the
  // channel_count known, ascending. The per-channel times last taken are kept.
  void SelectionUpdate(const ActionFlags& record, int channel_count);
  // Oldest row first, then the newest; nothing while no channel is selected.
  void InitialUpdate(const Store& store);
  // Every row of each selected channel newer than its point taken last, oldest first.
  void DataUpdate(const Store& store);
  // Drops every point; the times last taken stay.
  void ClearPoints();
  // Older points of series s (read from the files), oldest first: those before the series'
  // first point go in front of it.
  void PrependHistory(int s, const std::vector<ChartPoint>& older);
  // Points at or after t stay whatever "View Points" says: a window that shows a day keeps
  // the day. Before any call (or with a negative t) a series holds "View Points" + 1 points.
  void KeepSince(TDateTime t) { keep_since_ = t; }

  int DataUpdateFlag() const { return data_update_flag_; }
  const std::vector<int>& Channels() const { return channels_; }  // channel numbers, 1-based
  int Count() const { return static_cast<int>(points_.size()); }
  const std::deque<ChartPoint>& Points(int s) const { return points_[static_cast<size_t>(s)]; }
  const std::array<int, kSensorEntries>& DataNumberArray() const { return data_numbers_; }

  // What happened to series s, for a window that mirrors the points into its chart.
  std::function<void(int s)> on_remove_oldest;
  std::function<void(int s, const ChartPoint& point)> on_append;

 private:
  void AddSample(const Store& store, int s, int row);

  int data_update_flag_ = 0;
  TDateTime keep_since_ = -1;
  std::vector<int> channels_;
  std::vector<std::deque<ChartPoint>> points_;
  std::array<int, kSensorEntries> data_numbers_{};
  // The sample time (date and time of day as the store holds them) last taken per channel; none
  // at first.
  std::array<TDateTime, kSensorEntries> times_ = [] {
    std::array<TDateTime, kSensorEntries> none;
    none.fill(-1);
    return none;
  }();
};

}  // namespace hl
