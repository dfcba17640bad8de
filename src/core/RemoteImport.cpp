#include "core/RemoteImport.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/DurableReplace.h"
#include "base/RegularFile.h"
#include "core/AcquisitionCycle.h"
#include "prediction/PredictionSeries.h"

namespace hl {
namespace {

constexpr int64_t kBlock = 64 * 1024;
// A pass lets pending events run after this many bytes of one file (or lines filed), so a very
// large file never holds up the window or the live ports for long: about 10 ms of reading.
constexpr int64_t kBytesBetweenEvents = 1 << 20;
constexpr int kLinesBetweenEvents = 2000;
// How much of a file's first line and of the last line read is kept to recognise the file at the
// next pass.
constexpr size_t kSnapshot = 128;
constexpr char kZeroSpread[] = "0.000";

std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The keywords match however the file names spell them: "Breakwater Tide.txt" is a tide file.
bool Contains(std::string_view text, std::string_view word) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find(word) != std::string::npos;
}

// The state file keeps file names and the bytes of line snapshots, which may hold tabs and line
// ends: they are written as hexadecimal.
std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

int64_t Seconds(TDateTime t) {
  return (ToMilliseconds(t) + 500) / 1000;
}

}  // namespace

RemoteFile::~RemoteFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RemoteFile::Open(const std::string& name) {
  fd_ = OpenRegularFile(name, &size_);
  return fd_ >= 0;
}

void RemoteFile::Fill(int64_t offset, int64_t n, bool read_ahead) {
  const int64_t end = std::min(size_, offset + (read_ahead ? std::max(n, kBlock) : n));
  buffer_.resize(static_cast<size_t>(std::max<int64_t>(end - offset, 0)));
  buffer_offset_ = offset;
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t got = ::pread(fd_, buffer_.data() + done, buffer_.size() - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  buffer_.resize(done);
}

std::optional<std::string_view> RemoteFile::BytesAt(int64_t offset, int64_t n, bool read_ahead) {
  if (fd_ < 0 || offset < 0 || n < 0 || offset + n > size_) return std::nullopt;
  const int64_t buffered_end = buffer_offset_ + static_cast<int64_t>(buffer_.size());
  if (offset < buffer_offset_ || offset + n > buffered_end) Fill(offset, n, read_ahead);
  if (offset + n > buffer_offset_ + static_cast<int64_t>(buffer_.size())) return std::nullopt;
  return std::string_view(buffer_).substr(static_cast<size_t>(offset - buffer_offset_),
                                          static_cast<size_t>(n));
}

int64_t RemoteFile::ReadRemoteLine(int64_t p, std::string_view& line, bool& overlong) {
  overlong = false;
  line = {};
  const int64_t offset = p - 1;
  if (fd_ < 0 || offset < 0 || offset >= size_) return p;
  const int64_t want = std::min(size_ - offset, kMaxLine);
  const int64_t buffered_end = buffer_offset_ + static_cast<int64_t>(buffer_.size());
  if (offset < buffer_offset_ || offset + want > buffered_end) Fill(offset, want, true);
  const int64_t have =
      std::min(want, buffer_offset_ + static_cast<int64_t>(buffer_.size()) - offset);
  if (have <= 0) return p;
  const char* begin = buffer_.data() + (offset - buffer_offset_);
  if (const void* lf = std::memchr(begin, '\n', static_cast<size_t>(have))) {
    const auto length = static_cast<int64_t>(static_cast<const char*>(lf) - begin) + 1;
    line = std::string_view(begin, static_cast<size_t>(length));
    return p + length;
  }
  if (have < kMaxLine) return p;  // the line end is still to come
  overlong = true;
  line = std::string_view(begin, static_cast<size_t>(have));
  return p + have;
}

std::optional<RemoteLine> ParseRemoteLine(std::string_view text, int current_year) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const size_t date_end = text.find('\t');
  if (date_end == std::string_view::npos) return std::nullopt;
  const auto date = ParseDate(text.substr(0, date_end), current_year);
  if (!date) return std::nullopt;
  text.remove_prefix(date_end + 1);
  const size_t time_end = text.find('\t');
  if (time_end == std::string_view::npos) return std::nullopt;
  const auto time = ParseTime(text.substr(0, time_end));
  if (!time) return std::nullopt;
  text.remove_prefix(time_end + 1);

  RemoteLine line;
  line.date = *date;
  line.time = *time;
  size_t value_end = text.find(',');
  if (value_end == std::string_view::npos) value_end = text.find('\t');
  if (value_end == std::string_view::npos) return std::nullopt;
  line.value = text.substr(0, value_end);
  line.spread = TrimControls(text.substr(value_end + 1));
  double number = 0;
  if (!ParseReal(line.value, number) || !ParseReal(line.spread, number)) return std::nullopt;
  return line;
}

RemoteImport::RemoteImport(Scheduler& scheduler, StatusSink& status, Store& store,
                           const Predictions& predictions, const AppSettings& app,
                           AcquisitionCycle& cycle)
    : scheduler_(scheduler),
      status_(status),
      store_(store),
      predictions_(predictions),
      app_(app),
      cycle_(cycle) {}

const std::string& RemoteImport::RemoteFileName(int channel) const {
  static const std::string kNone;
  if (channel < 0 || channel >= static_cast<int>(channels_.size())) return kNone;
  return channels_[static_cast<size_t>(channel)].name;
}

int64_t RemoteImport::ReadPosition(int channel) const {
  if (channel < 0 || channel >= static_cast<int>(channels_.size())) return 1;
  return channels_[static_cast<size_t>(channel)].position;
}

void RemoteImport::SetNames() {
  const int n = store_.ChannelCount();
  channels_.assign(static_cast<size_t>(n), RemoteChannel{});
  for (int k = 0; k < n; ++k) {
    RemoteChannel& remote = channels_[static_cast<size_t>(k)];
    const std::string_view full_name = store_.Channel(k).full_name;
    // The keywords are looked for in the file's own name: a folder called SURGE stops nothing.
    std::string file_name(full_name.substr(0, full_name.find(';')));
    file_name += ".txt";
    remote.imported = !Contains(file_name, "PREDICTED") && !Contains(file_name, "SURGE");
    remote.tide = Contains(file_name, "TIDE");
    remote.name = app_.RemoteDirectory + file_name;
  }
  LoadState();
  for (RemoteChannel& remote : channels_) {
    const auto saved = saved_.find(remote.name);
    if (saved == saved_.end()) continue;
    // Whether the file is still the one read is decided at the next pass, from the snapshots.
    remote.position = saved->second.position;
    remote.head = saved->second.head;
    remote.tail = saved->second.tail;
    remote.last_filed_s = saved->second.last_filed_s;
  }
}

void RemoteImport::LoadState() {
  if (state_loaded_ || state_file_.empty()) return;
  state_loaded_ = true;
  const int fd = OpenRegularFile(state_file_);
  if (fd < 0) {
    if (errno != ENOENT)
      status_.Report(
          MessageLevel::kWarning, "remote", "Unable to read the remote read positions",
          state_file_ + ": " + std::strerror(errno) + "; every remote file is read from its start");
    return;
  }
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  state_written_ = text;
  // One line per file: name, position, newest time filed, first-line and last-line snapshots.
  // A line that does not read is left out, and its file is read from its start.
  std::istringstream in(text);
  int bad = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    for (size_t tab; (tab = rest.find('\t')) != std::string_view::npos;) {
      fields.push_back(rest.substr(0, tab));
      rest.remove_prefix(tab + 1);
    }
    fields.push_back(rest);
    SavedState state;
    const auto name = fields.size() == 5 ? FromHex(fields[0]) : std::nullopt;
    const auto head = fields.size() == 5 ? FromHex(fields[3]) : std::nullopt;
    const auto tail = fields.size() == 5 ? FromHex(fields[4]) : std::nullopt;
    bool numbers = fields.size() == 5;
    if (numbers) {
      const auto read = [](std::string_view f, int64_t& v) {
        const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
        return ec == std::errc() && end == f.data() + f.size();
      };
      numbers = read(fields[1], state.position) && read(fields[2], state.last_filed_s) &&
                state.position >= 1 && state.last_filed_s >= 0;
    }
    if (!name || !head || !tail || !numbers || name->empty()) {
      ++bad;
      continue;
    }
    state.head = *head;
    state.tail = *tail;
    saved_[*name] = std::move(state);
  }
  if (bad > 0)
    status_.Report(MessageLevel::kWarning, "remote", "Damaged remote read positions",
                   state_file_ + ": damaged lines left out: " + std::to_string(bad) +
                       "; their files are read from their start");
}

void RemoteImport::SaveState() {
  if (state_file_.empty()) return;
  for (const RemoteChannel& remote : channels_) {
    if (!remote.imported) continue;
    saved_[remote.name] =
        SavedState{remote.position, remote.last_filed_s, remote.head, remote.tail};
  }
  std::string text;
  for (const auto& [name, state] : saved_)
    text += ToHex(name) + "\t" + std::to_string(state.position) + "\t" +
            std::to_string(state.last_filed_s) + "\t" + ToHex(state.head) + "\t" +
            ToHex(state.tail) + "\n";
  if (text == state_written_) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(state_file_).parent_path(), ec);
  const std::string temporary = state_file_ + ".tmp";
  std::optional<std::string> failure;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) failure = temporary + ": cannot be written";
  }
  if (!failure) failure = ReplaceDurably(temporary, state_file_);
  if (failure) {
    // Said once while it lasts: a restart meanwhile reads the files again from where the last
    // write left them, and files nothing it filed before.
    if (!state_failing_)
      status_.Report(MessageLevel::kWarning, "remote", "Unable to keep the remote read positions",
                     *failure);
    state_failing_ = true;
    return;
  }
  state_failing_ = false;
  state_written_ = std::move(text);
}

void RemoteImport::OpenRemote() {
  if (!pass_running_) SetNames();
  if (!(startup_read_running && startup_read_running()) && write_configuration)
    write_configuration();
  // The windows are closed at once; none is left to wait for.
  if (close_all_windows) close_all_windows();
  if (pass_running_) {
    // Called from an event that a pass let run: that pass starts over when it ends.
    reopen_pending_ = true;
    return;
  }
  loading_ = true;
  LoadRemoteData();
}

void RemoteImport::LoadRemoteData() {
  if (pass_running_) return;
  pass_running_ = true;
  Timer& import_timer = cycle_.GetTimer(AcquisitionCycle::kRemoteLoadTimer);
  Timer& watchdog = cycle_.GetTimer(AcquisitionCycle::kRemoteWatchdogTimer);
  watchdog.Start();
  import_timer.Stop();
  ++counts_.passes;

  for (size_t k = 0; k < channels_.size() && !reopen_pending_; ++k) {
    // A configuration read while the pass let events run may have rebuilt the store smaller.
    if (static_cast<int>(k) >= store_.ChannelCount()) break;
    RemoteChannel& remote = channels_[k];
    if (!remote.imported) continue;
    status_.SetPanel(StatusSink::kActivity, "Loading Data From");
    status_.SetPanel(StatusSink::kLine, remote.name);
    LoadFile(static_cast<int>(k), remote);
    scheduler_.ProcessEvents();
  }

  // A display may close itself or others while it updates: walk a copy.
  const std::vector<DisplayReceiver*> displays = cycle_.Displays();
  for (DisplayReceiver* d : displays) d->DataUpdate();

  SaveState();
  import_timer.Start();
  watchdog.Stop();
  status_.SetPanel(StatusSink::kActivity, "Data Loading Complete");
  status_.SetPanel(StatusSink::kLine, "");
  loading_ = false;
  pass_running_ = false;

  if (reopen_pending_) {
    reopen_pending_ = false;
    SetNames();
    loading_ = true;
    LoadRemoteData();
  }
}

bool RemoteImport::StartedOver(RemoteFile& file, const RemoteChannel& remote) {
  const int64_t read_end = remote.position - 1;  // bytes already read
  if (file.Size() < read_end) return true;
  const auto head = file.BytesAt(0, static_cast<int64_t>(remote.head.size()), false);
  if (!head || *head != remote.head) return true;
  const auto tail_size = static_cast<int64_t>(remote.tail.size());
  // Read with what follows it: the lines added since the last pass.
  const auto tail = file.BytesAt(read_end - tail_size, tail_size, true);
  return !tail || *tail != remote.tail;
}

void RemoteImport::LoadFile(int channel, RemoteChannel& remote) {
  // A link in the share may point anywhere this program may read; only files that lie inside
  // the remote folder are read.
  if (const auto outside = OutsideTheFolder(remote.name)) {
    ++counts_.unopened;
    if (!remote.missing)
      status_.Report(MessageLevel::kWarning, "remote", "Unable to open Remote Data File",
                     "Remote Data File " + remote.name + " is a link to " + *outside +
                         ", outside the remote folder: not read");
    remote.missing = true;
    return;
  }
  RemoteFile file;
  if (!file.Open(remote.name)) {
    // Tried again at the next pass, from the same position. A file that stays missing is said
    // once, not at every pass; once it has been read it is said again when it goes.
    ++counts_.unopened;
    if (!remote.missing)
      status_.Report(MessageLevel::kWarning, "remote", "Unable to open Remote Data File",
                     "Unable to open Remote Data File " + remote.name);
    remote.missing = true;
    return;
  }
  remote.missing = false;
  if (remote.position > 1 && StartedOver(file, remote)) {
    ++counts_.restarts;
    remote.position = 1;
    remote.skipping = false;
    remote.head.clear();
    remote.tail.clear();
  }

  const int current_year = Decode(scheduler_.clock().NowLocal()).year;
  int64_t since_events = 0;
  int filed_since_events = 0;
  for (;;) {
    if (since_events >= kBytesBetweenEvents || filed_since_events >= kLinesBetweenEvents) {
      since_events = 0;
      filed_since_events = 0;
      scheduler_.ProcessEvents();
      // What ran may have chosen another folder (the rest is read by the pass that follows) or
      // rebuilt the store; what is left of this file waits for the next pass.
      if (reopen_pending_ || channel >= store_.ChannelCount()) return;
    }
    const int64_t p = remote.position;
    std::string_view text;
    bool overlong = false;
    const int64_t next = file.ReadRemoteLine(p, text, overlong);
    if (next == p) break;
    remote.position = next;
    since_events += next - p;
    if (p == 1) remote.head.assign(text.substr(0, std::min(text.size(), kSnapshot)));
    remote.tail.assign(text.substr(text.size() - std::min(text.size(), kSnapshot)));

    if (remote.skipping) {
      // The rest of an over-long line, already reported.
      remote.skipping = overlong;
      continue;
    }
    if (overlong) {
      remote.skipping = true;
      ReportInvalid(remote.name, p);
      continue;
    }
    const auto line = ParseRemoteLine(text, current_year);
    if (p == 1 && !line) continue;
    // The first line is the header, unless the file started over without one (a daily file
    // that reached its line limit begins with a data line).
    if (line) {
      filed_since_events += FileLine(channel, remote, *line);
    } else {
      ReportInvalid(remote.name, p);
    }
  }
}

void RemoteImport::ReportInvalid(const std::string& name, int64_t position) {
  ++counts_.invalid;
  status_.Report(MessageLevel::kWarning, "remote", "Invalid Remote Data Format",
                 "Invalid Remote Data Format in " + name + ", the line at byte " +
                     std::to_string(position - 1));
}

std::optional<std::string> RemoteImport::OutsideTheFolder(const std::string& name) const {
  std::error_code ec;
  if (!std::filesystem::is_symlink(name, ec)) return std::nullopt;
  const std::filesystem::path target = std::filesystem::weakly_canonical(name, ec);
  if (ec) return std::nullopt;  // a dangling link: the open says so
  const std::filesystem::path folder =
      std::filesystem::weakly_canonical(std::filesystem::path(name).parent_path(), ec);
  if (ec) return std::nullopt;
  const auto [f, t] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  if (f == folder.end()) return std::nullopt;
  return target.string();
}

bool RemoteImport::FileLine(int channel, RemoteChannel& remote, const RemoteLine& line) {
  const SensorChannel& ch = store_.Channel(channel);
  const int c = ch.value_column;
  // A sample time the channel already holds (the folder chosen again, an older copy of the file
  // put back) is not filed a second time: only samples newer than the channel's newest are.
  const TDateTime at = JoinDateTime(line.date, line.time);
  if (!store_.HoldsFilling(0, c) && at <= JoinDateTime(store_.Date(0, c), store_.Time(0, c))) {
    ++counts_.held;
    return false;
  }
  // Nor one filed from this file before the program last started.
  if (remote.last_filed_s > 0 && Seconds(at) <= remote.last_filed_s) {
    ++counts_.held;
    return false;
  }
  store_.ShiftColumn(c);
  store_.SetCell(0, c, std::string(line.value), line.date, line.time);
  store_.SetCell(0, c + 1, std::string(line.spread), store_.Date(0, c + 1), store_.Time(0, c + 1));
  ++counts_.filed;
  remote.last_filed_s = Seconds(at);
  if (remote.tide) FilePredictedAndSurge(ch.station, line);
  return true;
}

void RemoteImport::FilePredictedAndSurge(int station, const RemoteLine& line) {
  // The tide file of a station drives that station's prediction slot and its predicted and surge
  // channels, never another station's.
  const double predicted =
      predictions_.PredictedHeightAt(station, JoinDateTime(line.date, line.time));
  // A slot that is not fitted is left out; nothing is written to another channel's column.
  const int c0 = store_.ColumnOf(station, kSlotPredicted);
  if (c0 != 0) {
    scratch_.clear();
    predicted_mask_.FormatTo(predicted, scratch_);
    if (scratch_ != store_.Text(0, c0)) {
      store_.ShiftColumn(c0);
      store_.SetCell(0, c0, scratch_, line.date, line.time);
      store_.SetCell(0, c0 + 1, kZeroSpread, store_.Date(0, c0 + 1), store_.Time(0, c0 + 1));
    }
  }
  const int c1 = store_.ColumnOf(station, kSlotSurge);
  const int c2 = store_.ColumnOf(station, kSlotTide);
  if (c1 == 0 || c2 == 0) return;
  double tide = 0;
  // A tide with no data (9999.999, or text that is no number) gives a surge with no data.
  std::string surge = kNoDataText;
  if (ParseReal(store_.Text(0, c2), tide) && tide < 9999.999)
    surge = NumberMask(store_.ColumnMask(c1)).Format(tide - predicted);
  store_.ShiftColumn(c1);
  store_.SetCell(0, c1, std::move(surge), line.date, line.time);
  store_.SetCell(0, c1 + 1, kZeroSpread, store_.Date(0, c1 + 1), store_.Time(0, c1 + 1));
}

}  // namespace hl
