#include "displays/ScrollDisplay.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>

#include "base/DataFileText.h"
#include "base/LineReader.h"
#include "core/Store.h"
#include "displays/DataFileView.h"
#include "displays/DisplayRules.h"

namespace hl {
namespace {

const std::vector<std::string> kDesignHeaders{"Date", "Time (UTC)", "Sensor", "SD"};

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
  std::vector<std::string> headers{"Date", "Time (UTC)"};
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
    for (const Entry& e : entries) WriteSample(e.i, store, e.row, 2 * channels_[e.i] - 1, 0);
  }
  KeepRows(keep);
}

void ScrollDisplay::WriteSample(int i, const Store& store, int row, int data_number, int grid_row) {
  At(grid_row, 0).text = FormatDate(store.Date(row, data_number));
  At(grid_row, 1).text = FormatTime(store.Time(row, data_number));
  At(grid_row, 2 + 2 * i).text = store.Text(row, data_number);
  At(grid_row, 3 + 2 * i).text = SpreadCell(store.Text(row, data_number + 1));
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
  rows_written_ = 0;
  StalePass(store, now_local, threshold_ms);
  if (data_update_flag_ != 1 || file_view_) return;
  // Every sample not listed yet, not only row 0: an import pass files many rows of several
  // stations before the windows hear of it. They are listed in time order, each time in one row.
  // Row 0 of the time last listed is read again too: a later sentence of the same sample time
  // (the weather sentence after the tide sentence) brings the values that row lacked.
  std::map<TDateTime, std::vector<Entry>> by_time;
  for (size_t i = 0; i < channels_.size(); ++i) {
    const int n = channels_[i];
    const int d = 2 * n - 1;
    TDateTime& last = times_[static_cast<size_t>(n - 1)];
    const TDateTime newest = SampleStamp(store, d);
    TDateTime previous = -1;
    for (int r = 0; r < store.ViewPoints(); ++r) {
      const TDateTime stamp = SampleStamp(store, d, r);
      if (stamp < last || stamp == previous) break;  // listed before, or a repeated history row
      previous = stamp;
      if (ReadValueText(store.Text(r, d)) == ValueReading::kValue)
        by_time[stamp].push_back({static_cast<int>(i), r});
      if (stamp == last) break;
    }
    if (newest > last) last = newest;
  }
  int deepest = -1;  // the lowest row written, counted after the insertions above it
  for (const auto& [stamp, entries] : by_time) {
    const int d0 = 2 * channels_[static_cast<size_t>(entries.front().i)] - 1;
    const int row =
        RowFor(stamp, store.Date(entries.front().row, d0), store.Time(entries.front().row, d0));
    for (const Entry& e : entries) WriteSample(e.i, store, e.row, 2 * channels_[e.i] - 1, row);
    // Later times land above: a row written earlier in this pass has moved down by one.
    deepest = std::max(deepest + (deepest >= row ? 1 : 0), row);
  }
  KeepRows(kMaxLiveRows);
  rows_written_ = deepest >= 0 ? std::min(deepest, RowCount() - 1) + 1 : 0;
  if (deepest >= 0) Changed(0, rows_written_ - 1);
}

int ScrollDisplay::RowFor(TDateTime stamp, TDateTime date, TDateTime time) {
  // Rows stand newest on top; the row of this time, or a new one where the time belongs.
  const std::string date_text = FormatDate(date);
  const std::string time_text = FormatTime(time);
  int r = 0;
  for (; r < RowCount(); ++r) {
    const GridCell& d = Cell(r, 0);
    const GridCell& t = Cell(r, 1);
    if (d.text == date_text && t.text == time_text) return r;
    // The year is written in full, so the two-digit window plays no part.
    const std::optional<TDateTime> row_date = ParseDate(d.text, 2000);
    const std::optional<TDateTime> row_time = ParseTime(t.text);
    if (row_date && row_time && WholeSeconds(*row_date, *row_time) < stamp) break;
  }
  InsertAt(r);
  return r;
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

bool ScrollDisplay::ListOwnFile(const std::string& path, int view_points, FileOutcome& outcome) {
  // The program's own daily and backup files are read as the graph window reads them.
  DataFileView view;
  const DataFileView::Outcome read = view.Open(path, view_points, current_year_);
  if (read == DataFileView::Outcome::kNotOpened) return false;
  if (view.ValueLayout() != DataFileView::Layout::kBackup &&
      view.ValueLayout() != DataFileView::Layout::kDaily)
    return false;
  std::vector<std::string> headers{"Date", "Time (UTC)"};
  headers.insert(headers.end(), view.Titles().begin(), view.Titles().end());
  Reset(std::move(headers));
  std::map<TDateTime, std::vector<std::string>> rows;
  for (int s = 0; s < view.Count(); ++s)
    for (const ChartPoint& p : view.Points(s)) {
      std::vector<std::string>& row = rows[p.x];
      row.resize(static_cast<size_t>(view.Count()));
      char text[32];
      const auto [end, error] = std::to_chars(text, text + sizeof text, p.y);
      row[static_cast<size_t>(s)] = error == std::errc() ? std::string(text, end) : std::string();
    }
  const int keep = std::max(view_points - 1, 0);
  for (auto& [x, values] : rows) {
    InsertTop();
    At(0, 0).text = FormatDate(DatePart(x));
    At(0, 1).text = FormatTime(TimePart(x));
    for (size_t s = 0; s < values.size(); ++s)
      At(0, 2 + static_cast<int>(s)).text = std::move(values[s]);
    KeepRows(keep);
  }
  outcome = read == DataFileView::Outcome::kRead ? FileOutcome::kRead : FileOutcome::kInvalidData;
  Changed(0, std::max(RowCount() - 1, 0));
  return true;
}

ScrollDisplay::FileOutcome ScrollDisplay::OpenFile(const std::string& path, int view_points) {
  data_update_flag_ = 0;
  file_view_ = true;
  resize_flag_ = 0;
  layout_ = FileLayout::kStandard;
  Reset({});
  if (FileOutcome own; ListOwnFile(path, view_points, own)) return own;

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
  // Without the marker line, and not one of the program's own daily or backup files, a text file
  // (the message log, a note) fits no layout: its lines are not listed as if they were data.
  if (!marker) return FileOutcome::kInvalidData;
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
  // A file that gave no row is not shown as an empty table without a word.
  if (RowCount() == 0) outcome = FileOutcome::kInvalidData;
  Changed(0, std::max(RowCount() - 1, 0));
  return outcome;
}

}  // namespace hl
