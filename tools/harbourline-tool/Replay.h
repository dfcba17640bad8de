#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "core/FileSyncer.h"

namespace hl::tool {

struct ReplayOptions {
  std::string root;
  std::string capture;
  int utc_offset_minutes = 0;
  std::optional<std::string> until;  // "dd/MM/yyyy HH:mm:ss.zzz"
  // What makes a file durable; the benchmark measures the replay without it too.
  SyncCall sync = RealSyncCall;
};

// Rebuilds the log files of a root folder from a capture of received lines, on the virtual
// clock, as the program would have written them. A rebuild makes each file durable once, at the
// end, not every virtual second as the live program does. Prints the summary line to out and bad
// capture lines to err. Returns the exit status.
int Replay(const ReplayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace hl::tool
