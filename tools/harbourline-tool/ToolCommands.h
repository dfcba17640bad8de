#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/Clock.h"

namespace hl::tool {

// Runs the command line (without the program name). Output goes to out, messages to err; the
// result is the exit status: 0 done, 1 an instrument that did not answer, 2 a usage error, a
// file that cannot be read or a port that cannot be opened.
int RunTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, const Clock& clock);

}  // namespace hl::tool
