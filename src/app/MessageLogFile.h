#pragma once
// The message log kept on disk: one line per message (FormatLogMessage), appended to
// <root>/Data/messages.log. The file is bounded: once a line would take it past kMaxBytes it is
// renamed messages.log.1 (replacing the one before) and a new file begins, so at most about twice
// kMaxBytes are kept. A file that cannot be written is said once on standard error (and again
// when the reason changes); the messages still reach the window and standard error.

#include <cstdint>
#include <string>

#include "base/MessageLog.h"

namespace hl {

class MessageLogFile {
 public:
  static constexpr int64_t kMaxBytes = 1024 * 1024;
  static constexpr char kFileName[] = "messages.log";

  explicit MessageLogFile(std::string path, int64_t max_bytes = kMaxBytes);
  ~MessageLogFile();
  MessageLogFile(const MessageLogFile&) = delete;
  MessageLogFile& operator=(const MessageLogFile&) = delete;

  // Appends the message's line; false when it could not be written.
  bool Append(const LogMessage& message);
  const std::string& Path() const { return path_; }
  const std::string& LastError() const { return last_error_; }

 private:
  bool OpenFile();
  bool Fail(const std::string& why);

  // True while the open file is still the one the path names.
  bool StillAtPath() const;

  std::string path_;
  int64_t max_bytes_;
  int fd_ = -1;
  int64_t size_ = 0;
  std::string last_error_;
};

// Prints warnings and errors on standard error as "harbourline: <the message's line>"; the
// program's listener of its message log.
void PrintToStandardError(const LogMessage& message);

}  // namespace hl
