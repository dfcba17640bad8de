#pragma once
// For the targets that read a file by its name: each input is written to one file per process,
// afresh for each input. Its name goes at once, so nothing is left behind however the run ends;
// it is opened again through the descriptor kept, by the name this gives.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

inline std::string WriteInputFile(const uint8_t* data, size_t size) {
  static const int fd = [] {
    char name[] = "/tmp/fuzz_input_XXXXXX";
    const int made = ::mkstemp(name);
    if (made < 0) std::abort();
    ::unlink(name);
    return made;
  }();
  if (::ftruncate(fd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace fuzz
