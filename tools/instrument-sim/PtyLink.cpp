/*
 * Makes a Link out of a pseudo-terminal pair. Create() must succeed before Open(): it makes the
 * device and a notifier on the master side. Open() and Close() then just switch the notifier and a
 * flag, so the device path stays valid in between. Incoming bytes pass through ReadAvailable() to
 * Deliver(), and Write() sends the other way.
 */
#include "instrument-sim/PtyLink.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hl::sim {

PtyLink::PtyLink() = default;

// The notifier goes first because it watches the master descriptor, which must not be closed under
// it.
PtyLink::~PtyLink() {
  notifier_.reset();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool PtyLink::Create() {
  // Non-blocking, so that the read loop can end on an empty queue and a full one cannot stall
  // Write().
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    last_error_ = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ::ptsname(master_);
  if (!name) {
    last_error_ = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  slave_path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave_ < 0) {
    last_error_ = "cannot open " + slave_path_ + ": " + std::strerror(errno);
    return false;
  }
  // Raw mode turns off echo and line-end translation; with echo on, the instrument would receive
  // its own output.
  termios tio{};
  if (::tcgetattr(slave_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    ::tcsetattr(slave_, TCSANOW, &tio);
  }
  notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
  notifier_->setEnabled(false);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReadAvailable(); });
  return true;
}

bool PtyLink::Open() {
  if (master_ < 0) {
    last_error_ = "no pseudo-terminal";
    return false;
  }
  open_ = true;
  notifier_->setEnabled(true);
  return true;
}

void PtyLink::Close() {
  open_ = false;
  if (notifier_) notifier_->setEnabled(false);
}

bool PtyLink::SetBaudRate(int bits_per_second) {
  if (bits_per_second <= 0) {
    last_error_ = "invalid baud rate";
    return false;
  }
  baud_ = bits_per_second;
  return true;
}

bool PtyLink::Write(std::string_view bytes) {
  if (!open_) {
    last_error_ = "port not open";
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Nobody is reading and the queue is full: the bytes are lost, as on a real line.
      break;
    }
  }
  return true;
}

void PtyLink::DiscardReceive() {
  if (master_ >= 0) ::tcflush(master_, TCIFLUSH);
}

void PtyLink::DiscardSend() {
  if (master_ >= 0) ::tcflush(master_, TCOFLUSH);
}

void PtyLink::ReadAvailable() {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      // Checked for each block, since a receiver may close the link during Deliver(); the rest is
      // then read and dropped.
      if (open_) Deliver(std::string_view(buf, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // EAGAIN: all read
  }
}

}  // namespace hl::sim
