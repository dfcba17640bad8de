#pragma once
// harbourline-tool archive: the stations' published samples into PostgreSQL, and the delivery
// report.

#include <iosfwd>
#include <optional>
#include <string>

#include "NetworkTool.h"

namespace hl::tool {

struct ArchiveOptions : BrokerCommandOptions {
  std::string database;  // libpq connection string or URI
  std::string prefix = "harbourline";
  std::string group = "archive";  // the shared subscription's group
  bool report = false;
  std::optional<int> count;      // stop once this many samples are stored
  std::optional<int> timeout_s;  // stop after this long without a message
};

// Exit statuses: 0 done (or stopped by SIGTERM/SIGINT), 1 the broker or the database failed.
int Archive(const ArchiveOptions& options, std::ostream& out, std::ostream& err);

}  // namespace hl::tool
