#include "core/DataFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/NumberFormat.h"

namespace hl {
namespace {

const std::string kNoName;
constexpr std::string_view kLineEnd = "\r\n";

enum class WriteResult {
  kDone,
  kNotOpened,   // nothing changed on disk
  kNotWritten,  // opened (and emptied when replacing), but the bytes did not all go in
};

// Writes the bytes to the named file, either appended to it or replacing it, and closes it. A
// write that stops part-way is cut back, so a full disk never leaves half a line for the next
// line to be glued to.
WriteResult WriteToFile(const std::string& name, bool replace, std::string_view bytes) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_APPEND);
  int fd;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return WriteResult::kNotOpened;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!ok && done > 0) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(done)) {
      [[maybe_unused]] const int cut = ::ftruncate(fd, end - static_cast<off_t>(done));
    }
  }
  if (::close(fd) != 0 && errno != EINTR) ok = false;
  return ok ? WriteResult::kDone : WriteResult::kNotWritten;
}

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
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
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

// 1 on Monday to 7 on Sunday. Day 0 (30/12/1899) was a Saturday.
int IsoWeekday(TDateTime day) {
  const auto d = static_cast<int64_t>(day);
  return static_cast<int>(((d % 7) + 7 + 5) % 7) + 1;
}

}  // namespace

DataFiles::DataFiles(const Store& store, const AppSettings& app,
                     const InstrumentSettings& instrument, const Clock& clock, StatusSink& status)
    : store_(store), app_(app), instrument_(instrument), clock_(clock), status_(status) {}

void DataFiles::CreateDailyFile() {
  const int n = store_.ChannelCount();
  daily_.assign(static_cast<size_t>(n), DailyFile{});
  daily_directory_ = app_.DailyDirectory;
  for (int k = 0; k < n; ++k) {
    const SensorChannel& channel = store_.Channel(k);
    if (channel.local_update != "1") continue;
    DailyFile& file = daily_[static_cast<size_t>(k)];
    const std::string_view full_name = channel.full_name;
    const std::string_view name_part = full_name.substr(0, full_name.find(';'));
    // A name that is no file name (a hand-edited configuration) never leads out of the folder.
    if (const std::string why = StationNameProblem(name_part); !why.empty()) {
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
    if (WriteToFile(file.name, true, line_) == WriteResult::kDone) {
      file.lines = 1;
      MarkWritten(daily_directory_);
      status_.SetPanel(StatusSink::kActivity, "Daily File created");
      status_.SetPanel(StatusSink::kLine, "");
    } else {
      file.header_pending = true;
      status_.SetPanel(StatusSink::kLine, "Unable to create Daily File");
    }
  }
}

void DataFiles::SaveDailyData(int channel) {
  if (app_.DailySave != 1 || channel < 0 || channel >= static_cast<int>(daily_.size())) return;
  DailyFile& file = daily_[static_cast<size_t>(channel)];
  if (file.name.empty()) return;
  const SensorChannel& ch = store_.Channel(channel);

  line_.clear();
  if (file.header_pending) {
    line_ = "Date\tTime\t";
    AppendPair(line_, ch.full_name, "SD");
    line_ += kLineEnd;
  }
  const int c = ch.value_column;
  line_ += FormatDate(store_.Date(0, c));
  line_ += '\t';
  line_ += FormatTime(store_.Time(0, c));
  line_ += '\t';
  AppendPair(line_, store_.Text(0, c), store_.Text(0, ch.spread_column));
  line_ += kLineEnd;

  // The counter counts the lines the file holds, so a line that could not be written does not
  // bring the start-over nearer.
  const bool start_over = file.header_pending || file.lines + 1 > kMaxDailyLines;
  const WriteResult result = WriteToFile(file.name, start_over, line_);
  if (result == WriteResult::kDone) {
    if (file.header_pending) {
      file.header_pending = false;
      file.lines = 2;
    } else {
      file.lines = start_over ? 1 : file.lines + 1;
    }
    MarkWritten(daily_directory_);
    status_.SetPanel(StatusSink::kActivity, "Daily File Updated");
    status_.SetPanel(StatusSink::kLine, "");
    return;
  }
  if (start_over && result == WriteResult::kNotWritten && !file.header_pending) file.lines = 0;
  status_.SetPanel(StatusSink::kLine, "Unable to save to Daily File");
}

void DataFiles::CreateBackupFile() {
  const TDateTime now = clock_.NowLocal();
  const CivilDateTime c = Decode(now);
  // Taken before the file is written: a failed creation still sets the period, so the next
  // attempt comes at the end of the new period.
  BackupPeriod period;
  period.instant = now;
  period.year = c.year;
  period.month = c.month;
  period.day = c.day;
  period.iso_week = IsoWeekNumber(now, &period.iso_year);
  backup_period_ = period;

  char name[64];
  std::snprintf(name, sizeof name, "%02d%02d%02d_%02d%02d%02d_%d.txt", c.year % 100, c.month, c.day,
                c.hour, c.minute, c.second, instrument_.StationId);
  backup_directory_ = app_.BackupDirectory;
  backup_names_[0] = backup_directory_ + name;

  std::string header = BackupHeader(now);
  if (WriteToFile(backup_names_[0], true, header) == WriteResult::kDone) {
    backup_pending_header_.clear();
    MarkWritten(backup_directory_);
    status_.SetPanel(StatusSink::kActivity, "Backup File created");
    status_.SetPanel(StatusSink::kLine, "");
  } else {
    backup_pending_header_ = std::move(header);
    status_.SetPanel(StatusSink::kLine, "Unable to create Backup File");
  }
}

std::string DataFiles::BackupHeader(TDateTime now) const {
  const InstrumentSettings& s = instrument_;
  std::string h;
  const auto line = [&h](std::string_view a, std::string_view b = {}) {
    h += a;
    h += b;
    h += kLineEnd;
  };
  line("Firmware version:\t", s.SoftwareVersion + s.SoftwareIssue + s.SoftwareRelease);
  std::string created = FormatDate(now);
  const CivilDateTime c = Decode(now);
  if (c.hour != 0 || c.minute != 0 || c.second != 0 || c.msec != 0)
    created += " " + FormatTime(now);
  line("File Creation Date:\t", created);
  line("Battery Level:\t", s.PsuVolts);
  line("Brinestaff S/N:\t", std::to_string(s.SerialNumber));
  line("Station ID:\t", std::to_string(s.StationId));
  line("Site info:\t", s.SiteInformation);
  line("Calibrated:\t", s.Doi + "/" + s.Moi + "/20" + s.Yoi);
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
  h += "Timestamp\t";
  for (int k = 0; k < store_.ChannelCount(); ++k) {
    AppendPair(h, store_.Channel(k).full_name, "stddev");
    h += '\t';
  }
  h += kLineEnd;
  line("\x03");
  return h;
}

void DataFiles::SaveBackupData(int channel) {
  if (app_.BackupSave != 1) return;
  // The names are kept per station number, but only the first is ever filled: rows are written
  // for station 1's samples only, whatever station number the file's name carries.
  const int id = instrument_.StationId;
  if (id < 1 || id > kBackupNames || backup_names_[static_cast<size_t>(id - 1)].empty()) return;
  const int n = store_.ChannelCount();
  if (channel < 0 || channel >= n) return;
  const std::string& name = backup_names_[static_cast<size_t>(id - 1)];

  line_ = backup_pending_header_;
  const int c = store_.Channel(channel).value_column;
  line_ += FormatDate(store_.Date(0, c));
  line_ += ' ';
  line_ += FormatTime(store_.Time(0, c));
  line_ += '\t';
  // The row runs from the given channel to the last one; there are no cells beyond it.
  for (int k = channel; k < n; ++k) {
    const SensorChannel& ch = store_.Channel(k);
    AppendPair(line_, store_.Text(0, ch.value_column), store_.Text(0, ch.spread_column));
    line_ += '\t';
  }
  line_ += kLineEnd;

  if (WriteToFile(name, !backup_pending_header_.empty(), line_) == WriteResult::kDone) {
    backup_pending_header_.clear();
    MarkWritten(backup_directory_);
    status_.SetPanel(StatusSink::kActivity, "Backup File Updated");
    status_.SetPanel(StatusSink::kLine, "");
  } else {
    status_.SetPanel(StatusSink::kLine, "Unable to save to Backup File");
  }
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
  if (end && *end < last_tick) CreateBackupFile();
}

void DataFiles::MarkWritten(const std::string& directory) {
  for (const std::string& d : unsynced_directories_)
    if (d == directory) return;
  unsynced_directories_.push_back(directory);
}

bool DataFiles::SyncWritten() {
  bool ok = true;
  std::vector<dev_t> synced;
  for (const std::string& directory : unsynced_directories_) {
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      ok = false;
      continue;
    }
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    bool done = false;
    if (known)
      for (dev_t d : synced) done = done || d == st.st_dev;
    if (!done) {
      if (::syncfs(fd) != 0) ok = false;
      if (known) synced.push_back(st.st_dev);
    }
    ::close(fd);
  }
  unsynced_directories_.clear();
  return ok;
}

const std::string& DataFiles::DailyFileName(int channel) const {
  if (channel < 0 || channel >= static_cast<int>(daily_.size())) return kNoName;
  return daily_[static_cast<size_t>(channel)].name;
}

int DataFiles::DailyLineCount(int channel) const {
  if (channel < 0 || channel >= static_cast<int>(daily_.size())) return 0;
  return daily_[static_cast<size_t>(channel)].lines;
}

}  // namespace hl
