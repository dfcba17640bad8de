#include <iostream>
#include <string>
#include <vector>

#include "ToolCommands.h"
#include "base/QtScheduler.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const hl::SystemClock clock;
  return hl::tool::RunTool(args, std::cin, std::cout, std::cerr, clock);
}
