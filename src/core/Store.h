#pragma once
// The station and sensor store: five stations of fifteen sensor slots, the channels of the fitted
// slots, and each channel's history of values as formatted text with dates and times.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "core/LoggedSample.h"
#include "core/Sentence.h"

namespace hl {

class Predictions;

inline constexpr int kStations = 5;
inline constexpr int kSlotsPerStation = 15;
inline constexpr int kMaxChannels = 100;  // room of the channel table and the sensor menus
// Rows of history kept per channel at most: a day and more of samples a minute apart for
// every channel, while a typing slip in the configuration cannot exhaust the memory.
inline constexpr int kMaxViewPoints = 100000;
// The text, and the number, a cell holds for no data; any number of 9999 or more reads as no data
// (ReadLoggedValue, core/LogFileReader.h, is the one place that reads it).
inline constexpr char kNoDataText[] = "9999.999";
inline constexpr double kNoDataValue = 9999.999;
inline constexpr char kDefaultValueMask[] = "###0.000";
inline constexpr char kSpreadMask[] = "##0.000";

// Slot roles, the same for every station.
enum Slot : int {
  kSlotPredicted = 0,
  kSlotSurge = 1,
  kSlotTide = 2,  // the key slot: its time decides whether a sentence starts a new sample
  kSlotWindSpeed = 3,
  kSlotWindDirection = 5,
};

// What a slot measures, for channels whose slot carries no label of its own.
const char* SlotKindName(int slot);

struct SensorSlot {
  std::string fitted = "0";  // "1" when the sensor exists
  std::string label;
  std::string display_name;  // station name, a blank and the label
  std::string units;
  std::string output_format = kDefaultValueMask;
  int port_code = 1;  // 1 instrument port, 2 radio data port, 3 GPRS data port
  int column = 0;     // 0 without a channel, else the grid column of its value
  std::string max = "0.0";
  std::string min = "0.0";
  int local_update = 0;  // 1 when the channel has a daily file of its own
  bool IsFitted() const { return fitted == "1"; }
};

struct StationRecord {
  std::string name;
  // The serial number of the station's own instrument as last known (the configuration's
  // "Serial Number" of its section); empty when it is not known. Station 1's instrument is the one
  // the wizard interrogates: its serial number is InstrumentSettings' instead.
  std::string serial;
  std::array<SensorSlot, kSlotsPerStation> slots;
};

// A station's name begins the names of its channels' daily files. Why a name cannot be part of a
// file name in the data folder (a path separator, the ";" that ends the name part, a control
// character, only spaces or spaces at an end, "." or ".."); empty when it can. An empty name is
// a station without a name, which is allowed.
std::string StationNameProblem(std::string_view name);

struct SensorChannel {
  std::string full_name;  // "Pier Tide;M"
  std::string max = "0.0";
  std::string min = "0.0";
  std::string local_update = "0";
  int value_column = 0;
  int spread_column = 0;
  int station = 0;  // 1 to 5
  int slot = 0;     // 0 to 14
};

// What the store calls out to while filing: the log files, every consumer of logged samples and
// the displays.
class StoreListener {
 public:
  virtual ~StoreListener() = default;
  // Each sample of a row as the row is logged, channel by channel in channel order. The listener
  // may fill in what it adds (the quality flags) for the consumers after it.
  virtual void SampleLogged(LoggedSample& sample) = 0;
  // After the samples of a row: the backup file's row, which starts at that channel. The row is
  // the store's row 0 from that channel on (station 1's lists every station's channels).
  virtual void SaveBackupData(int channel) = 0;
  virtual void Update_Data() = 0;
};

class Store {
 public:
  Store();

  // Numbers the channels of the fitted slots, sizes the grid for view_points rows (1 to
  // kMaxViewPoints) and fills every cell with "9999.999" and the given local date and time of day.
  // When the memory for the grid cannot be had, it throws and the store stays as it was.
  void BuildStore(int view_points, const std::array<StationRecord, kStations>& stations,
                  TDateTime now_local);

  // Files one accepted sentence into the rows of its station. Stations outside 1 to 5 are ignored.
  // A sentence that starts a new sample first logs the previous one, channel by channel, unless
  // the channel's row 0 still holds the filling values: nothing has arrived for it yet.
  void StoreSample(const ParsedSample& sample, const LatestValues& latest);
  // Logs each station's newest sample, which is otherwise logged only when the next one begins:
  // at the shutdown and at the end of a replay. A sample is logged once: after this, the start of
  // the station's next sample (or another call) logs it no more.
  void LogPending();

  // Takes the names, labels and units of the stations for the channels already built, keeping
  // the grid: the interrogation may change a channel's units while the program runs. A station
  // record whose fitted slots differ from the store's changes nothing until the next build.
  void RenameChannels(const std::array<StationRecord, kStations>& stations);

  // New quality limits of channel k (from 0), as texts.
  void SetLimits(int k, const std::string& max, const std::string& min);

  void SetPredictions(const Predictions* predictions) { predictions_ = predictions; }
  void SetListener(StoreListener* listener) { listener_ = listener; }

  // The slot's value column, 0 when it is not fitted (or the station or slot is out of range).
  int ColumnOf(int station, int slot) const;
  // Moves the history of one channel (value column c, spread c + 1) down by one row.
  void ShiftColumn(int column);

  int ViewPoints() const { return rows_; }
  int ChannelCount() const { return static_cast<int>(channels_.size()); }
  int ColumnCount() const { return columns_; }
  // Entries from ChannelCount() to kMaxChannels - 1 are empty.
  const SensorChannel& Channel(int k) const;
  const std::string& ColumnMask(int column) const { return masks_[column]; }

  const std::string& Text(int row, int column) const { return text_[Index(row, column)]; }
  TDateTime Date(int row, int column) const { return date_[Index(row, column)]; }
  TDateTime Time(int row, int column) const { return time_[Index(row, column)]; }
  // Row 0 of channel k as a logged sample (without flags); an out-of-range k gives a sample of that
  // channel number with no value.
  LoggedSample SampleAt(int k) const;
  // True while the cell holds what BuildStore filled it with.
  bool HoldsFilling(int row, int column) const;
  // Writes one cell, as the remote import does.
  void SetCell(int row, int column, std::string text, TDateTime date, TDateTime time);

 private:
  // Each channel's rows live in a ring, so a shift moves one index instead of every row.
  size_t Index(int row, int column) const {
    const int h = heads_[static_cast<size_t>(column + 1) / 2];
    return static_cast<size_t>((h + row) % rows_) * static_cast<size_t>(columns_) +
           static_cast<size_t>(column);
  }
  void WriteSlot(int station, int slot, const std::string& value_text,
                 const std::string& spread_text, const ParsedSample& sample);
  void ShiftStation(int station);
  // Logs the station's row 0, as the start of its next sample does.
  void LogRow(int station);

  std::array<StationRecord, kStations> stations_;
  std::vector<SensorChannel> channels_;
  std::vector<std::string> masks_;
  std::vector<NumberMask> parsed_masks_;
  std::vector<NumberMask> tide_masks_;  // per station, whether its tide slot is fitted or not
  int rows_ = 0;
  int columns_ = 1;
  std::vector<int> heads_;                    // per channel, index 0 for column 0
  std::array<bool, kStations> row_logged_{};  // row 0 of the station logged by LogPending
  std::vector<std::string> text_;
  std::vector<TDateTime> date_;
  std::vector<TDateTime> time_;
  TDateTime fill_date_ = 0;
  TDateTime fill_time_ = 0;
  const Predictions* predictions_ = nullptr;
  StoreListener* listener_ = nullptr;
  NumberMask predicted_mask_{kDefaultValueMask};
  NumberMask spread_mask_{kSpreadMask};
  std::string scratch_tide_;
  std::string scratch_value_;
  std::string scratch_spread_;
};

// A value is stale when the local time exceeds its time stamp by more than the threshold (the old
// data period plus local minus UTC, so in effect the stamp is compared with UTC), in milliseconds.
bool IsStale(TDateTime now_local, TDateTime stamp, int64_t threshold_ms);

}  // namespace hl
