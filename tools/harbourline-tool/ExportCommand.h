#pragma once
// harbourline-tool export: the program's daily and backup files to CF NetCDF or CSV.

#include <iosfwd>
#include <string>
#include <vector>

#include "base/Clock.h"

namespace hl::tool {

extern const char kExportUsage[];

// args are the arguments after "export". Returns 0 when the file was written and read back the
// same, 1 when it could not be written, 2 for a usage error or an input that cannot be read.
int ExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const Clock& clock);

}  // namespace hl::tool
