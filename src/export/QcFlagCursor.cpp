/*
 * Looks up the quality flags of samples by walking a channel's daily CSV files forward in time.
 * The constructor settles the flag names from one file's header, and those names fix the length
 * and order of each flag list returned later. At() opens the file of the sample's day through
 * OpenDay(), then lets ReadRecord() move on until the record's time reaches the sample's.
 */
#include "export/QcFlagCursor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/DateTime.h"
#include "quality/QcFile.h"

namespace hl {
namespace {

constexpr uint8_t kNotEvaluated = 2;
constexpr int64_t kDay = 86400;

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (;;) {
    const size_t comma = line.find(',', at);
    out.push_back(line.substr(at, comma == std::string_view::npos ? line.npos : comma - at));
    if (comma == std::string_view::npos) return out;
    at = comma + 1;
  }
}

// Division truncates towards zero, so negative times are shifted first to round down: -1 gives
// -86400 / 86400 = -1, the day before 1970, not day 0.
int64_t DayOf(int64_t t) {
  return (t >= 0 ? t : t - kDay + 1) / kDay;
}

}  // namespace

QcFlagCursor::QcFlagCursor(std::string directory, std::string channel)
    : directory_(std::move(directory)), channel_(std::move(channel)) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> files;
  const std::string prefix = channel_ + "_";
  for (const auto& entry : fs::directory_iterator(directory_, ec)) {
    const std::string name = entry.path().filename().string();
    // The 12 characters after the prefix are eight digits and ".csv", so a longer channel name
    // that merely begins with this prefix is not taken.
    if (name.size() == prefix.size() + 12 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 4, 4, ".csv") == 0 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end() - 4,
                    [](char c) { return c >= '0' && c <= '9'; }))
      files.push_back(entry.path().string());
  }
  // The newest file has the most tests: those written before a test existed lack its column.
  std::sort(files.rbegin(), files.rend());
  // A file that cannot be read or has no flag column in its header is passed over for the next
  // older one.
  for (const std::string& path : files) {
    LineReader reader(path, 4096);
    std::string header;
    bool too_long = false;
    if (!reader.IsOpen() || reader.Next(header, too_long) != LineReader::Status::kLine) continue;
    const std::vector<std::string_view> f = Fields(header);
    if (f.size() < 3 || f[0] != "time" || f[1] != "value") continue;
    // Every column after the value is a flag but the estimated lag; the aggregate goes last.
    for (size_t i = 2; i < f.size(); ++i)
      if (f[i] != "lag" && f[i] != "aggregate") names_.emplace_back(f[i]);
    if (std::find(f.begin(), f.end(), "aggregate") != f.end()) names_.emplace_back("aggregate");
    break;
  }
}

QcFlagCursor::~QcFlagCursor() = default;

bool QcFlagCursor::OpenDay(int64_t day) {
  // Set before the file is looked for, so a day without one is tried once and not again for each
  // of its samples.
  day_ = day;
  has_record_ = false;
  file_.reset();
  const std::string path = directory_ + QcFileName(channel_, static_cast<double>(day * kDay));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  file_.emplace(path, 4096);
  bool too_long = false;
  if (!file_->IsOpen() || file_->Next(line_, too_long) != LineReader::Status::kLine) {
    file_.reset();
    return false;
  }
  // Rebuilt for each file, since its columns may differ from the names: with names gross,
  // aggregate, the header time,value,lag,gross gives -1, -1, -1, 0.
  column_.clear();
  for (const std::string_view f : Fields(line_)) {
    const auto it = std::find(names_.begin(), names_.end(), f);
    column_.push_back(it == names_.end() ? -1 : static_cast<int>(it - names_.begin()));
  }
  return ReadRecord();
}

bool QcFlagCursor::ReadRecord() {
  has_record_ = false;
  bool too_long = false;
  while (file_ && file_->Next(line_, too_long) == LineReader::Status::kLine) {
    if (too_long) continue;
    const std::vector<std::string_view> f = Fields(line_);
    const auto t = ParseIsoUtc(f.empty() ? std::string_view() : f[0]);
    if (!t) continue;
    // Rounded to whole seconds as SampleStream rounds its row times, because At() matches by
    // equality.
    record_time_ = std::llround(ToUnixSeconds(*t));
    record_.assign(names_.size(), kNotEvaluated);
    for (size_t i = 2; i < f.size() && i < column_.size(); ++i) {
      // Anything but a single digit leaves the flag at 2, as does a line that ends early.
      if (column_[i] < 0 || f[i].size() != 1 || f[i][0] < '0' || f[i][0] > '9') continue;
      record_[static_cast<size_t>(column_[i])] = static_cast<uint8_t>(f[i][0] - '0');
    }
    has_record_ = true;
    return true;
  }
  file_.reset();
  return false;
}

void QcFlagCursor::At(int64_t t, std::vector<uint8_t>& flags) {
  flags.assign(names_.size(), kNotEvaluated);
  if (names_.empty()) return;
  if (DayOf(t) != day_) OpenDay(DayOf(t));
  while (has_record_ && record_time_ < t) ReadRecord();
  // A record later than t is kept for a coming sample, and a matched one stays, so asking for the
  // same t again gives the same flags.
  if (has_record_ && record_time_ == t) flags = record_;
}

}  // namespace hl
