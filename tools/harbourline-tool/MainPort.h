#pragma once
// What the commands that talk to an instrument share: the Qt application their ports and
// scheduler run on, and the instrument's port, given as a COM number or as a device path.

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>

#include "base/Link.h"

namespace hl::tool {

// A Qt application for the ports and the scheduler, unless one runs already (then null).
std::unique_ptr<QCoreApplication> StartApplication();

struct MainPort {
  std::unique_ptr<LinkProvider> ports;
  int com_number = 1;     // the number the station asks its provider for
  std::string port_text;  // how messages name the port
};

// A COM number is resolved through the port map of `root` (empty: $HARBOURLINE_ROOT, else the
// data location); without one, `device` is opened whatever number asks for it.
MainPort OpenMainPortProvider(const std::optional<int>& port, const std::string& root,
                              const std::string& device);

}  // namespace hl::tool
