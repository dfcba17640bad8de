#include "base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hl {
namespace {

// Looks at path (through symbolic links) before it is opened. True when it is a regular file or
// does not exist (the open then decides); false, with errno set, for anything else.
bool MayOpen(const std::string& path, bool& exists) {
  struct stat st {};
  exists = ::stat(path.c_str(), &st) == 0;
  if (!exists) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) return true;
  errno = EINVAL;
  return false;
}

bool IsRegular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string ErrorText(int error) {
  return std::strerror(error);
}

std::string FileProblem::Text() const {
  if (not_regular) return "not a regular file";
  return ErrorText(error);
}

int OpenRegularFile(const std::string& path, int64_t* size) {
  bool exists = false;
  if (!MayOpen(path, exists)) return -1;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (size) *size = static_cast<int64_t>(st.st_size);
  return fd;
}

int OpenRegularFileForWrite(const std::string& path, int extra_flags, FileProblem& problem) {
  problem = {};
  bool exists = false;
  if (!MayOpen(path, exists)) {
    if (errno == EINVAL)
      problem.not_regular = true;
    else
      problem.error = errno;
    return -1;
  }
  // Truncation waits until the file is known to be a regular one.
  const bool truncate = (extra_flags & O_TRUNC) != 0;
  const int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (extra_flags & ~O_TRUNC);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    problem.error = errno;
    // ENXIO: a pipe put there since it was looked at, with no reader.
    if (errno == ENXIO) problem = FileProblem{0, true, false};
    if (errno == ENOENT && (flags & O_CREAT)) problem.missing_folder = true;
    return -1;
  }
  if (!IsRegular(fd)) {
    ::close(fd);
    problem.not_regular = true;
    return -1;
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    problem.error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace hl
