/*
 * Delivers samples in chunks of rows, one row per time with a column per channel, from a set in
 * memory or from log files merged by time. SampleStream::Open() reads each file up to its first
 * row in the period, which settles the channels and the order in which files are due, and closes
 * it again. Next() reopens a file when its first row is due, merges the rows of the open files
 * through Advance(), and then adds the QC flags. Open() must have succeeded before Next() is
 * called, and the channel list must not change between chunks.
 */
#include "export/SampleStream.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/DateTime.h"
#include "core/LogFileReader.h"
#include "export/QcFlagCursor.h"

namespace hl {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unreadable text and a no-data mark both become NaN, so the merge needs only one test for a
// missing value.
double ValueOrNaN(std::string_view text) {
  double value = 0;
  bool no_data = false;
  if (!ReadLoggedValue(text, value, no_data) || no_data) return kNaN;
  return value;
}

// Clearing keeps the vectors' memory, so a chunk passed in again is refilled mostly without new
// allocations.
void StartChunk(SampleChunk& chunk, const std::vector<ExportChannel>& channels, size_t rows) {
  chunk.times.clear();
  chunk.times.reserve(rows);
  chunk.columns.resize(channels.size());
  for (size_t k = 0; k < channels.size(); ++k) {
    SampleChunk::Column& c = chunk.columns[k];
    c.present.clear();
    c.values.clear();
    c.spreads.clear();
    c.flags.resize(channels[k].flag_names.size());
    for (auto& f : c.flags) f.clear();
  }
}

}  // namespace

// The samples are not copied into channels_; at_ holds, per channel, the index of the next sample
// to hand out.
SetSource::SetSource(const ExportSet& set) : set_(set), at_(set.channels.size(), 0) {
  for (const ExportChannel& c : set.channels) {
    ExportChannel bare;
    bare.name = c.name;
    bare.units = c.units;
    bare.flag_names = c.flag_names;
    channels_.push_back(std::move(bare));
  }
}

bool SetSource::Next(size_t max_rows, SampleChunk& chunk) {
  // Zero when the set is used up or max_rows is 0; the chunk has been emptied by the time false is
  // returned.
  const size_t n = std::min(max_rows, set_.times.size() - row_);
  StartChunk(chunk, channels_, n);
  if (n == 0) return false;
  chunk.times.assign(set_.times.begin() + static_cast<std::ptrdiff_t>(row_),
                     set_.times.begin() + static_cast<std::ptrdiff_t>(row_ + n));
  for (size_t k = 0; k < set_.channels.size(); ++k) {
    const ExportChannel& c = set_.channels[k];
    SampleChunk::Column& out = chunk.columns[k];
    size_t& at = at_[k];
    for (const int64_t t : chunk.times) {
      // The position moves only on a match, so a channel's samples must be in time order and each
      // have its time in the set. With set times 0, 60, 120 and samples at 0 and 120, present
      // becomes 1, 0, 1.
      const bool has = at < c.samples.size() && c.samples[at].time == t;
      out.present.push_back(has);
      out.values.push_back(has ? c.samples[at].value : kNaN);
      out.spreads.push_back(has ? c.samples[at].spread : kNaN);
      for (size_t f = 0; f < c.flags.size(); ++f) out.flags[f].push_back(has ? c.flags[f][at] : 0);
      if (has) ++at;
    }
  }
  row_ += n;
  return true;
}

double SetSource::Progress() const {
  return set_.times.empty() ? 1.0
                            : static_cast<double>(row_) / static_cast<double>(set_.times.size());
}

// The reading state of one input file. The reader exists only while the file is being read, and
// values and spreads are indexed by file column, with target leading to the channel.
struct SampleStream::Cursor {
  std::string path;
  std::optional<LogFileReader> reader;
  std::vector<int> target;  // file column to channel, -1: not exported
  bool has_row = false;
  bool done = false;
  int64_t first_time = 0;  // of the first row in the period
  int64_t time = 0;
  int64_t previous = std::numeric_limits<int64_t>::min();
  std::vector<double> values, spreads;
  int64_t invalid = 0, first_invalid = 0;
};

SampleStream::SampleStream() = default;
SampleStream::~SampleStream() = default;

// Moves to the next row in the period. True means either a row (has_row) or the end of the file
// (done); false means the whole stream has failed, with the reason in error_.
bool SampleStream::Advance(Cursor& c) {
  c.has_row = false;
  for (;;) {
    const LogFileReader::Status status = c.reader->Next();
    if (status == LogFileReader::Status::kEnd) {
      c.done = true;
      c.reader.reset();
      return true;
    }
    if (status == LogFileReader::Status::kError) {
      error_ = c.path + " cannot be read on after line " + std::to_string(c.reader->LineNumber());
      return false;
    }
    if (status == LogFileReader::Status::kInvalid) {
      if (c.invalid++ == 0) c.first_invalid = c.reader->LineNumber();
      continue;
    }
    const LogFileReader::Row& row = c.reader->CurrentRow();
    const int64_t time = std::llround(ToUnixSeconds(row.stamp));
    // Equal times pass, as the merge folds them into one row. Rows before the period are checked
    // too, since previous is set ahead of the period test.
    if (time < c.previous) {
      unsorted_ = true;
      error_ = c.path + " goes back in time at line " + std::to_string(c.reader->LineNumber());
      return false;
    }
    c.previous = time;
    // The period includes from and excludes to: with 100 and 200, a row at 100 is kept and one at
    // 200 ends the file.
    if ((request_.from && time < *request_.from) || (request_.to && time >= *request_.to)) {
      // Rows after the period end the file for this export.
      if (request_.to && time >= *request_.to) {
        c.done = true;
        c.reader.reset();
        return true;
      }
      continue;
    }
    c.time = time;
    for (size_t k = 0; k < c.target.size(); ++k) {
      if (c.target[k] < 0) continue;
      c.values[k] = k < row.values.size() ? ValueOrNaN(row.values[k]) : kNaN;
      c.spreads[k] = k < row.spreads.size() ? ValueOrNaN(row.spreads[k]) : kNaN;
      // The decimals of what has been read, as the loader counts them over the whole selection.
      ExportChannel& channel = channels_[static_cast<size_t>(c.target[k])];
      // A number here implies that the row has column k, so indexing it is in range. The counts
      // can grow until the last row has been read.
      if (!std::isnan(c.values[k]))
        channel.decimals = std::max(channel.decimals, DecimalsOf(row.values[k]));
      if (!std::isnan(c.spreads[k]))
        channel.spread_decimals = std::max(channel.spread_decimals, DecimalsOf(row.spreads[k]));
    }
    c.has_row = true;
    return true;
  }
}

// Reads the file again from its start up to the first row in the period. Without the resets, the
// time left from the pass in Open() would make earlier lines seem to go back, and unreadable lines
// would be counted twice.
bool SampleStream::Activate(Cursor& c) {
  c.reader.emplace();
  if (!c.reader->Open(c.path, current_year_)) {
    error_ = c.path + " " + c.reader->Error();
    return false;
  }
  c.previous = std::numeric_limits<int64_t>::min();
  c.invalid = 0;
  return Advance(c);
}

bool SampleStream::Open(const ExportRequest& request, int current_year) {
  request_ = request;
  current_year_ = current_year;
  for (const std::string& path : request.inputs) {
    auto c = std::make_unique<Cursor>();
    c->path = path;
    c->reader.emplace();
    if (!c->reader->Open(path, current_year)) {
      error_ = path + " " + c->reader->Error();
      return false;
    }
    const bool backup = c->reader->FileLayout() == LogFileReader::Layout::kBackup;
    for (const std::string& logged : c->reader->Channels())
      c->target.push_back(
          ExportWants(request, logged, backup) ? ExportChannelIndex(channels_, logged) : -1);
    if (backup) ReadBackupStation(*c->reader, station_);
    // Must come before Advance(), which writes these by index.
    c->values.assign(c->target.size(), kNaN);
    c->spreads.assign(c->target.size(), kNaN);
    // The first row in the period, then the file is closed until the merge reaches it.
    if (!Advance(*c)) return false;
    c->first_time = c->time;
    c->reader.reset();
    cursors_.push_back(std::move(c));
  }
  // A requested channel that no input holds is an error or, when not required, a column without
  // samples.
  for (const std::string& w : request.channels) {
    const std::string name = ChannelBaseName(w);
    const bool found = std::any_of(channels_.begin(), channels_.end(),
                                   [&](const ExportChannel& c) { return c.name == name; });
    if (found) continue;
    if (request.require_channels) {
      error_ = "no input holds the channel " + w;
      return false;
    }
    ExportChannelIndex(channels_, w);
  }
  // Needs the complete channel list. Entries stay null for channels without QC files, and the flag
  // names set here size the flag columns of each chunk.
  qc_.resize(channels_.size());
  if (!request.qc_directory.empty()) {
    for (size_t k = 0; k < channels_.size(); ++k) {
      auto qc = std::make_unique<QcFlagCursor>(request.qc_directory, channels_[k].name);
      if (qc->Names().empty()) continue;
      channels_[k].flag_names = qc->Names();
      qc_[k] = std::move(qc);
    }
  }
  for (size_t i = 0; i < cursors_.size(); ++i) {
    if (cursors_[i]->has_row) {
      pending_.push_back(i);
    } else {
      ++finished_;
    }
  }
  // Of files starting at the same time the earlier input comes first.
  std::stable_sort(pending_.begin(), pending_.end(), [&](size_t a, size_t b) {
    return cursors_[a]->first_time < cursors_[b]->first_time;
  });
  return true;
}

// False means the end or a failure, which Failed() tells apart. After a failure the chunk may hold
// some rows, the last perhaps incomplete and the QC flags not filled in.
bool SampleStream::Next(size_t max_rows, SampleChunk& chunk) {
  StartChunk(chunk, channels_, max_rows);
  if (Failed()) return false;
  while (chunk.times.size() < max_rows) {
    // Files whose first row is due are opened; they join in input order.
    int64_t t = std::numeric_limits<int64_t>::max();
    // With an open file at 120 and waiting ones starting at 90 and 130, the first is opened and t
    // drops to 90, while the other waits. With no file open, t stays at the maximum, so the next
    // waiting file is always due.
    for (const size_t i : active_) t = std::min(t, cursors_[i]->time);
    while (next_pending_ < pending_.size() && cursors_[pending_[next_pending_]]->first_time <= t) {
      const size_t i = pending_[next_pending_++];
      if (!Activate(*cursors_[i])) return false;
      if (!cursors_[i]->has_row) {
        ++finished_;
        continue;
      }
      // Kept sorted by input index, whatever the order of opening, because the first file visited
      // wins a shared time: adding 1 to 0, 3 gives 0, 1, 3.
      active_.insert(std::upper_bound(active_.begin(), active_.end(), i), i);
      t = std::min(t, cursors_[i]->time);
    }
    if (active_.empty()) break;

    chunk.times.push_back(t);
    // Each column gets an entry for the new row, absent until a file fills it, so all stay as long
    // as times.
    for (SampleChunk::Column& c : chunk.columns) {
      c.present.push_back(0);
      c.values.push_back(kNaN);
      c.spreads.push_back(kNaN);
    }
    for (size_t a = 0; a < active_.size();) {
      Cursor& c = *cursors_[active_[a]];
      // Takes all rows of this file at t, so repeated times give one output row. If the first read
      // is 1.20 and a later one 1.25, 1.20 stays; if the first is NaN, 1.25 replaces it together
      // with its spread.
      while (c.has_row && c.time == t) {
        for (size_t k = 0; k < c.target.size(); ++k) {
          if (c.target[k] < 0) continue;
          SampleChunk::Column& col = chunk.columns[static_cast<size_t>(c.target[k])];
          // The first read wins, unless it has no data and this one has.
          if (!col.present.back() || (std::isnan(col.values.back()) && !std::isnan(c.values[k]))) {
            col.present.back() = 1;
            col.values.back() = c.values[k];
            col.spreads.back() = c.spreads[k];
          }
        }
        if (!Advance(c)) return false;
      }
      if (c.done) {
        if (c.invalid > 0)
          warnings_.push_back(c.path + ": " + std::to_string(c.invalid) + " unreadable line" +
                              (c.invalid == 1 ? "" : "s") + " skipped, the first at line " +
                              std::to_string(c.first_invalid));
        ++finished_;
        // The next file moves into position a, so the index is not advanced.
        active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(a));
      } else {
        ++a;
      }
    }
  }
  // The chunk's flags from the QC files, read forward beside it.
  std::vector<uint8_t> flags;
  for (size_t k = 0; k < qc_.size(); ++k) {
    if (!qc_[k]) continue;
    SampleChunk::Column& col = chunk.columns[k];
    for (auto& f : col.flags) f.assign(chunk.times.size(), 0);
    for (size_t i = 0; i < chunk.times.size(); ++i) {
      // Absent samples keep flag 0, whereas a present one missing from the QC files gets 2. Times
      // rise within and across chunks, as At() requires.
      if (!col.present[i]) continue;
      qc_[k]->At(chunk.times[i], flags);
      for (size_t f = 0; f < flags.size(); ++f) col.flags[f][i] = flags[f];
    }
  }
  return !chunk.times.empty();
}

double SampleStream::Progress() const {
  if (cursors_.empty()) return 1.0;
  // An open file counts as half done: with four files, one finished and two open, this gives (1 +
  // 1) / 4 = 0.5.
  return (static_cast<double>(finished_) + 0.5 * static_cast<double>(active_.size())) /
         static_cast<double>(cursors_.size());
}

}  // namespace hl
