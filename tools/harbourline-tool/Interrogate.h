#pragma once
// Reading an instrument's whole set-up over a real serial port, as the wizard's connect step
// does, and printing it one setting a line.

#include <array>
#include <iosfwd>
#include <optional>
#include <string>

#include "core/InstrumentSettings.h"
#include "core/Store.h"
#include "instrument/LinkSettings.h"

namespace hl::tool {

struct InterrogateOptions {
  std::optional<int> port;  // a COM number, resolved through the root folder's port map
  std::string root;         // with port; empty: $HARBOURLINE_ROOT, else the data location
  std::string device;       // a device path instead of a COM number
  int baud = 115200;
  LinkType link_type = LinkType::Rs232;
};

// Opens the port, interrupts the instrument and interrogates it in full, file table included.
// Prints the settings to out and progress and failures to err. Returns the exit status: 0 the
// instrument answered, 1 the interrupt failed, 2 the port could not be opened.
int Interrogate(const InterrogateOptions& options, std::ostream& out, std::ostream& err);

// One "Name=value" line per setting in the order of InstrumentSettings, then
// "Slot[i]=FITTED,UNITS" for each slot of station 1.
void PrintInterrogation(const InstrumentSettings& s, const StationRecord& station_one,
                        std::ostream& out);

}  // namespace hl::tool
