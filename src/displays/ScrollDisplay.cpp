#include "displays/ScrollDisplay.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "core/Store.h"
#include "base/DataFileText.h"
#include "displays/DisplayRules.h"
#include "base/LineReader.h"

namespace hl {
namespace {

const std::vector<std::string> kDesignHeaders{"Date", "Time", "Sensor", "SD"};

// Standard layout: the columns with a standard deviation field after them.
bool DropsSpread(int k) {
  return k == 1 || k == 2 || (k >= 4 && k <= 8);
}

constexpr int kStandardColumns = 11;  // 18 fields
constexpr int kWaterColumns = 4;      // 6 fields

std::string SpreadCell(std::string_view text) {
  return ReadValueText(text) == ValueReading::kValue ? std::string(text) : std::string();
}

}  // namespace

ScrollDisplay::ScrollDisplay() {
  headers_ = kDesignHeaders;
  times_.fill(-1);
}

bool ScrollDisplay::ToggleEntry(int n, ActionFlags& record) {
  return ToggleChannel(record, n);
}

void ScrollDisplay::SelectionUpdate(const ActionFlags& record, const Store& store) {
  data_update_flag_ = AnyChannelSelected(record) ? 1 : 0;
  file_view_ = false;
  layout_ = FileLayout::kStandard;
  channels_.clear();
  data_numbers_.fill(0);
  old_data_.fill(0);
  // A new selection lists the history again from its start.
  times_.fill(-1);
  std::vector<std::string> headers{"Date", "Time"};
  for (int n : SelectedChannels(record)) {
    if (n > store.ChannelCount()) continue;
    channels_.push_back(n);
    data_numbers_[static_cast<size_t>(n - 1)] = 2 * n - 1;
    headers.push_back(store.Channel(n - 1).full_name);
    headers.push_back("SD");
  }
  if (channels_.empty()) headers = kDesignHeaders;
  Reset(std::move(headers));
  resize_flag_ = 0;
  InitialUpdate(store);
}

void ScrollDisplay::InitialUpdate(const Store& store) {
  if (data_update_flag_ != 1 || file_view_) return;
  // The stations sample at times of their own, so the history is merged by sample time: one row
  // per time, holding every channel sampled then.
  struct Entry {
    int i;    // rank among the selected channels
    int row;  // history row
  };
  std::map<TDateTime, std::vector<Entry>> by_time;
  for (size_t i = 0; i < channels_.size(); ++i) {
    const int d = 2 * channels_[i] - 1;
    TDateTime& last = times_[static_cast<size_t>(channels_[i] - 1)];
    for (int r = store.ViewPoints() - 1; r >= 0; --r) {
      const TDateTime stamp = WholeSeconds(store.Date(r, d), store.Time(r, d));
      if (stamp == last) continue;  // a repeated or empty history row
      last = stamp;
      if (ReadValueText(store.Text(r, d)) != ValueReading::kValue) continue;
      by_time[stamp].push_back({static_cast<int>(i), r});
    }
  }
  const int keep = std::max(store.ViewPoints() - 1, 0);
  const size_t skip = by_time.size() > static_cast<size_t>(keep) ? by_time.size() - keep : 0;
  size_t at = 0;
  for (const auto& [stamp, entries] : by_time) {
    if (at++ < skip) continue;
    InsertTop();
    for (const Entry& e : entries) WriteSample(e.i, store, e.row, 2 * channels_[e.i] - 1);
  }
  KeepRows(keep);
}

void ScrollDisplay::WriteSample(int i, const Store& store, int row, int data_number) {
  At(0, 0).text = FormatDate(store.Date(row, data_number));
  At(0, 1).text = FormatTime(store.Time(row, data_number));
  At(0, 2 + 2 * i).text = store.Text(row, data_number);
  At(0, 3 + 2 * i).text = SpreadCell(store.Text(row, data_number + 1));
}

bool ScrollDisplay::StalePass(const Store& store, TDateTime now_local, int64_t threshold_ms) {
  if (file_view_ || channels_.empty()) return false;
  bool changed = false;
  for (size_t i = 0; i < channels_.size(); ++i) {
    const int n = channels_[i];
    const int d = 2 * n - 1;
    const bool stale = IsStale(now_local, SampleStamp(store, d), threshold_ms);
    old_data_[static_cast<size_t>(n - 1)] = stale ? 1 : 0;
    if (RowCount() == 0) continue;
    const CellPaint paint = stale ? CellPaint::kStale : CellPaint::kNormal;
    for (int c : {2 + 2 * static_cast<int>(i), 3 + 2 * static_cast<int>(i)}) {
      if (At(0, c).paint == paint) continue;
      At(0, c).paint = paint;
      changed = true;
    }
  }
  if (changed) Changed(0, 0);
  return changed;
}

void ScrollDisplay::DataUpdate(const Store& store, TDateTime now_local, int64_t threshold_ms) {
  StalePass(store, now_local, threshold_ms);
  if (data_update_flag_ != 1 || file_view_) return;
  bool wrote = false;
  for (size_t i = 0; i < channels_.size(); ++i) {
    const int n = channels_[i];
    const int d = 2 * n - 1;
    // Only a sample not listed yet makes a row: another station's sample leaves this channel's
    // last one where it is.
    const TDateTime stamp = SampleStamp(store, d);
    TDateTime& last = times_[static_cast<size_t>(n - 1)];
    if (stamp == last) continue;
    last = stamp;
    if (ReadValueText(store.Text(0, d)) != ValueReading::kValue) continue;
    const std::string date = FormatDate(store.Date(0, d));
    const std::string time = FormatTime(store.Time(0, d));
    if (RowCount() == 0 || Cell(0, 0).text != date || Cell(0, 1).text != time) {
      if (wrote) Changed(0, 0);
      wrote = false;
      InsertTop();
      KeepRows(kMaxLiveRows);
    }
    WriteSample(static_cast<int>(i), store, 0, d);
    wrote = true;
  }
  if (wrote) Changed(0, 0);
}

bool ScrollDisplay::ReadFileLine(const std::string& line, int columns,
                                 std::vector<std::string>& cells) const {
  cells.assign(static_cast<size_t>(columns), std::string());
  std::string_view rest = DropCarriageReturn(line);
  std::string_view field;
  int k = 0;
  auto put = [&](std::string_view text) {
    if (k >= columns) return false;
    cells[static_cast<size_t>(k++)] = std::string(text);
    return true;
  };
  if (layout_ == FileLayout::kStandard) {
    while (NextField(rest, field)) {
      const int column = k;
      if (!put(field)) return false;
      if (DropsSpread(column)) NextField(rest, field);
    }
    return put(rest);
  }
  // Water temperature: the second value has a standard deviation after it; the last field of the
  // line is never listed.
  while (NextField(rest, field)) {
    const int column = k;
    if (!put(field)) return false;
    if (column == 1) NextField(rest, field);
  }
  return true;
}

ScrollDisplay::FileOutcome ScrollDisplay::OpenFile(const std::string& path, int view_points) {
  data_update_flag_ = 0;
  file_view_ = true;
  resize_flag_ = 0;
  layout_ = FileLayout::kStandard;
  Reset({});

  LineReader file(path, kMaxFileLine);
  if (!file.IsOpen()) return FileOutcome::kNotOpened;

  // The title line stands just before the marker line (the one holding the character 3); the
  // data lines follow it. Without a marker the first line is skipped and all others are data.
  std::string title;
  std::string line;
  std::string previous;
  bool too_long = false;
  bool marker = false;
  LineReader::Status status;
  while ((status = file.Next(line, too_long)) == LineReader::Status::kLine) {
    if (line.find('\x03') != std::string::npos) {
      marker = true;
      title = std::move(previous);
      break;
    }
    previous = std::move(line);
  }
  if (status == LineReader::Status::kError) return FileOutcome::kNotOpened;
  if (!marker && (!file.Rewind() || file.Next(line, too_long) == LineReader::Status::kError))
    return FileOutcome::kNotOpened;
  if (title.size() >= kMaxFileLine) return FileOutcome::kInvalidData;

  if (title.find("WaterTemp") != std::string::npos) layout_ = FileLayout::kWaterTemperature;
  std::vector<std::string> headers;
  {
    std::string_view rest = DropCarriageReturn(title);
    std::string_view field;
    while (NextField(rest, field))
      if (field.find("stdev") == std::string_view::npos) headers.emplace_back(field);
    headers.emplace_back(rest);
  }
  const int grid = static_cast<int>(headers.size());
  const int columns =
      std::min(grid, layout_ == FileLayout::kStandard ? kStandardColumns : kWaterColumns);
  Reset(std::move(headers));

  const int keep = std::max(view_points - 1, 0);
  FileOutcome outcome = FileOutcome::kRead;
  std::vector<std::string> cells;
  auto list = [&](const std::string& text) {
    if (text.empty() || text == "\r") return;
    // A line with more fields than the layout lists is not a line of these files: it is passed
    // over rather than written past the grid.
    if (!ReadFileLine(text, columns, cells)) return;
    InsertTop();
    for (int c = 0; c < columns; ++c) At(0, c).text = std::move(cells[static_cast<size_t>(c)]);
    KeepRows(keep);
  };
  while ((status = file.Next(line, too_long)) == LineReader::Status::kLine) {
    if (too_long) {
      outcome = FileOutcome::kInvalidData;
      break;
    }
    list(line);
  }
  if (status == LineReader::Status::kError) outcome = FileOutcome::kInvalidData;
  Changed(0, std::max(RowCount() - 1, 0));
  return outcome;
}

}  // namespace hl
