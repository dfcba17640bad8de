#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/Clock.h"

namespace hl::tool {

// True for the subcommands below.
bool IsTideCommand(const std::string& command);

// prediction-file, tcd-stations, tides and analyse: `args` are the arguments after the command.
// Exit status 0 done, 1 refused (a negative height, an unknown constituent, a station the TCD file
// lacks, a record too short to analyse), 2 a usage error or a file that cannot be read.
int RunTideCommand(const std::string& command, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err, const Clock& clock);

}  // namespace hl::tool
