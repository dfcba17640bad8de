#pragma once
// The command line of harbourline-sim.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instrument-sim/SimulatedInstrument.h"

namespace hl::sim {

struct SimOptions {
  std::string link_path;  // --link: a symbolic link to the device
  std::string root;       // --root with --com: <root>/Ports/COM<n>
  int com = 0;
  std::string data_link_path;   // --data-link: a second device carrying the radio data port
  std::string gprs_link_path;   // --gprs-link: another device carrying the GPRS data port
  int64_t idle_timeout_ms = 0;  // --idle-timeout: back to logging after this long at the prompt
  std::optional<std::string> version;
  std::optional<std::string> sensors;
  std::optional<int> output_format;
  std::optional<int> station;
  std::optional<int> serial;
  int64_t period_ms = 1000;
  int baud = 115200;
  std::vector<std::string> faults;
  bool run = false;
  bool log_commands = false;  // --log-commands: every command line read, on standard error
  std::string prediction;     // empty: the demo prediction file
  int files = 3;
  std::vector<std::pair<std::string, int64_t>> extra_files;  // --file NAME:BYTES
  bool help = false;
};

std::string SimUsage();

// Reads the arguments after the program name; false with the reason in *error.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& out, std::string* error);

// Sets the instrument up as the options say.
bool ApplySimOptions(const SimOptions& options, SimulatedInstrument& instrument,
                     std::string* error);

// Applies one fault: silent, garbled, power-source[=N], slow-dir=MS, stop-after=N,
// error=CMD[:N], vanish-after=N, control-chars, bad-clock, long-replies=N.
bool ApplyFault(const std::string& text, Faults& faults, std::string* error);

}  // namespace hl::sim
