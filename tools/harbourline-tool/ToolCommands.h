#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/Clock.h"

namespace hl::tool {

// Runs the command line (without the program name). Output goes to out, messages to err; the
// result is the exit status: 0 done, 2 a usage error or a file that cannot be read.
int RunTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, const Clock& clock);

}  // namespace hl::tool
