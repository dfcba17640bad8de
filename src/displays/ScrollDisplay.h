#pragma once
// What a scroll window lists: one row per sample time, newest on top, with the date, the time and
// the value and spread of every selected channel; or, instead, the lines of a data file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "displays/ActionFlags.h"
#include "displays/TextGrid.h"

namespace hl {

class Store;

class ScrollDisplay : public TextGrid {
 public:
  // Live rows are capped at two days of one-minute samples; the history fill keeps at most
  // "View Points" - 1 rows, as before.
  static constexpr int kMaxLiveRows = 2880;
  // A longer line cannot be a line of a data file.
  static constexpr size_t kMaxFileLine = 64 * 1024;

  enum class FileOutcome { kRead, kInvalidData, kNotOpened };
  enum class FileLayout { kStandard, kWaterTemperature };

  ScrollDisplay();

  // Channel entry n toggles channel n in the record; true when it is selected afterwards. The
  // caller runs SelectionUpdate next.
  static bool ToggleEntry(int n, ActionFlags& record);
  // Rebuilds the columns from the record (Date, Time, then caption and "SD" per selected channel
  // among those the store knows, ascending) and fills them from the history.
  void SelectionUpdate(const ActionFlags& record, const Store& store);
  // The history, oldest first: one row per distinct sample time that has a value, at most
  // "View Points" - 1 of them.
  void InitialUpdate(const Store& store);
  // Row 0 of every selected channel: the top row's stale colours, then a new row (or the top row,
  // for a second channel of the same time) for each channel with a new sample time.
  void DataUpdate(const Store& store, TDateTime now_local, int64_t threshold_ms);
  // The stale test of every selected channel, painted on the top row; true when a paint changed.
  bool StalePass(const Store& store, TDateTime now_local, int64_t threshold_ms);

  // "Open Data File": the file's lines, newest on top, in place of the live rows, which stay away
  // until a channel entry is toggled again. The newest "View Points" - 1 lines remain.
  FileOutcome OpenFile(const std::string& path, int view_points);

  int DataUpdateFlag() const { return data_update_flag_; }
  bool InFileView() const { return file_view_; }
  FileLayout Layout() const { return layout_; }
  const std::vector<int>& Channels() const { return channels_; }
  const std::array<int, kSensorEntries>& DataNumberArray() const { return data_numbers_; }
  const std::array<int, kSensorEntries>& OldDataArray() const { return old_data_; }
  // 0 when the columns are to be sized to their contents at the next update.
  int ResizeFlag() const { return resize_flag_; }
  void SetResizeFlag(int flag) { resize_flag_ = flag; }

 private:
  void WriteSample(int i, const Store& store, int row, int data_number);
  bool ReadFileLine(const std::string& line, int columns, std::vector<std::string>& cells) const;

  int data_update_flag_ = 0;
  bool file_view_ = false;
  FileLayout layout_ = FileLayout::kStandard;
  int resize_flag_ = 0;
  std::vector<int> channels_;  // 1-based, ascending
  std::array<int, kSensorEntries> data_numbers_{};
  std::array<int, kSensorEntries> old_data_{};
  // Per channel the sample time (date and time of day, whole seconds) last listed; none at first.
  std::array<TDateTime, kSensorEntries> times_{};
};

}  // namespace hl
