#pragma once

#include <string_view>

namespace hl {

// The three panels of the status bar: 0 what the program is doing, 1 the line or command and
// short error texts, 2 the local date and time. Logic writes here; the window draws it.
class StatusSink {
 public:
  enum Panel { kActivity = 0, kLine = 1, kClock = 2 };
  virtual ~StatusSink() = default;
  virtual void SetPanel(int panel, std::string_view text) = 0;
};

class NullStatusSink final : public StatusSink {
 public:
  void SetPanel(int, std::string_view) override {}
};

}  // namespace hl
