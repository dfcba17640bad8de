#include "app/QtSerialLink.h"

#include <unistd.h>

#include <QByteArray>
#include <QFileInfo>
#include <QMetaObject>
#include <QSerialPort>
#include <QString>
#include <cerrno>
#include <set>

namespace hl {
namespace {

// Devices this process holds open, by resolved path.
std::set<std::string>& HeldDevices() {
  static std::set<std::string> held;
  return held;
}

// The device a path finally leads to, so that a device reached by two names is one device.
std::string ResolvedDevice(const std::string& path) {
  const QString canonical = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
  return canonical.isEmpty() ? path : canonical.toStdString();
}

}  // namespace

QtSerialLink::QtSerialLink(std::string name, std::string device, ModemLines lines)
    : name_(std::move(name)), device_(std::move(device)), lines_(lines) {
  port_ = new QSerialPort();
  QObject::connect(port_, &QSerialPort::readyRead, [this] { OnReadyRead(); });
  QObject::connect(port_, &QSerialPort::errorOccurred,
                   [this](QSerialPort::SerialPortError e) { OnError(static_cast<int>(e)); });
}

QtSerialLink::~QtSerialLink() {
  *alive_ = false;
  Close();
  port_->disconnect();
  port_->deleteLater();
}

bool QtSerialLink::Fail(const std::string& why) {
  last_error_ = name_ + ": " + why;
  return false;
}

bool QtSerialLink::Open() {
  if (IsOpen()) return true;
  device_error_.clear();
  if (device_.empty()) return Fail("no such port");
  const std::string resolved = ResolvedDevice(device_);
  if (HeldDevices().count(resolved)) return Fail("port in use");

  port_->setPortName(QString::fromStdString(resolved));
  port_->setBaudRate(baud_);
  port_->setDataBits(QSerialPort::Data8);
  port_->setParity(QSerialPort::NoParity);
  port_->setStopBits(QSerialPort::OneStop);
  port_->setFlowControl(QSerialPort::NoFlowControl);
  if (!port_->open(QIODevice::ReadWrite)) {
    const std::string why = port_->errorString().toStdString();
    port_->clearError();
    return Fail(why);
  }
  if (lines_ == ModemLines::kMainPort) {
    // A pseudo-terminal has no modem lines; the port is usable all the same.
    port_->setDataTerminalReady(true);
    port_->setRequestToSend(false);
    port_->clearError();
  }
  held_device_ = resolved;
  HeldDevices().insert(held_device_);
  last_error_.clear();
  return true;
}

void QtSerialLink::Release() {
  if (!held_device_.empty()) HeldDevices().erase(held_device_);
  held_device_.clear();
}

void QtSerialLink::Close() {
  device_error_.clear();
  if (port_->isOpen()) port_->close();
  ++receive_generation_;
  Release();
}

bool QtSerialLink::IsOpen() const {
  return port_->isOpen();
}

bool QtSerialLink::SetBaudRate(int bits_per_second) {
  if (bits_per_second <= 0) return Fail("invalid baud rate");
  baud_ = bits_per_second;
  // A closed port keeps the rate and applies it when it opens.
  if (!port_->setBaudRate(bits_per_second)) {
    const std::string why = port_->errorString().toStdString();
    port_->clearError();
    return Fail(why);
  }
  return true;
}

bool QtSerialLink::Write(std::string_view bytes) {
  if (!IsOpen()) {
    if (!device_error_.empty()) {
      last_error_ = device_error_;
      return false;
    }
    return Fail("port not open");
  }
  if (bytes.empty()) return true;
  const qint64 written = port_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  if (written != static_cast<qint64>(bytes.size())) {
    const std::string why = port_->errorString().toStdString();
    port_->clearError();
    return Fail(why);
  }
  return true;
}

void QtSerialLink::DiscardReceive() {
  if (!IsOpen()) return;
  port_->clear(QSerialPort::Input);
  port_->readAll();
  ++receive_generation_;
}

void QtSerialLink::DiscardSend() {
  if (!IsOpen()) return;
  port_->clear(QSerialPort::Output);
}

void QtSerialLink::OnReadyRead() {
  const QByteArray bytes = port_->readAll();
  if (bytes.isEmpty()) return;
  // A handler that never pauses takes the bytes at once: no event of their own, no wake-up. What
  // has come since is read straight on, so that a streaming sender costs a poll of the event
  // loop only when the line is idle; the port's buffer is empty by then, so the order holds.
  if (HandlerNeverPauses()) {
    Deliver(std::string_view(bytes.data(), static_cast<size_t>(bytes.size())));
    std::weak_ptr<bool> alive = alive_;
    char more[16384];
    for (int rounds = 0; rounds < 64; ++rounds) {
      if (!alive.lock() || !IsOpen() || !HandlerNeverPauses() || port_->bytesAvailable() > 0)
        return;
      const ssize_t n = ::read(port_->handle(), more, sizeof more);
      // Nothing yet, the end or an error: the port's own watch takes it from here.
      if (n <= 0) return;
      Deliver(std::string_view(more, static_cast<size_t>(n)));
    }
    return;
  }
  // Qt does not signal readyRead again while a handler of it runs, so bytes are handed on from
  // an event of their own: a receiver that pumps events then still hears what arrives meanwhile.
  std::weak_ptr<bool> alive = alive_;
  QMetaObject::invokeMethod(
      port_,
      [this, alive, bytes, generation = receive_generation_] {
        // Bytes read before a discard or a close are gone with it.
        if (!alive.lock() || generation != receive_generation_) return;
        Deliver(std::string_view(bytes.data(), static_cast<size_t>(bytes.size())));
      },
      Qt::QueuedConnection);
}

void QtSerialLink::OnError(int error) {
  // A device that went away (a USB adapter pulled, the other end of a pseudo-terminal closed) is
  // closed so that writes fail from now on. Such a device may also show up as a read error that
  // recurs on every pass of the event loop, so a read error closes the port too.
  if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
  const std::string why = name_ + ": " + port_->errorString().toStdString();
  port_->clearError();
  Close();
  device_error_ = last_error_ = why;
}

}  // namespace hl
