#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hl {

// harbourline [--root DIR [--create-root]] [--help] [--version] [--screenshot FILE]
//             [--connect N [--run]] [--web-port N]
struct CommandLine {
  std::string root;  // empty: not given
  // A root given by --root or $HARBOURLINE_ROOT that does not exist is created instead of being
  // refused as mistyped.
  bool create_root = false;
  bool help = false;
  bool version = false;
  // Saves a picture of the main window to FILE a few seconds after the start, then exits.
  std::string screenshot;
  // Connects to the instrument on COM<connect> as soon as the start-up has run (0: not).
  int connect = 0;
  // With connect: goes on from the summary through "Run" to live mode.
  bool run = false;
  // Turns the web server on, on this port, for this run (0: as the configuration says).
  int web_port = 0;
  std::string error;  // set when the arguments are not understood
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();
// --root, else $HARBOURLINE_ROOT when set and not empty, else the data location of the desktop.
std::string ResolveRoot(const CommandLine& cl, const char* env_root,
                        const std::string& data_location);
// Makes sure the root is a folder to start on. The default location is created when missing; a
// root named by --root or $HARBOURLINE_ROOT only with --create-root, since a mistyped name would
// otherwise start an empty program there. The reason when the program must not start.
std::optional<std::string> PrepareRoot(const CommandLine& cl, const char* env_root,
                                       const std::string& root);

// The first start of an installed program: the default root (neither --root nor
// $HARBOURLINE_ROOT) does not exist yet, so the operator is offered a root made from the demo.
bool FirstStart(const CommandLine& cl, const char* env_root, const std::string& root);
// The demo root shipped with the program: installed as <prefix>/share/harbourline/demo beside
// <prefix>/bin, else the source tree's when run from the build. Empty when neither is there.
std::string FindDemoRoot(const std::string& executable_dir, const std::string& source_demo);
// Makes root a copy of the demo with its configuration's paths pointed at root, and the manual
// put into Manuals when there is one. The reason when it could not be done (root is then left
// absent, so the next start offers again). With a year, the demo's prediction files are made
// for that year where they are for another (a prediction slot serves the current year only).
std::optional<std::string> CreateRootFromDemo(const std::string& demo, const std::string& root,
                                              const std::string& manual, int year = 0);

}  // namespace hl
