#pragma once
// Whether the station's data files are being written: a sticky state that turns to failed at the
// first write (or durability sync) that fails and back to OK only when a write succeeds again.
// The status bar shows it beside the link health fields, the alarm rules watch it, and every
// change of state or of reason goes to the message log once.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/MessageLog.h"

namespace hl {

class LoggingState {
 public:
  using Listener = std::function<void(const LoggingState&)>;

  // log may be null (tools and tests that do not keep a message log).
  explicit LoggingState(MessageLog* log = nullptr) : log_(log) {}

  // A write or sync of what (a file name) failed at utc for reason ("No space left on device").
  void Failed(TDateTime utc, const std::string& what, const std::string& reason);
  // A write succeeded: a failed state clears (and the recovery is logged).
  void Succeeded();

  bool ok() const { return !failed_since_; }
  std::optional<TDateTime> FailedSince() const { return failed_since_; }  // UTC
  const std::string& Reason() const { return reason_; }
  const std::string& What() const { return what_; }
  int FailureCount() const { return failures_; }  // failed writes since the program started
  // "Logging OK" or "Logging failed since 14:02:11: No space left on device" (time UTC).
  std::string Text() const;

  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  void Notify();

  MessageLog* log_;
  std::optional<TDateTime> failed_since_;
  std::string reason_;
  std::string what_;
  int failures_ = 0;
  std::vector<Listener> listeners_;
};

}  // namespace hl
