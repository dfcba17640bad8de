#pragma once

#include <QString>
#include <array>

#include "base/StatusSink.h"

class QLabel;
class QStatusBar;

namespace hl {

// The status bar's three panels, 290, 290 and 50 pixels wide, the third right-aligned.
class StatusPanels final : public StatusSink {
 public:
  explicit StatusPanels(QStatusBar* bar);
  void SetPanel(int panel, std::string_view text) override;
  QString Text(int panel) const;

 private:
  std::array<QLabel*, 3> panels_{};
};

}  // namespace hl
