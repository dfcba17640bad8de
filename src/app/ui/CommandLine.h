#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hl {

// harbourline [--root DIR] [--help] [--version] [--screenshot FILE] [--connect N [--run]]
struct CommandLine {
  std::string root;  // empty: not given
  bool help = false;
  bool version = false;
  // Saves a picture of the main window to FILE a few seconds after the start, then exits.
  std::string screenshot;
  // Connects to the instrument on COM<connect> as soon as the start-up has run (0: not).
  int connect = 0;
  // With connect: goes on from the summary through "Run" to live mode.
  bool run = false;
  std::string error;  // set when the arguments are not understood
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();
// --root, else $HARBOURLINE_ROOT when set and not empty, else the data location of the desktop.
std::string ResolveRoot(const CommandLine& cl, const char* env_root,
                        const std::string& data_location);

}  // namespace hl
