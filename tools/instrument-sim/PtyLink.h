#pragma once
// The master side of a pseudo-terminal as a link: what the program on the other side writes to
// the slave device arrives here, and what the instrument writes goes to it.

#include <memory>
#include <string>

#include "base/Link.h"

class QSocketNotifier;

namespace hl::sim {

class PtyLink final : public Link {
 public:
  PtyLink();
  ~PtyLink() override;
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Creates the pair in raw mode; false with the reason in LastError().
  bool Create();
  // The device a program opens, for example /dev/pts/3.
  const std::string& SlavePath() const { return slave_path_; }

  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  // A pseudo-terminal has no line rate; the rate is kept so the instrument can report it.
  bool SetBaudRate(int bits_per_second) override;
  int BaudRate() const override { return baud_; }
  bool Write(std::string_view bytes) override;
  void DiscardReceive() override;
  void DiscardSend() override;
  std::string LastError() const override { return last_error_; }

 private:
  void ReadAvailable();

  int master_ = -1;
  // Held open so that the master never sees the line hang up while no program has the device
  // open; bytes written meanwhile wait in the slave's queue (or are dropped when it is full).
  int slave_ = -1;
  std::string slave_path_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool open_ = false;
  int baud_ = 115200;
  std::string last_error_;
};

}  // namespace hl::sim
