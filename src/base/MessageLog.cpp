/*
 * Stamps each message with the clock's UTC time, stores it in recent_, dropping the oldest beyond
 * the limit, then calls the listeners in the order they were added. A listener that looks at
 * Recent() therefore finds the new message there already.
 */
#include "base/MessageLog.h"

#include <algorithm>
#include <cassert>

namespace hl {

std::string_view MessageLevelName(MessageLevel level) {
  switch (level) {
    case MessageLevel::kInfo:
      return "info";
    case MessageLevel::kWarning:
      return "warning";
    case MessageLevel::kError:
      return "error";
  }
  return "info";
}

std::string FormatLogMessage(const LogMessage& message) {
  std::string line = FormatIsoUtc(message.utc);
  line += ' ';
  line += MessageLevelName(message.level);
  line += ' ';
  line += message.source;
  line += ": ";
  line += message.text;
  return line;
}

void MessageLog::Add(MessageLevel level, std::string_view source, std::string_view text) {
  assert(!adding_ && "a message-log listener must not add messages");
  // Where asserts are compiled out, a nested message is dropped here, which prevents endless
  // recursion.
  if (adding_) return;
  LogMessage message{clock_.NowUtc(), level, std::string(source), std::string(text)};
  recent_.push_back(message);
  while (recent_.size() > kKeptInMemory) recent_.pop_front();
  adding_ = true;
  // Copied so that a listener may remove itself.
  auto listeners = listeners_;
  for (auto& [id, listener] : listeners) listener(message);
  adding_ = false;
}

int MessageLog::AddListener(Listener listener) {
  listeners_.emplace_back(next_id_, std::move(listener));
  // Ids count up and are not reused, so removing an old id again does nothing.
  return next_id_++;
}

void MessageLog::RemoveListener(int id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace hl
