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

std::string WarningFileName(std::string_view channel_name, TDateTime utc) {
  const CivilDateTime c = Decode(utc);
  char day[16];
  std::snprintf(day, sizeof day, "%04d%02d%02d", c.year, c.month, c.day);
  return std::string(channel_name) + "_" + day + ".csv";
}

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
    : directory_(std::move(directory)), log_(log) {}

WarningLog::~WarningLog() {
  if (sync_.valid()) sync_.wait();
}

bool WarningLog::Append(std::string_view channel_name, const AnomalyPoint& point) {
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  const std::string path = directory_ + WarningFileName(channel_name, point.utc);
  FileProblem problem;
  const int fd = OpenRegularFileForWrite(path, O_APPEND | O_CREAT, problem);
  bool ok = fd >= 0;
  if (ok) {
    line_.clear();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size == 0) {
      line_ += kWarningFileHeader;
      line_ += '\n';
    }
    AppendWarningLine(line_, point);
    ok = ::write(fd, line_.data(), line_.size()) == static_cast<ssize_t>(line_.size());
    if (!ok) problem.error = errno ? errno : EIO;
    ::close(fd);
  }
  if (!ok && !failed_ && log_)
    log_->Error("warning", "Unable to write " + path + ": " + problem.Text());
  if (ok && failed_ && log_) log_->Info("warning", "Writing " + path + " works again");
  failed_ = !ok;
  dirty_ = dirty_ || ok;
  return ok;
}

void WarningLog::Sync() {
  if (!dirty_) return;
  if (sync_.valid()) {
    if (sync_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    sync_.get();
  }
  dirty_ = false;
  sync_ = std::async(std::launch::async, [directory = directory_] {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
  });
}

}  // namespace hl::warn
