#pragma once

#include <memory>
#include <string>

#include "app/SerialPortMap.h"

namespace hl {

// The serial ports of the running program, COM numbers resolved under root. The one place that
// picks the port implementation.
std::unique_ptr<QtSerialLinkProvider> CreatePortProvider(const std::string& root);

}  // namespace hl
