#pragma once
// Programs the end-to-end tests start beside themselves (the simulated instrument, the tool),
// with their output in files, ended however the test goes.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace hl::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills a child that is still running and reaps it.
  ~ChildProcess();

  // Starts args[0] with the other arguments, stdout and stderr sent to files ("/dev/null"
  // drops them). False when it could not be started.
  bool Start(std::vector<std::string> args, const std::string& out_path = "/dev/null",
             const std::string& err_path = "/dev/null");
  // Sends SIGTERM and waits; the exit status (128 + signal when a signal ended it), or -1 when it
  // did not end within the limit.
  int Stop(std::chrono::milliseconds limit);
  // Waits for the child to end by itself; false when it is still running at the limit. status is
  // the raw wait status; usage, when given, its resource use.
  bool Wait(std::chrono::milliseconds limit, int& status, rusage* usage = nullptr);
  // The running child's process id, -1 when none runs.
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Waits until every path is a symbolic link (a program's port links appearing) or the time is
// up; true when they all are.
bool WaitForLinks(const std::vector<std::string>& paths, std::chrono::milliseconds limit);

}  // namespace hl::test
