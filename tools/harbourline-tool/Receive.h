#pragma once
// Receiving one file by ZMODEM from a sender already sending on a serial port.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "instrument/LinkSettings.h"

namespace hl::tool {

struct ReceiveOptions {
  std::optional<int> port;  // a COM number, resolved through the root folder's port map
  std::string root;         // with port; empty: $HARBOURLINE_ROOT, else the data location
  std::string device;       // a device path instead of a COM number
  int baud = 115200;
  LinkType link_type = LinkType::Rs232;
  std::string output;           // where the file goes
  std::optional<int64_t> size;  // the length the file must have
};

// Receives the file into options.output (the sender's name is ignored). Prints
// "received bytes=N seconds=S" to out and returns 0; on failure prints the reason to err,
// leaves the output untouched (keeping what arrived as OUTPUT.part) and returns 1; returns 2
// when the port cannot be opened.
int Receive(const ReceiveOptions& options, std::ostream& out, std::ostream& err);

}  // namespace hl::tool
