/*
 * An open descriptor holds the lock: Acquire stores it only once the lock is taken, closes it on
 * every failure after the open, and the destructor's close gives the lock up.
 */
#include "app/RootLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hl {

RootLock::~RootLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> RootLock::Acquire(const std::string& root) {
  const std::string path = root + "/" + kFileName;
  // An existing lock file is neither truncated nor followed: a second start changes nothing.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return "cannot open the lock file " + path + ": " + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "the lock file " + path + " is not a regular file";
  }
  // The zeroed l_len locks to the end of the file however it grows, and this kind of lock needs
  // l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    // Kept before close can change errno.
    const int err = errno;
    if (err != EAGAIN && err != EACCES) {
      ::close(fd);
      return "cannot lock " + path + ": " + std::strerror(err);
    }
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    // Empty when the holder has locked the file but not yet written its process id.
    std::string holder = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    return "the root folder " + root + " is in use by " +
           (holder.empty() ? std::string("another process") : "process " + holder);
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first: "123" and its newline written over "45678" would leave an old digit behind.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds without the process id; only the message of a second start is poorer.
  }
  fd_ = fd;
  return std::nullopt;
}

}  // namespace hl
