#pragma once
// What a last data window shows: one row per selected channel with its newest sample's date,
// time, reading and spread, and a quality block that is green while the spread lies within the
// channel's limits and red when it does not. Readings older than the Old Data Period turn red.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "displays/ActionFlags.h"
#include "displays/TextGrid.h"

namespace hl {

class Store;

// The quality of a spread against the channel's limits.
enum class Quality {
  kGood = 0,       // within Min and Max, either limit included
  kBad = 1,        // above Max or below Min
  kNotJudged = -1  // the spread or a limit does not read as a number, or there is no spread
};
Quality JudgeSpread(const std::string& spread, const std::string& max, const std::string& min);

class LastDataDisplay : public TextGrid {
 public:
  enum Column { kParameter, kDate, kTime, kReading, kSD, kQA };

  LastDataDisplay();

  // Rows for the selected channels among those the store knows, ascending, then DataUpdate.
  void SelectionUpdate(const ActionFlags& record, const Store& store, TDateTime now_local,
                       int64_t threshold_ms);
  // The stale and quality tests of every row, then each row's newest sample unless it is no data.
  void DataUpdate(const Store& store, TDateTime now_local, int64_t threshold_ms);
  // The stale test alone, painted on columns 1 to 4; true when a paint changed.
  bool StalePass(const Store& store, TDateTime now_local, int64_t threshold_ms);

  int DataUpdateFlag() const { return data_update_flag_; }
  const std::vector<int>& Channels() const { return channels_; }
  const std::array<int, kSensorEntries>& DataNumberArray() const { return data_numbers_; }
  const std::array<int, kSensorEntries>& OldDataArray() const { return old_data_; }
  const std::array<Quality, kSensorEntries>& QADataArray() const { return qa_; }
  int ResizeFlag() const { return resize_flag_; }
  void SetResizeFlag(int flag) { resize_flag_ = flag; }

 private:
  int data_update_flag_ = 0;
  int resize_flag_ = 0;
  std::vector<int> channels_;
  std::array<int, kSensorEntries> data_numbers_{};
  std::array<int, kSensorEntries> old_data_{};
  std::array<Quality, kSensorEntries> qa_{};
};

}  // namespace hl
