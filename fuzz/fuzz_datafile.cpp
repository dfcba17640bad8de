// Any file, however broken, opens as a data file or is refused without crashing, hanging or
// reading out of bounds, and what it shows keeps to the limits of the view.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "displays/DataFileView.h"

namespace {

// One file per process, written afresh for each input. Its name goes at once, so nothing is
// left behind however the run ends; it is opened again through the descriptor kept.
int FileDescriptor() {
  static const int fd = [] {
    char name[] = "/tmp/fuzz_datafile_XXXXXX";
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
    hl::DataFileView view;
    const auto outcome = view.Open(path, view_points, 2026);
    if (outcome == hl::DataFileView::Outcome::kNotOpened) __builtin_trap();
    if (view.Count() > hl::DataFileView::kMaxSeries) __builtin_trap();
    if (view.Titles().size() != static_cast<size_t>(view.Count())) __builtin_trap();
    for (int s = 0; s < view.Count(); ++s) {
      if (view.Points(s).size() > static_cast<size_t>(view_points) + 1) __builtin_trap();
      for (const hl::ChartPoint& p : view.Points(s))
        if (!(p.y < 9999)) __builtin_trap();
    }
  }
  return 0;
}
