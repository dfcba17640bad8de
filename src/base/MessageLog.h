#pragma once
// The program's message log: every warning and error (and notable events) with its UTC time.
// Logic adds entries here instead of only writing a status panel that the next sentence
// overwrites. Listeners (the message window, standard error, the log file, the alarm rules) are
// told of each entry as it is added; the log keeps the most recent entries in memory.

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"

namespace hl {

enum class MessageLevel { kInfo, kWarning, kError };

std::string_view MessageLevelName(MessageLevel level);  // "info", "warning", "error"

struct LogMessage {
  TDateTime utc = 0;
  MessageLevel level = MessageLevel::kInfo;
  std::string source;  // what reports: "logging", "port", "configuration", "prediction", ...
  std::string text;
};

// One line of text for a message: "2026-12-15T14:02:11Z warning port: Radio port lost".
std::string FormatLogMessage(const LogMessage& message);

class MessageLog {
 public:
  static constexpr std::size_t kKeptInMemory = 2000;
  using Listener = std::function<void(const LogMessage&)>;

  explicit MessageLog(const Clock& clock) : clock_(clock) {}
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  void Add(MessageLevel level, std::string_view source, std::string_view text);
  void Info(std::string_view source, std::string_view text) {
    Add(MessageLevel::kInfo, source, text);
  }
  void Warning(std::string_view source, std::string_view text) {
    Add(MessageLevel::kWarning, source, text);
  }
  void Error(std::string_view source, std::string_view text) {
    Add(MessageLevel::kError, source, text);
  }

  // Returns an id for RemoveListener. Listeners must not add messages from inside the call.
  int AddListener(Listener listener);
  void RemoveListener(int id);

  const std::deque<LogMessage>& Recent() const { return recent_; }
  // The clock the entries are stamped by, for the logic that records times beside them.
  const Clock& clock() const { return clock_; }

 private:
  const Clock& clock_;
  std::deque<LogMessage> recent_;
  std::vector<std::pair<int, Listener>> listeners_;
  int next_id_ = 1;
  bool adding_ = false;
};

}  // namespace hl
