#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "ToolCommands.h"
#include "base/QtScheduler.h"

int main(int argc, char** argv) {
  // A reader that goes away (a pipe closed early) is a failed write, never the end of the tool.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const hl::SystemClock clock;
  return hl::tool::RunTool(args, std::cin, std::cout, std::cerr, clock);
}
