/*
 * The signal handler and the notifier share one process-wide socket pair, so the code serves one
 * watcher at a time. The watcher owns both ends of the pair and the notifier.
 */
#include "app/ui/SignalWatcher.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace hl {
namespace {

int g_fds[2] = {-1, -1};

extern "C" void OnSignal(int) {
  const char byte = 1;
  // Nothing else is safe here; a full pipe only means a signal is pending already.
  [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  // Without the pair no handler is installed, and both signals keep the handling they had before.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) return;
  notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, [this] {
    char buffer[16];
    // One read takes up to 16 waiting bytes, so signals in quick succession can end in a single
    // callback.
    [[maybe_unused]] const ssize_t n = ::read(g_fds[1], buffer, sizeof buffer);
    if (on_signal_) on_signal_();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
  struct sigaction action {};
  // Default handling returns before the descriptors close, so a late signal cannot write to a
  // closed one.
  action.sa_handler = SIG_DFL;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  delete notifier_;
  for (int& fd : g_fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace hl
