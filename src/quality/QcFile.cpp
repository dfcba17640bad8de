/*
 * Stores checked samples as one CSV line each in a file per channel and UTC day, reads those lines
 * back, and loads outside series for checking in one go. Append picks the file from the record's
 * time, formats the line with AppendQcLine and hands it to WriteAll, then marks the file with the
 * sync service, whose SyncWritten call comes later. ReadRecent and ReadDay run the other way,
 * through ReadWhole, ForEachLine and ParseQcLine, and pass over lines that do not parse.
 * ReadSeriesFile recognises a daily, backup or CSV file from its lines and gathers samples that
 * CheckSeries can then judge.
 */
#include "quality/QcFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/DateTime.h"
#include "base/RegularFile.h"
#include "core/Store.h"

namespace hl {
namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day falls at the end of its year: January and
  // February belong to the year before. For 1970-01-01 this gives year 1969, era 4, yoe 369, doy
  // 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Five months from March on hold 31 + 30 + 31 + 30 + 31 = 153 days, which lets one integer
  // division give the days before a month. Adding -3 to the unsigned m wraps round to m - 3 as
  // intended.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Integer division truncates toward zero, so negative days are shifted first to make era round
  // down and keep doe within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The divisions take out the leap days passed so far in the era, so that dividing by 365 does
  // not run into the next year too early.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp is 0 for March and 9 for December; 10 and 11 are January and February, which the next line
  // moves on to the following calendar year.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// Fills the buffer from the right, padding with zeros: 7 at width 2 gives "07". The value must not
// be negative and the width must fit the 12 bytes; digits beyond the width are dropped.
void AppendDigits(std::string& out, int value, int width) {
  char buffer[12];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<size_t>(width));
}

// Accepts plain digits alone, with no sign or space, and leaves out untouched on failure. Callers
// keep count small enough for the number to fit an int.
bool Digits(std::string_view s, size_t pos, size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// "dd/MM/yyyy", a separator, "HH:mm:ss" at the start of s, as UTC seconds.
std::optional<double> ParseDailyStamp(std::string_view s, char separator) {
  int d, m, y, hh, mm, ss;
  // The length is tested first because the fixed positions after it are read without a check of
  // their own. The Digits calls must also come before IsValidDate, which uses what they store.
  // Text after the 19th character is ignored, so a whole row can be passed.
  if (s.size() < 19 || s[2] != '/' || s[5] != '/' || s[10] != separator || s[13] != ':' ||
      s[16] != ':' || !Digits(s, 0, 2, d) || !Digits(s, 3, 2, m) || !Digits(s, 6, 4, y) ||
      !Digits(s, 11, 2, hh) || !Digits(s, 14, 2, mm) || !Digits(s, 17, 2, ss) ||
      !IsValidDate(y, m, d) || hh > 23 || mm > 59 || ss > 59)
    return std::nullopt;
  return static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) *
                                 86400 +
                             hh * 3600 + mm * 60 + ss);
}

std::optional<double> ParseIsoSeconds(std::string_view s) {
  const auto t = ParseIsoUtc(s);
  if (!t) return std::nullopt;
  // Rounded to the whole millisecond, the resolution AppendIsoTime writes, so a time read back is
  // not off by a stray fraction.
  return std::round(ToUnixSeconds(*t) * 1000.0) / 1000.0;
}

// Returns field n, counted from 0, as a view into line. A field that is absent and one that is
// there but empty both come back empty.
std::string_view Field(std::string_view line, char separator, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = line.find(separator, start);
    if (at == std::string_view::npos) return {};
    start = at + 1;
  }
  const size_t end = line.find(separator, start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string_view NameOf(std::string_view full_name) {
  return full_name.substr(0, full_name.find(';'));
}

// Splits contents into lines without their CR LF; calls f(line) until it returns false.
template <typename F>
void ForEachLine(std::string_view text, F f) {
  // A last line without LF is still passed on, a final LF does not produce an extra empty line,
  // and empty lines in between are passed to f. Empty text never calls f.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
  }
}

// The returned string is the reason for a failure, so nullopt means success and a caller's "if
// (ReadWhole(...))" is the failure branch.
std::optional<std::string> ReadWhole(const std::string& path, std::string& out) {
  int64_t size = 0;
  const int fd = OpenRegularFile(path, &size);
  if (fd < 0) return path + ": cannot be opened as a regular file";
  out.clear();
  // The size only spares reallocation; the loop reads until end of file, so a file that grows
  // meanwhile is still read to its end.
  out.reserve(static_cast<size_t>(std::max<int64_t>(size, 0)));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is taken before close, which may change errno.
      const std::string reason = std::strerror(errno);
      ::close(fd);
      return path + ": " + reason;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

bool WriteAll(const std::string& name, std::string_view bytes, std::string& reason) {
  int fd;
  do {
    // O_APPEND puts each write at the current end of the file. O_NONBLOCK keeps open from waiting
    // on a pipe that has no reader; the fstat below then refuses whatever is not a regular file.
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    reason = "not a regular file";
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      ok = false;
      break;
    }
    // A write may take only part of the bytes, so the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  // A line cut short by a full disk is taken back, so the next line does not run into it.
  if (!ok && done > 0) {
    // If 30 of 60 bytes went into a file of 500, the end is now 530 and the file is cut back to
    // 500. This counts on the bytes at the end being the ones this call wrote.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end >= static_cast<off_t>(done)) {
      [[maybe_unused]] const int cut = ::ftruncate(fd, end - static_cast<off_t>(done));
    }
  }
  // Some file systems report a failed write only at close, so that counts as a failure too. An
  // earlier reason is kept rather than replaced.
  if (::close(fd) != 0 && errno != EINTR && ok) {
    reason = std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace

void AppendIsoTime(std::string& out, double unix_seconds) {
  // Rounding comes before the split into fields so that it carries: 59.9996 seconds becomes 60000
  // ms and shows as the next minute, never as a second of 60.
  const double rounded_ms = std::round(unix_seconds * 1000.0);
  const auto total_ms = static_cast<int64_t>(rounded_ms);
  int64_t secs = total_ms / 1000;
  int64_t ms = total_ms % 1000;
  // The remainder of a negative number is negative, so it is borrowed from the next larger unit.
  // For -0.5, ms goes from -500 to 500 and secs to -1; below, rem becomes 86399 and days -1,
  // giving 1969-12-31T23:59:59.500Z.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  int y, m, d;
  CivilFromDays(days, y, m, d);
  AppendDigits(out, y, 4);
  out += '-';
  AppendDigits(out, m, 2);
  out += '-';
  AppendDigits(out, d, 2);
  out += 'T';
  AppendDigits(out, static_cast<int>(rem / 3600), 2);
  out += ':';
  AppendDigits(out, static_cast<int>(rem / 60 % 60), 2);
  out += ':';
  AppendDigits(out, static_cast<int>(rem % 60), 2);
  if (ms != 0) {
    out += '.';
    AppendDigits(out, static_cast<int>(ms), 3);
  }
  out += 'Z';
}

// The column order here must match kQcFileHeader and the positions ParseQcLine expects. value_text
// goes in unquoted, so it must not contain a comma.
void AppendQcLine(std::string& out, const QcRecord& record, std::string_view value_text) {
  AppendIsoTime(out, record.time);
  out += ',';
  if (!record.Missing()) out += value_text;
  for (int i = 0; i < kQcFileTests; ++i) {
    out += ',';
    out += FlagDigit(record.flags[static_cast<size_t>(i)]);
  }
  out += ',';
  out += FlagDigit(record.aggregate);
  out += ',';
  // An unknown lag is NaN and leaves its column empty, which ParseQcLine reads back as unknown.
  if (std::isfinite(record.lag)) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%.1f", record.lag);
    out.append(buffer, static_cast<size_t>(std::max(n, 0)));
  }
  out += ',';
  // The difference flag lies outside the loop over kQcFileTests because its column was added after
  // the lag; putting it among the others would shift the columns of files already written.
  out += FlagDigit(record.Flag(QcTest::kDifference));
  out += '\n';
}

std::optional<QcRecord> ParseQcLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const size_t comma = line.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto time = ParseIsoSeconds(line.substr(0, comma));
  // This is also what rejects the header line, since "time" is not a time.
  if (!time) return std::nullopt;
  QcRecord r;
  r.time = *time;
  std::string_view rest = line.substr(comma + 1);
  const size_t value_end = rest.find(',');
  if (value_end == std::string_view::npos) return std::nullopt;
  // A value that does not read becomes NaN without rejecting the line; its flags still count.
  r.value = QcValueOf(rest.substr(0, value_end));
  // The comma before the first flag is kept, so that every flag is a pair of comma and digit and
  // pair i starts at 2 * i.
  rest.remove_prefix(value_end);
  // Then ",f" for each test and the aggregate: the five of the earliest files, or the ten before
  // the aggregate, the lag and, in the files written since it exists, the difference flag.
  int tests = kQcLevelTests;
  std::string_view lag;
  std::optional<char> difference;
  // Ten tests and the aggregate take 2 * 11 = 22 characters, so a comma at index 22 starts the
  // lag. A line of the five-test form has 2 * 6 = 12 characters here and skips this branch.
  if (rest.size() > 2 * (kQcFileTests + 1) && rest[2 * (kQcFileTests + 1)] == ',') {
    tests = kQcFileTests;
    lag = rest.substr(2 * (kQcFileTests + 1) + 1);
    rest = rest.substr(0, 2 * (kQcFileTests + 1));
    if (const size_t comma = lag.find(','); comma != std::string_view::npos) {
      // Exactly one character may follow the comma: "-12.4,1" has its comma at 5 and a length of
      // 7.
      if (lag.size() != comma + 2) return std::nullopt;
      difference = lag[comma + 1];
      lag = lag.substr(0, comma);
    }
  }
  if (rest.size() != 2 * (static_cast<size_t>(tests) + 1)) return std::nullopt;
  const auto flag = [](char c) -> std::optional<QcFlag> {
    if (c == '1' || c == '2' || c == '3' || c == '4' || c == '9')
      return static_cast<QcFlag>(c - '0');
    return std::nullopt;
  };
  // The bound includes tests itself, as the last pair is the aggregate.
  for (int i = 0; i <= tests; ++i) {
    if (rest[2 * static_cast<size_t>(i)] != ',') return std::nullopt;
    const auto f = flag(rest[2 * static_cast<size_t>(i) + 1]);
    if (!f) return std::nullopt;
    if (i < tests)
      r.flags[static_cast<size_t>(i)] = *f;
    else
      r.aggregate = *f;
  }
  // Without the column the flag keeps the "not evaluated" that a new QcRecord starts with.
  if (difference) {
    const auto f = flag(*difference);
    if (!f) return std::nullopt;
    r.flags[static_cast<size_t>(QcTest::kDifference)] = *f;
  }
  // A missing value has every test missing, those the earlier files did not hold too.
  if (r.aggregate == QcFlag::kMissing) {
    for (int i = tests; i < kQcFileTests; ++i) r.flags[static_cast<size_t>(i)] = QcFlag::kMissing;
    r.flags[static_cast<size_t>(QcTest::kDifference)] = QcFlag::kMissing;
  }
  // An empty lag stays NaN, but one that is present and unreadable rejects the line, unlike an
  // unreadable value.
  if (!lag.empty()) {
    r.lag = QcValueOf(lag);
    if (std::isnan(r.lag)) return std::nullopt;
  }
  return r;
}

std::string QcFileName(std::string_view channel_name, double unix_seconds) {
  // floor rather than truncation puts times before 1970 in their own day: -1 second gives day -1,
  // which is 1969-12-31.
  const auto days = static_cast<int64_t>(std::floor(unix_seconds / 86400.0));
  int y, m, d;
  CivilFromDays(days, y, m, d);
  std::string name(channel_name);
  name += '_';
  AppendDigits(name, y, 4);
  AppendDigits(name, m, 2);
  AppendDigits(name, d, 2);
  name += ".csv";
  return name;
}

double QcValueOf(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text == kNoDataText) return std::nan("");
  // from_chars does not accept a leading plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be consumed, so "0.5m" is NaN rather than 0.5, and "inf" is refused
  // although from_chars reads it.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nan("");
  return v;
}

QcFileWriter::QcFileWriter(std::string directory, MessageLog* log)
    : directory_(std::move(directory)), log_(log) {
  // Gives the writer a service of its own, so Append and SyncWritten work even if no shared one is
  // set.
  UseSyncService(std::make_shared<SyncService>());
}

QcFileWriter::~QcFileWriter() = default;

// sync_writer_ is the number this service gave out, so the two change together. Marks made with
// the former service are not carried over, which is why this belongs before the first write.
void QcFileWriter::UseSyncService(std::shared_ptr<SyncService> sync) {
  sync_ = std::move(sync);
  sync_writer_ = sync_->AddWriter([this](const SyncResult& result) {
    if (!result.failures.empty()) {
      // Only the first failure in a row is logged; the flag clears, with one message, at the first
      // result without failures.
      if (!sync_failed_ && log_)
        log_->Error("quality", "Unable to make QC file " + result.failures.front().path +
                                   " durable: " + result.failures.front().reason);
      sync_failed_ = true;
    } else if (sync_failed_) {
      sync_failed_ = false;
      if (log_) log_->Info("quality", "QC files made durable again");
    }
  });
}

bool QcFileWriter::Append(std::string_view channel_name, const QcRecord& record,
                          std::string_view value_text) {
  const std::string name = directory_ + QcFileName(channel_name, record.time);
  line_.clear();
  std::error_code ec;
  struct stat st {};
  bool created = false;
  // An empty file counts as new, so if WriteAll had to take back the very first line, the next
  // call writes the header again.
  if (::stat(name.c_str(), &st) != 0 || st.st_size == 0) {
    created = true;
    // True only when a folder was really made. Its entry then lives in the folder above, which has
    // to be synced as well. An error is not handled here, since opening the file then fails and is
    // reported.
    if (std::filesystem::create_directories(directory_, ec)) {
      // The trailing slash has to go before the parent can be taken: "data/QC/" has no file name,
      // so its parent_path is "data/QC", and the parent of that is "data".
      const std::filesystem::path folder = std::filesystem::path(directory_).lexically_normal();
      const std::string above =
          (folder.has_filename() ? folder : folder.parent_path()).parent_path().string();
      sync_->MarkFolder(sync_writer_, above);
    }
    line_ += kQcFileHeader;
    line_ += '\n';
  }
  AppendQcLine(line_, record, value_text);
  std::string reason;
  const bool ok = WriteAll(name, line_, reason);
  if (ok) {
    sync_->MarkFile(sync_writer_, name);
    // A new file's name is an entry in the folder, which syncing the file alone need not make
    // durable.
    if (created) sync_->MarkFolder(sync_writer_, directory_);
    if (failed_ && log_) log_->Info("quality", "QC files written again");
    failed_ = false;
  } else if (!failed_) {
    // failed_ is shared by all channels, so a disk that fails for several of them gives one
    // message until some write succeeds.
    failed_ = true;
    if (log_) log_->Error("quality", "Unable to write QC file " + name + ": " + reason);
  }
  return ok;
}

std::vector<QcRecord> QcFileWriter::ReadRecent(std::string_view channel_name, double unix_seconds,
                                               size_t limit) const {
  std::vector<QcRecord> records;
  // The day before comes first, which keeps the records oldest first and lets the trimming below
  // drop from the front. A day without a readable file is skipped.
  for (double day : {unix_seconds - 86400.0, unix_seconds}) {
    std::string text;
    if (ReadWhole(directory_ + QcFileName(channel_name, day), text)) continue;
    ForEachLine(text, [&](std::string_view line) {
      if (auto r = ParseQcLine(line)) records.push_back(*r);
      return true;
    });
  }
  if (records.size() > limit)
    records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(limit));
  return records;
}

std::vector<QcRecord> QcFileWriter::ReadDay(std::string_view channel_name,
                                            double unix_seconds) const {
  std::vector<QcRecord> records;
  std::string text;
  // An unreadable file gives an empty result, the same as a file without records.
  if (ReadWhole(directory_ + QcFileName(channel_name, unix_seconds), text)) return records;
  ForEachLine(text, [&](std::string_view line) {
    if (auto r = ParseQcLine(line)) records.push_back(*r);
    return true;
  });
  return records;
}

// The line is written as given and has to bring its own LF, while the header gets one here. Each
// failure is logged, independently of failed_.
bool QcFileWriter::AppendLine(const std::string& name, std::string_view header,
                              std::string_view line) {
  const std::string path = directory_ + name;
  std::string bytes;
  struct stat st {};
  const bool created = ::stat(path.c_str(), &st) != 0 || st.st_size == 0;
  if (created) {
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    bytes += header;
    bytes += '\n';
  }
  bytes += line;
  std::string reason;
  const bool ok = WriteAll(path, bytes, reason);
  if (ok) {
    sync_->MarkFile(sync_writer_, path);
    if (created) sync_->MarkFolder(sync_writer_, directory_);
  } else if (log_) {
    log_->Error("quality", "Unable to write " + path + ": " + reason);
  }
  return ok;
}

std::optional<std::string> ReadSeriesFile(const std::string& path, const std::string& channel,
                                          Series& series) {
  std::string text;
  if (auto failure = ReadWhole(path, text)) return failure;
  // The samples keep views into these bytes. A deque leaves its existing elements in place when
  // one is added at the end, so the views, and all below, survive later files and the file name
  // pushed further down.
  series.contents.push_back(std::move(text));
  const std::string_view all = series.contents.back();

  std::string_view first;
  ForEachLine(all, [&](std::string_view line) {
    first = line;
    return false;
  });
  // Compares a file's channel with the one asked for and with that of the files before it, then
  // records it. The daily and backup branches call it before adding samples, so a file of another
  // channel adds none.
  const auto claim = [&](std::string_view name) -> std::optional<std::string> {
    if (!channel.empty() && name != channel)
      return path + ": holds channel \"" + std::string(name) + "\", not \"" + channel + "\"";
    if (!series.channel.empty() && name != series.channel)
      return path + ": holds channel \"" + std::string(name) + "\", the other inputs \"" +
             series.channel + "\"";
    series.channel = std::string(name);
    return std::nullopt;
  };

  const bool daily_header = first.starts_with("Date\tTime\t");
  if (daily_header || ParseDailyStamp(first, '\t')) {
    // A daily file: its header names the channel, or (once it has started over) its file name.
    std::string_view name;
    if (daily_header) {
      name = NameOf(Field(first, '\t', 2));
    } else {
      const std::string base = std::filesystem::path(path).stem().string();
      // name is a view, and base ends with this block, so the text is stored with the series
      // first.
      series.contents.push_back(base);
      name = series.contents.back();
    }
    if (auto failure = claim(name)) return failure;
    ForEachLine(all, [&](std::string_view line) {
      // The tab between date and time is the separator here, so the stamp covers fields 0 and 1
      // and the value is field 2. Lines without a stamp, such as headers, are passed over.
      if (const auto t = ParseDailyStamp(line, '\t')) {
        const std::string_view v = Field(line, '\t', 2);
        series.samples.push_back({*t, QcValueOf(v), v});
      }
      return true;
    });
    return std::nullopt;
  }

  // A backup file: the column line names every channel; the rows follow the ETX line.
  size_t column = 0;
  bool backup = false, in_rows = false;
  std::optional<std::string> failure;
  ForEachLine(all, [&](std::string_view line) {
    if (in_rows) {
      // In these rows a space joins date and time into field 0, so the channels start at field 1.
      if (const auto t = ParseDailyStamp(line, ' ')) {
        const std::string_view v = Field(line, '\t', column);
        series.samples.push_back({*t, QcValueOf(v), v});
      }
      return true;
    }
    if (line.starts_with("Timestamp\t")) {
      backup = true;
      std::vector<std::string_view> names;
      // Channel names stand in every second field from 1 on, and the first empty one ends the
      // list.
      for (size_t i = 1;; i += 2) {
        const std::string_view f = Field(line, '\t', i);
        if (f.empty()) break;
        names.push_back(NameOf(f));
      }
      if (channel.empty()) {
        std::string list;
        for (std::string_view n : names) list += (list.empty() ? "" : ", ") + std::string(n);
        failure = path + ": a backup file holds several channels (" + list +
                  "); choose one with --channel";
        return false;
      }
      const auto it = std::find(names.begin(), names.end(), std::string_view(channel));
      if (it == names.end()) {
        failure = path + ": no channel \"" + channel + "\" in this backup file";
        return false;
      }
      // The second name found has index 1, so its values are in field 1 + 2 * 1 = 3.
      column = 1 + 2 * static_cast<size_t>(it - names.begin());
      if ((failure = claim(channel))) return false;
      return true;
    }
    // The ETX line counts only once the column line has been seen, because column is not known
    // before.
    if (backup && line == "\x03") in_rows = true;
    return true;
  });
  if (failure) return failure;
  if (backup) return std::nullopt;
  if (first.starts_with("Firmware version:"))
    return path + ": a backup file without its column line";

  // A CSV of time,value; a first line whose time does not read is its header.
  if (!channel.empty() || !series.channel.empty())
    if (auto f = claim(channel.empty() ? series.channel : channel)) return f;
  size_t line_number = 0;
  ForEachLine(all, [&](std::string_view line) {
    // Empty lines are counted too, so the number in the message matches the file.
    ++line_number;
    if (line.empty()) return true;
    const size_t comma = line.find(',');
    const auto t = ParseIsoSeconds(line.substr(0, comma));
    if (!t) {
      if (line_number > 1)
        failure = path + ":" + std::to_string(line_number) + ": the time does not read";
      return line_number == 1;
    }
    const std::string_view v =
        comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
    series.samples.push_back({*t, QcValueOf(v), v.substr(0, v.find(','))});
    return true;
  });
  return failure;
}

std::optional<double> MedianInterval(const std::vector<SeriesSample>& samples) {
  std::vector<double> intervals;
  intervals.reserve(samples.size());
  for (size_t i = 1; i < samples.size(); ++i) {
    const double dt = samples[i].time - samples[i - 1].time;
    // Repeated times and steps backwards are left out, so a series with no step forward gives
    // nullopt however many samples it has.
    if (dt > 0) intervals.push_back(dt);
  }
  if (intervals.empty()) return std::nullopt;
  const auto mid = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
  std::nth_element(intervals.begin(), mid, intervals.end());
  if (intervals.size() % 2 == 1) return *mid;
  // nth_element leaves nothing larger than *mid before it, so the largest of that part is the
  // lower middle value. Intervals of 60 and 180 give (60 + 180) / 2 = 120.
  return (*std::max_element(intervals.begin(), mid) + *mid) / 2;
}

}  // namespace hl

#include "quality/ChannelQc.h"

namespace hl {

std::vector<QcRecord> CheckSeries(const std::vector<SeriesSample>& samples,
                                  const ChannelQcConfig& config, const TideReference* reference) {
  std::vector<QcRecord> records;
  records.reserve(samples.size());
  ChannelQc qc(config);
  qc.SetPrediction(reference);
  // The prediction and the interval are set before the first Push, so every sample is judged under
  // the same settings.
  qc.SetFixedInterval(MedianInterval(samples));
  for (const SeriesSample& s : samples)
    if (const QcRecord* done = qc.Push(s.time, s.value)) records.push_back(*done);
  // Push hands back records as they are finished; the newest is still held at the end and has to
  // be fetched, or the result would lack the last sample.
  if (const QcRecord* last = qc.Newest()) records.push_back(*last);
  return records;
}

}  // namespace hl
