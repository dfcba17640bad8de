#include "core/Store.h"

#include <algorithm>

#include "prediction/PredictionSeries.h"

namespace hl {

std::string StationNameProblem(std::string_view name) {
  if (name.empty()) return {};
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "holds a control character, which cannot be in a file name";
    if (c == '/' || c == '\\' || c == ';' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|')
      return std::string("holds \"") + c + "\", which cannot be in a file name";
  }
  if (name.find_first_not_of(' ') == std::string_view::npos) return "is only spaces";
  if (name.front() == ' ' || name.back() == ' ') return "begins or ends with a space";
  if (name == "." || name == "..") return "is not a file name";
  return {};
}
namespace {
const SensorChannel kEmptyChannel{};

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}
}  // namespace

const char* SlotKindName(int slot) {
  static constexpr const char* kNames[kSlotsPerStation] = {"Predicted Tide",
                                                           "Surge",
                                                           "Tide",
                                                           "Wind Speed",
                                                           "Wind Speed 2",
                                                           "Wind Direction",
                                                           "Air Pressure",
                                                           "Air Temperature",
                                                           "Temperature 2",
                                                           "Weather 7",
                                                           "Probe 1",
                                                           "Probe 2",
                                                           "Tide Auxiliary 1",
                                                           "Tide Auxiliary 2",
                                                           "Spare"};
  return slot >= 0 && slot < kSlotsPerStation ? kNames[slot] : "";
}

Store::Store() {
  BuildStore(1, {}, 0.0);
}

namespace {
// The name of a slot as windows and files show it: the label, or what the slot measures.
std::string SlotName(const StationRecord& station, int i) {
  const SensorSlot& slot = station.slots[static_cast<size_t>(i)];
  const std::string label =
      slot.IsFitted() && IsBlank(slot.label) ? std::string(SlotKindName(i)) : slot.label;
  return station.name + " " + label;
}
}  // namespace

void Store::RenameChannels(const std::array<StationRecord, kStations>& stations) {
  for (int s = 0; s < kStations; ++s)
    for (int i = 0; i < kSlotsPerStation; ++i)
      if (stations[s].slots[i].IsFitted() != stations_[s].slots[i].IsFitted()) return;
  for (SensorChannel& ch : channels_) {
    const StationRecord& from = stations[static_cast<size_t>(ch.station - 1)];
    StationRecord& to = stations_[static_cast<size_t>(ch.station - 1)];
    SensorSlot& slot = to.slots[static_cast<size_t>(ch.slot)];
    to.name = from.name;
    slot.label = from.slots[static_cast<size_t>(ch.slot)].label;
    slot.units = from.slots[static_cast<size_t>(ch.slot)].units;
    slot.display_name = SlotName(to, ch.slot);
    ch.full_name = slot.display_name + ";" + slot.units;
  }
}

void Store::SetLimits(int k, const std::string& max, const std::string& min) {
  if (k < 0 || k >= ChannelCount()) return;
  SensorChannel& ch = channels_[static_cast<size_t>(k)];
  ch.max = max;
  ch.min = min;
  SensorSlot& slot =
      stations_[static_cast<size_t>(ch.station - 1)].slots[static_cast<size_t>(ch.slot)];
  slot.max = max;
  slot.min = min;
}

void Store::BuildStore(int view_points, const std::array<StationRecord, kStations>& stations,
                       TDateTime now_local) {
  // Everything is built aside and taken over at the end, so a failed allocation leaves the counts,
  // the channels and the cells of the store as they were, in step with each other.
  std::array<StationRecord, kStations> new_stations = stations;
  std::vector<SensorChannel> channels;
  std::vector<std::string> masks(1, kDefaultValueMask);
  for (int s = 1; s <= kStations; ++s) {
    StationRecord& station = new_stations[s - 1];
    for (int i = 0; i < kSlotsPerStation; ++i) {
      SensorSlot& slot = station.slots[i];
      // A fitted slot without a label (the interrogation marks slots fitted and names none)
      // still needs a name that says what it measures: the daily files and the menus use it.
      slot.display_name = SlotName(station, i);
      slot.column = 0;
      if (!slot.IsFitted()) continue;
      const int k = static_cast<int>(channels.size());
      slot.column = 2 * k + 1;
      SensorChannel ch;
      ch.full_name = slot.display_name + ";" + slot.units;
      // An empty limit means 0.0 (the default the channel already holds).
      if (!slot.max.empty()) ch.max = slot.max;
      if (!slot.min.empty()) ch.min = slot.min;
      if (slot.local_update == 1) ch.local_update.assign(1, '1');
      ch.value_column = 2 * k + 1;
      ch.spread_column = 2 * k + 2;
      ch.station = s;
      ch.slot = i;
      channels.push_back(std::move(ch));
      masks.push_back(slot.output_format);
      masks.push_back(slot.output_format);
    }
  }
  std::vector<NumberMask> parsed_masks;
  parsed_masks.reserve(masks.size());
  for (const auto& m : masks) parsed_masks.emplace_back(m);
  std::vector<NumberMask> tide_masks;
  tide_masks.reserve(new_stations.size());
  for (const StationRecord& station : new_stations)
    tide_masks.emplace_back(station.slots[kSlotTide].output_format);
  const int rows = std::clamp(view_points, 1, kMaxViewPoints);
  const int columns = 2 * static_cast<int>(channels.size()) + 1;
  std::vector<int> heads(channels.size() + 1, 0);
  const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  const TDateTime fill_date = DatePart(now_local);
  const TDateTime fill_time = TimePart(now_local);
  std::vector<std::string> text(cells, kNoDataText);
  std::vector<TDateTime> date(cells, fill_date);
  std::vector<TDateTime> time(cells, fill_time);

  stations_ = std::move(new_stations);
  channels_ = std::move(channels);
  masks_ = std::move(masks);
  parsed_masks_ = std::move(parsed_masks);
  tide_masks_ = std::move(tide_masks);
  heads_ = std::move(heads);
  row_logged_ = {};
  text_ = std::move(text);
  date_ = std::move(date);
  time_ = std::move(time);
  fill_date_ = fill_date;
  fill_time_ = fill_time;
  rows_ = rows;
  columns_ = columns;
}

const SensorChannel& Store::Channel(int k) const {
  if (k < 0 || k >= ChannelCount()) return kEmptyChannel;
  return channels_[k];
}

int Store::ColumnOf(int station, int slot) const {
  if (station < 1 || station > kStations || slot < 0 || slot >= kSlotsPerStation) return 0;
  return stations_[station - 1].slots[slot].column;
}

void Store::ShiftColumn(int column) {
  if (column < 1 || column >= columns_) return;
  const int value_column = column % 2 == 1 ? column : column - 1;
  int& head = heads_[static_cast<size_t>(value_column + 1) / 2];
  // The ring turns back by one: the physical row that held the oldest sample becomes row 0 and
  // gets a copy of the previous row 0, which is now row 1.
  head = (head + rows_ - 1) % rows_;
  if (rows_ == 1) return;
  for (int c : {value_column, value_column + 1}) {
    const size_t to = Index(0, c), from = Index(1, c);
    text_[to] = text_[from];
    date_[to] = date_[from];
    time_[to] = time_[from];
  }
}

bool Store::HoldsFilling(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return false;
  const size_t i = Index(row, column);
  return date_[i] == fill_date_ && time_[i] == fill_time_ && text_[i] == kNoDataText;
}

void Store::SetCell(int row, int column, std::string text, TDateTime date, TDateTime time) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  const size_t i = Index(row, column);
  text_[i] = std::move(text);
  date_[i] = date;
  time_[i] = time;
}

void Store::ShiftStation(int station) {
  for (int slot = 0; slot <= 13; ++slot) {
    const int c = ColumnOf(station, slot);
    if (c != 0) ShiftColumn(c);
  }
}

void Store::WriteSlot(int station, int slot, const std::string& value_text,
                      const std::string& spread_text, const ParsedSample& sample) {
  const int c = ColumnOf(station, slot);
  if (c == 0) return;
  const size_t v = Index(0, c), s = Index(0, c + 1);
  text_[v] = value_text;
  text_[s] = spread_text;
  date_[v] = sample.date;
  time_[v] = sample.time;
}

void Store::StoreSample(const ParsedSample& sample, const LatestValues& latest) {
  const int s = sample.station;
  if (s < 1 || s > kStations) return;
  const int key_column = ColumnOf(s, kSlotTide);
  // Without a fitted tide slot there is no row time to compare with, so every sentence of the
  // station starts a new sample. The date counts too: a sample a whole number of days after the
  // previous one is another sample.
  if (key_column == 0 || sample.time != time_[Index(0, key_column)] ||
      sample.date != date_[Index(0, key_column)]) {
    if (!row_logged_[static_cast<size_t>(s - 1)]) LogRow(s);
    row_logged_[static_cast<size_t>(s - 1)] = false;
    ShiftStation(s);
  }

  const NumberMask& tide_mask = tide_masks_[static_cast<size_t>(s - 1)];
  const auto mask_of = [&](int slot) -> const NumberMask& {
    return parsed_masks_[static_cast<size_t>(ColumnOf(s, slot))];
  };

  // Tide level.
  std::string& tide_text = scratch_tide_;
  tide_text.clear();
  tide_mask.FormatTo(latest.pairs[0].value, tide_text);
  scratch_spread_.clear();
  spread_mask_.FormatTo(latest.pairs[0].spread, scratch_spread_);
  WriteSlot(s, kSlotTide, tide_text, scratch_spread_, sample);

  // Predicted tide and surge; the surge is worked out from the tide level as stored.
  const double predicted = predictions_ ? predictions_->PredictedHeightAt(s, sample.instant) : 0.0;
  static const std::string kZeroSpread = "0.000";
  scratch_value_.clear();
  predicted_mask_.FormatTo(predicted, scratch_value_);
  WriteSlot(s, kSlotPredicted, scratch_value_, kZeroSpread, sample);
  double stored_tide = latest.pairs[0].value;
  ParseReal(tide_text, stored_tide);
  scratch_value_.clear();
  tide_mask.FormatTo(stored_tide - predicted, scratch_value_);
  WriteSlot(s, kSlotSurge, scratch_value_, kZeroSpread, sample);

  // Weather, probe and auxiliary values: pairs 1 to 11 into slots 3 to 13.
  for (int slot = 3; slot <= 13; ++slot) {
    if (ColumnOf(s, slot) == 0) continue;
    const ValuePair& pair = latest.pairs[static_cast<size_t>(slot - 2)];
    scratch_value_.clear();
    mask_of(slot).FormatTo(pair.value, scratch_value_);
    scratch_spread_.clear();
    spread_mask_.FormatTo(pair.spread, scratch_spread_);
    WriteSlot(s, slot, scratch_value_, scratch_spread_, sample);
  }

  if (listener_) listener_->Update_Data();
}

LoggedSample Store::SampleAt(int k) const {
  LoggedSample sample;
  sample.channel = k;
  if (k < 0 || k >= ChannelCount()) return sample;
  const SensorChannel& ch = channels_[static_cast<size_t>(k)];
  const size_t v = Index(0, ch.value_column), sd = Index(0, ch.spread_column);
  sample.station = ch.station;
  sample.date = date_[v];
  sample.time = time_[v];
  sample.text = text_[v];
  sample.spread_text = text_[sd];
  // Read once here from the text as written, so every consumer has the number the files show.
  sample.value = LoggedValueOf(sample.text);
  sample.spread = LoggedValueOf(sample.spread_text);
  return sample;
}

void Store::LogRow(int s) {
  if (!listener_) return;
  int first = 0;  // the station's first channel whose row 0 holds a sample
  for (int slot = 0; slot <= 13; ++slot) {
    const int c = ColumnOf(s, slot);
    if (c == 0 || HoldsFilling(0, c)) continue;
    LoggedSample sample = SampleAt((c - 1) / 2);
    listener_->SampleLogged(sample);
    if (first == 0) first = c;
  }
  // The backup row starts at the predicted slot; a station without one starts at its first
  // channel that holds a sample.
  const int c0 = ColumnOf(s, kSlotPredicted);
  if (c0 != 0) {
    if (!HoldsFilling(0, c0)) listener_->SaveBackupData((c0 - 1) / 2);
  } else if (first != 0) {
    listener_->SaveBackupData((first - 1) / 2);
  }
}

void Store::LogPending() {
  for (int s = 1; s <= kStations; ++s) {
    if (row_logged_[static_cast<size_t>(s - 1)]) continue;
    LogRow(s);
    row_logged_[static_cast<size_t>(s - 1)] = true;
  }
}

bool IsStale(TDateTime now_local, TDateTime stamp, int64_t threshold_ms) {
  return ToMilliseconds(now_local) > ToMilliseconds(stamp) + threshold_ms;
}

}  // namespace hl
