/*
 * Works in three steps, flushing the temporary, renaming it over the target and flushing the
 * folder, and the first step that fails ends the sequence.
 */
#include "base/DurableReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace hl {
namespace {

// fsync of what the path names; errno is kept for the caller.
bool Sync(const std::string& path, int flags) {
  // O_NONBLOCK keeps the open from waiting if the path names a pipe.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  errno = err;
  return synced;
}

}  // namespace

std::optional<std::string> ReplaceDurably(const std::string& temporary, const std::string& target,
                                          TemporaryOnFailure on_failure) {
  const auto give_up = [&](std::string why) {
    if (on_failure == TemporaryOnFailure::kRemove) ::unlink(temporary.c_str());
    return why;
  };
  // The reason is built from errno before give_up runs, so its unlink cannot change what is
  // reported.
  if (!Sync(temporary, 0))
    return give_up("cannot write " + temporary + ": " + std::strerror(errno));
  if (std::rename(temporary.c_str(), target.c_str()) != 0)
    return give_up("cannot rename " + temporary + " to " + target + ": " + std::strerror(errno));
  // A bare name such as "a.ini" has an empty parent, so "." is synced.
  const std::filesystem::path parent = std::filesystem::path(target).parent_path();
  const std::string folder = parent.empty() ? "." : parent.string();
  // After the rename no temporary is left to remove, so give_up is not used here.
  if (!Sync(folder, O_DIRECTORY)) return "cannot sync " + folder + ": " + std::strerror(errno);
  return std::nullopt;
}

}  // namespace hl
