/*
 * Appends detector results to one CSV file per channel and UTC day, and tells a sync service which
 * files and folders need to reach the disk. Append opens, writes and closes the file for each
 * point, then marks it; the syncing itself comes later, from Sync or from a shared service. Write
 * failures and sync failures each have their own flag, so a lasting fault is logged once and its
 * end once.
 */
#include "warning/WarningLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/RegularFile.h"

namespace hl::warn {
namespace {

void AppendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) return;
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%.4f", v);
  out.append(buf, static_cast<size_t>(n));
}

}  // namespace

// The day is the sample's, not the clock's: a late sample from 23:59 UTC still goes to the old
// day's file.
std::string WarningFileName(std::string_view channel_name, TDateTime utc) {
  const CivilDateTime c = Decode(utc);
  char day[16];
  std::snprintf(day, sizeof day, "%04d%02d%02d", c.year, c.month, c.day);
  return std::string(channel_name) + "_" + day + ".csv";
}

// The order must match kWarningFileHeader. Commas are written even when AppendNumber adds nothing,
// so a point with only a level reads "2026-03-01T02:00:00Z,3.1520,,,,,0".
void AppendWarningLine(std::string& out, const AnomalyPoint& p) {
  out += FormatIsoUtc(p.utc);
  out += ',';
  AppendNumber(out, p.value);
  out += ',';
  AppendNumber(out, p.step.long_forecast);
  out += ',';
  AppendNumber(out, p.step.short_forecast);
  out += ',';
  AppendNumber(out, p.step.signal);
  out += ',';
  AppendNumber(out, p.step.rms);
  out += ',';
  out += std::to_string(p.step.level);
  out += '\n';
}

WarningLog::WarningLog(std::string directory, MessageLog* log)
    : directory_(std::move(directory)), log_(log) {
  UseSyncService(std::make_shared<SyncService>());
  // Must follow UseSyncService, which clears the flag.
  own_sync_ = true;
}

WarningLog::~WarningLog() = default;

void WarningLog::UseSyncService(std::shared_ptr<SyncService> sync) {
  sync_ = std::move(sync);
  own_sync_ = false;
  sync_writer_ = sync_->AddWriter([this](const SyncResult& result) {
    if (!result.failures.empty()) {
      if (!sync_failed_ && log_)
        log_->Error("warning", "Unable to make " + result.failures.front().path +
                                   " durable: " + result.failures.front().reason);
      sync_failed_ = true;
    } else if (sync_failed_) {
      sync_failed_ = false;
      if (log_) log_->Info("warning", "Warning files made durable again");
    }
  });
}

bool WarningLog::Append(std::string_view channel_name, const AnomalyPoint& point) {
  std::error_code ec;
  if (std::filesystem::create_directories(directory_, ec)) {
    // A newly made folder is an entry in its parent, so the parent is marked. The trailing slash
    // has to go first: "data/Warning/" becomes "data/Warning", whose parent is "data".
    const std::filesystem::path folder = std::filesystem::path(directory_).lexically_normal();
    sync_->MarkFolder(
        sync_writer_,
        (folder.has_filename() ? folder : folder.parent_path()).parent_path().string());
  }
  const std::string path = directory_ + WarningFileName(channel_name, point.utc);
  FileProblem problem;
  const int fd = OpenRegularFileForWrite(path, O_APPEND | O_CREAT, problem);
  bool ok = fd >= 0;
  bool created = false;
  if (ok) {
    line_.clear();
    struct stat st {};
    // Size zero also covers an existing empty file, which then gets its header.
    created = ::fstat(fd, &st) == 0 && st.st_size == 0;
    if (created) {
      line_ += kWarningFileHeader;
      line_ += '\n';
    }
    AppendWarningLine(line_, point);
    ok = ::write(fd, line_.data(), line_.size()) == static_cast<ssize_t>(line_.size());
    // A short write need not set errno, so EIO stands in for zero.
    if (!ok) problem.error = errno ? errno : EIO;
    ::close(fd);
  }
  if (!ok && !failed_ && log_)
    log_->Error("warning", "Unable to write " + path + ": " + problem.Text());
  if (ok && failed_ && log_) log_->Info("warning", "Writing " + path + " works again");
  failed_ = !ok;
  if (ok) {
    sync_->MarkFile(sync_writer_, path);
    // The new file's name lives in the folder, which needs its own sync.
    if (created) sync_->MarkFolder(sync_writer_, directory_);
  }
  return ok;
}

void WarningLog::Sync() {
  // The station's syncer runs on its own clock tick.
  if (own_sync_) sync_->SyncWritten();
}

}  // namespace hl::warn
