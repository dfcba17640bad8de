#pragma once

#include <string_view>

#include "base/MessageLog.h"

namespace hl {

// The three panels of the status bar: 0 what the program is doing, 1 the line or command and
// short error texts, 2 the local date and time. Logic writes here; the window draws it.
class StatusSink {
 public:
  enum Panel { kActivity = 0, kLine = 1, kClock = 2 };
  virtual ~StatusSink() = default;
  virtual void SetPanel(int panel, std::string_view text) = 0;
  // A warning or an error (or a notable event): panel 1 says `text` in the system's own words;
  // where a message log is kept, it also goes there with its time, as `detail` when that is given
  // (the text with its reason), and panel 1 keeps it for a few seconds before a live line may
  // replace it. source says what reports: "port", "configuration", "remote", ...
  virtual void Report(MessageLevel level, std::string_view source, std::string_view text,
                      std::string_view detail = {}) {
    (void)level;
    (void)source;
    (void)detail;
    SetPanel(kLine, text);
  }
};

class NullStatusSink final : public StatusSink {
 public:
  void SetPanel(int, std::string_view) override {}
};

}  // namespace hl
