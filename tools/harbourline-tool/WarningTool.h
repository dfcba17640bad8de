/*
 * Declares two commands with their usage texts; both take their output and error streams from the
 * caller, and AlertTestCommand also a clock.
 */
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/Clock.h"

namespace hl::tool {

extern const char kDetectUsage[];
extern const char kAlertTestUsage[];
int DetectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int AlertTestCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const Clock& clock);

}  // namespace hl::tool
