/*
 * Feeds a password to the web-password command on standard input and hands the printed line to the
 * web server's own check, so the two must agree on the format.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ToolCommands.h"
#include "base/Clock.h"
#include "web/WebServer.h"

namespace hl::tool {
namespace {

TEST(ToolWebPassword, PrintsALineTheServerAcceptsAndRefusesWhatCannotBeOne) {
  const FixedClock clock(EncodeDate(2027, 1, 5));
  // A colon in the name or an empty password is refused with 1, a missing name with 2.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
  } cases[] = {
      {{"web-password", "harbour"}, "tide and time\n", 0},
      {{"web-password", "har:bour"}, "secret\n", 1},
      {{"web-password", "harbour"}, "\n", 1},
      {{"web-password"}, "secret\n", 2},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(RunTool(c.args, in, out, err, clock), c.status) << c.args.back() << err.str();
    if (c.status != 0) continue;
    const std::string line = out.str();
    // The password must not be readable in the line.
    EXPECT_EQ(line.find("tide and time"), std::string::npos);
    EXPECT_TRUE(web::CheckPassword(line, "harbour", "tide and time")) << line;
    EXPECT_FALSE(web::CheckPassword(line, "harbour", "tide and tim"));
  }
}

}  // namespace
}  // namespace hl::tool
