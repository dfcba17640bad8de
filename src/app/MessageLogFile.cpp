/*
 * Appends messages to a size-limited file that is opened when first needed. Append checks that the
 * descriptor still belongs to the path, opens or rotates if necessary, then writes the whole line.
 * Failures go through Fail, which closes the descriptor, so the next message tries a fresh open.
 */
#include "app/MessageLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace hl {

MessageLogFile::MessageLogFile(std::string path, int64_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {}

MessageLogFile::~MessageLogFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool MessageLogFile::Fail(const std::string& why) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Append clears last_error_ on success, so the same reason is printed again if it returns after
  // a recovery.
  if (why != last_error_)
    std::fprintf(stderr, "harbourline: the message log %s cannot be written: %s\n", path_.c_str(),
                 why.c_str());
  last_error_ = why;
  return false;
}

bool MessageLogFile::OpenFile() {
  // Checked before it is opened: opening a pipe would wait for a reader.
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail("not a regular file");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting if a pipe has taken the path since the check above;
    // the fstat below then refuses it.
    fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(std::strerror(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("not a regular file");
  }
  fd_ = fd;
  // Text left by an earlier run counts towards the limit.
  size_ = static_cast<int64_t>(st.st_size);
  return true;
}

bool MessageLogFile::StillAtPath() const {
  struct stat at_path {
  }, open{};
  return ::stat(path_.c_str(), &at_path) == 0 && ::fstat(fd_, &open) == 0 &&
         at_path.st_dev == open.st_dev && at_path.st_ino == open.st_ino;
}

bool MessageLogFile::Append(const LogMessage& message) {
  const std::string line = FormatLogMessage(message) + "\n";
  if (fd_ >= 0 && !StillAtPath()) {
    // Removed or replaced (the data folder deleted, say): what follows goes to a new file there,
    // not into one nobody can read any more.
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0 && !OpenFile()) return false;
  // An empty file is not rotated, so a line longer than the limit is still written. With a limit
  // of 100 and 90 bytes present, a 10-byte line fits and an 11-byte one rotates.
  if (size_ > 0 && size_ + static_cast<int64_t>(line.size()) > max_bytes_) {
    ::close(fd_);
    fd_ = -1;
    if (std::rename(path_.c_str(), (path_ + ".1").c_str()) != 0)
      return Fail(std::string("cannot rotate: ") + std::strerror(errno));
    if (!OpenFile()) return false;
  }
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(n < 0 ? std::strerror(errno) : "nothing written");
    done += static_cast<size_t>(n);
  }
  size_ += static_cast<int64_t>(line.size());
  last_error_.clear();
  return true;
}

void PrintToStandardError(const LogMessage& message) {
  if (message.level == MessageLevel::kInfo) return;
  std::fprintf(stderr, "harbourline: %s\n", FormatLogMessage(message).c_str());
}

}  // namespace hl
