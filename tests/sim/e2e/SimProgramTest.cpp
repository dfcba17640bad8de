// The harbourline-sim program on a real pseudo-terminal, opened with plain POSIX calls.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads until `text` has arrived or the time is up; returns everything read.
std::string ReadUntil(int fd, std::string_view text, std::chrono::milliseconds limit) {
  std::string got;
  const auto end = Clock::now() + limit;
  while (got.find(text) == std::string::npos && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // The deadline can pass between the loop's check and this call. A negative time-out would make
    // poll wait without end, so it is held at 0.
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read that fails or returns nothing adds nothing, and the loop tries again until the
    // deadline.
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(SimProgram, AnswersTheWakeUpOnItsPseudoTerminalAndRemovesItsLinksOnSigterm) {
  hl::test::TempDir dir;
  const std::string link = dir.File("instrument");
  const std::string root = dir.File("root");
  hl::test::ChildProcess sim;
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--link", link, "--root", root, "--com", "7"}));
  const fs::path com = fs::path(root) / "Ports" / "COM7";
  // Start returns before the program has necessarily made its links, so wait for both.
  ASSERT_TRUE(hl::test::WaitForLinks({link, com.string()}, std::chrono::seconds(5)));
  // Both names must lead to the same pseudo-terminal.
  EXPECT_EQ(fs::read_symlink(com), fs::read_symlink(link));

  const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, B115200);
  // Raw mode turns off echo and line-end translation, which would otherwise alter the "\r\n" in
  // the exact comparisons below.
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
  ASSERT_EQ(::write(fd, "#\r\n", 3), 3);
  EXPECT_EQ(ReadUntil(fd, ">", std::chrono::milliseconds(500)), "\r\nERROR\r\n>");
  ASSERT_EQ(::write(fd, "$CODE\r\n", 7), 7);
  EXPECT_EQ(ReadUntil(fd, ">", std::chrono::milliseconds(500)), "\r\n0562301A5\r\n>");
  ::close(fd);

  EXPECT_EQ(sim.Stop(std::chrono::milliseconds(1000)), 0)
      << "harbourline-sim did not end on SIGTERM";
  // symlink_status looks at the link itself. Following it would report a leftover link as missing
  // once its terminal is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(com)));
  EXPECT_TRUE(fs::is_directory(fs::path(root) / "Ports"));
}

}  // namespace
