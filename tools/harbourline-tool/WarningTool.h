#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/Clock.h"

namespace hl::tool {

extern const char kDetectUsage[];
int DetectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace hl::tool
