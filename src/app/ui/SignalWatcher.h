#pragma once

#include <functional>

class QSocketNotifier;

namespace hl {

// Turns SIGTERM and SIGINT into a call on the event loop. The handler only writes a byte to a
// socket pair; the notifier reads it on the user-interface thread and calls on_signal.
class SignalWatcher {
 public:
  explicit SignalWatcher(std::function<void()> on_signal);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace hl
