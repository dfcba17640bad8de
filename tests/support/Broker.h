#pragma once
// A real mosquitto broker for a test: on 127.0.0.1 and a free port, with its own configuration
// in a temporary folder; stopped and started again on the same port when a test wants the
// broker away for a while.

#include <chrono>
#include <string>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace hl::test {

class Broker {
 public:
  // extra_config is appended to the broker's configuration (password file, TLS, limits).
  explicit Broker(std::string extra_config = {});
  ~Broker();

  // The broker program, empty when mosquitto is not installed.
  static std::string Program();
  // Starts the broker and waits until it takes connections; false when it did not.
  bool Start();
  // Ends it (SIGTERM) and waits; false when it did not end.
  bool Stop();
  bool Running() const { return process_.Pid() > 0; }
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  const TempDir& Dir() const { return dir_; }
  std::string Log() const { return ReadFile(dir_.File("broker.err")); }
  // Waits until the broker has taken a subscription to the filter (its log names each one as it
  // is added, before the acknowledgement goes out); false when none came within the limit.
  bool WaitForSubscription(const std::string& filter, std::chrono::milliseconds limit) const;

 private:
  TempDir dir_;
  int port_ = 0;
  ChildProcess process_;
};

// A free TCP port on 127.0.0.1, as the system hands one out.
int FreePort();

}  // namespace hl::test
