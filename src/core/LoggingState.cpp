/*
 * Write outcomes become one sticky state here, and listeners run last, once the fields and the log
 * are up to date.
 */
#include "core/LoggingState.h"

namespace hl {

void LoggingState::Failed(TDateTime utc, const std::string& what, const std::string& reason) {
  ++failures_;
  // The file name is not compared, so what_ keeps the first file that failed for this reason.
  const bool changed = !failed_since_ || reason != reason_;
  if (!failed_since_) failed_since_ = utc;
  if (!changed) return;
  reason_ = reason;
  what_ = what;
  if (log_) log_->Error("logging", "Logging failed: " + what + ": " + reason);
  Notify();
}

void LoggingState::Succeeded() {
  if (!failed_since_) return;
  failed_since_.reset();
  reason_.clear();
  what_.clear();
  if (log_) log_->Info("logging", "Logging OK again");
  Notify();
}

std::string LoggingState::Text() const {
  if (!failed_since_) return "Logging OK";
  return "Logging failed since " + FormatTime(*failed_since_) + ": " + reason_;
}

void LoggingState::Notify() {
  // Walks a copy, so a listener that adds another does not invalidate this loop.
  auto listeners = listeners_;
  for (auto& listener : listeners) listener(*this);
}

}  // namespace hl
