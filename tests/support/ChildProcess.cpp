/*
 * Runs a program as a child process and keeps its process id in pid_, which is above zero from a
 * successful Start until the child has been reaped. Stop only sends SIGTERM and leaves the reaping
 * to Wait, the one place that sets pid_ back to -1. One object can thus run several programs, one
 * after the other.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

extern char** environ;

namespace hl::test {

using SteadyClock = std::chrono::steady_clock;

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

bool ChildProcess::Start(std::vector<std::string> args, const std::string& out_path,
                         const std::string& err_path) {
  if (args.empty() || pid_ > 0) return false;
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until posix_spawn
  // returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  pid_ = pid;
  return true;
}

int ChildProcess::Stop(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  if (!Wait(limit, status)) return -1;
  // SIGTERM is signal 15, so a child ended by it gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ChildProcess::Wait(std::chrono::milliseconds limit, int& status, rusage* usage) {
  if (pid_ <= 0) return false;
  const auto end = SteadyClock::now() + limit;
  rusage ignored{};
  pid_t done = 0;
  while ((done = ::wait4(pid_, &status, WNOHANG, usage ? usage : &ignored)) == 0 &&
         SteadyClock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Zero here means the time is up and -1 that wait4 failed; pid_ stays, so the child can still be
  // waited for or killed.
  if (done != pid_) return false;
  pid_ = -1;
  return true;
}

bool WaitForLinks(const std::vector<std::string>& paths, std::chrono::milliseconds limit) {
  const auto end = SteadyClock::now() + limit;
  for (;;) {
    bool all = true;
    for (const std::string& p : paths) all = all && std::filesystem::is_symlink(p);
    if (all) return true;
    if (SteadyClock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace hl::test
