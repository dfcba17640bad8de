#include "core/DataFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/NumberFormat.h"
#include "base/RegularFile.h"

namespace hl {
namespace {

const std::string kNoName;
constexpr std::string_view kLineEnd = "\r\n";
constexpr int kBackupNameTries = 100;

void AppendPair(std::string& out, const std::string& value, const std::string& spread) {
  out += value;
  out += '\t';
  out += spread;
}

// The text of `text` between the n-th and the (n+1)-th ";" (n from 0); the last part runs to the
// end, and a part beyond the last ";" is empty.
std::string_view SemicolonPart(std::string_view text, int n) {
  size_t begin = 0;
  for (int i = 0; i < n; ++i) {
    const size_t sep = text.find(';', begin);
    if (sep == std::string_view::npos) return {};
    begin = sep + 1;
  }
  if (n == 2) return text.substr(begin);
  const size_t end = text.find(';', begin);
  return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// What a daily file left by an earlier run holds.
struct ExistingFile {
  std::string first_line;  // without its line end; empty without a complete line
  int lines = 0;           // complete lines, ended by LF
  off_t complete = 0;      // bytes up to the end of the last complete line
  off_t size = 0;
};

std::optional<ExistingFile> InspectFile(const std::string& name) {
  const int fd = OpenRegularFile(name);
  if (fd < 0) return std::nullopt;
  ExistingFile f;
  std::string first;
  bool first_done = false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        if (!first_done && first.size() < 4096) first += buffer[i];
        continue;
      }
      ++f.lines;
      f.complete = f.size + i + 1;
      first_done = true;
    }
    f.size += n;
  }
  ::close(fd);
  if (f.lines > 0) {
    if (!first.empty() && first.back() == '\r') first.pop_back();
    f.first_line = std::move(first);
  }
  return f;
}

// "dd/MM/yyyy" and a tab: the start of a data line.
bool IsDataLine(std::string_view line) {
  if (line.size() < 11 || line[2] != '/' || line[5] != '/' || line[10] != '\t') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

// Writes all of bytes at the end of the open file. A write that stops part-way is cut back, so a
// full disk never leaves half a line for the next line to be glued to. The reason when it failed.
std::optional<std::string> WriteAll(int fd, std::string_view bytes,
                                    const DataFiles::WriteCall& write) {
  const off_t start = ::lseek(fd, 0, SEEK_END);
  size_t done = 0;
  while (done < bytes.size()) {
    const long n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (done > 0 && start >= 0) [[maybe_unused]]
        const int cut = ::ftruncate(fd, start);
      return ErrorText(error);
    }
    if (n == 0) {
      if (done > 0 && start >= 0) [[maybe_unused]]
        const int cut = ::ftruncate(fd, start);
      return ErrorText(ENOSPC);
    }
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

bool Exists(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 || errno != ENOENT;
}

// Whether the backup file left under name begins with header, so that it can be continued. A row
// cut short at its end (a power cut) is taken off first.
bool ContinuableBackup(const std::string& name, const std::string& header) {
  int64_t size = 0;
  const int fd = OpenRegularFile(name, &size);
  if (fd < 0) return false;
  const auto h = static_cast<int64_t>(header.size());
  bool same = size >= h;
  std::string bytes;
  if (same) {
    bytes.resize(header.size());
    same = ::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(h) && bytes == header;
  }
  int64_t keep = size;
  if (same && size > h) {
    const int64_t tail = std::min<int64_t>(size - h, 65536);
    bytes.resize(static_cast<size_t>(tail));
    if (::pread(fd, bytes.data(), bytes.size(), size - tail) == static_cast<ssize_t>(tail)) {
      const size_t lf = bytes.rfind('\n');
      if (lf != std::string::npos)
        keep = size - tail + static_cast<int64_t>(lf) + 1;
      else if (tail == size - h)
        keep = h;
    }
  }
  ::close(fd);
  if (!same) return false;
  return keep == size || ::truncate(name.c_str(), keep) == 0;
}

// 1 on Monday to 7 on Sunday. Day 0 (30/12/1899) was a Saturday.
int IsoWeekday(TDateTime day) {
  const auto d = static_cast<int64_t>(day);
  return static_cast<int>(((d % 7) + 7 + 5) % 7) + 1;
}

}  // namespace

DataFiles::DataFiles(const Store& store, const AppSettings& app,
                     const InstrumentSettings& instrument, const Clock& clock, StatusSink& status,
                     LoggingState* logging, MessageLog* messages)
    : store_(store),
      app_(app),
      instrument_(instrument),
      clock_(clock),
      status_(status),
      logging_(logging),
      messages_(messages),
      write_([](int fd, const char* data, std::size_t size) -> long {
        return ::write(fd, data, size);
      }) {
  UseSyncService(std::make_shared<SyncService>());
}

void DataFiles::CreateDailyFile() {
  for (const DailyFile& old : daily_) {
    failing_.erase(old.name);
    failing_.erase(old.name + " (sync)");
    if (!old.refused.empty()) failing_.erase(old.refused);
  }
  const int n = store_.ChannelCount();
  daily_.assign(static_cast<size_t>(n), DailyFile{});
  daily_directory_ = app_.DailyDirectory;
  bool any = false;
  for (int k = 0; k < n && !any; ++k) any = store_.Channel(k).local_update == "1";
  if (any) EnsureFolder(daily_directory_);
  for (int k = 0; k < n; ++k) {
    const SensorChannel& channel = store_.Channel(k);
    if (channel.local_update != "1") continue;
    DailyFile& file = daily_[static_cast<size_t>(k)];
    const std::string_view full_name = channel.full_name;
    // Everything before the units: a ";" in a station's name would otherwise cut the name part
    // short and put the channels of that station into one file.
    const std::string_view name_part = full_name.substr(0, full_name.rfind(';'));
    // A name that is no file name (a hand-edited configuration) never leads out of the folder. The
    // channel is not logged, which stays a failure of the logging until the name is mended.
    if (const std::string why = StationNameProblem(name_part); !why.empty()) {
      file.refused = "Daily file \"" + std::string(name_part) + "\"";
      ++counts_.write_failures;
      Failed(file.refused, "the name " + why);
      status_.SetPanel(StatusSink::kLine,
                       "Unable to create Daily File: \"" + std::string(name_part) + "\" " + why);
      continue;
    }
    file.name = daily_directory_;
    file.name += name_part;
    file.name += ".txt";
    line_ = "Date\tTime\t";
    AppendPair(line_, channel.full_name, "SD");
    // A file that an earlier run left for this channel is continued: it holds the channel's
    // header, or only data lines once it has started over. Its lines count towards the next
    // start-over. A line that was cut short (a power cut) is taken off first, so the next line
    // does not run into it. A file with another header (the channel was renamed) starts over.
    if (const auto existing = InspectFile(file.name);
        existing && existing->lines > 0 &&
        (existing->first_line == line_ || IsDataLine(existing->first_line)) &&
        (existing->complete == existing->size ||
         ::truncate(file.name.c_str(), existing->complete) == 0)) {
      file.lines = existing->lines;
      status_.SetPanel(StatusSink::kActivity, "Daily File created");
      status_.SetPanel(StatusSink::kLine, "");
      continue;
    }
    line_ += kLineEnd;
    if (!Write(file.name, daily_directory_, Mode::kReplace, line_)) {
      file.lines = 1;
      status_.SetPanel(StatusSink::kActivity, "Daily File created");
      status_.SetPanel(StatusSink::kLine, "");
    } else {
      file.header_pending = true;
      status_.SetPanel(StatusSink::kLine, "Unable to create Daily File");
    }
  }
}

std::string DataFiles::RenewDailyHeader(int channel) {
  if (channel < 0 || channel >= static_cast<int>(daily_.size())) return {};
  DailyFile& file = daily_[static_cast<size_t>(channel)];
  if (file.name.empty()) return {};
  std::string kept;
  if (file.lines > 1 && Exists(file.name)) {
    const CivilDateTime t = Decode(clock_.NowLocal());
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, " %04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    kept = file.name.substr(0, file.name.size() - 4) + stamp + ".txt";
    if (std::rename(file.name.c_str(), kept.c_str()) != 0) {
      if (messages_)
        messages_->Error("daily file", "\"" + file.name + "\" could not be kept aside (" +
                                           std::strerror(errno) + "): it starts over");
      kept.clear();
    } else {
      sync_->MarkFolder(sync_writer_, daily_directory_);
    }
  }
  line_ = "Date\tTime\t";
  AppendPair(line_, store_.Channel(channel).full_name, "SD");
  line_ += kLineEnd;
  if (!Write(file.name, daily_directory_, Mode::kReplace, line_)) {
    file.header_pending = false;
    file.lines = 1;
  } else {
    file.header_pending = true;  // the next save tries again
  }
  return kept;
}

void DataFiles::SaveDailyData(const LoggedSample& sample) {
  const int channel = sample.channel;
  if (app_.DailySave != 1 || channel < 0 || channel >= static_cast<int>(daily_.size())) return;
  DailyFile& file = daily_[static_cast<size_t>(channel)];
  if (file.name.empty()) return;
  const SensorChannel& ch = store_.Channel(channel);

  // A file removed since (its folder too, perhaps) starts again with its header.
  if (!file.header_pending && !Exists(file.name)) file.header_pending = true;
  line_.clear();
  if (file.header_pending) {
    line_ = "Date\tTime\t";
    AppendPair(line_, ch.full_name, "SD");
    line_ += kLineEnd;
  }
  line_ += FormatDate(sample.date);
  line_ += '\t';
  line_ += FormatTime(sample.time);
  line_ += '\t';
  AppendPair(line_, sample.text, sample.spread_text);
  line_ += kLineEnd;

  // The counter counts the lines the file holds, so a line that could not be written does not
  // bring the start-over nearer.
  const bool start_over = file.header_pending || file.lines + 1 > kMaxDailyLines;
  if (!Write(file.name, daily_directory_, start_over ? Mode::kReplace : Mode::kAppend, line_)) {
    if (file.header_pending) {
      file.header_pending = false;
      file.lines = 2;
    } else {
      file.lines = start_over ? 1 : file.lines + 1;
      if (start_over && messages_) {
        // The daily file keeps only its last lines by its format: say so, and where the rest is.
        const bool backup_kept = ch.station >= 1 && ch.station <= kStations && app_.BackupSave == 1;
        const std::string backup =
            backup_kept ? backup_[static_cast<size_t>(ch.station - 1)].name : std::string();
        messages_->Info(
            "daily file",
            "\"" + file.name + "\" held " + std::to_string(kMaxDailyLines) +
                " lines and starts over; " +
                (backup.empty() ? std::string("with the backup file off, the lines "
                                              "before are not kept elsewhere")
                                : "every sample is kept in the backup file \"" + backup + "\""));
      }
    }
    status_.SetPanel(StatusSink::kActivity, "Daily File Updated");
    status_.SetPanel(StatusSink::kLine, "");
    return;
  }
  status_.SetPanel(StatusSink::kLine, "Unable to save to Daily File");
}

void DataFiles::CreateBackupFile() {
  const TDateTime now = clock_.NowLocal();
  const CivilDateTime c = Decode(now);
  // Taken before the files are written: a failed creation still sets the period, so the next
  // attempt comes at the end of the new period.
  BackupPeriod period;
  period.instant = now;
  period.year = c.year;
  period.month = c.month;
  period.day = c.day;
  period.iso_week = IsoWeekNumber(now, &period.iso_year);
  backup_period_ = period;

  std::array<bool, kStations> fitted{};
  fitted[0] = true;
  for (int k = 0; k < store_.ChannelCount(); ++k) {
    const int s = store_.Channel(k).station;
    if (s >= 1 && s <= kStations) fitted[static_cast<size_t>(s - 1)] = true;
  }
  for (BackupFile& old : backup_) {
    failing_.erase(old.name);
    failing_.erase(old.name + " (sync)");
  }
  backup_directory_ = app_.BackupDirectory;
  EnsureFolder(backup_directory_);
  for (int s = 1; s <= kStations; ++s) {
    BackupFile& file = backup_[static_cast<size_t>(s - 1)];
    file = BackupFile{};
    if (!fitted[static_cast<size_t>(s - 1)]) continue;
    char name[64];
    std::snprintf(name, sizeof name, "%02d%02d%02d_%02d%02d%02d_%d", c.year % 100, c.month, c.day,
                  c.hour, c.minute, c.second, s);
    file.base = backup_directory_ + name;
    file.name = file.base + ".txt";
    file.header = BackupHeader(now, s);
    std::string reason;
    if (OpenBackup(file, reason)) {
      status_.SetPanel(StatusSink::kActivity, "Backup File created");
      status_.SetPanel(StatusSink::kLine, "");
    } else {
      file.header_pending = true;
      ++counts_.write_failures;
      Failed(file.name, reason);
      status_.SetPanel(StatusSink::kLine, "Unable to create Backup File");
    }
  }
}

bool DataFiles::OpenBackup(BackupFile& file, std::string& reason) {
  const std::string first = file.base + ".txt";
  for (int i = 1; i <= kBackupNameTries; ++i) {
    const std::string name = i == 1 ? first : file.base + "-" + std::to_string(i) + ".txt";
    FileProblem problem;
    // Never replaces a file: a name in use is continued or passed over.
    int fd = OpenRegularFileForWrite(name, O_CREAT | O_EXCL | O_APPEND, problem);
    if (fd < 0 && problem.missing_folder && EnsureFolder(backup_directory_))
      fd = OpenRegularFileForWrite(name, O_CREAT | O_EXCL | O_APPEND, problem);
    if (fd >= 0) {
      const auto failure = WriteAll(fd, file.header, write_);
      const bool closed = ::close(fd) == 0;
      if (failure || !closed) {
        // Only this object's own new file is taken away again; the next attempt recreates it.
        ::unlink(name.c_str());
        reason = failure ? *failure : ErrorText(errno);
        file.name = first;
        return false;
      }
      if (name != first && messages_)
        messages_->Warning("logging", first + " holds another file: the backup file is " + name);
      file.name = name;
      file.header_pending = false;
      ++counts_.written;
      MarkWritten(name, backup_directory_, true);
      Succeeded(name);
      return true;
    }
    if (problem.error == EEXIST && ContinuableBackup(name, file.header)) {
      if (messages_) messages_->Info("logging", "Backup file " + name + " continued");
      file.name = name;
      file.header_pending = false;
      return true;
    }
    if (problem.error != EEXIST && !problem.not_regular) {
      reason = problem.Text();
      file.name = first;
      return false;
    }
  }
  reason = "no free file name";
  file.name = first;
  return false;
}

std::string DataFiles::BackupHeader(TDateTime now, int station) const {
  const InstrumentSettings& s = instrument_;
  std::string h;
  const auto line = [&h](std::string_view a, std::string_view b = {}) {
    h += a;
    h += b;
    h += kLineEnd;
  };
  // Station 1's instrument is the one the wizard reads; of another station's instrument only its
  // serial number may be known (the configuration's last known value). What is not known says so.
  const bool own = station == 1;
  const auto known = [](const std::string& text) {
    return text.empty() ? std::string("unknown") : text;
  };
  line("Firmware version:\t",
       own ? known(s.SoftwareVersion + s.SoftwareIssue + s.SoftwareRelease) : "unknown");
  std::string created = FormatDate(now);
  const CivilDateTime c = Decode(now);
  if (c.hour != 0 || c.minute != 0 || c.second != 0 || c.msec != 0)
    created += " " + FormatTime(now);
  line("File Creation Date:\t", created);
  line("Battery Level:\t", own ? known(s.PsuVolts) : "unknown");
  std::string serial = std::to_string(s.SerialNumber);
  if (!own)
    serial = records_ && station >= 1 && station <= kStations
                 ? known((*records_)[static_cast<size_t>(station - 1)].serial)
                 : "unknown";
  line("Brinestaff S/N:\t", serial);
  line("Station ID:\t", std::to_string(station));
  line("Site info:\t", s.SiteInformation);
  line("Calibrated:\t", own && !(s.Doi.empty() && s.Moi.empty() && s.Yoi.empty())
                            ? s.Doi + "/" + s.Moi + "/20" + s.Yoi
                            : "unknown");
  line("Mode:\t", s.RunMode == "BURST" ? "B" + std::to_string(s.BurstPreset)
                                       : "M" + std::to_string(s.SamplingRateCode));
  static constexpr std::array<const char*, 3> kPressureUnits = {"DBAR", "M", "FEET"};
  if (s.TideUnits >= 0 && s.TideUnits < 3) line("Pressure units:\t", kPressureUnits[s.TideUnits]);
  static constexpr std::array<const char*, 5> kFormats = {"Brinestaff", "Series 4", "Series 1 TIDE",
                                                          "Series 1 MET", "Series 1 LED"};
  if (s.OutputFormat >= 0 && s.OutputFormat < 5) line("output format:\t", kFormats[s.OutputFormat]);
  line("User Pressure cal:");
  line("Gain:\t", FormatReal(s.UserCalGain));
  line("Offset:\t", FormatReal(s.UserCalOffset));
  line("Corv Pressure cal:");
  line("P0:\t", SemicolonPart(s.PressureCalibration, 0));
  line("P1:\t", SemicolonPart(s.PressureCalibration, 1));
  line("P2:\t", SemicolonPart(s.PressureCalibration, 2));
  static constexpr std::array<const char*, 3> kWindUnits = {"KNOTS", "M/SEC", "MPH"};
  if (s.WindSpeedUnits >= 0 && s.WindSpeedUnits < 3)
    line("Wind speed units:\t", kWindUnits[s.WindSpeedUnits]);
  // Station 1's file lists every channel; another station's file its own channels.
  h += "Timestamp\t";
  for (int k = 0; k < store_.ChannelCount(); ++k) {
    const SensorChannel& ch = store_.Channel(k);
    if (station != 1 && ch.station != station) continue;
    AppendPair(h, ch.full_name, "stddev");
    h += '\t';
  }
  h += kLineEnd;
  line("\x03");
  return h;
}

void DataFiles::SaveBackupData(int channel) {
  if (app_.BackupSave != 1) return;
  const int n = store_.ChannelCount();
  if (channel < 0 || channel >= n) return;
  const int station = store_.Channel(channel).station;
  if (station < 1 || station > kStations) return;
  BackupFile& file = backup_[static_cast<size_t>(station - 1)];
  if (file.name.empty()) return;

  // A file removed since (its folder too, perhaps) is created again with its header.
  if (!file.header_pending && !Exists(file.name)) file.header_pending = true;
  if (file.header_pending) {
    std::string reason;
    if (!OpenBackup(file, reason)) {
      ++counts_.write_failures;
      Failed(file.name, reason);
      status_.SetPanel(StatusSink::kLine, "Unable to save to Backup File");
      return;
    }
  }

  line_.clear();
  const int c = store_.Channel(channel).value_column;
  line_ += FormatDate(store_.Date(0, c));
  line_ += ' ';
  line_ += FormatTime(store_.Time(0, c));
  line_ += '\t';
  // Station 1's row runs from the given channel to the last one; another station's row to its own
  // last channel. There are no cells beyond them.
  for (int k = channel; k < n; ++k) {
    const SensorChannel& ch = store_.Channel(k);
    if (station != 1 && ch.station != station) break;
    AppendPair(line_, store_.Text(0, ch.value_column), store_.Text(0, ch.spread_column));
    line_ += '\t';
  }
  line_ += kLineEnd;

  if (!Write(file.name, backup_directory_, Mode::kAppend, line_)) {
    status_.SetPanel(StatusSink::kActivity, "Backup File Updated");
    status_.SetPanel(StatusSink::kLine, "");
  } else {
    status_.SetPanel(StatusSink::kLine, "Unable to save to Backup File");
  }
}

std::optional<std::string> DataFiles::WriteOnce(const std::string& name, Mode mode,
                                                std::string_view bytes, bool& missing_folder,
                                                bool& created) {
  created = !Exists(name);
  FileProblem problem;
  const int fd = OpenRegularFileForWrite(
      name, O_CREAT | (mode == Mode::kAppend ? O_APPEND : O_TRUNC), problem);
  if (fd < 0) {
    missing_folder = problem.missing_folder;
    return problem.Text();
  }
  auto failure = WriteAll(fd, bytes, write_);
  if (::close(fd) != 0 && errno != EINTR && !failure) failure = ErrorText(errno);
  return failure;
}

std::optional<std::string> DataFiles::Write(const std::string& name, const std::string& folder,
                                            Mode mode, std::string_view bytes) {
  bool missing_folder = false, created = false;
  auto failure = WriteOnce(name, mode, bytes, missing_folder, created);
  if (failure && missing_folder && EnsureFolder(folder))
    failure = WriteOnce(name, mode, bytes, missing_folder, created);
  if (failure) {
    ++counts_.write_failures;
    Failed(name, *failure);
    return failure;
  }
  ++counts_.written;
  MarkWritten(name, folder, created);
  Succeeded(name);
  return std::nullopt;
}

bool DataFiles::EnsureFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  if (std::filesystem::exists(folder, ec)) return false;  // a file or something else is there
  if (!std::filesystem::create_directories(folder, ec) || ec) {
    if (messages_)
      messages_->Error("logging", "The data folder " + folder +
                                      " is missing and cannot be created: " + ec.message());
    return false;
  }
  if (messages_)
    messages_->Warning("logging", "The data folder " + folder + " was missing: created it again");
  // Its entry in the folder above is made durable with the files.
  const std::filesystem::path above = std::filesystem::path(folder).lexically_normal();
  std::string parent = (above.has_filename() ? above : above.parent_path()).parent_path().string();
  sync_->MarkFolder(sync_writer_, parent);
  return true;
}

void DataFiles::MarkWritten(const std::string& name, const std::string& folder, bool created) {
  sync_->MarkFile(sync_writer_, name);
  if (created) sync_->MarkFolder(sync_writer_, folder);
}

void DataFiles::Failed(const std::string& target, const std::string& reason) {
  auto [it, added] = failing_.try_emplace(target, reason);
  const bool news = added || it->second != reason;
  it->second = reason;
  if (!logging_) {
    if (news && messages_) messages_->Error("logging", "Logging failed: " + target + ": " + reason);
    return;
  }
  // The logging state reports its own changes; a file that fails for the reason already shown
  // is reported here, once.
  if (news && messages_ && !logging_->ok() && logging_->Reason() == reason)
    messages_->Error("logging", "Logging failed: " + target + ": " + reason);
  logging_->Failed(clock_.NowUtc(), target, reason);
}

void DataFiles::Succeeded(const std::string& target) {
  if (failing_.erase(target) && !failing_.empty() && messages_)
    messages_->Info("logging", target + " written again");
  if (failing_.empty() && logging_) logging_->Succeeded();
}

void DataFiles::UseSyncService(std::shared_ptr<SyncService> sync) {
  sync_ = std::move(sync);
  sync_writer_ = sync_->AddWriter([this](const SyncResult& result) { SyncDone(result); });
}

void DataFiles::SyncDone(const SyncResult& result) {
  std::set<std::string> failed;
  for (const SyncFailure& f : result.failures) {
    ++counts_.sync_failures;
    failed.insert(f.path);
    Failed(f.path + " (sync)", f.reason);
  }
  for (const auto* list : {&result.job.files, &result.job.folders})
    for (const std::string& path : *list)
      if (!failed.count(path)) Succeeded(path + " (sync)");
}

std::optional<TDateTime> DataFiles::BackupCreationInstant() const {
  if (!backup_period_) return std::nullopt;
  return backup_period_->instant;
}

std::optional<TDateTime> DataFiles::BackupPeriodEnd() const {
  if (!backup_period_) return std::nullopt;
  const BackupPeriod& p = *backup_period_;
  TDateTime last_day;
  switch (app_.Period) {
    case FilePeriod::kDaily:
      last_day = EncodeDate(p.year, p.month, p.day);
      break;
    case FilePeriod::kWeekly: {
      // The Sunday of the ISO week, found within the week's own ISO year: around New Year that
      // year differs from the calendar year (30 December can be in week 1 of the next year,
      // 1 January in week 53 of the one before), and the calendar year would put the Sunday a
      // year away from the file's real week.
      const TDateTime jan4 = EncodeDate(p.iso_year, 1, 4);
      const TDateTime week1_monday = jan4 - (IsoWeekday(jan4) - 1);
      last_day = week1_monday + 7.0 * (p.iso_week - 1) + 6;
      break;
    }
    case FilePeriod::kMonthly:
      last_day = EncodeDate(p.year, p.month, DaysInMonth(p.year, p.month));
      break;
    default:
      return std::nullopt;
  }
  return last_day + EncodeTime(23, 59, 59, 999);
}

void DataFiles::CheckBackupPeriod(TDateTime last_tick) {
  if (app_.BackupSave != 1) return;
  const std::optional<TDateTime> end = BackupPeriodEnd();
  if (!end) return;
  // A clock set back (by hand, or a flat clock battery) would otherwise file rows of its new date
  // into files named for a later one until that later period ended.
  if (*end < last_tick || last_tick < backup_period_->instant) CreateBackupFile();
}

const std::string& DataFiles::DailyFileName(int channel) const {
  if (channel < 0 || channel >= static_cast<int>(daily_.size())) return kNoName;
  return daily_[static_cast<size_t>(channel)].name;
}

int DataFiles::DailyLineCount(int channel) const {
  if (channel < 0 || channel >= static_cast<int>(daily_.size())) return 0;
  return daily_[static_cast<size_t>(channel)].lines;
}

std::vector<std::string> DataFiles::BackupFilesIn(const std::string& folder, int station) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  const std::string tail = "_" + std::to_string(station) + ".txt";
  for (fs::directory_iterator it(fs::path(folder.empty() ? "." : folder), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != 13 + tail.size() || name.compare(13, std::string::npos, tail) != 0 ||
        name[6] != '_')
      continue;
    bool digits = true;
    for (size_t i = 0; i < 13; ++i)
      if (i != 6 && !std::isdigit(static_cast<unsigned char>(name[i]))) digits = false;
    std::error_code type_ec;
    if (digits && it->is_regular_file(type_ec)) found.push_back(it->path().string());
  }
  // The names begin with the date and time they were started.
  std::sort(found.begin(), found.end());
  return found;
}

const std::string& DataFiles::BackupFileName(int station) const {
  if (station < 1 || station > kStations) return kNoName;
  return backup_[static_cast<size_t>(station - 1)].name;
}

}  // namespace hl
