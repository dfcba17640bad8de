#pragma once
// One root, one running program. The lock is an open-file-description lock on
// <root>/harbourline.lock: the kernel releases it when the holder ends however it ends (a kill -9
// included), so it is never left stale. The holder writes its process id into the file, for the
// message a second start gives.

#include <sys/types.h>

#include <optional>
#include <string>

namespace hl {

class RootLock {
 public:
  static constexpr char kFileName[] = "harbourline.lock";

  RootLock() = default;
  ~RootLock();
  RootLock(const RootLock&) = delete;
  RootLock& operator=(const RootLock&) = delete;

  // Takes the lock of root (an existing folder). nullopt when taken; otherwise why not, such as
  // "the root folder /x is in use by process 4711".
  std::optional<std::string> Acquire(const std::string& root);
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace hl
