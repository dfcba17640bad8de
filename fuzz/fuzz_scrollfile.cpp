// Any file, however broken, is listed in a scroll window or refused without crashing, hanging or
// reading out of bounds, and what it lists keeps to the rows of the view and the columns of the
// layouts.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "displays/ScrollDisplay.h"

namespace {

// One file per process, written afresh for each input; its name goes at once.
int FileDescriptor() {
  static const int fd = [] {
    char name[] = "/tmp/fuzz_scrollfile_XXXXXX";
    const int made = ::mkstemp(name);
    if (made < 0) std::abort();
    ::unlink(name);
    return made;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = FileDescriptor();
  if (::ftruncate(fd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (const int view_points : {0, 3, 60}) {
    hl::ScrollDisplay scroll;
    if (scroll.OpenFile(path, view_points) == hl::ScrollDisplay::FileOutcome::kNotOpened)
      __builtin_trap();
    if (scroll.ColumnCount() < 1) __builtin_trap();
    if (scroll.RowCount() > (view_points > 0 ? view_points - 1 : 0)) __builtin_trap();
    for (int r = 0; r < scroll.RowCount(); ++r)
      for (int c = 11; c < scroll.ColumnCount(); ++c)
        if (!scroll.Cell(r, c).text.empty()) __builtin_trap();
  }
  return 0;
}
