#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace hl::tool {

extern const char kQcUsage[];

// harbourline-tool qc --config FILE [--channel NAME] INPUT...: prints the quality flags of every
// sample of the inputs. Returns 0 when done, 1 when the channel's settings have keys that do not
// read or there are none, 2 for a usage error or an input that cannot be read or used.
int QcCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace hl::tool
