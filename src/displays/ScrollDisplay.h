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
  // The top row's stale colours, then every sample of the selected channels not listed yet, in
  // time order, one row per sample time; a later sentence of the time listed last corrects it.
  void DataUpdate(const Store& store, TDateTime now_local, int64_t threshold_ms);
  // The stale test of every selected channel, painted on the top row; true when a paint changed.
  bool StalePass(const Store& store, TDateTime now_local, int64_t threshold_ms);

  // "Open Data File": the file's lines, newest on top, in place of the live rows, which stay away
  // until a channel entry is toggled again. The newest "View Points" - 1 lines remain.
  // The program's own daily and backup files are listed with a column per channel, read as the
  // graph window reads them; other files by the instrument's layouts. A file that gives no row
  // is invalid.
  FileOutcome OpenFile(const std::string& path, int view_points);
  // The year two-digit years in a file are placed around.
  void SetCurrentYear(int year) { current_year_ = year; }

  int DataUpdateFlag() const { return data_update_flag_; }
  bool InFileView() const { return file_view_; }
  FileLayout Layout() const { return layout_; }
  const std::vector<int>& Channels() const { return channels_; }
  const std::array<int, kSensorEntries>& DataNumberArray() const { return data_numbers_; }
  const std::array<int, kSensorEntries>& OldDataArray() const { return old_data_; }
  // 0 when the columns are to be sized to their contents at the next update.
  int ResizeFlag() const { return resize_flag_; }
  // The rows at the top that the last DataUpdate wrote (new rows and a row filled in).
  int RowsWritten() const { return rows_written_; }
  void SetResizeFlag(int flag) { resize_flag_ = flag; }

 private:
  struct Entry {
    int i;    // rank among the selected channels
    int row;  // history row
  };
  void WriteSample(int i, const Store& store, int row, int data_number, int grid_row);
  // The grid row of a sample time, inserted in time order when there is none yet.
  int RowFor(TDateTime stamp, TDateTime date, TDateTime time);
  bool ReadFileLine(const std::string& line, int columns, std::vector<std::string>& cells) const;
  // Lists a daily or backup file; false when the file is neither.
  bool ListOwnFile(const std::string& path, int view_points, FileOutcome& outcome);

  int current_year_ = 2000;
  int data_update_flag_ = 0;
  bool file_view_ = false;
  FileLayout layout_ = FileLayout::kStandard;
  int rows_written_ = 0;
  int resize_flag_ = 0;
  std::vector<int> channels_;  // 1-based, ascending
  std::array<int, kSensorEntries> data_numbers_{};
  std::array<int, kSensorEntries> old_data_{};
  // Per channel the sample time (date and time of day, whole seconds) last listed; none at first.
  std::array<TDateTime, kSensorEntries> times_{};
};

}  // namespace hl
