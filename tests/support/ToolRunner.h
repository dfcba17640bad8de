#pragma once
// The tool's command line run inside the test, on a fixed clock: its exit status and what it
// wrote. Header only: only the tool's tests, which link it, include this.

#include <sstream>
#include <string>
#include <vector>

#include "ToolCommands.h"
#include "base/Clock.h"
#include "base/DateTime.h"

namespace hl::test {

struct ToolRun {
  int status;
  std::string out, err;
};

// `now` is the local time the tool's clock shows; `input` its standard input.
inline ToolRun RunToolAt(TDateTime now, const std::vector<std::string>& args,
                         const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const FixedClock clock(now);
  const int status = tool::RunTool(args, in, out, err, clock);
  return {status, out.str(), err.str()};
}

}  // namespace hl::test
