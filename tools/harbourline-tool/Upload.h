#pragma once
// Uploading logged files from an instrument, for stations run from scripts.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "instrument/LinkSettings.h"

namespace hl::tool {

struct UploadOptions {
  std::optional<int> port;  // a COM number, resolved through the root folder's port map
  std::string root;         // with port; empty: $HARBOURLINE_ROOT, else the data location
  std::string device;       // a device path instead of a COM number
  int baud = 115200;
  LinkType link_type = LinkType::Rs232;
  std::string output_dir;
  std::vector<std::string> names;  // empty: every file of size above 0
};

// Interrupts the instrument, reads its file table, uploads the files into
// output_dir/<serial>/<ddMMyyyy>/ (an existing file is kept as NAME.BAK once the new one has
// arrived), prints "NAME bytes=N ok" or "NAME failed: REASON" per file and sends the instrument
// back to logging. Returns 0 when every file arrived whole, 1 otherwise, 2 when the port cannot
// be opened.
int Upload(const UploadOptions& options, std::ostream& out, std::ostream& err);

}  // namespace hl::tool
